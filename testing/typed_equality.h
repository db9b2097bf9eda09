// The agreement of typed decoding (rpjson/typed_rows.h) with ResponseField
// (ParseJson + GetValue on a new object) and RowTable, for the structs of a
// generated header. Shared by the fuzz entry point fuzz_typed and the tests
// of the typed rows.
//
// For one text and one struct S, typed_disagreement<S>() decodes with a
// warm TypedReader<S> (one per S and thread, so that its pairing of
// columns may be one of an earlier text's), into a vector that held rows
// before, and streams the same text; it returns "" when they agree with the
// reference, or what differs:
// - results: an envelope that decodes gives kNone when its function id
//   names S and kOtherStruct otherwise; one that does not decode gives
//   kRows with the reader's status for ParseJson's and GetValue's results,
//   or kOtherStruct when its function id does not name S and it broke off
//   after its columns (the function id is checked first);
// - rows, on kNone: as many as GetValue appends, each member present
//   exactly when the ValueRow holds its field, with the value it holds
//   (doubles bit for bit); the table's rows the same; the streamed rows the
//   same; on anything else, an empty vector;
// - the log records of Decode, one for one, as GetValue writes them (when
//   ParseJson succeeded, for kOtherStruct).
// kColumnType never agrees: the structs are meant to be generated from the
// schema that the registry holds.
#ifndef RPJSON_TESTING_TYPED_EQUALITY_H_
#define RPJSON_TESTING_TYPED_EQUALITY_H_

#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/any.hpp>

#include "rpjson/response.h"
#include "rpjson/rows.h"
#include "rpjson/typed_rows.h"
#include "testing/rows_equality.h"

namespace rpjson::typed_equality {

// The member as ValueRow would hold it.
template <typename S>
boost::any member_any(const TypedMember<S>& m, const S& row) {
  switch (m.type) {
    case CellType::kInt:
      return row.*m.int_member;
    case CellType::kUnsigned:
      return row.*m.unsigned_member;
    case CellType::kDouble:
      return row.*m.double_member;
    case CellType::kString:
      return row.*m.string_member;
    case CellType::kNone:
      break;
  }
  return boost::any();
}

// "" when `row` holds what `values` holds for each member of S.
template <typename S>
std::string row_difference(const S& row, const ValueRow& values) {
  constexpr auto members = TypedMembers<S>();
  for (std::size_t m = 0; m < members.size(); ++m) {
    const char* name = S::kFieldNames[m];
    const auto it = values.find(name);
    const bool present = row.*members[m].present;
    if (present != (it != values.end())) {
      return std::string(name) + (present ? " is present, GetValue has none" : " is absent");
    }
    if (present && !rows_equality::same_any(member_any(members[m], row), it->second)) {
      return std::string(name) + " holds another value";
    }
    if (!present &&
        !rows_equality::same_any(member_any(members[m], row), member_any(members[m], S{}))) {
      return std::string(name) + " is absent but not reset";
    }
  }
  return "";
}

// "" when rows and reference agree row for row.
template <typename S>
std::string rows_difference(const std::vector<S>& rows,
                            const std::vector<boost::shared_ptr<ValueRow>>& reference) {
  if (rows.size() != reference.size()) {
    return std::to_string(rows.size()) + " rows, GetValue gives " +
           std::to_string(reference.size());
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::string problem = row_difference(rows[r], *reference[r]);
    if (!problem.empty()) return "row " + std::to_string(r) + ": " + problem;
  }
  return "";
}

template <typename S>
bool names(int functionid) {
  for (const int id : S::kFunctionIds) {
    if (id == functionid) return true;
  }
  return false;
}

template <typename S>
std::string typed_disagreement(const std::string& bytes) {
  rows_equality::LogCapture logs;
  ResponseField reference;
  std::string copy = bytes;
  const int parse_result = reference.ParseJson(copy);
  const int value_result = reference.GetValue();
  const std::vector<std::string> reference_logs = logs.Take();
  const bool decodes = parse_result == 0 && value_result == 0;
  const bool named = names<S>(reference.functionid);

  static thread_local TypedReader<S> reader;
  // A vector that held rows, so that reuse is seen: two rows with a long
  // string wherever the struct has one, every member present.
  static thread_local std::vector<S> rows;
  rows.assign(2, S{});
  constexpr auto members = TypedMembers<S>();
  for (S& row : rows) {
    for (const TypedMember<S>& m : members) {
      detail::ResetTypedMember(m, row);
      row.*m.present = true;
      if (m.type == CellType::kString) (row.*m.string_member).assign(40, 's');
      if (m.type == CellType::kInt) row.*m.int_member = 77;
      if (m.type == CellType::kDouble) row.*m.double_member = 7.5;
      if (m.type == CellType::kUnsigned) row.*m.unsigned_member = 7;
    }
  }
  const TypedStatus status = reader.Decode(bytes, &rows);
  const std::vector<std::string> typed_logs = logs.Take();

  switch (status.error) {
    case TypedError::kNone:
      if (!decodes) return "kNone for a text that does not decode";
      if (!named) return "kNone for another struct's function id";
      if (!status.rows.ok()) return "kNone without the reader's kNone";
      break;
    case TypedError::kOtherStruct:
      if (names<S>(reader.envelope().functionid) ||
          (parse_result == 0 && reader.envelope().functionid != reference.functionid)) {
        return "kOtherStruct for a function id of the struct";
      }
      if (status.rows.error != RowsError::kStopped) return "kOtherStruct without a stop";
      if (!rows.empty()) return "rows left after kOtherStruct";
      if (parse_result == 0 && typed_logs != reference_logs) {
        return "the log records differ after kOtherStruct";
      }
      return "";
    case TypedError::kRows:
      if (decodes && status.rows.error != RowsError::kNone) {
        return "kRows for a text that decodes";
      }
      if (rows_equality::parse_result(status.rows) != parse_result ||
          rows_equality::value_result(status.rows) != value_result) {
        return "kRows with results other than ParseJson's and GetValue's";
      }
      if (!rows.empty()) return "rows left after kRows";
      if (typed_logs != reference_logs) return "the log records differ after kRows";
      return "";
    case TypedError::kColumnType:
      return "kColumnType for a struct of the registry's own schema";
  }
  if (typed_logs != reference_logs) return "the log records differ";
  std::string problem = rows_difference(rows, reference.rows);
  if (!problem.empty()) return "decoded " + problem;

  RowTable table;
  if (!table.Decode(bytes).ok()) return "the table does not decode the text";
  logs.Take();
  if (table.row_count() != rows.size()) return "the table has another number of rows";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    problem = row_difference(rows[r], table.value_row(r));
    if (!problem.empty()) return "against the table, row " + std::to_string(r) + ": " + problem;
  }

  std::vector<S> streamed;
  std::size_t expected_index = 0;
  const TypedStatus read = reader.Read(bytes, [&](const S& row, const Row& cells) {
    if (cells.index != expected_index++) return false;
    streamed.push_back(row);
    return true;
  });
  logs.Take();
  if (!read.ok()) return std::string("streaming gives ") + TypedErrorText(read.error);
  problem = rows_difference(streamed, reference.rows);
  if (!problem.empty()) return "streamed " + problem;
  return "";
}

namespace detail {

template <typename Tuple, std::size_t... I>
std::string all_disagreement(const std::string& bytes, int functionid, std::index_sequence<I...>) {
  std::string problem;
  bool other_done = false;
  auto one = [&](auto* tag, const char* struct_name) {
    using S = std::remove_pointer_t<decltype(tag)>;
    if (!problem.empty()) return;
    const bool named = names<S>(functionid);
    if (!named && other_done) return;
    other_done = other_done || !named;
    const std::string p = typed_disagreement<S>(bytes);
    if (!p.empty()) problem = std::string(struct_name) + ": " + p;
  };
  (one(static_cast<std::tuple_element_t<I, Tuple>*>(nullptr),
       std::tuple_element_t<I, Tuple>::kStructName),
   ...);
  return problem;
}

}  // namespace detail

// typed_disagreement for each struct of `Tuple` (a generated header's
// Structs) whose function ids hold the text's, and for the first that does
// not.
template <typename Tuple>
std::string typed_disagreement_all(const std::string& bytes) {
  // The function id as far as the reader gets, also in a broken text.
  int functionid = -1;
  {
    rows_equality::LogCapture logs;
    RowReader reader;
    reader.Read(bytes, [](const Row&) { return false; });
    functionid = reader.envelope().functionid;
  }
  return detail::all_disagreement<Tuple>(bytes, functionid,
                                         std::make_index_sequence<std::tuple_size_v<Tuple>>());
}

}  // namespace rpjson::typed_equality

#endif  // RPJSON_TESTING_TYPED_EQUALITY_H_
