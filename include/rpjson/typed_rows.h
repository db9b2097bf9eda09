// rpjson typed rows as structs: the rows of a response decoded into the
// structs that `rpjson schema --emit-cpp` (or rpjson_generate_structs in
// CMake) generates from the schema, and a request filled from them. A field
// name or a type mistaken is then a compile error, and a value is a member
// read.
//
// - TypedReader<S> decodes an envelope whose function id names S into a
//   std::vector<S> that it reuses, or hands one S per row to a callback. It
//   reads through RowReader (row_reader.h), so every member is what
//   ParseJson + GetValue store for its field: has_<member> is true exactly
//   when the ValueRow holds the field, the value is the one it holds, bit
//   for bit, and the diagnostic records and the results are the same.
// - FillRequest(rows, &request) writes a vector of S into the fields and
//   rows of an RPJsonRequest as text, by the rule given at FillRequest.
//
// A generated struct S carries S::kFunctionIds (the function ids that name
// it), S::kFieldNames (a field per member, in the schema's order) and
// S::Members() (each member paired with its flag); that is all this header
// asks of it.
//
// Example (a complete program, with the header that
// `rpjson_generate_structs(TARGET app NAMESPACE app_schema STRUCTS 50001)`
// makes):
//
// ```cpp typed
//   #include <cstdio>
//   #include <vector>
//
//   #include "app_schema.h"  // generated: struct app_schema::stock_capital
//   #include "rpjson/rpjson.h"
//   #include "rpjson/typed_rows.h"
//
//   int main() {
//     GetCDT()->GetFromString(GetJsonDataFile().c_str());  // the built-in schema
//     const char* text = R"({"message":{"head":{"type":1,"functionid":50001,
//       "user":"u1","timestamp":"t1","count":2,"index":0,"guid":"g1"},
//       "body":{"error_no":0,"error_info":"","fields":["investunit_id",
//       "enable_balance_t0","currency_code"],"data":[[7,1.234567,"CNY"],[8]]}}})";
//     rpjson::TypedReader<app_schema::stock_capital> reader;
//     std::vector<app_schema::stock_capital> rows;
//     rpjson::TypedStatus status = reader.Decode(text, &rows);
//     if (!status.ok()) return 1;
//     for (const app_schema::stock_capital& row : rows) {
//       std::printf("%d %.5f %s\n", row.investunit_id, row.enable_balance_t0,
//                   row.has_currency_code ? row.currency_code.c_str() : "-");
//     }
//     RPJsonRequest request;  // the same rows sent back
//     request.functionid = app_schema::stock_capital::kFunctionIds[0];
//     rpjson::FillRequest(rows, &request);
//     std::printf("%s\n", request.PackJson().c_str());
//     return 0;
//   }
// ```
//
// prints "7 1.23457 CNY", "8 0.00000 -" and the request, whose body is
// {"fields":["investunit_id","enable_balance_t0","currency_code"],
// "data":[["7","1.23457","CNY"],["8","",""]]}.
#ifndef RPJSON_TYPED_ROWS_H_
#define RPJSON_TYPED_ROWS_H_

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "rpjson/registry.h"
#include "rpjson/request.h"
#include "rpjson/row_reader.h"

namespace rpjson {

// One member of a generated struct S: its decoded type, where its value is
// (the pointer of that type; the others are null) and where its flag is.
template <typename S>
struct TypedMember {
  CellType type = CellType::kNone;
  int S::*int_member = nullptr;
  unsigned int S::*unsigned_member = nullptr;
  double S::*double_member = nullptr;
  std::string S::*string_member = nullptr;
  bool S::*present = nullptr;
};

namespace detail {

template <typename S, typename V>
constexpr TypedMember<S> MakeTypedMember(std::pair<V S::*, bool S::*> member) {
  TypedMember<S> m;
  m.present = member.second;
  if constexpr (std::is_same_v<V, int>) {
    m.type = CellType::kInt;
    m.int_member = member.first;
  } else if constexpr (std::is_same_v<V, unsigned int>) {
    m.type = CellType::kUnsigned;
    m.unsigned_member = member.first;
  } else if constexpr (std::is_same_v<V, double>) {
    m.type = CellType::kDouble;
    m.double_member = member.first;
  } else {
    static_assert(std::is_same_v<V, std::string>,
                  "a member of a generated struct is an int, unsigned int, double or std::string");
    m.type = CellType::kString;
    m.string_member = member.first;
  }
  return m;
}

template <typename S, typename Tuple, std::size_t... I>
constexpr std::array<TypedMember<S>, sizeof...(I)> MakeTypedMembers(const Tuple& members,
                                                                    std::index_sequence<I...>) {
  if constexpr (sizeof...(I) == 0) {
    return {};
  } else {
    return {{MakeTypedMember<S>(std::get<I>(members))...}};
  }
}

// A cell's text into a string member kept from an earlier row. A text no
// longer than the member holds is copied over it and the member cut to its
// length, without the general replace (the text, which lies in the
// envelope, never overlaps the member); a longer one is appended beyond the
// part copied over, which grows the member only when its room is too small.
inline void AssignCellText(std::string& member, std::string_view text) {
  const std::size_t held = member.size();
  if (text.size() <= held) {
    if (!text.empty()) std::memcpy(&member[0], text.data(), text.size());
    member.resize(text.size());
  } else {
    if (held != 0) std::memcpy(&member[0], text.data(), held);
    member.append(text.data() + held, text.size() - held);
  }
}

// Asks for the cache lines of a row kept from the decode before, which the
// next row is stored into: a struct of many members, filled member by
// member out of their order in memory, is not a stream that the
// processor's prefetcher follows.
template <typename T>
inline void Prefetch(const T* row) {
#if defined(__GNUC__) || defined(__clang__)
  const char* bytes = reinterpret_cast<const char*>(row);
  for (std::size_t at = 0; at < sizeof(T); at += 64) __builtin_prefetch(bytes + at, 1);
#else
  (void)row;
#endif
}

// The member's value back to its initial state, its flag false.
template <typename S>
void ResetTypedMember(const TypedMember<S>& m, S& row) {
  row.*m.present = false;
  switch (m.type) {
    case CellType::kInt:
      row.*m.int_member = 0;
      break;
    case CellType::kUnsigned:
      row.*m.unsigned_member = 0;
      break;
    case CellType::kDouble:
      row.*m.double_member = 0.0;
      break;
    case CellType::kString:
      (row.*m.string_member).clear();  // keeps its buffer
      break;
    case CellType::kNone:
      break;
  }
}

// A present cell of the member's type into the member.
template <typename S>
void StoreTypedMember(const TypedMember<S>& m, const Cell& cell, S& row) {
  row.*m.present = true;
  switch (m.type) {
    case CellType::kInt:
      row.*m.int_member = cell.int_value;
      break;
    case CellType::kUnsigned:
      row.*m.unsigned_member = cell.unsigned_value;
      break;
    case CellType::kDouble:
      row.*m.double_member = cell.double_value;
      break;
    case CellType::kString:
      AssignCellText(row.*m.string_member, cell.string_value);
      break;
    case CellType::kNone:
      break;
  }
}

// The member's value as a request sends it (see FillRequest).
template <typename S>
void TypedMemberText(const TypedMember<S>& m, const S& row, std::string& out) {
  char buffer[32];  // the longest double, "-2.2250738585072014e-308", is 24
  std::to_chars_result end{buffer, std::errc()};
  switch (m.type) {
    case CellType::kInt:
      end = std::to_chars(buffer, buffer + sizeof buffer, row.*m.int_member);
      break;
    case CellType::kUnsigned:
      end = std::to_chars(buffer, buffer + sizeof buffer, row.*m.unsigned_member);
      break;
    case CellType::kDouble:
      end = std::to_chars(buffer, buffer + sizeof buffer, row.*m.double_member);
      break;
    case CellType::kString:
      out.assign(row.*m.string_member);
      return;
    case CellType::kNone:
      break;
  }
  out.assign(buffer, end.ptr);
}

}  // namespace detail

// The members of S in the order of S::kFieldNames, from S::Members().
template <typename S>
constexpr std::array<TypedMember<S>, S::kFieldNames.size()> TypedMembers() {
  constexpr auto members = S::Members();
  return detail::MakeTypedMembers<S>(
      members, std::make_index_sequence<std::tuple_size_v<decltype(members)>>());
}

// Why a typed read or decode stopped.
enum class TypedError : std::uint8_t {
  kNone,         // a complete, valid envelope of S: every row delivered
  kRows,         // the envelope is not complete and valid, or the callback
                 // stopped the read: TypedStatus::rows.error says which
  kOtherStruct,  // the envelope's function id (envelope().functionid) is not
                 // one of S::kFunctionIds: no row was decoded
  kColumnType,   // the registry gives a column named like a member of S
                 // another type than the member has (TypedStatus::column):
                 // S was generated from another schema than the registry
                 // holds. No row was decoded
};

// A short English description of `error`, for messages.
constexpr const char* TypedErrorText(TypedError error) {
  switch (error) {
    case TypedError::kNone:
      return "complete";
    case TypedError::kRows:
      return "the rows did not decode";
    case TypedError::kOtherStruct:
      return "the function id names another struct";
    case TypedError::kColumnType:
      return "a column's type differs from its member's";
  }
  return "unknown";
}

struct TypedStatus {
  TypedError error = TypedError::kNone;
  // What RowReader::Read gave: the rows delivered, where a broken envelope
  // broke off. kStopped for kOtherStruct and kColumnType, which stop the
  // read once the columns are known.
  RowsStatus rows;
  std::size_t column = 0;  // kColumnType: the column, in "fields"

  bool ok() const { return error == TypedError::kNone; }
};

// Decodes the rows of envelopes of one generated struct S.
//
// The columns of an envelope are paired with the members of S once, when
// the reader knows them: by name, the field that a member stands for, a
// column whose type the registry does not know (a field the schema lacks)
// being paired with nothing. A reader that sees the same columns as in its
// last envelope keeps that pairing. A row is then one pass over the paired
// columns. Members that no column fills are absent (flag false, value 0 or
// empty).
//
// Memory: the RowReader's (see there), the pairing, and what the rows
// hold. Decoding into a vector that held as many rows before reuses them in
// place, their strings' buffers included: a warm reader then allocates
// nothing, but for a string longer than any its member held before (and
// beyond the small-string buffer).
//
// Time and the exhausted-memory behaviour are RowReader's: Decode and Read
// raise std::bad_alloc, and Decode then leaves `rows` empty.
//
// A reader is used by one thread at a time; distinct readers share nothing
// but the registry. REQUIRES: no load into the registry runs during a read.
template <typename S>
class TypedReader {
 public:
  // Types rows by the process-wide registry (GetCDT(), asked on each read),
  // or by `registry`, which must outlive the reader.
  TypedReader() = default;
  explicit TypedReader(ClassDataType& registry) : reader_(registry) {}

  // Decodes the envelope in `text` (the forms that RowReader::Read takes)
  // into `rows`: on kNone, one S per row of "data", in order, and nothing
  // else; on any other result, `rows` is empty. Its capacity, and that of
  // the strings of the rows it held, is kept.
  TypedStatus Decode(const char* text, std::vector<S>* rows) { return decode(text, rows); }
  TypedStatus Decode(const std::string& text, std::vector<S>* rows) { return decode(text, rows); }
  TypedStatus Decode(std::string_view text, std::vector<S>* rows) { return decode(text, rows); }

  // Streams the rows of `text` to `on_row`, a callable taking `const S&`
  // (or `const S&, const Row&`, for the row's position and its cells) and
  // returning bool (false stops: kRows with kStopped) or void. The S is
  // the reader's own, valid during the call, and refilled for each row.
  // Rows are delivered as they are read, as RowReader delivers them: a text
  // that turns out to be broken after some rows has delivered them.
  template <typename Text, typename Callback>
  TypedStatus Read(Text&& text, Callback&& on_row);

  // The envelope of the last read, as far as it got (RowReader::envelope).
  const Envelope& envelope() const { return reader_.envelope(); }

 private:
  static constexpr std::array<TypedMember<S>, S::kFieldNames.size()> kMembers = TypedMembers<S>();

  // A column paired with a member of type V.
  template <typename V>
  struct Slot {
    std::uint32_t column;
    V S::*value;
    bool S::*present;
  };
  struct Pair {
    std::uint32_t column;
    std::uint32_t member;
  };

  // Pairs the envelope's columns with the members (or keeps the last
  // pairing); false, with the reason in status_, when the envelope is not
  // one of S.
  bool OnColumns(const Envelope& envelope);
  // Fills `out` from `row`; `reused`: `out` holds an earlier row.
  void Fill(const Row& row, S& out, bool reused) const;
  void Reset(S& out) const {
    for (const TypedMember<S>& m : kMembers) detail::ResetTypedMember(m, out);
  }
  TypedStatus Finish(const RowsStatus& rows);
  template <typename Text>
  TypedStatus decode(Text&& text, std::vector<S>* rows);

  RowReader reader_;
  // The pairing: each paired column in a list of its type, so that a row is
  // one pass over each with no test of types; the members that no column
  // fills; and whether a member is paired with several columns (a name
  // repeated in "fields"), for which only a present cell is stored.
  std::vector<Slot<int>> ints_;
  std::vector<Slot<unsigned int>> unsigneds_;
  std::vector<Slot<double>> doubles_;
  std::vector<Slot<std::string>> strings_;
  std::vector<std::uint32_t> unpaired_;
  std::vector<Pair> pairs_;  // every pair, for a repeated member
  bool repeated_ = false;
  // The columns the pairing was made for: names and types.
  std::vector<std::string> paired_names_;
  std::vector<CellType> paired_types_;
  bool paired_ = false;
  TypedStatus status_;  // the reason OnColumns stopped a read
  S row_{};             // Read's
};

template <typename S>
bool TypedReader<S>::OnColumns(const Envelope& envelope) {
  bool named = false;
  for (const int id : S::kFunctionIds) named = named || id == envelope.functionid;
  if (!named) {
    status_.error = TypedError::kOtherStruct;
    return false;
  }
  const std::vector<Column>& columns = envelope.columns;
  bool same = paired_ && columns.size() == paired_names_.size();
  for (std::size_t c = 0; same && c < columns.size(); ++c) {
    same = columns[c].type == paired_types_[c] && columns[c].name == paired_names_[c];
  }
  if (same) return true;

  paired_ = false;
  repeated_ = false;
  pairs_.clear();
  ints_.clear();
  unsigneds_.clear();
  doubles_.clear();
  strings_.clear();
  unpaired_.clear();
  std::array<bool, kMembers.size()> filled{};
  paired_names_.resize(columns.size());
  paired_types_.resize(columns.size());
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const Column& column = columns[c];
    paired_names_[c].assign(column.name);
    paired_types_[c] = column.type;
    if (column.type == CellType::kNone) continue;
    for (std::size_t m = 0; m < kMembers.size(); ++m) {
      if (column.name != S::kFieldNames[m]) continue;
      if (kMembers[m].type != column.type) {
        status_.error = TypedError::kColumnType;
        status_.column = c;
        return false;
      }
      const auto column_index = static_cast<std::uint32_t>(c);
      const TypedMember<S>& member = kMembers[m];
      pairs_.push_back({column_index, static_cast<std::uint32_t>(m)});
      repeated_ = repeated_ || filled[m];
      filled[m] = true;
      switch (member.type) {
        case CellType::kInt:
          ints_.push_back({column_index, member.int_member, member.present});
          break;
        case CellType::kUnsigned:
          unsigneds_.push_back({column_index, member.unsigned_member, member.present});
          break;
        case CellType::kDouble:
          doubles_.push_back({column_index, member.double_member, member.present});
          break;
        case CellType::kString:
          strings_.push_back({column_index, member.string_member, member.present});
          break;
        case CellType::kNone:
          break;
      }
      break;
    }
  }
  for (std::size_t m = 0; m < kMembers.size(); ++m) {
    if (!filled[m]) unpaired_.push_back(static_cast<std::uint32_t>(m));
  }
  paired_ = true;
  return true;
}

template <typename S>
void TypedReader<S>::Fill(const Row& row, S& out, bool reused) const {
  if (repeated_) {
    // Of several columns with one name, at most one cell is present (the
    // reader's rule of the first occurrence): each member is reset, then
    // stored from its present cell, if any.
    if (reused) Reset(out);
    for (const Pair& pair : pairs_) {
      const Cell& cell = row.cells[pair.column];
      if (cell.present) detail::StoreTypedMember(kMembers[pair.member], cell, out);
    }
    return;
  }
  // Each member paired once: set from its cell, or reset when the cell is
  // absent.
  for (const Slot<int>& slot : ints_) {
    const Cell& cell = row.cells[slot.column];
    out.*slot.present = cell.present;
    out.*slot.value = cell.present ? cell.int_value : 0;
  }
  for (const Slot<unsigned int>& slot : unsigneds_) {
    const Cell& cell = row.cells[slot.column];
    out.*slot.present = cell.present;
    out.*slot.value = cell.present ? cell.unsigned_value : 0u;
  }
  for (const Slot<double>& slot : doubles_) {
    const Cell& cell = row.cells[slot.column];
    out.*slot.present = cell.present;
    out.*slot.value = cell.present ? cell.double_value : 0.0;
  }
  for (const Slot<std::string>& slot : strings_) {
    const Cell& cell = row.cells[slot.column];
    out.*slot.present = cell.present;
    if (cell.present) {
      detail::AssignCellText(out.*slot.value, cell.string_value);
    } else {
      (out.*slot.value).clear();
    }
  }
  if (reused) {
    for (const std::uint32_t m : unpaired_) detail::ResetTypedMember(kMembers[m], out);
  }
}

template <typename S>
TypedStatus TypedReader<S>::Finish(const RowsStatus& rows) {
  TypedStatus status = status_;
  status.rows = rows;
  if (status.error == TypedError::kNone && !rows.ok()) status.error = TypedError::kRows;
  return status;
}

template <typename S>
template <typename Text>
TypedStatus TypedReader<S>::decode(Text&& text, std::vector<S>* rows) {
  struct Handler final : RowHandler {
    Handler(TypedReader& reader, std::vector<S>& rows) : reader_(reader), rows_(rows) {}
    bool OnColumns(const Envelope& envelope) override { return reader_.OnColumns(envelope); }
    bool OnRow(const Row& row) override {
      if (count_ < rows_.size()) {
        if (count_ + 1 < rows_.size()) detail::Prefetch(&rows_[count_ + 1]);
        reader_.Fill(row, rows_[count_], true);
      } else {
        reader_.Fill(row, rows_.emplace_back(), false);
      }
      ++count_;
      return true;
    }
    TypedReader& reader_;
    std::vector<S>& rows_;
    std::size_t count_ = 0;
  } handler(*this, *rows);
  status_ = TypedStatus();
  TypedStatus status;
  try {
    status = Finish(reader_.Read(std::forward<Text>(text), static_cast<RowHandler&>(handler)));
  } catch (...) {
    rows->clear();
    throw;
  }
  if (status.ok()) {
    rows->erase(rows->begin() + static_cast<std::ptrdiff_t>(handler.count_), rows->end());
  } else {
    rows->clear();
  }
  return status;
}

template <typename S>
template <typename Text, typename Callback>
TypedStatus TypedReader<S>::Read(Text&& text, Callback&& on_row) {
  struct Handler final : RowHandler {
    Handler(TypedReader& reader, Callback& f) : reader_(reader), f_(f) {}
    bool OnColumns(const Envelope& envelope) override { return reader_.OnColumns(envelope); }
    bool OnRow(const Row& row) override {
      S& out = reader_.row_;
      reader_.Fill(row, out, true);
      if constexpr (std::is_invocable_v<Callback&, const S&, const Row&>) {
        if constexpr (std::is_void_v<std::invoke_result_t<Callback&, const S&, const Row&>>) {
          f_(static_cast<const S&>(out), row);
          return true;
        } else {
          return static_cast<bool>(f_(static_cast<const S&>(out), row));
        }
      } else if constexpr (std::is_void_v<std::invoke_result_t<Callback&, const S&>>) {
        f_(static_cast<const S&>(out));
        return true;
      } else {
        return static_cast<bool>(f_(static_cast<const S&>(out)));
      }
    }
    TypedReader& reader_;
    Callback& f_;
  } handler(*this, on_row);
  status_ = TypedStatus();
  return Finish(reader_.Read(std::forward<Text>(text), static_cast<RowHandler&>(handler)));
}

// Fills request->fields and request->data from `rows`, so that PackJson
// sends what a host filling them by hand with the same texts sends:
//
// - fields: the field names (S::kFieldNames) of the members that are
//   present (has_<member>) in at least one row, in the order of S;
// - data: one row per element of `rows`, one text per field: an int or an
//   unsigned int in decimal ("-12", "4294967295"), a double in the
//   shortest text that reads back as the same double (std::to_chars:
//   "1.23457", "0.1", "1e+21", "-0", "inf", "nan"), a string as it is; ""
//   for a member that the row lacks.
//
// The head (user, timestamp, guid, type, functionid) is the host's to set.
// The strings of the request's earlier rows are reused where they fit.
template <typename S>
void FillRequest(const std::vector<S>& rows, RPJsonRequest* request) {
  constexpr std::array<TypedMember<S>, S::kFieldNames.size()> kMembers = TypedMembers<S>();
  std::array<bool, kMembers.size()> sent{};
  std::size_t sent_count = 0;
  for (std::size_t m = 0; m < kMembers.size(); ++m) {
    for (const S& row : rows) {
      if (row.*kMembers[m].present) {
        sent[m] = true;
        ++sent_count;
        break;
      }
    }
  }
  request->fields.resize(sent_count);
  std::size_t f = 0;
  for (std::size_t m = 0; m < kMembers.size(); ++m) {
    if (sent[m]) request->fields[f++].assign(S::kFieldNames[m]);
  }
  request->data.resize(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::vector<std::string>& texts = request->data[r];
    texts.resize(sent_count);
    std::size_t t = 0;
    for (std::size_t m = 0; m < kMembers.size(); ++m) {
      if (!sent[m]) continue;
      if (rows[r].*kMembers[m].present) {
        detail::TypedMemberText(kMembers[m], rows[r], texts[t]);
      } else {
        texts[t].clear();
      }
      ++t;
    }
  }
}

}  // namespace rpjson

#endif  // RPJSON_TYPED_ROWS_H_
