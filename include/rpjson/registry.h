// rpjson message schema registry.
//
// ClassDataType holds the message schema: which struct each numeric function
// id names, and the type name ("int", "string", "double", "long",
// "unsigned_int", "unsigned_long", or any other text) of each field of a
// struct. It learns them from a schema document:
//
//   {"functionid": [50001], "struct_name": ["stock_capital"],
//    "stock_capital": {"fields": ["investunit_id", "currency_code"],
//                      "type": ["int", "string"]}}
//
// GetCDT() gives the one process-wide registry that response decoding reads.
//
//   ClassDataType* registry = GetCDT();
//   if (registry->GetFromString(GetJsonDataFile().c_str()) != 0) { /* ... */ }
//   const FieldTypeMap& fields = registry->GetOMS(50001);   // 4 entries
//   std::string type = registry->GetClassType(50001, "currency_code");  // "string"
#ifndef RPJSON_REGISTRY_H_
#define RPJSON_REGISTRY_H_

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "rpjson/common.h"

// Field name -> schema type name, both narrow text.
typedef std::unordered_map<std::string, std::string> FieldTypeMap;

class RPJSON_EXPORT ClassDataType {
 public:
  // An empty registry: null document, all maps empty.
  ClassDataType();
  ~ClassDataType();

  ClassDataType(const ClassDataType&) = delete;
  ClassDataType& operator=(const ClassDataType&) = delete;

  // Loads the schema document in the file at `path` (opened in binary mode,
  // read up to its first NUL byte) and merges it into the maps.
  // Returns -1 for a null path, a file that cannot be opened or measured, a
  // file of 2 GiB or more, a text that is not JSON (empty, white space only,
  // comments, trailing commas, two root values, nesting deeper than the
  // library's bound, an exponent beyond 999,999,999), or for what ParseJson()
  // rejects; otherwise what ParseJson() returns. A text that does not parse
  // leaves the registry, `document` included, unchanged.
  // Takes no lock. REQUIRES: the load does not overlap any other use of this
  // registry (another load, a lookup, a response decode that reads GetCDT()
  // when this is that registry); once it is over, any number of threads may
  // look fields up at once.
  int GetFromFile(const char* path);

  // Same as GetFromFile for a NUL-terminated text in memory; null gives -1.
  // Takes no lock. REQUIRES: the load does not overlap any other use of this
  // registry (another load, a lookup, a response decode that reads GetCDT()
  // when this is that registry); once it is over, any number of threads may
  // look fields up at once.
  int GetFromString(const char* text);

  // Merges the schema held in `document` into the maps. Returns -1 when the
  // root is not an object or lacks "functionid" or "struct_name", and 0 in
  // every other case, also when nothing could be loaded (the two lists are not
  // arrays, differ in length or are both empty). Loading never removes an
  // entry: a function id listed again is re-pointed, a struct listed and
  // defined again has its map replaced as a whole.
  //
  // Elements of the wrong JSON kind are skipped, never read: a pair whose
  // function id is not an integer or whose struct name is not a string is
  // not loaded; a definition that is not an object is ignored like a missing
  // one (an earlier map of that struct stays); a "fields"/"type" position
  // where either element is not a string adds no entry, the other positions
  // load.
  // Takes no lock. REQUIRES: it does not overlap any other use of this
  // registry (another load, a lookup, a response decode that reads GetCDT()
  // when this is that registry); once it returns, any number of threads may
  // look fields up at once.
  int ParseJson();

  // The type name of `fieldName` in struct `structName`, or "" when the struct
  // or the field is unknown (or a name is null). Never adds an entry.
  std::string GetClassType(const char* structName, const char* fieldName);
  // The same through the struct that `functionId` names.
  std::string GetClassType(const int& functionId, const char* fieldName);

  // The map of the struct that `functionId` names, or `emptyFieldTypes` when
  // the id or its struct is unknown. The reference stays valid for the life
  // of the registry; a later load may change the map in place.
  const FieldTypeMap& GetOMS(int functionId);
  // The map of struct `structName`, or `emptyFieldTypes`.
  const FieldTypeMap& GetOMS(const char* structName);

  // Public so that hosts and tools can list what is loaded; treat as
  // read-only. Declaration order is part of the interface.
  rapidjson::Document document;  // the last document that parsed
  std::unordered_map<std::string, FieldTypeMap> structFieldTypes;
  std::unordered_map<int, std::string> functionStructNames;
  FieldTypeMap emptyFieldTypes;  // always empty
};

// The process-wide registry, created empty on the first call (under a lock,
// taken only until it exists) and never destroyed; never null. Any thread may
// call it. REQUIRES: a load into it does not overlap any other use of it.
RPJSON_EXPORT ClassDataType* GetCDT();

namespace rpjson {

// One struct of a schema document as ClassDataType::ParseJson loads it: its
// name and its fields in document order, each field once, where it first
// stands, with the type name that the registry stores for it (that of its
// last position, as a later entry replaces an earlier one).
struct SchemaStruct {
  std::string name;
  std::vector<std::pair<std::string, std::string>> fields;  // field name, type name
};

// What ClassDataType::ParseJson reads from a schema document, without a
// registry: the one place where the loading rules live, for the registry
// and for tools that show a schema in its own order.
struct SchemaDocument {
  // The root is an object with "functionid" and "struct_name" (otherwise
  // ParseJson returns -1 and loads nothing).
  bool is_schema = false;
  // The pairs the two lists hold: 0 when they are not arrays of one length.
  std::size_t listed = 0;
  // Each pair of the right kinds, in list order: the function id and the
  // struct it names (a later pair of an id re-points it).
  std::vector<std::pair<int, std::string>> functions;
  // Each listed struct that the root defines as an object, once, in the
  // order first listed; one whose "fields" and "type" are not arrays of one
  // length has no fields.
  std::vector<SchemaStruct> structs;
};

// Reads `root` by the loading rules that ClassDataType::ParseJson states.
RPJSON_EXPORT SchemaDocument ReadSchemaDocument(const rapidjson::Value& root);

}  // namespace rpjson

#endif  // RPJSON_REGISTRY_H_
