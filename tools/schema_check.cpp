#include "schema_check.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "chosen_fields.h"
#include "json_diagnosis.h"
#include "rpjson/common.h"
#include "rpjson/json_text.h"
#include "rpjson/row_reader.h"
#include "text.h"

namespace rpjson::tool {

namespace {

// ---- The document as read, each value with its place ----------------------

// One JSON value and the offset where it stands (for a scalar or a key, its
// last byte; for an object or array, its opening bracket): all that the
// check needs, which a rapidjson document does not keep.
struct Node {
  enum class Kind : unsigned char { kNull, kBool, kInteger, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  std::size_t offset = 0;
  std::uint64_t bits = 0;         // kInteger: the value's 64 bits, two's complement
  bool negative = false;          // kInteger: read as a negative value
  std::string text;               // kString: every byte, NULs included
  std::vector<Node> items;        // kArray: the elements; kObject: the member values
  std::vector<std::string> keys;  // kObject: the member names, every byte
  std::vector<std::size_t> key_offsets;
};

// The text as the reader's input. Unlike rapidjson's string stream it is
// not copied while a string or a number is read, so at every event Tell()
// is just past the token that the event reports.
struct PlacedStream {
  typedef char Ch;
  explicit PlacedStream(const char* text) : head(text), at(text) {}
  Ch Peek() const { return *at; }
  Ch Take() { return *at++; }
  std::size_t Tell() const { return static_cast<std::size_t>(at - head); }
  // Never written to: the reader parses without writing into its input.
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  std::size_t PutEnd(Ch*) { return 0; }

  const Ch* head;
  const Ch* at;
};

// Builds the Node tree from the reader's events. The reader nests as deep
// as the text; the text has passed the library's depth bound before.
class TreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
 public:
  explicit TreeBuilder(const PlacedStream& stream) : stream_(stream) {}

  bool Null() { return add(scalar(Node::Kind::kNull)); }
  bool Bool(bool) { return add(scalar(Node::Kind::kBool)); }
  bool Int(int value) { return Int64(value); }
  bool Uint(unsigned value) { return Uint64(value); }
  bool Int64(std::int64_t value) {
    Node node = scalar(Node::Kind::kInteger);
    node.bits = static_cast<std::uint64_t>(value);
    node.negative = value < 0;
    return add(std::move(node));
  }
  bool Uint64(std::uint64_t value) {
    Node node = scalar(Node::Kind::kInteger);
    node.bits = value;
    return add(std::move(node));
  }
  bool Double(double) { return add(scalar(Node::Kind::kNumber)); }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    Node node = scalar(Node::Kind::kString);
    node.text.assign(text, length);
    return add(std::move(node));
  }
  bool StartObject() { return open(Node::Kind::kObject); }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    open_.back().keys.emplace_back(text, length);
    open_.back().key_offsets.push_back(here());
    return true;
  }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool StartArray() { return open(Node::Kind::kArray); }
  bool EndArray(rapidjson::SizeType) { return close(); }

  Node& root() { return root_; }

 private:
  std::size_t here() const { return stream_.Tell() == 0 ? 0 : stream_.Tell() - 1; }
  Node scalar(Node::Kind kind) const {
    Node node;
    node.kind = kind;
    node.offset = here();
    return node;
  }
  bool open(Node::Kind kind) {
    open_.push_back(scalar(kind));
    return true;
  }
  bool close() {
    Node node = std::move(open_.back());
    open_.pop_back();
    return add(std::move(node));
  }
  bool add(Node node) {
    if (open_.empty()) {
      root_ = std::move(node);
    } else {
      open_.back().items.push_back(std::move(node));
    }
    return true;
  }

  const PlacedStream& stream_;
  std::vector<Node> open_;  // the objects and arrays being read, outermost first
  Node root_;
};

// ---- Wording ----------------------------------------------------------------

const char* const kTypeNames[] = {"int",           "long",   "unsigned_int",
                                  "unsigned_long", "double", "string"};

// "int, long, ..., double or string".
std::string type_list() {
  std::vector<std::string> names(std::begin(kTypeNames), std::end(kTypeNames));
  const std::string last = names.back();
  names.pop_back();
  return join(names, ", ") + " or " + last;
}

std::string quoted(std::string_view name) { return "\"" + escape_controls(name) + "\""; }

// The stored form of a name: its bytes up to the first NUL.
std::string_view stored(const std::string& text) {
  return std::string_view(text).substr(0, text.find('\0'));
}

// What a value is, for "... is <kind>, not ...".
std::string kind_text(const Node& node) {
  switch (node.kind) {
    case Node::Kind::kNull:
      return "null";
    case Node::Kind::kBool:
      return "a boolean";
    case Node::Kind::kInteger:
      return "an integer";
    case Node::Kind::kNumber:
      return "a number with a fraction or an exponent";
    case Node::Kind::kString:
      return "a string";
    case Node::Kind::kArray:
      return "an array";
    case Node::Kind::kObject:
      return "an object";
  }
  return "a value";
}

std::string integer_text(const Node& node) {
  return node.negative ? std::to_string(static_cast<std::int64_t>(node.bits))
                       : std::to_string(node.bits);
}

bool fits_int32(const Node& node) {
  const auto value = static_cast<std::int64_t>(node.bits);
  return node.negative
             ? value >= std::numeric_limits<std::int32_t>::min()
             : node.bits <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
}

// " (did you mean "x"?)" when `name` is near one of `candidates`. The edit
// distance takes time of the product of two lengths: long names get none.
std::string hint(const std::string& name, const std::vector<std::string>& candidates) {
  constexpr std::size_t kLongestHinted = 256;
  if (name.size() > kLongestHinted) return std::string();
  std::vector<std::string> near;
  for (const std::string& candidate : candidates) {
    if (candidate.size() <= kLongestHinted) near.push_back(candidate);
  }
  const std::string nearest = nearest_name(name, near);
  return nearest.empty() ? std::string() : " (did you mean " + quoted(nearest) + "?)";
}

// ---- The check ----------------------------------------------------------------

class Checker {
 public:
  Checker(const std::string& label, std::string_view text) : label_(label) {
    line_starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') line_starts_.push_back(i + 1);
    }
  }

  void add(SchemaFindingKind kind, bool fault, std::size_t offset, std::string message,
           std::string struct_name = std::string()) {
    SchemaFinding finding;
    finding.kind = kind;
    finding.fault = fault;
    finding.offset = offset;
    finding.struct_name = std::move(struct_name);
    finding.place = label_ + ":" + std::to_string(line_of(offset));
    finding.message = std::move(message);
    check_.findings.push_back(std::move(finding));
  }

  void check(const Node& root);
  SchemaCheck& result() { return check_; }
  std::size_t line_of(std::size_t offset) const {
    return static_cast<std::size_t>(
        std::upper_bound(line_starts_.begin(), line_starts_.end(), offset) - line_starts_.begin());
  }

 private:
  // The index of the first member of `object` named exactly `name`, or -1.
  static std::ptrdiff_t member(const Node& object, std::string_view name) {
    for (std::size_t i = 0; i < object.keys.size(); ++i) {
      if (object.keys[i] == name) return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
  }
  // The same for the root, whose members may be many: from `index`, its
  // key -> the index of its first member of that name.
  static std::ptrdiff_t member(const std::map<std::string_view, std::size_t>& index,
                               std::string_view name) {
    const auto found = index.find(name);
    return found == index.end() ? -1 : static_cast<std::ptrdiff_t>(found->second);
  }
  // A listed struct: the offset of its first listing, the function ids
  // that name it.
  struct Listing {
    std::size_t offset = 0;
    std::vector<std::string> ids;
  };

  // A finding for every key of `object` that stands again; `context` goes
  // before it ("struct \"fill\": ", or nothing for the root's, where
  // `listing` tells a struct's definition).
  void duplicate_keys(const Node& object, const std::string& context,
                      const std::map<std::string, Listing>* listing = nullptr);
  void check_definition(const std::string& name, const Node& object, std::size_t key_offset);
  // A finding for a string with a NUL byte in it, whose stored form is
  // shorter; `what` names the string.
  void nul_in_name(SchemaFindingKind kind, const Node& node, const std::string& what);

  std::string label_;
  std::vector<std::size_t> line_starts_;
  SchemaCheck check_;
};

void Checker::nul_in_name(SchemaFindingKind kind, const Node& node, const std::string& what) {
  if (node.text.find('\0') == std::string::npos) return;
  add(kind, true, node.offset,
      what + " " + quoted(node.text) + " holds a NUL byte (\\u0000): it loads as " +
          quoted(stored(node.text)));
}

void Checker::duplicate_keys(const Node& object, const std::string& context,
                             const std::map<std::string, Listing>* listing) {
  std::map<std::string_view, std::size_t> first;
  for (std::size_t i = 0; i < object.keys.size(); ++i) {
    const auto placed = first.emplace(object.keys[i], i);
    if (placed.second) continue;
    const std::string line = std::to_string(line_of(object.key_offsets[placed.first->second]));
    if (listing != nullptr && listing->count(object.keys[i]) != 0) {
      add(SchemaFindingKind::kDuplicateKey, true, object.key_offsets[i],
          "struct " + quoted(object.keys[i]) + " is defined again (first at line " + line +
              "): the loader reads the first definition");
    } else {
      add(SchemaFindingKind::kDuplicateKey, true, object.key_offsets[i],
          context + "key " + quoted(object.keys[i]) + " stands again (first at line " + line +
              "): the loader reads the first");
    }
  }
}

void Checker::check_definition(const std::string& name, const Node& object,
                               std::size_t key_offset) {
  const std::string context = "struct " + quoted(name) + ": ";
  duplicate_keys(object, context);
  const std::vector<std::string> known = {"fields", "type"};
  std::vector<std::string> unknown;
  for (std::size_t i = 0; i < object.keys.size(); ++i) {
    const std::string& key = object.keys[i];
    if (key == "fields" || key == "type") continue;
    if (std::find(unknown.begin(), unknown.end(), key) != unknown.end()) continue;
    unknown.push_back(key);
    add(SchemaFindingKind::kUnknownKey, true, object.key_offsets[i],
        context + "unknown key " + quoted(key) + hint(key, known) +
            ": a definition holds \"fields\" and \"type\"");
  }
  const std::ptrdiff_t fields_at = member(object, "fields");
  const std::ptrdiff_t types_at = member(object, "type");
  std::string cause;
  if (fields_at < 0 && types_at < 0) {
    cause = "it has neither \"fields\" nor \"type\"";
  } else if (fields_at < 0) {
    cause = "it has no \"fields\"";
  } else if (types_at < 0) {
    cause = "it has no \"type\"";
  }
  if (!cause.empty()) {
    if (!unknown.empty()) {
      std::vector<std::string> shown;
      for (const std::string& key : unknown) shown.push_back(quoted(key));
      cause += " (the loader does not read " + join(shown, ", ") + ")";
    }
    add(SchemaFindingKind::kNoFields, true, key_offset,
        "struct " + quoted(name) + " has no fields: " + cause, name);
    return;
  }
  const Node& fields = object.items[static_cast<std::size_t>(fields_at)];
  const Node& types = object.items[static_cast<std::size_t>(types_at)];
  if (fields.kind != Node::Kind::kArray || types.kind != Node::Kind::kArray) {
    const Node& wrong = fields.kind != Node::Kind::kArray ? fields : types;
    add(SchemaFindingKind::kNoFields, true, wrong.offset,
        "struct " + quoted(name) +
            " has no fields: " + (&wrong == &fields ? "\"fields\"" : "\"type\"") + " is " +
            kind_text(wrong) + ", not an array",
        name);
    return;
  }
  if (fields.items.size() != types.items.size()) {
    add(SchemaFindingKind::kNoFields, true, types.offset,
        "struct " + quoted(name) + " has no fields: \"fields\" has " +
            counted(fields.items.size(), "name") + " and \"type\" " +
            std::to_string(types.items.size()) + "; they pair by position",
        name);
    return;
  }
  if (fields.items.empty()) {
    add(SchemaFindingKind::kNoFields, false, key_offset,
        "struct " + quoted(name) + " has no fields (\"fields\" and \"type\" are empty)", name);
    check_.structs += 1;
    return;
  }
  std::map<std::string, std::size_t> first;  // field name -> offset where it first stands
  for (std::size_t j = 0; j < fields.items.size(); ++j) {
    const Node& field = fields.items[j];
    const Node& type = types.items[j];
    const std::string position = std::to_string(j + 1);
    bool usable = true;
    if (field.kind != Node::Kind::kString) {
      add(SchemaFindingKind::kFieldElement, true, field.offset,
          context + "\"fields\" element " + position + " is " + kind_text(field) +
              ", not a string: the position is left out");
      usable = false;
    }
    if (type.kind != Node::Kind::kString) {
      add(SchemaFindingKind::kFieldElement, true, type.offset,
          context + "\"type\" element " + position + " is " + kind_text(type) +
              ", not a string: the position is left out");
      usable = false;
    }
    if (!usable) continue;
    nul_in_name(SchemaFindingKind::kFieldElement, field, context + "field name");
    nul_in_name(SchemaFindingKind::kFieldElement, type, context + "type name");
    const std::string field_name(stored(field.text));
    const std::string type_name(stored(type.text));
    const auto placed = first.emplace(field_name, field.offset);
    if (!placed.second) {
      add(SchemaFindingKind::kDuplicateField, true, field.offset,
          context + "field " + quoted(field_name) + " stands again (first at line " +
              std::to_string(line_of(placed.first->second)) + "): it loads once, of type " +
              quoted(type_name));
    }
    if (rpjson::CellTypeOf(type_name) == rpjson::CellType::kNone) {
      add(SchemaFindingKind::kUnknownType, true, type.offset,
          context + "field " + quoted(field_name) + " has type " + quoted(type_name) +
              hint(type_name,
                   std::vector<std::string>(std::begin(kTypeNames), std::end(kTypeNames))) +
              ", which decodes nothing (not " + type_list() + "): its values are left out");
    }
  }
  check_.structs += 1;
  check_.fields += first.size();
  if (first.empty()) {
    add(SchemaFindingKind::kNoFields, true, key_offset,
        "struct " + quoted(name) +
            " has no fields: no position holds a string in both \"fields\" and \"type\"",
        name);
  }
}

void Checker::check(const Node& root) {
  if (root.kind != Node::Kind::kObject) {
    add(SchemaFindingKind::kRoot, true, root.offset,
        "the root is " + kind_text(root) +
            ", not an object with \"functionid\" and \"struct_name\"");
    return;
  }
  std::map<std::string_view, std::size_t> root_index;
  for (std::size_t i = 0; i < root.keys.size(); ++i) root_index.emplace(root.keys[i], i);
  const std::ptrdiff_t ids_at = member(root_index, "functionid");
  const std::ptrdiff_t names_at = member(root_index, "struct_name");
  for (const auto& [key, present] :
       {std::make_pair("functionid", ids_at >= 0), std::make_pair("struct_name", names_at >= 0)}) {
    if (!present) {
      add(SchemaFindingKind::kRoot, true, root.offset,
          std::string("the root has no \"") + key + "\": nothing loads");
    }
  }

  // The pairs: the listed structs in the order first listed, with the
  // offset of that listing and the function ids that name them.
  std::vector<std::string> listed;
  std::map<std::string, Listing> listing;
  bool lists = ids_at >= 0 && names_at >= 0;
  if (lists) {
    const Node& ids = root.items[static_cast<std::size_t>(ids_at)];
    const Node& names = root.items[static_cast<std::size_t>(names_at)];
    for (const Node* list : {&ids, &names}) {
      if (list->kind != Node::Kind::kArray) {
        add(SchemaFindingKind::kRoot, true, list->offset,
            std::string(list == &ids ? "\"functionid\"" : "\"struct_name\"") + " is " +
                kind_text(*list) + ", not an array: nothing loads");
        lists = false;
      }
    }
    if (lists && ids.items.size() != names.items.size()) {
      add(SchemaFindingKind::kRoot, true, names.offset,
          "\"functionid\" has " + counted(ids.items.size(), "id") + " and \"struct_name\" " +
              counted(names.items.size(), "name") +
              "; they pair by position, and with lengths that differ nothing loads");
    } else if (lists && ids.items.empty()) {
      add(SchemaFindingKind::kRoot, true, ids.offset,
          "\"functionid\" and \"struct_name\" are empty: the schema lists no function ids");
    }
    const std::size_t count = lists ? std::min(ids.items.size(), names.items.size()) : 0;
    std::map<int, std::size_t> first_id;  // function id -> offset of its first listing
    for (std::size_t i = 0; i < count; ++i) {
      const Node& id = ids.items[i];
      const Node& name = names.items[i];
      bool usable = true;
      if (id.kind != Node::Kind::kInteger) {
        add(SchemaFindingKind::kFunctionId, true, id.offset,
            "\"functionid\" element " + std::to_string(i + 1) + " is " + kind_text(id) +
                ", not an integer: the pair is left out");
        usable = false;
      }
      if (name.kind != Node::Kind::kString) {
        add(SchemaFindingKind::kStructName, true, name.offset,
            "\"struct_name\" element " + std::to_string(i + 1) + " is " + kind_text(name) +
                ", not a string: the pair is left out");
        usable = false;
      }
      if (!usable) continue;
      const int function_id =
          static_cast<int>(static_cast<std::uint32_t>(id.bits));  // the low 32 bits
      if (!fits_int32(id)) {
        add(SchemaFindingKind::kFunctionId, true, id.offset,
            "function id " + integer_text(id) + " does not fit in 32 bits: it loads as " +
                std::to_string(function_id));
      }
      nul_in_name(SchemaFindingKind::kStructName, name, "struct name");
      const std::string struct_name(stored(name.text));
      const auto placed = first_id.emplace(function_id, id.offset);
      if (!placed.second) {
        add(SchemaFindingKind::kDuplicateId, true, id.offset,
            "function id " + std::to_string(function_id) + " is listed again (first at line " +
                std::to_string(line_of(placed.first->second)) +
                "): the last pair counts, naming struct " + quoted(struct_name));
      }
      Listing& entry = listing[struct_name];
      if (entry.ids.empty()) {
        entry.offset = name.offset;
        listed.push_back(struct_name);
      }
      entry.ids.push_back(std::to_string(function_id));
    }
    check_.function_ids = first_id.size();
  }

  duplicate_keys(root, std::string(), &listing);

  // The root's other members: definitions that no id lists, and keys that
  // mean nothing to the loader.
  std::vector<std::string> unlisted;  // object members that no id lists, for hints
  std::set<std::string_view> seen;
  for (std::size_t i = 0; i < root.keys.size(); ++i) {
    const std::string& key = root.keys[i];
    if (!seen.insert(key).second) continue;  // said by duplicate_keys
    if (key == "functionid" || key == "struct_name" || listing.count(key) != 0) continue;
    if (root.items[i].kind == Node::Kind::kObject) {
      // Without the lists, a definition cannot be told from a stray object.
      if (!lists) continue;
      constexpr std::size_t kHintCandidates = 100;
      if (unlisted.size() < kHintCandidates) unlisted.push_back(key);
      add(SchemaFindingKind::kUnlistedStruct, false, root.key_offsets[i],
          "struct " + quoted(key) + " is defined, but no function id lists it: it is not loaded");
      continue;
    }
    add(SchemaFindingKind::kUnknownKey, true, root.key_offsets[i],
        "unknown key " + quoted(key) + hint(key, {"functionid", "struct_name"}) +
            ": the root holds \"functionid\", \"struct_name\" and the definitions of the "
            "structs they list");
  }

  // The definitions of the listed structs.
  for (const std::string& name : listed) {
    const auto& entry = listing.at(name);
    const std::string ids = join(entry.ids, " ");
    const std::ptrdiff_t at = member(root_index, name);
    if (at < 0) {
      add(SchemaFindingKind::kUndefinedStruct, true, entry.offset,
          "function id " + ids + (entry.ids.size() == 1 ? " names" : " name") + " struct " +
              quoted(name) + hint(name, unlisted) +
              ", which the document does not define: it gives no fields",
          name);
      continue;
    }
    const Node& definition = root.items[static_cast<std::size_t>(at)];
    if (definition.kind != Node::Kind::kObject) {
      add(SchemaFindingKind::kDefinition, true, root.key_offsets[static_cast<std::size_t>(at)],
          "the definition of struct " + quoted(name) + " is " + kind_text(definition) +
              ", not an object with \"fields\" and \"type\": it is not loaded",
          name);
      continue;
    }
    check_definition(name, definition, root.key_offsets[static_cast<std::size_t>(at)]);
  }
}

}  // namespace

std::string SchemaFinding::text(bool mark_warning) const {
  const std::string mark = mark_warning && !fault ? "warning: " : "";
  return place.empty() ? message : place + ": " + mark + message;
}

std::size_t SchemaCheck::faults() const {
  return static_cast<std::size_t>(
      std::count_if(findings.begin(), findings.end(),
                    [](const SchemaFinding& finding) { return finding.fault; }));
}

SchemaCheck check_schema(const std::string& label, std::string_view text) {
  const std::size_t nul = text.find('\0');
  const std::string loaded(text.substr(0, nul));
  Checker checker(label, loaded);
  JsonProblem problem;
  // Binary or UTF-16 input is named as such, not by its first NUL byte.
  if (!diagnose_start(text, &problem)) {
    if (nul != std::string_view::npos) {
      checker.add(SchemaFindingKind::kText, true, nul,
                  "a NUL byte: the loader reads the document only up to it");
    }
    // The loader stops at the NUL; so do the syntax diagnosis and the check.
    problem = diagnose_json(loaded);
    const rpjson::JsonCheck parse = rpjson::CheckJson(loaded);
    if (!problem.found && parse.refusal != rpjson::JsonRefusal::kNone) {
      problem.found = true;
      problem.fault = JsonFault::kSyntax;
      problem.offset = parse.offset;
      problem.message = rpjson::JsonRefusalText(parse);
    }
  }
  if (problem.found) {
    SchemaFinding finding;
    finding.offset = problem.offset;
    finding.message = format_problem(label, loaded, problem);  // names its own place
    checker.result().findings.push_back(std::move(finding));
  } else {
    PlacedStream stream(loaded.c_str());
    TreeBuilder builder(stream);
    rapidjson::Reader reader;
    if (reader.Parse(stream, builder).IsError()) {
      // Not reached for a text that the checks above let through.
      checker.add(SchemaFindingKind::kText, true, reader.GetErrorOffset(),
                  "rejected by the library's parse");
    } else {
      checker.result().parsed = true;
      checker.check(builder.root());
    }
  }
  SchemaCheck result;
  result = std::move(checker.result());
  std::stable_sort(
      result.findings.begin(), result.findings.end(),
      [](const SchemaFinding& a, const SchemaFinding& b) { return a.offset < b.offset; });
  return result;
}

}  // namespace rpjson::tool
