// ResponseField: the rows of a response body, decoded by the schema of the
// process-wide registry.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>

#include "response/envelope_rules.h"
#include "rpjson/functions.h"
#include "rpjson/registry.h"
#include "rpjson/response.h"
#include "rpjson/rows.h"
#include "support/json_rules.h"

namespace {

using rpjson::Value;

using rpjson::CellType;
using rpjson::detail::find_member;

void log_missing_field(int functionid, const std::string& name) {
  write_log(rpjson::detail::missing_field_message(functionid, name).c_str());
}

// Decodes `element` in a column of `type` into *out, by the cell rules of
// envelope_rules.h. Returns false, leaving *out alone, when the element is
// of the wrong JSON kind for it; no getter is called on a value of the
// wrong kind.
inline bool decode(const Value& element, CellType type, boost::any* out) {
  rpjson::Cell cell;
  switch (type) {
    case CellType::kNone:
      return false;
    case CellType::kInt:
    case CellType::kUnsigned:
      if (!rpjson::detail::is_json_integer(element)) return false;
      rpjson::detail::decode_integer(type, rpjson::detail::integer_bits(element), 0.0, &cell);
      *out = type == CellType::kInt ? boost::any(cell.int_value) : boost::any(cell.unsigned_value);
      return true;
    case CellType::kDouble:
      if (!element.IsNumber()) return false;
      rpjson::detail::decode_double(type, element.GetDouble(), &cell);
      *out = cell.double_value;
      return true;
    case CellType::kString:
      if (!element.IsString()) return false;
      *out = rpjson::detail::string_rule_text(element);
      return true;
  }
  return false;
}

// The columns of one call, by position: each name, how to decode it, and
// the group of columns that share its name. The names are views into the
// strings of "fields" (up to their first NUL), which the body keeps for the
// whole call: no name is copied until it becomes a key, and the lists stay
// small enough that building them does not make the heap consolidate the
// free chunks of earlier rows.
struct Columns {
  std::vector<rpjson::detail::ColumnKey> keys;
  std::vector<std::size_t> group;  // rpjson::detail::group_repeated_names
  std::vector<bool> duplicate;
};

// The names a row can store, each once: a name with the columns that may
// give its value, in "fields" order (one column, or the typed columns of a
// repeated name, of which the first whose element decodes stores it).
class RowNames {
 public:
  explicit RowNames(const Columns& columns) {
    const std::vector<rpjson::detail::ColumnKey>& keys = columns.keys;
    std::vector<std::size_t> name_of_group;
    for (std::size_t j = 0; j < keys.size(); ++j) {
      if (keys[j].type == CellType::kNone) continue;
      const std::size_t group = columns.group[j];
      if (group == rpjson::detail::kNoGroup) {
        names_.push_back({keys[j].name, candidates_.size(), 1});
        candidates_.push_back({j, keys[j].type});
        continue;
      }
      // Groups are numbered in the order of their names, not of "fields":
      // collect each group's columns under the name where it first occurs.
      if (group >= name_of_group.size()) name_of_group.resize(group + 1, kNone);
      if (name_of_group[group] == kNone) {
        name_of_group[group] = names_.size();
        names_.push_back({keys[j].name, 0, 0});
      }
    }
    // The candidates of the groups, after the single columns, each group's
    // together and in "fields" order.
    for (std::size_t n = 0; n < name_of_group.size(); ++n) {
      Name& name = names_[name_of_group[n]];
      name.first = candidates_.size();
      for (std::size_t j = 0; j < keys.size(); ++j) {
        if (columns.group[j] == n) candidates_.push_back({j, keys[j].type});
      }
      name.count = candidates_.size() - name.first;
    }
  }

  std::size_t size() const { return names_.size(); }
  std::string_view name(std::size_t n) const { return names_[n].name; }

  // Decodes the value of name `n` from the row `values` (of `width`
  // elements that have columns) into *out; false when no column of the name
  // gives one.
  bool Decode(std::size_t n, const Value* values, std::size_t width, boost::any* out) const {
    const Name& name = names_[n];
    if (name.count == 1) {  // the common case: a name in one column
      const Candidate& c = candidates_[name.first];
      return c.column < width && decode(values[c.column], c.type, out);
    }
    for (std::size_t k = name.first; k < name.first + name.count; ++k) {
      const Candidate& c = candidates_[k];
      if (c.column < width && decode(values[c.column], c.type, out)) return true;
    }
    return false;
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Name {
    std::string_view name;
    std::size_t first;  // its candidates: candidates_[first, first + count)
    std::size_t count;
  };
  struct Candidate {
    std::size_t column;
    CellType type;
  };
  std::vector<Name> names_;
  std::vector<Candidate> candidates_;
};

// Builds rows by copying a template that holds every name a row can store
// once, with an empty value. The copy takes its hash codes and bucket layout
// from the template, so no name is hashed or compared per row; the values
// are then filled in by walking the copy in the template's order, and the
// names a row does not store are erased again.
class TemplateRows {
 public:
  // Builds nothing unless `build`.
  TemplateRows(const RowNames& names, bool build) : names_(names) {
    if (!build) return;
    template_.reserve(names.size());
    std::vector<std::pair<std::string_view, std::size_t>> by_name;
    by_name.reserve(names.size());
    for (std::size_t n = 0; n < names.size(); ++n) {
      template_.try_emplace(std::string(names.name(n)), boost::any());
      by_name.emplace_back(names.name(n), n);
    }
    std::sort(by_name.begin(), by_name.end());
    order_.reserve(template_.size());
    for (const ValueRow::value_type& node : template_) {
      const auto found = std::lower_bound(
          by_name.begin(), by_name.end(), std::string_view(node.first),
          [](const auto& entry, std::string_view name) { return entry.first < name; });
      order_.push_back(found->second);
    }
  }

  // A new row for the array `element`, or null when copies of the template
  // do not keep its order (checked on the first row of a call only: copying
  // the same map gives the same order every time).
  boost::shared_ptr<ValueRow> Decode(const Value& element, std::size_t columns) {
    boost::shared_ptr<ValueRow> row = boost::make_shared<ValueRow>(template_);
    if (!checked_) {
      if (!std::equal(row->begin(), row->end(), template_.begin(),
                      [](const auto& a, const auto& b) { return a.first == b.first; })) {
        return nullptr;
      }
      checked_ = true;
    }
    const std::size_t width = std::min<std::size_t>(element.Size(), columns);
    const Value* values = element.Begin();
    const std::size_t* name = order_.data();
    for (ValueRow::iterator it = row->begin(); it != row->end(); ++name) {
      if (names_.Decode(*name, values, width, &it->second)) {
        ++it;
      } else {
        it = row->erase(it);
      }
    }
    return row;
  }

 private:
  const RowNames& names_;
  ValueRow template_;
  std::vector<std::size_t> order_;  // the name of each template node, in the nodes' order
  bool checked_ = false;
};

// A new row for the array `element`, name by name.
boost::shared_ptr<ValueRow> decode_by_insertion(const Value& element, const RowNames& names,
                                                std::size_t columns) {
  boost::shared_ptr<ValueRow> row = boost::make_shared<ValueRow>();
  row->reserve(names.size());
  const std::size_t width = std::min<std::size_t>(element.Size(), columns);
  const Value* values = element.Begin();
  for (std::size_t n = 0; n < names.size(); ++n) {
    boost::any value;
    if (names.Decode(n, values, width, &value)) {
      row->emplace(std::string(names.name(n)), std::move(value));
    }
  }
  return row;
}

}  // namespace

ResponseField::ResponseField() : error_no(-1) {}

ResponseField::ResponseField(const ResponseField& other)
    : RPJsonResponse(other),
      error_no(other.error_no),
      error_info(other.error_info),
      rows(other.rows) {}

ResponseField::~ResponseField() = default;

int ResponseField::GetValue() {
  if (!body.IsObject()) return -1;

  // Only a missing member stops the call; one of another kind stores 0 or
  // the empty string and the rows are decoded as usual.
  using rpjson::detail::member_rule;
  const Value* error_no_value =
      find_member(body, member_rule(rpjson::EnvelopeMember::kErrorNo).name);
  if (error_no_value == nullptr) return -1;
  if (!rpjson::detail::read_int32(*error_no_value, &error_no)) error_no = 0;
  const Value* error_info_value =
      find_member(body, member_rule(rpjson::EnvelopeMember::kErrorInfo).name);
  if (error_info_value == nullptr) return -1;
  if (!rpjson::detail::read_string(*error_info_value, &error_info)) error_info.clear();

  // The registry's own map, read in place: a load may not overlap a decode
  // (registry.h), so a copy of it could hold nothing else, and it would
  // cost a node and often a string per field on every call.
  const FieldTypeMap& schema = GetCDT()->GetOMS(functionid);

  const Value* fields = find_member(body, "fields");
  if (fields == nullptr || !fields->IsArray()) return -1;

  Columns columns;
  columns.keys.reserve(fields->Size());
  std::string name;  // the field looked up, reused
  for (const Value& field : fields->GetArray()) {
    if (!field.IsString()) {
      // Keeps its position; there is no name to store or to report.
      columns.keys.push_back({std::string_view(), false, CellType::kNone});
      continue;
    }
    const std::string_view field_name(field.GetString(), rpjson::detail::string_rule_length(field));
    name.assign(field_name);
    const FieldTypeMap::const_iterator entry = schema.find(name);
    if (entry == schema.end()) {
      columns.keys.push_back({field_name, true, CellType::kNone});
      log_missing_field(functionid, name);
    } else {
      columns.keys.push_back({field_name, true, rpjson::CellTypeOf(entry->second)});
    }
  }

  const Value* data = find_member(body, "data");
  if (data == nullptr || !data->IsArray()) return -1;

  rpjson::detail::group_repeated_names(columns.keys, &columns.group, &columns.duplicate);
  const RowNames names(columns);
  const std::size_t width = columns.keys.size();
  rows.reserve(rows.size() + data->Size());
  // A template pays for itself from the second row on: the one row of a
  // small message is built by insertion, at the cost the template's own
  // construction would have.
  bool use_template = data->Size() >= 2;
  TemplateRows templates(names, use_template);
  for (const Value& element : data->GetArray()) {
    if (!element.IsArray()) continue;
    boost::shared_ptr<ValueRow> row;
    if (use_template) {
      row = templates.Decode(element, width);
      use_template = row != nullptr;
    }
    if (!use_template) row = decode_by_insertion(element, names, width);
    rows.push_back(std::move(row));
  }
  return 0;
}
