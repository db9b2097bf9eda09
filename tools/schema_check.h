// Checking a schema document for what the registry's load passes over in
// silence: a key it does not read ("types" for "type"), "fields" and "type"
// of different lengths, a type name that decodes to nothing, a function id
// that names no struct or is listed twice, a key given twice. The document
// is read by the same rules as ClassDataType::ParseJson, and every finding
// is named by the line where it stands:
//
//   SchemaCheck check = check_schema("fill.json", text);
//   for (const SchemaFinding& finding : check.findings) report(command, finding.text);
//   // "fill.json:3: struct fill has no fields: it has no \"type\" (...)"
#ifndef RPJSON_TOOLS_SCHEMA_CHECK_H_
#define RPJSON_TOOLS_SCHEMA_CHECK_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rpjson::tool {

enum class SchemaFindingKind {
  kText,             // not a JSON text that the loader parses, or a NUL byte in it
  kRoot,             // the root or its two lists are not what a schema needs
  kFunctionId,       // a "functionid" element that is no integer, or beyond 32 bits
  kDuplicateId,      // a function id listed again
  kStructName,       // a "struct_name" element that is no string, or holds a NUL
  kUndefinedStruct,  // a listed struct that the document does not define
  kDefinition,       // a listed struct whose definition is not an object
  kDuplicateKey,     // a key that stands twice in one object (the first counts)
  kUnknownKey,       // a key that the loader does not read
  kUnlistedStruct,   // a definition that no function id lists (not loaded)
  kFieldElement,     // a "fields" or "type" element that is no string, or holds a NUL
  kDuplicateField,   // a field name that stands twice in one struct
  kUnknownType,      // a type name that decodes to nothing
  kNoFields,         // a struct that loads with no fields
};

struct SchemaFinding {
  SchemaFindingKind kind = SchemaFindingKind::kText;
  // False for a warning: the document loads as its author most likely meant
  // (a struct defined with empty "fields" and "type", a definition that no
  // function id lists).
  bool fault = true;
  std::size_t offset = 0;   // in the text, where the finding stands
  std::string struct_name;  // for kUndefinedStruct, kDefinition and kNoFields
  std::string place;        // "label:line"
  std::string message;      // what is wrong

  // "label:line: message", or with "warning: " before the message.
  std::string text(bool mark_warning = false) const;
};

struct SchemaCheck {
  std::vector<SchemaFinding> findings;  // by place in the text
  bool parsed = false;                  // false: one finding says why the text does not parse
  std::size_t function_ids = 0;         // distinct function ids that load
  std::size_t structs = 0;              // listed structs defined by an object
  std::size_t fields = 0;               // the fields of those structs
  std::size_t faults() const;
  std::size_t warnings() const { return findings.size() - faults(); }
};

// Checks `text`, a schema document named `label` in the findings' texts.
// The loader reads a text up to its first NUL byte; so does the check,
// after a finding for the NUL. A text that does not parse gives one
// finding, worded as for any other JSON input of the tool.
SchemaCheck check_schema(const std::string& label, std::string_view text);

}  // namespace rpjson::tool

#endif  // RPJSON_TOOLS_SCHEMA_CHECK_H_
