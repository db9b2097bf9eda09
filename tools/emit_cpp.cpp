#include "emit_cpp.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <map>

#include "rpjson/row_reader.h"

namespace rpjson::tool {

namespace {

// C++ keywords and alternative tokens (C++20's included, so that a header
// stays valid a standard later), "std" (a struct of that name would hide the
// standard library from code that uses the namespace), and the macros that
// the C library headers, which <string> may pull in, define with names a
// schema could use.
constexpr std::string_view kReservedWords[] = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break",
    "case", "catch", "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept",
    "const", "consteval", "constexpr", "constinit", "const_cast", "continue", "co_await",
    "co_return", "co_yield", "decltype", "default", "delete", "do", "double", "dynamic_cast",
    "else", "enum", "explicit", "export", "extern", "false", "float", "for", "friend", "goto", "if",
    "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq", "nullptr",
    "operator", "or", "or_eq", "private", "protected", "public", "register", "reinterpret_cast",
    "requires", "return", "short", "signed", "sizeof", "static", "static_assert", "static_cast",
    "struct", "switch", "template", "this", "thread_local", "throw", "true", "try", "typedef",
    "typeid", "typename", "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t",
    "while", "xor", "xor_eq", "std",
    // Macros.
    "NULL", "EOF", "errno", "assert", "offsetof", "stdin", "stdout", "stderr", "major", "minor"};

// The type that lists every struct of a header.
constexpr const char kStructList[] = "Structs";

// The names that each generated struct declares itself.
constexpr const char* kConstantNames[] = {"kFunctionIds", "kStructName", "kFieldNames",
                                          "kTypeNames", "Members"};

bool is_reserved_word(std::string_view word) {
  return std::find(std::begin(kReservedWords), std::end(kReservedWords), word) !=
         std::end(kReservedWords);
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// `text` as a C++ string literal, quotes included: printable ASCII as it
// is, '"', '\\' and '?' (no trigraph can form) escaped, every other byte as
// a three-digit octal escape, which no following digit can extend.
std::string cpp_literal(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || c == '?') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      out += '\\';
      out += static_cast<char>('0' + (byte >> 6));
      out += static_cast<char>('0' + ((byte >> 3) & 7));
      out += static_cast<char>('0' + (byte & 7));
    }
  }
  return out + "\"";
}

const char* member_type(std::string_view type_name) {
  switch (rpjson::CellTypeOf(type_name)) {
    case rpjson::CellType::kInt:
      return "int";
    case rpjson::CellType::kUnsigned:
      return "unsigned int";
    case rpjson::CellType::kDouble:
      return "double";
    case rpjson::CellType::kString:
      return "::std::string";
    case rpjson::CellType::kNone:
      break;
  }
  return nullptr;
}

const char* member_initializer(std::string_view type) {
  if (type == "int") return " = 0";
  if (type == "unsigned int") return " = 0";
  if (type == "double") return " = 0.0";
  return "";
}

struct Member {
  std::string field;  // the schema's field name
  std::string type_name;
  const char* type = nullptr;
  std::string identifier;
};

// The identifiers that one struct declares, each with who asked for it, so
// that a clash names both.
class ScopeNames {
 public:
  // False, with the message, when `identifier` is taken.
  bool claim(const std::string& identifier, const std::string& owner, std::string* error) {
    const auto inserted = owners_.emplace(identifier, owner);
    if (inserted.second) return true;
    *error =
        inserted.first->second + " and " + owner + " both give the C++ identifier " + identifier;
    return false;
  }

 private:
  std::map<std::string, std::string> owners_;
};

// "{{a, b}};" on one line when that is short, otherwise an element a line.
std::string braced_list(const std::vector<std::string>& elements) {
  std::string line;
  for (const std::string& element : elements) line += (line.empty() ? "" : ", ") + element;
  if (line.size() <= 40) return "{{" + line + "}};\n";
  std::string out = "{{\n";
  for (const std::string& element : elements) out += "      " + element + ",\n";
  return out + "  }};\n";
}

std::string field_label(const std::string& field) { return "field " + cpp_literal(field); }

bool emit_struct(const CppStruct& definition, const std::string& identifier, std::string* out,
                 std::string* error) {
  ScopeNames names;
  const std::string struct_owner = "the struct's own name";
  std::string unused;
  names.claim(identifier, struct_owner, &unused);
  for (const char* constant : kConstantNames) {
    names.claim(constant, std::string("the constant ") + constant, &unused);
  }
  std::vector<Member> members;
  std::vector<const std::pair<std::string, std::string>*> skipped;
  for (const auto& field : definition.fields) {
    const char* type = member_type(field.second);
    if (type == nullptr) {
      skipped.push_back(&field);
      continue;
    }
    Member member{field.first, field.second, type, cpp_identifier(field.first)};
    bool declared_by_struct = member.identifier == identifier;
    for (const char* constant : kConstantNames) {
      declared_by_struct = declared_by_struct || member.identifier == constant;
    }
    if (declared_by_struct) member.identifier += '_';
    const std::string owner = field_label(field.first);
    if (!names.claim(member.identifier, owner, error) ||
        !names.claim("has_" + member.identifier, owner + " (its presence flag)", error)) {
      *error = "struct " + cpp_literal(definition.name) + ": " + *error;
      return false;
    }
    members.push_back(std::move(member));
  }

  std::string& o = *out;
  o += "\n// The struct " + cpp_literal(definition.name) + ".\n";
  o += "struct " + identifier + " {\n";
  std::vector<std::string> ids;
  for (const int id : definition.function_ids) ids.push_back(std::to_string(id));
  o += "  static constexpr ::std::array<int, " + std::to_string(ids.size()) +
       "> kFunctionIds = " + braced_list(ids);
  o += "  static constexpr const char* kStructName = " + cpp_literal(definition.name) + ";\n";
  const std::string count = std::to_string(members.size());
  std::vector<std::string> field_names;
  std::vector<std::string> type_names;
  for (const Member& member : members) {
    field_names.push_back(cpp_literal(member.field));
    type_names.push_back(cpp_literal(member.type_name));
  }
  o += "  static constexpr ::std::array<const char*, " + count +
       "> kFieldNames = " + braced_list(field_names);
  o += "  static constexpr ::std::array<const char*, " + count +
       "> kTypeNames = " + braced_list(type_names);
  if (!skipped.empty()) {
    o += "  // Not decoded, so left out:\n";
    for (const auto* field : skipped) {
      o += "  //   " + cpp_literal(field->first) + " (" + cpp_literal(field->second) + ")\n";
    }
  }
  for (const Member& member : members) {
    o += "\n  " + std::string(member.type) + " " + member.identifier +
         member_initializer(member.type) + ";  // " + cpp_literal(member.field) + "\n";
    o += "  bool has_" + member.identifier + " = false;\n";
  }
  o += "\n  // Each member with its flag, in the order of kFieldNames.\n";
  o += "  static constexpr auto Members() {\n";
  if (members.empty()) {
    o += "    return ::std::make_tuple();\n";
  } else {
    o += "    return ::std::make_tuple(";
    for (std::size_t i = 0; i < members.size(); ++i) {
      const std::string& id = members[i].identifier;
      o += std::string(i == 0 ? "" : ",") + "\n        ::std::make_pair(&" + identifier +
           "::" + id + ", &" + identifier + "::has_" + id + ")";
    }
    o += ");\n";
  }
  o += "  }\n";
  o += "};\n";
  return true;
}

std::string include_guard(std::string_view name_space) {
  std::string guard = "RPJSON_GENERATED_";
  for (std::size_t i = 0; i < name_space.size(); ++i) {
    const char c = name_space[i];
    if (c == ':') {
      guard += '_';
      ++i;  // "::" is one '_'
    } else if (c >= 'a' && c <= 'z') {
      guard += static_cast<char>(c - 'a' + 'A');
    } else {
      guard += c;
    }
  }
  return guard + "_H_";
}

}  // namespace

std::string cpp_identifier(std::string_view name) {
  std::string identifier;
  for (const char c : name) {
    if (is_ascii_alnum(c)) {
      identifier += c;
    } else if (identifier.empty() || identifier.back() != '_') {
      identifier += '_';
    }
  }
  if (identifier.empty() || identifier[0] == '_' ||
      (identifier[0] >= '0' && identifier[0] <= '9')) {
    identifier.insert(0, "n");
  }
  if (is_reserved_word(identifier)) identifier += '_';
  return identifier;
}

bool is_cpp_namespace(std::string_view text) {
  std::string_view rest = text;
  while (true) {
    const std::size_t end = rest.find("::");
    const std::string_view part = rest.substr(0, end);
    if (part.empty() || cpp_identifier(part) != part) return false;
    if (end == std::string_view::npos) return true;
    rest.remove_prefix(end + 2);
  }
}

bool emit_cpp_header(const std::vector<CppStruct>& structs, const CppHeaderOptions& options,
                     std::string* header, std::string* error) {
  std::map<std::string, std::string> struct_owners;
  std::vector<std::string> identifiers;
  for (const CppStruct& definition : structs) {
    identifiers.push_back(cpp_identifier(definition.name));
    if (identifiers.back() == kStructList) identifiers.back() += '_';
    const auto inserted = struct_owners.emplace(identifiers.back(), definition.name);
    if (!inserted.second) {
      *error = "structs " + cpp_literal(inserted.first->second) + " and " +
               cpp_literal(definition.name) + " both give the C++ identifier " + identifiers.back();
      return false;
    }
  }

  const std::string guard = include_guard(options.name_space);
  std::string out;
  std::string source = "the built-in schema";
  if (!options.schema_files.empty()) {
    source.clear();
    for (const std::string& file : options.schema_files) {
      source += (source.empty() ? "" : ", ") + cpp_literal(file);
    }
  }
  out += "// Generated by rpjson " + options.version + " (rpjson schema --emit-cpp) from " +
         source + ". Do not edit.\n";
  out +=
      "//\n"
      "// One struct per schema struct: a member per field that the library decodes\n"
      "// (int, unsigned int, double or std::string, in document order), each with a\n"
      "// flag has_<member> that is false until a value is stored, and the function\n"
      "// ids, the struct name and the field and type names as constants; Members()\n"
      "// pairs each member with its flag, for rpjson/typed_rows.h. Structs lists\n"
      "// them all.\n";
  out += "#ifndef " + guard + "\n#define " + guard + "\n\n";
  out += "#include <array>\n#include <string>\n#include <tuple>\n#include <utility>\n\n";
  out += "namespace " + options.name_space + " {\n";
  for (std::size_t i = 0; i < structs.size(); ++i) {
    if (!emit_struct(structs[i], identifiers[i], &out, error)) return false;
  }
  out +=
      "\n// Every struct above, in order.\nusing " + std::string(kStructList) + " = ::std::tuple<";
  for (std::size_t i = 0; i < identifiers.size(); ++i) {
    out += (i == 0 ? "" : ", ") + identifiers[i];
  }
  out += ">;\n";
  out += "\n}  // namespace " + options.name_space + "\n\n#endif  // " + guard + "\n";
  *header = std::move(out);
  return true;
}

}  // namespace rpjson::tool
