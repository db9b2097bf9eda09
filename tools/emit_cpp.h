// `rpjson schema --emit-cpp`: a self-contained C++17 header with one struct
// per schema struct, its members typed as the library decodes the fields.
//
//   std::vector<CppStruct> structs = {{"fill", {70001}, {{"qty", "long"}}}};
//   std::string header, error;
//   if (!emit_cpp_header(structs, {"my_schema", {"fill.json"}, "1.0.0"}, &header, &error)) ...
//
// Identifiers come from the schema names by the rules of docs/tool.md
// (cpp_identifier); the names themselves stay in the header as string
// constants.
#ifndef RPJSON_TOOLS_EMIT_CPP_H_
#define RPJSON_TOOLS_EMIT_CPP_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rpjson::tool {

// One struct of the schema as the header shows it.
struct CppStruct {
  std::string name;                                         // the schema's struct name
  std::vector<int> function_ids;                            // those that name it, ascending
  std::vector<std::pair<std::string, std::string>> fields;  // name, type name; document order
};

struct CppHeaderOptions {
  std::string name_space;                 // REQUIRES: is_cpp_namespace(name_space)
  std::vector<std::string> schema_files;  // --schema's, in order; none: the built-in one
  std::string version;                    // the tool's, for the opening comment
};

// The identifier that `name` gives: ASCII letters and digits kept, every
// other byte (and every run of '_' with them) one '_'; "n" in front when
// that is empty or starts with a digit or '_'; '_' after it when it is a
// C++ keyword, "std" or a macro of the C library (NULL, EOF, errno, ...).
std::string cpp_identifier(std::string_view name);

// True for "a" or "a::b::c" where each part is an identifier that
// cpp_identifier keeps as it is.
bool is_cpp_namespace(std::string_view text);

// Writes the header into `header`. Returns false, with a message naming
// both names, when two structs, or two fields of a struct (or a field and a
// name the struct declares itself), give the same identifier.
bool emit_cpp_header(const std::vector<CppStruct>& structs, const CppHeaderOptions& options,
                     std::string* header, std::string* error);

}  // namespace rpjson::tool

#endif  // RPJSON_TOOLS_EMIT_CPP_H_
