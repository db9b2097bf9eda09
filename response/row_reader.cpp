// RowReader: the rows of a response envelope, typed by the schema, straight
// from rapidjson's SAX reader, with the decoding rules of ResponseField.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <rapidjson/internal/pow10.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "response/envelope_rules.h"
#include "response/table_storage.h"
#include "rpjson/functions.h"
#include "rpjson/rows.h"
#include "schema/schema_generation.h"
#include "support/json_alloc.h"
#include "support/json_guard.h"
#include "support/json_rules.h"

namespace rpjson {

const char* RowsErrorText(RowsError error) {
  switch (error) {
    case RowsError::kNone:
      return "complete";
    case RowsError::kStopped:
      return "stopped by the handler";
    case RowsError::kSyntax:
      return "not JSON";
    case RowsError::kTooDeep:
      return "nesting deeper than the library's bound";
    case RowsError::kNumberTooLarge:
      return "number exponent or fraction beyond the library's bounds";
    case RowsError::kNotEnvelope:
      return "not a response envelope";
    case RowsError::kNoHead:
      return "no \"head\" object";
    case RowsError::kHeadMember:
      return "a head member is missing";
    case RowsError::kNoBody:
      return "no \"body\"";
    case RowsError::kBodyNotObject:
      return "\"body\" is not an object";
    case RowsError::kNoErrorNo:
      return "no \"error_no\"";
    case RowsError::kNoErrorInfo:
      return "no \"error_info\"";
    case RowsError::kNoFields:
      return "no \"fields\" array";
    case RowsError::kNoData:
      return "no \"data\" array";
    case RowsError::kTooLarge:
      return "a text of 4 GiB or more";
    case RowsError::kSourceFailed:
      return "the stream's source failed";
    case RowsError::kDataTooFarAhead:
      return "\"data\" before what its rows need, longer than the stream keeps";
  }
  return "unknown";
}

const Cell* Row::Find(std::string_view name) const {
  const std::vector<Column>& columns = envelope->columns;
  for (std::size_t j = 0; j < columns.size(); ++j) {
    if (cells[j].present && columns[j].name == name) return &cells[j];
  }
  return nullptr;
}

RowHandler::~RowHandler() = default;
bool RowHandler::OnColumns(const Envelope&) { return true; }

namespace {
// The handler of a read into a table: its rows go to the table's sink.
class ColumnsOnly final : public RowHandler {
 public:
  bool OnRow(const Row&) override { return true; }
};
}  // namespace

namespace detail {

using Stream = rapidjson::MemoryStream;

// Where the bytes in memory stand in the text: a whole text is all in
// memory from its first byte; a stream keeps a window of it.
struct TextWindow {
  const char* begin = nullptr;  // the first byte in memory
  std::size_t base = 0;         // its offset in the text
  std::size_t offset(const char* p) const { return base + static_cast<std::size_t>(p - begin); }
  const char* at(std::size_t offset) const { return begin + (offset - base); }
};

// What a stream must keep in memory behind the parse position: the bytes
// from the '[' of the row being read (its cells point into them), and
// those of a "data" array that came too early, to be parsed again.
struct StreamPins {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t row = kNone;
  std::size_t data = kNone;
  std::size_t data_end = kNone;  // once the array has been read past
  bool data_dropped = false;     // "data" grew beyond what may be kept
  std::size_t earliest() const { return row < data ? row : data; }
};

// One scalar event of the SAX reader, in the kinds a document would hold.
struct Scalar {
  JsonKind kind = JsonKind::kNull;
  std::int64_t int64 = 0;
  std::uint64_t uint64 = 0;
  double number = 0;
  const char* text = nullptr;
  std::size_t length = 0;
};

// Turns rapidjson's SAX calls into three: OnScalar, OnStart(is_array) and
// OnEnd(is_array), plus OnKey. Integers come out as a document classifies
// them: every value that fits int64 is kInt64, larger ones kUint64.
template <typename Derived>
class SaxEvents {
 public:
  bool Null() { return self().OnLiteral(JsonKind::kNull); }
  bool Bool(bool b) { return self().OnLiteral(b ? JsonKind::kTrue : JsonKind::kFalse); }
  bool Int(int i) { return self().OnInteger(i); }
  bool Uint(unsigned u) { return self().OnInteger(static_cast<std::int64_t>(u)); }
  bool Int64(std::int64_t i) { return self().OnInteger(i); }
  bool Uint64(std::uint64_t u) {
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return self().OnInteger(static_cast<std::int64_t>(u));
    }
    return self().OnBigUnsigned(u);
  }
  bool Double(double d) { return self().OnDouble(d); }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }  // never: default flags
  bool String(const char* text, rapidjson::SizeType length, bool) {
    return self().OnString(text, length);
  }
  bool StartObject() { return self().OnStart(false); }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    return self().OnKey(std::string_view(text, length));
  }
  bool EndObject(rapidjson::SizeType) { return self().OnEnd(false); }
  bool StartArray() { return self().OnStart(true); }
  bool EndArray(rapidjson::SizeType) { return self().OnEnd(true); }

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
};

// The same scalar as one value, for the paths outside the rows.
inline Scalar literal_scalar(JsonKind kind) {
  Scalar s;
  s.kind = kind;
  return s;
}
inline Scalar integer_scalar(std::int64_t i) {
  Scalar s;
  s.kind = JsonKind::kInt64;
  s.int64 = i;
  return s;
}
inline Scalar big_unsigned_scalar(std::uint64_t u) {
  Scalar s;
  s.kind = JsonKind::kUint64;
  s.uint64 = u;
  return s;
}
inline Scalar double_scalar(double d) {
  Scalar s;
  s.kind = JsonKind::kDouble;
  s.number = d;
  return s;
}
inline Scalar string_scalar(const char* text, std::size_t length) {
  Scalar s;
  s.kind = JsonKind::kString;
  s.text = text;
  s.length = length;
  return s;
}

// ---- Plain scalars, read straight from the text ------------------------------
//
// The elements of "fields" and of the rows are mostly plain scalars, which
// the reader reads itself instead of through the parser's events: a string
// without escapes or control bytes (its bytes are then those of the text,
// and hold no NUL), an integer of up to 18 digits, a number with a fraction
// and no exponent of up to 15 digits, and the literals. Each gives exactly
// the parser's value: the same integer, and for a fraction the parser's own
// arithmetic, which with 15 digits or fewer takes every digit into one
// integer and divides it by the power of ten of the fraction's digits.
// `end` bounds the text when kBounded; otherwise the text ends at a NUL.

template <bool kBounded>
inline unsigned char byte_at(const char* p, const char* end) {
  return (!kBounded || p < end) ? static_cast<unsigned char>(*p) : 0;
}

template <bool kBounded>
inline const char* skip_space(const char* p, const char* end) {
  for (;;) {
    const unsigned char c = byte_at<kBounded>(p, end);
    if (c > ' ') return p;  // most often: no white space at all
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return p;
    ++p;
  }
}

// The bytes that end the plain part of a string: the quote, the backslash
// and the control bytes (the NUL among them).
struct StringStops {
  bool stop[256] = {};
  constexpr StringStops() {
    for (int b = 0; b < 0x20; ++b) stop[b] = true;
    stop[static_cast<unsigned char>('"')] = true;
    stop[static_cast<unsigned char>('\\')] = true;
  }
};
inline constexpr StringStops kStringStops{};

// `p` at a string's opening quote: past its closing quote, or null when
// the string is not plain (or not closed).
template <bool kBounded>
inline const char* plain_string_end(const char* p, const char* end) {
  const char* q = p + 1;
  for (;;) {
    if (kBounded && q >= end) return nullptr;
    const unsigned char b = static_cast<unsigned char>(*q);
    if (kStringStops.stop[b]) return b == '"' ? q + 1 : nullptr;
    ++q;
  }
}

struct PlainNumber {
  bool is_integer = true;
  std::int64_t integer = 0;  // is_integer
  double number = 0;         // otherwise
};

// `p` at a '-' or a digit: past the number, or null when it is not plain.
template <bool kBounded>
inline const char* plain_number_end(const char* p, const char* end, PlainNumber* n) {
  const char* q = p;
  const bool minus = *q == '-';
  if (minus) ++q;
  const char* const first = q;
  std::uint64_t magnitude = 0;
  unsigned char c = byte_at<kBounded>(q, end);
  if (c == '0') {
    c = byte_at<kBounded>(++q, end);
  } else {
    while (c >= '0' && c <= '9') {
      magnitude = magnitude * 10 + (c - '0');
      c = byte_at<kBounded>(++q, end);
    }
    if (q == first || q - first > 18) return nullptr;
  }
  if (c == '.') {
    const char* const fraction = ++q;
    c = byte_at<kBounded>(q, end);
    while (c >= '0' && c <= '9') {
      magnitude = magnitude * 10 + (c - '0');
      c = byte_at<kBounded>(++q, end);
    }
    const std::ptrdiff_t fraction_digits = q - fraction;
    if (fraction_digits == 0 || (fraction - 1 - first) + fraction_digits > 15) return nullptr;
    if (c == 'e' || c == 'E') return nullptr;
    const double d = static_cast<double>(magnitude) /
                     rapidjson::internal::Pow10(static_cast<int>(fraction_digits));
    n->is_integer = false;
    n->number = minus ? -d : d;
    return q;
  }
  if (c == 'e' || c == 'E') return nullptr;
  n->is_integer = true;
  n->integer = minus ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return q;
}

// `p` at any other byte: past a literal, or null.
template <bool kBounded>
inline const char* plain_literal_end(const char* p, const char* end, JsonKind* kind) {
  const auto word = [&](const char* w, std::size_t n, JsonKind k) -> const char* {
    if (kBounded && static_cast<std::size_t>(end - p) < n) return nullptr;
    // Byte by byte, stopping at the first that differs: a text that ends at
    // its NUL may end inside the word, and memcmp may read all n bytes.
    for (std::size_t i = 0; i < n; ++i) {
      if (p[i] != w[i]) return nullptr;
    }
    *kind = k;
    return p + n;
  };
  switch (byte_at<kBounded>(p, end)) {
    case 't':
      return word("true", 4, JsonKind::kTrue);
    case 'f':
      return word("false", 5, JsonKind::kFalse);
    case 'n':
      return word("null", 4, JsonKind::kNull);
    default:
      return nullptr;
  }
}

// After an element of an array that ends at `q`: the next element's first
// byte, or the array's ']' (*closing set), or null. An element is taken by
// the reader only when this is not null, that is when a ',' and something
// other than a ']' follow it, or the ']' does: where there is a syntax
// error at or after the element, the parser is left to read the element
// and to find the error.
template <bool kBounded>
inline const char* next_element(const char* q, const char* end, bool* closing) {
  q = skip_space<kBounded>(q, end);
  const unsigned char c = byte_at<kBounded>(q, end);
  if (c == ']') {
    *closing = true;
    return q;
  }
  if (c != ',') return nullptr;
  q = skip_space<kBounded>(q + 1, end);
  return byte_at<kBounded>(q, end) == ']' ? nullptr : q;
}

// ---- Rows of "data" ----------------------------------------------------------

// Builds typed rows from the events of one "data" array, given from its
// opening bracket to its closing one, and hands each to the handler. The
// cells and the strings of a row live in buffers that are reused.
class RowBuilder {
 public:
  // Starts a "data" array of `envelope`'s columns (already resolved), whose
  // repeated names `group` gives (detail::link_repeated_names: `groups` of
  // them). `group` stays valid until the array ends.
  // With `sink`, the rows go straight into a table's columns (see
  // TableSink) instead of to the handler's OnRow. `plan_serial` names the
  // columns' plan: the cells are set up again only when it changes.
  void Begin(const Envelope* envelope, RowHandler* handler, const std::vector<std::size_t>* group,
             std::size_t groups, TableSink* sink, std::uint64_t plan_serial) {
    envelope_ = envelope;
    handler_ = handler;
    sink_ = sink;
    const std::vector<Column>& columns = envelope->columns;
    if (plan_serial != begun_plan_ || width_ != columns.size()) {
      width_ = columns.size();
      cells_.assign(width_, Cell());
      types_.resize(width_);
      for (std::size_t j = 0; j < width_; ++j) types_[j] = cells_[j].type = columns[j].type;
      begun_plan_ = plan_serial;
    }
    if (sink != nullptr) sink->Begin(*envelope, plan_serial);
    group_ = group;
    any_duplicate_ = groups > 0;
    stored_in_row_.assign(groups, 0);
    row_stamp_ = 0;
    depth_ = 0;
    in_row_ = false;
    rows_ = 0;
    data_index_ = 0;
  }

  // Where events come from: the parse position of their stream (just past
  // the last byte read), where the bytes in memory stand in the text, for
  // Row::offset, and where the bytes in memory end (null: at the text's
  // first NUL), which a stream moves as it reads on. A row's elements are
  // read from memory directly, moving the position on (see scan_row). With
  // `pins`, the row's bytes are pinned in a stream's memory while its cells
  // may point into them.
  void SetCursor(const char** cursor, const TextWindow* window, bool at_opening_quote,
                 const char* const* end, StreamPins* pins) {
    cursor_ = cursor;
    window_ = window;
    cursor_at_opening_quote_ = at_opening_quote;
    end_ = end;
    pins_ = pins;
  }

  // A stream moved the bytes of the row being read from `from` (`length`
  // bytes) to `to`: the cells that point into them follow.
  void Moved(const char* from, std::size_t length, const char* to) {
    if (!in_row_ || sink_ != nullptr) return;
    const std::size_t n = elements_ < width_ ? elements_ : width_;
    for (std::size_t j = 0; j < n; ++j) {
      Cell& cell = cells_[j];
      if (cell.kind != JsonKind::kString) continue;
      const char* at = cell.json_string.data();
      if (at < from || at >= from + length) continue;  // in the row's own buffer
      const char* moved = to + (at - from);
      cell.json_string = std::string_view(moved, cell.json_string.size());
      // Only a string read with an escape has a shorter typed value, and
      // such a string is in the row's own buffer.
      if (cell.type == CellType::kString) cell.string_value = cell.json_string;
    }
  }

  std::size_t depth() const { return depth_; }
  std::size_t rows() const { return rows_; }
  // The elements of "data" read so far: rows and the elements that are not
  // arrays.
  std::size_t data_elements() const { return data_index_; }
  bool stopped() const { return stopped_; }
  // Forgets the last envelope's rows.
  void Clear() {
    stopped_ = false;
    rows_ = 0;
    data_index_ = 0;
  }

  bool OnLiteral(JsonKind kind) {
    if (row_element()) take_literal(kind);
    return true;
  }

  bool OnInteger(std::int64_t i) {
    if (row_element()) take_integer(i);
    return true;
  }

  bool OnBigUnsigned(std::uint64_t u) {
    if (!row_element()) return true;
    const std::size_t j = elements_++;
    if (j >= width_) return true;
    if (sink_ != nullptr) {
      table_integer(j, u, static_cast<double>(u));
      return true;
    }
    Cell* cell = &cells_[j];
    leave_string(cell);
    cell->kind = JsonKind::kUint64;
    cell->json_uint64 = u;
    set_present(cell, detail::decode_integer(cell->type, u, static_cast<double>(u), cell));
    return true;
  }

  bool OnDouble(double d) {
    if (row_element()) take_double(d);
    return true;
  }

  bool OnString(const char* text, std::size_t length) {
    if (!row_element()) return true;
    const std::size_t j = elements_++;
    if (j >= width_) return true;
    if (sink_ != nullptr) {
      // The parser's buffer holds the bytes only during this call: the
      // table copies them now.
      if (types_[j] == CellType::kString && claim(j)) {
        sink_->String(j, text, detail::string_rule_length(text, length));
      }
      return true;
    }
    Cell* cell = &cells_[j];
    cell->kind = JsonKind::kString;
    if (const char* in_text = unescaped_in_text(length)) {
      // The bytes stand in the text as they are: no copy. Without an
      // escape there is no NUL either.
      cell->json_string = std::string_view(in_text, length);
      cell->string_value = cell->type == CellType::kString ? cell->json_string : std::string_view();
    } else {
      // The parser's buffer holds the bytes only during this call.
      PendingString p;
      p.column = j;
      p.offset = strings_.size();
      p.length = length;
      p.rule_length = detail::string_rule_length(text, length);
      strings_.append(text, length);
      pending_.push_back(p);
      // The views are set once the row's strings are all in (end_row):
      // until then the buffer may move.
    }
    set_present(cell, cell->type == CellType::kString);
    return true;
  }

  bool OnStart(bool is_array) {
    if (depth_ == 1) {
      ++depth_;
      in_row_ = is_array;
      if (is_array)
        begin_row();
      else
        ++data_index_;
      return true;
    }
    if (depth_ == 2 && in_row_) OnLiteral(is_array ? JsonKind::kArray : JsonKind::kObject);
    ++depth_;
    return true;
  }

  bool OnEnd(bool) {
    --depth_;
    if (depth_ == 1 && in_row_) {
      in_row_ = false;
      return end_row();
    }
    return true;
  }

  bool OnKey(std::string_view) { return true; }

 private:
  void begin_row() {
    elements_ = 0;
    ++row_stamp_;
    row_offset_ = window_->offset(*cursor_) - 1;  // the '[' just read
    if (sink_ != nullptr) {
      sink_->BeginRow(row_offset_);
    } else {
      strings_.clear();
      pending_.clear();
      if (pins_ != nullptr) pins_->row = row_offset_;
    }
    if (*end_ == nullptr) {
      scan_row<false>();
    } else {
      scan_row<true>();
    }
  }

  // ---- The row's elements, read here --------------------------------------
  //
  // The parser has just read a row's '['. The elements that are plain
  // scalars (see plain_string_end, plain_number_end, plain_literal_end) are
  // read here, straight from the text, into their cells, and the parse
  // position is moved past them: to the row's ']', which the parser then
  // reads as the end of an array, or to the first element that is anything
  // else, which the parser reads as if the row started there. Either way the
  // parser reads the rest of the text as it would have, with the same
  // events for what it reads and the same errors at the same offsets (see
  // next_element).

  template <bool kBounded>
  void scan_row() {
    const char* const end = *end_;
    const char* p = skip_space<kBounded>(*cursor_, end);
    bool closing = byte_at<kBounded>(p, end) == ']';
    while (!closing) {
      const unsigned char c = byte_at<kBounded>(p, end);
      const char* next = nullptr;
      if (c == '"') {
        const char* q = plain_string_end<kBounded>(p, end);
        if (q == nullptr || (next = next_element<kBounded>(q, end, &closing)) == nullptr) break;
        take_string(p + 1, static_cast<std::size_t>(q - p) - 2);
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        PlainNumber n;
        const char* q = plain_number_end<kBounded>(p, end, &n);
        if (q == nullptr || (next = next_element<kBounded>(q, end, &closing)) == nullptr) break;
        if (n.is_integer) {
          take_integer(n.integer);
        } else {
          take_double(n.number);
        }
      } else {
        JsonKind kind = JsonKind::kNull;
        const char* q = plain_literal_end<kBounded>(p, end, &kind);
        if (q == nullptr || (next = next_element<kBounded>(q, end, &closing)) == nullptr) break;
        take_literal(kind);
      }
      p = next;
    }
    *cursor_ = p;
  }

  void take_string(const char* text, std::size_t length) {
    const std::size_t j = elements_++;
    if (j >= width_) return;
    if (sink_ != nullptr) {
      if (types_[j] == CellType::kString && claim(j)) sink_->String(j, text, length);
      return;
    }
    Cell* cell = &cells_[j];
    cell->kind = JsonKind::kString;
    cell->json_string = std::string_view(text, length);
    const bool typed = cell->type == CellType::kString;
    cell->string_value = typed ? cell->json_string : std::string_view();
    set_present(cell, typed);
  }

  void take_integer(std::int64_t i) {
    const std::size_t j = elements_++;
    if (j >= width_) return;
    if (sink_ != nullptr) {
      table_integer(j, static_cast<std::uint64_t>(i), static_cast<double>(i));
      return;
    }
    Cell* cell = &cells_[j];
    leave_string(cell);
    cell->kind = JsonKind::kInt64;
    cell->json_int64 = i;
    set_present(cell, detail::decode_integer(cell->type, static_cast<std::uint64_t>(i),
                                             static_cast<double>(i), cell));
  }

  void take_double(double d) {
    const std::size_t j = elements_++;
    if (j >= width_) return;
    if (sink_ != nullptr) {
      if (types_[j] == CellType::kDouble && claim(j)) sink_->Double(j, detail::double_rule(d));
      return;
    }
    Cell* cell = &cells_[j];
    leave_string(cell);
    cell->kind = JsonKind::kDouble;
    cell->json_double = d;
    set_present(cell, detail::decode_double(cell->type, d, cell));
  }

  void take_literal(JsonKind kind) {
    const std::size_t j = elements_++;
    if (j >= width_ || sink_ != nullptr) return;
    Cell* cell = &cells_[j];
    leave_string(cell);
    cell->kind = kind;
    cell->present = false;
  }

  // An integer into a table's column j, by the rules of decode_integer.
  void table_integer(std::size_t j, std::uint64_t bits, double as_double) {
    switch (types_[j]) {
      case CellType::kInt:
      case CellType::kUnsigned:
        if (claim(j)) sink_->Word(j, static_cast<std::uint32_t>(bits));
        break;
      case CellType::kDouble:
        if (claim(j)) sink_->Double(j, detail::double_rule(as_double));
        break;
      default:
        break;
    }
  }

  // Whether an event is an element of a row, as opposed to anything else
  // (an element of "data" that is not an array counts, for data_index).
  bool row_element() {
    if (depth_ != 2 || !in_row_) {
      if (depth_ == 1) ++data_index_;  // an element that is not an array gives no row
      return false;
    }
    return true;
  }

  // A row stores a name once, from the first of its columns that decodes:
  // the elements come in column order, so the first to claim its group in
  // this row is that column.
  void set_present(Cell* cell, bool stored) {
    cell->present = stored && claim(static_cast<std::size_t>(cell - cells_.data()));
  }

  // Whether column j may store its name in this row, claiming it if so.
  bool claim(std::size_t j) {
    if (!any_duplicate_) return true;
    const std::size_t group = (*group_)[j];
    if (group == detail::kNoGroup) return true;
    if (stored_in_row_[group] == row_stamp_) return false;
    stored_in_row_[group] = row_stamp_;
    return true;
  }

  // A cell whose element is not a string holds no view, so that nothing
  // in a row ever points at the buffer of an earlier row: called before a
  // cell takes an element of another kind (or none), it empties the views
  // of a cell that held a string. Only such a cell has any.
  static void leave_string(Cell* cell) {
    if (cell->kind == JsonKind::kString) {
      cell->json_string = std::string_view();
      cell->string_value = std::string_view();
    }
  }

  // Where the string just parsed stands in the text, when it was written
  // without an escape (its bytes then are the string's), or null. A string
  // without escapes is exactly as long in the text as parsed, and one with
  // escapes is longer; so the parsed length reaches the closing quote
  // exactly when there was none. The byte before a quote tells an escaped
  // quote inside the string from the quote that ends (or starts) it.
  const char* unescaped_in_text(std::size_t length) const {
    const char* at = *cursor_;
    if (cursor_at_opening_quote_) {
      // The parser works on a copy of a C-string stream and moves it on
      // only after the call: the cursor is at the opening quote.
      return at[1 + length] == '"' && at[length] != '\\' ? at + 1 : nullptr;
    }
    // Past the closing quote.
    const char* start = at - 1 - length;
    if (start[-1] != '"') return nullptr;
    return window_->offset(start - 1) == 0 || start[-2] != '\\' ? start : nullptr;
  }

  bool end_row() {
    if (sink_ != nullptr) {
      sink_->EndRow();
      ++rows_;
      ++data_index_;
      return true;
    }
    for (std::size_t j = elements_; j < width_; ++j) {
      leave_string(&cells_[j]);
      cells_[j].kind = JsonKind::kNone;
      cells_[j].present = false;
    }
    const char* base = strings_.data();
    for (const PendingString& p : pending_) {
      Cell& cell = cells_[p.column];
      cell.json_string = std::string_view(base + p.offset, p.length);
      if (cell.type == CellType::kString) {
        cell.string_value = std::string_view(base + p.offset, p.rule_length);
      }
    }
    Row row;
    row.envelope = envelope_;
    row.index = rows_++;
    row.data_index = data_index_++;
    row.offset = row_offset_;
    row.element_count = elements_;
    row.cells = cells_.data();
    if (pins_ != nullptr) pins_->row = StreamPins::kNone;
    if (!handler_->OnRow(row)) {
      stopped_ = true;
      return false;
    }
    return true;
  }

  struct PendingString {
    std::size_t column;
    std::size_t offset;
    std::size_t length;
    std::size_t rule_length;
  };

  const Envelope* envelope_ = nullptr;
  RowHandler* handler_ = nullptr;
  const char** cursor_ = nullptr;
  const TextWindow* window_ = nullptr;
  const char* const* end_ = nullptr;
  StreamPins* pins_ = nullptr;
  bool cursor_at_opening_quote_ = false;  // in a string's call (see unescaped_in_text)
  std::size_t width_ = 0;
  std::vector<Cell> cells_;
  std::vector<CellType> types_;   // per column
  std::uint64_t begun_plan_ = 0;  // the plan the cells were set up for
  TableSink* sink_ = nullptr;     // rows into a table, not to the handler
  // Per column: the group of its repeated name, or kNoGroup. Which row
  // last stored each name is kept by group, so that deciding a cell takes
  // constant time however many columns share its name.
  const std::vector<std::size_t>* group_ = nullptr;
  std::vector<std::uint64_t> stored_in_row_;  // per group: the row stamp that stored it
  std::uint64_t row_stamp_ = 0;               // counts the rows of this "data"
  bool any_duplicate_ = false;
  std::string strings_;                 // the bytes of this row's strings
  std::vector<PendingString> pending_;  // this row's string cells
  std::size_t depth_ = 0;               // 0 before the array, 1 in it, 2 in a row or an element
  bool in_row_ = false;
  bool stopped_ = false;
  std::size_t elements_ = 0;
  std::size_t rows_ = 0;
  std::size_t data_index_ = 0;
  std::size_t row_offset_ = 0;
};

// The second parse of a "data" array that came before what it needs.
class DataReplay : public SaxEvents<DataReplay> {
 public:
  explicit DataReplay(RowBuilder* rows) : rows_(rows) {}
  bool OnLiteral(JsonKind kind) { return rows_->OnLiteral(kind); }
  bool OnInteger(std::int64_t i) { return rows_->OnInteger(i); }
  bool OnBigUnsigned(std::uint64_t u) { return rows_->OnBigUnsigned(u); }
  bool OnDouble(double d) { return rows_->OnDouble(d); }
  bool OnString(const char* text, std::size_t length) { return rows_->OnString(text, length); }
  bool OnStart(bool is_array) { return rows_->OnStart(is_array); }
  bool OnEnd(bool is_array) { return rows_->OnEnd(is_array); }
  bool OnKey(std::string_view key) { return rows_->OnKey(key); }

 private:
  RowBuilder* rows_;
};

// A text read from a source a piece at a time, as rapidjson's input stream.
// The bytes in memory are a window of the text, which the parse reads in
// place (the plain scalars included, up to the window's end); when the
// parse reaches its end, the window is refilled, keeping what the pins hold
// and moving it to the front of the buffer, or into a larger one, when the
// room after it is short (the cells of the row being read follow it). Every
// byte passes the parse guard's scan before the parse can see it: a number
// beyond the bounds is cut off where it starts, so that the parse never
// reads it, and the rest of the text is not read past a string of 4 GiB or
// more.
class ChunkStream {
 public:
  typedef char Ch;

  // What ended the bytes that the parse sees, besides the text's end.
  enum class Cut : std::uint8_t { kNone, kNumber, kTooLarge, kSourceFailed };

  ChunkStream(const ChunkSource& source, const StreamOptions& options, StreamPins* pins,
              RowBuilder* rows, std::size_t text_limit, std::size_t* read)
      : source_(source),
        chunk_(options.chunk_size > 0 ? options.chunk_size : 1),
        data_ahead_limit_(options.data_ahead_limit),
        pins_(pins),
        rows_(rows),
        text_limit_(text_limit),
        read_(read) {}

  Ch Peek() { return src_ != end_ || Fill() ? *src_ : '\0'; }
  Ch Take() { return src_ != end_ || Fill() ? *src_++ : '\0'; }
  std::size_t Tell() const { return window_.offset(src_); }
  // Never called: the parse is not in place.
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  std::size_t PutEnd(Ch*) { return 0; }

  // Reads the rest of the text through the guard's scan alone, once the
  // parse has ended: nothing is kept in memory any more.
  void Drain() {
    pins_->row = pins_->data = StreamPins::kNone;
    visible_ended_ = true;
    if (source_ended_) return;
    if (!buffer_) {
      buffer_.reset(new char[chunk_]);
      capacity_ = chunk_;
    }
    src_ = end_ = window_.begin = buffer_.get();
    while (!source_ended_) ReadChunk(buffer_.get());
    window_.base = scanner_.scanned();
  }

  const BoundsScanner& scanner() const { return scanner_; }
  Cut cut() const { return cut_; }
  const TextWindow& window() const { return window_; }

  const char* src_ = nullptr;
  const char* end_ = nullptr;

 private:
  bool Fill();
  // Makes room for a chunk after end_, keeping the bytes from `keep` on.
  void Room(std::size_t keep);
  // Reads a chunk into `into` and scans it; the bytes of the text it got.
  std::size_t ReadChunk(char* into);

  const ChunkSource& source_;
  const std::size_t chunk_;
  const std::size_t data_ahead_limit_;
  StreamPins* pins_;
  RowBuilder* rows_;
  const std::size_t text_limit_;
  std::size_t* read_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  TextWindow window_;
  BoundsScanner scanner_;
  bool source_ended_ = false;   // the text has ended, or the rest is not read
  bool visible_ended_ = false;  // the parse sees no more bytes
  Cut cut_ = Cut::kNone;
};

void ChunkStream::Room(std::size_t keep) {
  const std::size_t here = window_.offset(end_);
  const char* from = window_.at(keep);
  const std::size_t kept = here - keep;
  char* const buffer = buffer_.get();
  const std::size_t used = buffer != nullptr ? static_cast<std::size_t>(end_ - buffer) : 0;
  if (buffer != nullptr && capacity_ - used >= chunk_) return;
  char* to = buffer;
  if (buffer == nullptr || kept > capacity_ / 2 || capacity_ - kept < chunk_) {
    // A larger buffer: twice the room, so that a long row is copied a
    // bounded number of times over.
    const std::size_t capacity = std::max({capacity_ * 2, kept + chunk_, 2 * chunk_});
    std::unique_ptr<char[]> larger(new char[capacity]);
    to = larger.get();
    if (kept > 0) std::memcpy(to, from, kept);
    if (kept > 0) rows_->Moved(from, kept, to);
    buffer_ = std::move(larger);
    capacity_ = capacity;
  } else if (kept > 0 && from != to) {
    std::memmove(to, from, kept);
    rows_->Moved(from, kept, to);
  }
  window_.begin = to;
  window_.base = keep;
  src_ = end_ = to + kept;
}

std::size_t ChunkStream::ReadChunk(char* into) {
  std::size_t got = source_(into, chunk_);
  if (got > chunk_) {
    source_ended_ = true;
    if (cut_ == Cut::kNone) cut_ = Cut::kSourceFailed;
    return 0;
  }
  if (got == 0) {
    source_ended_ = true;
    return 0;
  }
  // The text ends at its first NUL, as a whole text does.
  if (const void* nul = std::memchr(into, '\0', got)) {
    got = static_cast<std::size_t>(static_cast<const char*>(nul) - into);
    source_ended_ = true;
  }
  scanner_.Scan(into, got);
  if (read_ != nullptr) *read_ = scanner_.scanned();
  if (scanner_.scanned() > text_limit_ ||
      scanner_.longest_string() > std::numeric_limits<std::uint32_t>::max()) {
    // Checked first on a whole text, so nothing else matters: the rest is
    // not read.
    source_ended_ = true;
    cut_ = Cut::kTooLarge;
    return 0;
  }
  return got;
}

bool ChunkStream::Fill() {
  if (visible_ended_ || source_ended_) return false;
  const std::size_t here = window_.offset(end_);
  if (pins_->data != StreamPins::kNone &&
      (pins_->data_end != StreamPins::kNone ? pins_->data_end : here) - pins_->data >
          data_ahead_limit_) {
    pins_->data = StreamPins::kNone;
    pins_->data_dropped = true;
  }
  const std::size_t earliest = pins_->earliest();
  Room(earliest < here ? earliest : here);
  char* const into = const_cast<char*>(end_);
  const std::size_t got = ReadChunk(into);
  if (cut_ == Cut::kTooLarge || cut_ == Cut::kSourceFailed) {
    visible_ended_ = true;
    return false;
  }
  const GuardResult& number = scanner_.first_number_violation();
  if (number.error != GuardError::kNone) {
    // The parse stops where the number starts, or where it is if it has
    // read into it already; the rest of the text goes through the scan.
    visible_ended_ = true;
    if (cut_ == Cut::kNone) cut_ = Cut::kNumber;
    end_ = number.offset >= here ? window_.at(number.offset) : end_;
    return src_ != end_;
  }
  end_ = into + got;
  return got > 0;
}

}  // namespace detail

using detail::RowBuilder;
using detail::SaxEvents;
using detail::Scalar;
using detail::Stream;

// ---- The envelope ------------------------------------------------------------

class RowReader::Impl : public SaxEvents<RowReader::Impl> {
 public:
  explicit Impl(ClassDataType* registry) : registry_(registry) {}

  // Reads the `length` bytes at `text`, which hold no NUL. With
  // `nul_follows`, the text ends at its first NUL instead, and `length` may
  // be more than the bytes before it (a std::string's size): the bytes up to
  // text[length] may be read, and the NUL ends the parse.
  // With `sink`, the rows go into a table's columns instead of to OnRow.
  RowsStatus Read(const char* text, std::size_t length, bool nul_follows, RowHandler& handler,
                  detail::TableSink* sink = nullptr);
  // Reads the text of `source` (see RowReader::ReadStream); a text of more
  // than `text_limit` bytes gives kTooLarge. `*read`, when given, follows
  // the bytes read.
  RowsStatus ReadStream(const ChunkSource& source, const StreamOptions& options,
                        RowHandler& handler, detail::TableSink* sink, std::size_t text_limit,
                        std::size_t* read);
  const Envelope& envelope() const { return envelope_; }
  std::uint64_t plan_serial() const { return plan().serial; }
  Envelope take_envelope() {
    columns_of_plan_ = 0;
    return std::move(envelope_);
  }

  // SAX events of the whole text: rows first.
  bool OnLiteral(JsonKind kind) {
    return in_data_ ? rows_.OnLiteral(kind) : OnScalar(detail::literal_scalar(kind));
  }
  bool OnInteger(std::int64_t i) {
    return in_data_ ? rows_.OnInteger(i) : OnScalar(detail::integer_scalar(i));
  }
  bool OnBigUnsigned(std::uint64_t u) {
    return in_data_ ? rows_.OnBigUnsigned(u) : OnScalar(detail::big_unsigned_scalar(u));
  }
  bool OnDouble(double d) {
    return in_data_ ? rows_.OnDouble(d) : OnScalar(detail::double_scalar(d));
  }
  bool OnString(const char* text, std::size_t length) {
    return in_data_ ? rows_.OnString(text, length) : OnScalar(detail::string_scalar(text, length));
  }
  bool OnScalar(const Scalar& s);
  bool OnStart(bool is_array);
  bool OnEnd(bool is_array);
  bool OnKey(std::string_view key);

 private:
  // What the next value in an object is for, set by its key.
  enum class Target : std::uint8_t {
    kIgnore,
    kMessage,
    kHead,
    kBody,
    kMember,  // a head member, "error_no" or "error_info": member_
    kFields,
    kData,
  };
  // The containers the reader looks into.
  enum class Context : std::uint8_t { kRoot, kMessage, kHead, kBody, kFields };
  enum class Seen : std::uint8_t { kNo, kObject, kArray, kOther };

  void reset(RowHandler* handler);
  bool value_start(bool is_array);
  void store_member(EnvelopeMember member, const Scalar& s);
  void add_column(const Scalar* s);
  // The members of "head" and "body" whose names are plain strings and
  // whose values are plain scalars, read straight from the text as the
  // rows' elements are (RowBuilder::scan_row), through OnKey and OnScalar
  // as the parser would call them: the parser goes on at the first member
  // that is anything else (at its name), or at the '}'. A member is taken
  // only when a ',' and a name, or the '}', follow it.
  template <bool kBounded>
  void scan_members() {
    const char* p = detail::skip_space<kBounded>(*cursor_, end_);
    while (detail::byte_at<kBounded>(p, end_) == '"') {
      const char* name_end = detail::plain_string_end<kBounded>(p, end_);
      if (name_end == nullptr) break;
      const char* colon = detail::skip_space<kBounded>(name_end, end_);
      if (detail::byte_at<kBounded>(colon, end_) != ':') break;
      const char* v = detail::skip_space<kBounded>(colon + 1, end_);
      Scalar value;
      const char* value_end = plain_scalar<kBounded>(v, &value);
      if (value_end == nullptr) break;
      const char* after = detail::skip_space<kBounded>(value_end, end_);
      const unsigned char c = detail::byte_at<kBounded>(after, end_);
      const char* next = after;
      if (c == ',') {
        next = detail::skip_space<kBounded>(after + 1, end_);
        if (detail::byte_at<kBounded>(next, end_) != '"') break;
      } else if (c != '}') {
        break;
      }
      OnKey(std::string_view(p + 1, static_cast<std::size_t>(name_end - p) - 2));
      OnScalar(value);
      p = next;
    }
    *cursor_ = p;
  }
  // A plain scalar at `p` as the parser's event would give it; past it, or
  // null.
  template <bool kBounded>
  const char* plain_scalar(const char* p, Scalar* value) const {
    const unsigned char c = detail::byte_at<kBounded>(p, end_);
    if (c == '"') {
      const char* q = detail::plain_string_end<kBounded>(p, end_);
      if (q != nullptr) *value = detail::string_scalar(p + 1, static_cast<std::size_t>(q - p) - 2);
      return q;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      detail::PlainNumber n;
      const char* q = detail::plain_number_end<kBounded>(p, end_, &n);
      if (q != nullptr) {
        *value = n.is_integer ? detail::integer_scalar(n.integer) : detail::double_scalar(n.number);
      }
      return q;
    }
    JsonKind kind = JsonKind::kNull;
    const char* q = detail::plain_literal_end<kBounded>(p, end_, &kind);
    if (q != nullptr) *value = detail::literal_scalar(kind);
    return q;
  }
  // The plain strings of "fields", read straight from the text as the
  // rows' elements are (RowBuilder::scan_row): the parser goes on at the
  // first element that is anything else, or at the ']'.
  template <bool kBounded>
  void scan_fields() {
    const char* p = detail::skip_space<kBounded>(*cursor_, end_);
    bool closing = detail::byte_at<kBounded>(p, end_) == ']';
    while (!closing && detail::byte_at<kBounded>(p, end_) == '"') {
      const char* q = detail::plain_string_end<kBounded>(p, end_);
      const char* next = nullptr;
      if (q == nullptr || (next = detail::next_element<kBounded>(q, end_, &closing)) == nullptr) {
        break;
      }
      const Scalar name = detail::string_scalar(p + 1, static_cast<std::size_t>(q - p) - 2);
      add_column(&name);
      p = next;
    }
    *cursor_ = p;
  }
  // The status of a parse that ended with `result`: the rows it delivered
  // and the first of the handler's stop, what earlier_errors(&status) sets
  // (a stream's errors that a whole text meets before its parse; the
  // columns are then dropped), the nesting bound and a syntax error.
  template <typename EarlierErrors>
  RowsStatus conclude(const rapidjson::ParseResult& result, EarlierErrors&& earlier_errors);
  bool head_valid() const;
  bool ready() const;
  bool begin_rows();
  bool replay();
  void resolve_columns();
  void finish(RowsStatus* status);
  void classify(RowsStatus* status) const;

  ClassDataType* registry_;
  Envelope envelope_;
  RowBuilder rows_;
  // Parse stacks that raise std::bad_alloc when memory runs out.
  detail::SaxReader reader_;
  detail::SaxReader replay_reader_;
  const char** cursor_ = nullptr;  // the parse position (a stream's src_)
  // Where the bytes in memory end (a stream's end_, which a stream of
  // chunks moves as it reads; null: at the text's first NUL), and that
  // end as the scans of the plain scalars take it, at their start.
  const char* const* end_ref_ = nullptr;
  const char* end_ = nullptr;
  bool cursor_at_opening_quote_ = false;  // during a string's call
  // Where the bytes in memory stand in the text: whole_ for a whole text.
  detail::TextWindow whole_;
  const detail::TextWindow* window_ = &whole_;
  // A stream's pins (null for a whole text).
  detail::StreamPins* pins_ = nullptr;
  detail::StreamPins stream_pins_;
  static constexpr const char* kNoEnd = nullptr;

  template <typename TextStream>
  rapidjson::ParseResult parse(TextStream& stream) {
    cursor_ = &stream.src_;
    end_ref_ = stream_end(stream);
    cursor_at_opening_quote_ = rapidjson::StreamTraits<TextStream>::copyOptimization != 0;
    return reader_.Parse<rapidjson::kParseDefaultFlags>(stream, *this);
  }
  static const char* const* stream_end(const rapidjson::StringStream&) { return &kNoEnd; }
  static const char* const* stream_end(const Stream& stream) { return &stream.end_; }
  static const char* const* stream_end(const detail::ChunkStream& stream) { return &stream.end_; }
  std::size_t tell() const { return window_->offset(*cursor_); }
  RowHandler* handler_ = nullptr;
  detail::TableSink* sink_ = nullptr;

  // Where the parse is.
  Context stack_[5] = {};
  std::size_t top_ = 0;   // contexts on the stack
  std::size_t skip_ = 0;  // open containers inside one that is ignored
  bool root_started_ = false;
  Target target_ = Target::kIgnore;
  EnvelopeMember member_ = EnvelopeMember::kType;
  bool in_data_ = false;   // rows come straight from this parse
  std::size_t depth_ = 0;  // open containers
  bool too_deep_ = false;
  std::size_t too_deep_offset_ = 0;

  // What the text held (first occurrences only).
  Seen root_ = Seen::kNo, message_ = Seen::kNo, head_ = Seen::kNo, body_ = Seen::kNo;
  Seen fields_ = Seen::kNo, data_ = Seen::kNo;
  bool head_done_ = false;
  bool fields_done_ = false;
  bool columns_resolved_ = false;
  // "fields" as read, the key of the column plan: per element 'n' (not a
  // string) or 's', the name's length in 8 bytes and the name (up to its
  // first NUL). While the elements so far match the plan's key, they are
  // only compared with it (fields_key_ stays empty and fields_matched_
  // counts the bytes that matched); at the first difference the key is
  // written out.
  std::string fields_key_;
  std::size_t fields_matched_ = 0;
  bool fields_match_plan_ = false;
  std::size_t fields_count_ = 0;
  void append_key(const char* bytes, std::size_t length);
  // The serial of the plan whose columns envelope_.columns are a copy of,
  // not changed since; 0 for none.
  std::uint64_t columns_of_plan_ = 0;
  // What "fields" last resolved to under the schema: reused, without a
  // sort or a schema lookup, while the schema (no load since), the function
  // id and the bytes of "fields" stay the same.
  struct ColumnPlan {
    bool valid = false;
    std::uint64_t used = 0;  // when last taken, for the one to replace
    // Unique in the process for each plan built (see plan_serial), so that
    // what a table derives from a plan can be kept while the plan is the
    // same, whichever reader made it.
    std::uint64_t serial = 0;
    std::uint64_t generation = 0;
    int functionid = 0;
    std::string key;
    std::vector<Column> columns;
    std::vector<std::size_t> group;
    std::size_t groups = 0;
  };
  // The plans of the last few distinct "fields" (or function ids): a host
  // or a capture interleaves the responses of a handful of functions, and
  // each change of function id would otherwise build its plan again.
  static constexpr std::size_t kPlans = 8;
  std::array<ColumnPlan, kPlans> plans_;
  std::size_t plan_at_ = 0;  // the plan that "fields" is compared with
  std::uint64_t plan_uses_ = 0;
  ColumnPlan& plan() { return plans_[plan_at_]; }
  const ColumnPlan& plan() const { return plans_[plan_at_]; }
  // Before "fields" is read: the plan of the function id that the head
  // gave, when there is one.
  void choose_plan();
  void build_plan(std::uint64_t generation);
  void clear_columns() {
    envelope_.columns.clear();
    columns_of_plan_ = 0;
  }
  bool rows_begun_ = false;
  bool data_deferred_ = false;  // "data" came first: parse it again later
  bool data_too_far_ = false;   // ... but a stream could not keep it
  bool deferring_ = false;      // skipping the "data" array to parse it later
  std::size_t data_begin_ = 0, data_end_ = 0;
  bool stopped_ = false;
};

void RowReader::Impl::reset(RowHandler* handler) {
  detail::reset_members(&envelope_);
  // envelope_.columns keeps its elements, and their strings' room, for the
  // next plan to be copied into; nothing reads them before resolve_columns
  // or finish sets them (or clears them, on the ways out before a parse).
  fields_key_.clear();
  fields_matched_ = 0;
  fields_match_plan_ = plan().valid;
  fields_count_ = 0;
  envelope_.states.fill(MemberState::kAbsent);
  handler_ = handler;
  top_ = 0;
  skip_ = 0;
  root_started_ = false;
  target_ = Target::kIgnore;
  in_data_ = false;
  depth_ = 0;
  too_deep_ = false;
  too_deep_offset_ = 0;
  root_ = message_ = head_ = body_ = fields_ = data_ = Seen::kNo;
  head_done_ = fields_done_ = columns_resolved_ = rows_begun_ = false;
  data_deferred_ = deferring_ = data_too_far_ = false;
  data_begin_ = data_end_ = 0;
  stopped_ = false;
  rows_.Clear();
}

bool RowReader::Impl::OnKey(std::string_view key) {
  if (in_data_) return rows_.OnKey(key);
  if (skip_ > 0) return true;
  target_ = Target::kIgnore;
  switch (stack_[top_ - 1]) {
    case Context::kRoot:
      if (message_ == Seen::kNo && key == "message") target_ = Target::kMessage;
      break;
    case Context::kMessage:
      if (head_ == Seen::kNo && key == "head")
        target_ = Target::kHead;
      else if (body_ == Seen::kNo && key == "body")
        target_ = Target::kBody;
      break;
    case Context::kHead:
    case Context::kBody: {
      // A stored member of this object, at its first occurrence.
      const bool in_head = stack_[top_ - 1] == Context::kHead;
      for (const detail::MemberRule& rule : detail::kMemberRules) {
        if (rule.in_head == in_head && envelope_.state(rule.member) == MemberState::kAbsent &&
            key == rule.name) {
          target_ = Target::kMember;
          member_ = rule.member;
          return true;
        }
      }
      if (in_head) break;
      if (fields_ == Seen::kNo && key == "fields") {
        target_ = Target::kFields;
      } else if (data_ == Seen::kNo && key == "data") {
        target_ = Target::kData;
      }
      break;
    }
    case Context::kFields:
      break;
  }
  return true;
}

// Stores a head member, "error_no" or "error_info" by the integer or string
// rule; a value of another kind stores 0 or "".
void RowReader::Impl::store_member(EnvelopeMember member, const Scalar& s) {
  MemberState& state = envelope_.states[static_cast<std::size_t>(member)];
  if (detail::member_rule(member).is_text) {
    std::string* out = detail::text_member(&envelope_, member);
    if (s.kind == JsonKind::kString) {
      out->assign(s.text, detail::string_rule_length(s.text, s.length));
      state = MemberState::kStored;
    } else {
      out->clear();
      state = MemberState::kOtherKind;
    }
    return;
  }
  int* out = detail::integer_member(&envelope_, member);
  if (s.kind == JsonKind::kInt64) {
    *out = detail::int32_of_low_bits(static_cast<std::uint64_t>(s.int64));
    state = MemberState::kStored;
  } else if (s.kind == JsonKind::kUint64) {
    *out = detail::int32_of_low_bits(s.uint64);
    state = MemberState::kStored;
  } else {
    *out = 0;
    state = MemberState::kOtherKind;
  }
}

// A "fields" element: a string names a column; any other kind keeps its
// position without a name (null `s` for a container).
void RowReader::Impl::add_column(const Scalar* s) {
  ++fields_count_;
  if (s == nullptr || s->kind != JsonKind::kString) {
    append_key("n", 1);
    return;
  }
  if (fields_match_plan_) {
    // The plan's next name, compared with the string as it stands: equal
    // bytes of equal length hold no NUL, as the plan's names are cut at
    // theirs, so the cut need not be looked for.
    const std::string& plan = this->plan().key;
    const std::size_t at = fields_matched_;
    std::uint64_t planned = 0;
    if (plan.size() - at >= 1 + sizeof planned && plan[at] == 's') {
      std::memcpy(&planned, plan.data() + at + 1, sizeof planned);
      if (planned == s->length && plan.size() - at - 1 - sizeof planned >= s->length &&
          std::memcmp(plan.data() + at + 1 + sizeof planned, s->text, s->length) == 0) {
        fields_matched_ = at + 1 + sizeof planned + s->length;
        return;
      }
    }
  }
  const std::uint64_t length = detail::string_rule_length(s->text, s->length);
  char bytes[1 + sizeof length];
  bytes[0] = 's';
  std::memcpy(bytes + 1, &length, sizeof length);
  append_key(bytes, sizeof bytes);
  append_key(s->text, static_cast<std::size_t>(length));
}

void RowReader::Impl::append_key(const char* bytes, std::size_t length) {
  if (fields_match_plan_) {
    const std::string& plan = this->plan().key;
    if (plan.size() - fields_matched_ >= length &&
        std::memcmp(plan.data() + fields_matched_, bytes, length) == 0) {
      fields_matched_ += length;
      return;
    }
    fields_match_plan_ = false;
    fields_key_.assign(plan, 0, fields_matched_);
  }
  fields_key_.append(bytes, length);
}

bool RowReader::Impl::OnScalar(const Scalar& s) {
  if (skip_ > 0) return true;
  if (!root_started_) {  // a root that is not an object
    root_started_ = true;
    root_ = Seen::kOther;
    return true;
  }
  const Context context = stack_[top_ - 1];
  if (context == Context::kFields) {
    add_column(&s);
    return true;
  }
  switch (target_) {
    case Target::kIgnore:
      break;
    case Target::kMessage:
      message_ = Seen::kOther;
      break;
    case Target::kHead:
      head_ = Seen::kOther;
      break;
    case Target::kBody:
      body_ = Seen::kOther;
      break;
    case Target::kMember:
      store_member(member_, s);
      break;
    case Target::kFields:
      fields_ = Seen::kOther;
      break;
    case Target::kData:
      data_ = Seen::kOther;
      break;
  }
  return true;
}

bool RowReader::Impl::OnStart(bool is_array) {
  // The nesting bound of the parse guard, kept here: rapidjson recurses
  // only after this call.
  if (++depth_ > detail::kMaxNestingDepth) {
    too_deep_ = true;
    too_deep_offset_ = tell() - 1;
    return false;
  }
  if (in_data_) return rows_.OnStart(is_array);
  if (skip_ > 0) {
    ++skip_;
    return true;
  }
  return value_start(is_array);
}

// A container where a value is read: look into it, or skip it.
bool RowReader::Impl::value_start(bool is_array) {
  const Seen kind = is_array ? Seen::kArray : Seen::kObject;
  if (!root_started_) {
    root_started_ = true;
    root_ = kind;
    if (is_array) {
      skip_ = 1;
    } else {
      stack_[top_++] = Context::kRoot;
    }
    return true;
  }
  const Context context = stack_[top_ - 1];
  if (context == Context::kFields) {
    add_column(nullptr);
    skip_ = 1;
    return true;
  }
  const Target target = target_;
  target_ = Target::kIgnore;
  switch (target) {
    case Target::kMessage:
    case Target::kHead:
    case Target::kBody: {
      Seen& seen = target == Target::kMessage ? message_ : target == Target::kHead ? head_ : body_;
      seen = kind;
      if (is_array) break;
      stack_[top_++] = target == Target::kMessage ? Context::kMessage
                       : target == Target::kHead  ? Context::kHead
                                                  : Context::kBody;
      if (target != Target::kMessage) {
        end_ = *end_ref_;
        if (end_ == nullptr) {
          scan_members<false>();
        } else {
          scan_members<true>();
        }
      }
      return true;
    }
    case Target::kMember: {
      Scalar other;
      other.kind = is_array ? JsonKind::kArray : JsonKind::kObject;
      store_member(member_, other);
      break;
    }
    case Target::kFields:
      fields_ = kind;
      if (!is_array) break;
      choose_plan();
      stack_[top_++] = Context::kFields;
      end_ = *end_ref_;
      if (end_ == nullptr) {
        scan_fields<false>();
      } else {
        scan_fields<true>();
      }
      return true;
    case Target::kData:
      data_ = kind;
      if (!is_array) break;
      if (ready()) {
        if (!begin_rows()) return false;
        in_data_ = true;
        rows_.SetCursor(cursor_, window_, cursor_at_opening_quote_, end_ref_, pins_);
        return rows_.OnStart(true);
      }
      // Parsed again once the head, "error_no", "error_info" and "fields"
      // are known, if they turn out valid.
      data_deferred_ = true;
      deferring_ = true;
      data_begin_ = tell() - 1;
      if (pins_ != nullptr) pins_->data = data_begin_;
      break;
    case Target::kIgnore:
      break;
  }
  skip_ = 1;
  return true;
}

bool RowReader::Impl::OnEnd(bool is_array) {
  --depth_;
  if (in_data_) {
    const bool go_on = rows_.OnEnd(is_array);
    if (rows_.depth() == 0) in_data_ = false;
    return go_on;
  }
  if (skip_ > 0) {
    if (--skip_ == 0 && deferring_) {
      deferring_ = false;
      data_end_ = tell();
      if (pins_ != nullptr) pins_->data_end = data_end_;
    }
    return true;
  }
  const Context context = stack_[--top_];
  switch (context) {
    case Context::kHead:
      head_done_ = true;
      break;
    case Context::kFields:
      fields_done_ = true;
      break;
    case Context::kBody:
      // "data" waits for the head only when the head comes after the body.
      if (data_deferred_ && head_done_ && ready()) return replay();
      break;
    case Context::kMessage:
      if (data_deferred_ && ready()) return replay();
      break;
    case Context::kRoot:
      break;
  }
  return true;
}

// Every head member present, of whatever kind: what ParseJson needs.
bool RowReader::Impl::head_valid() const {
  if (head_ != Seen::kObject || !head_done_) return false;
  for (std::size_t m = 0; m < detail::kHeadMemberCount; ++m) {
    if (envelope_.states[m] == MemberState::kAbsent) return false;
  }
  return true;
}

// Whether rows can be typed and delivered: what GetValue needs before it
// reads "data".
bool RowReader::Impl::ready() const {
  return head_valid() && body_ == Seen::kObject &&
         envelope_.state(EnvelopeMember::kErrorNo) != MemberState::kAbsent &&
         envelope_.state(EnvelopeMember::kErrorInfo) != MemberState::kAbsent &&
         fields_ == Seen::kArray && fields_done_;
}

bool RowReader::Impl::begin_rows() {
  resolve_columns();
  rows_begun_ = true;
  rows_.Begin(&envelope_, handler_, &plan().group, plan().groups, sink_, plan().serial);
  if (!handler_->OnColumns(envelope_)) {
    stopped_ = true;
    return false;
  }
  return true;
}

bool RowReader::Impl::replay() {
  data_deferred_ = false;
  if (pins_ != nullptr && pins_->data_dropped) {
    // A stream that could not keep "data" ends here.
    data_too_far_ = true;
    return false;
  }
  if (!begin_rows()) return false;
  // The bytes of "data" are in memory: all of a whole text, or pinned in a
  // stream's, which reads nothing more during the replay.
  Stream data(window_->at(data_begin_), data_end_ - data_begin_);
  rows_.SetCursor(&data.src_, window_, false, &data.end_, nullptr);
  detail::DataReplay events(&rows_);
  replay_reader_.Parse<rapidjson::kParseDefaultFlags>(data, events);
  if (pins_ != nullptr) pins_->data = detail::StreamPins::kNone;
  return !rows_.stopped();
}

// When "fields" starts after the head's function id: the kept plan of that
// function id last used, for the names to be compared with as they come
// (resolve_columns still checks the plan whole).
void RowReader::Impl::choose_plan() {
  // Only before any element of "fields" was compared with a plan.
  if (fields_count_ != 0 || !fields_key_.empty()) return;
  if (envelope_.state(EnvelopeMember::kFunctionid) != MemberState::kStored) return;
  if (plan().valid && plan().functionid == envelope_.functionid) return;
  std::size_t chosen = plan_at_;
  for (std::size_t k = 0; k < kPlans; ++k) {
    const ColumnPlan& candidate = plans_[k];
    if (!candidate.valid || candidate.functionid != envelope_.functionid) continue;
    if (chosen == plan_at_ || candidate.used > plans_[chosen].used) chosen = k;
  }
  plan_at_ = chosen;
  fields_match_plan_ = plan().valid;
}

// Pairs each column with its schema type, once per envelope, as GetValue
// does before it reads "data".
void RowReader::Impl::resolve_columns() {
  if (columns_resolved_) return;
  columns_resolved_ = true;
  const std::uint64_t generation = detail::schema_generation();
  const bool same_fields = fields_match_plan_ && fields_matched_ == plan().key.size();
  const auto fits = [this, generation](const ColumnPlan& candidate) {
    return candidate.valid && candidate.generation == generation &&
           candidate.functionid == envelope_.functionid;
  };
  if (!fits(plan()) || !same_fields) {
    // Fields that matched the plan so far were only compared: write them out.
    if (fields_match_plan_) fields_key_.assign(plan().key, 0, fields_matched_);
    fields_match_plan_ = false;
    // Another kept plan of the same fields, or the one longest unused (an
    // empty one first) to build into.
    std::size_t found = kPlans;
    std::size_t oldest = 0;
    for (std::size_t k = 0; k < kPlans && found == kPlans; ++k) {
      const ColumnPlan& candidate = plans_[k];
      if (fits(candidate) && candidate.key == fields_key_) found = k;
      if (!candidate.valid || (plans_[oldest].valid && candidate.used < plans_[oldest].used)) {
        oldest = k;
      }
    }
    if (found != kPlans) {
      plan_at_ = found;
    } else {
      plan_at_ = oldest;
      build_plan(generation);
    }
  }
  plan().used = ++plan_uses_;
  // Element by element into the columns of the last envelope: a string
  // reuses its room, so a warm reader allocates nothing here; the columns
  // of the same plan are not copied again.
  if (columns_of_plan_ != plan().serial) {
    envelope_.columns = plan().columns;
    columns_of_plan_ = plan().serial;
  }
}

void RowReader::Impl::build_plan(std::uint64_t generation) {
  plan().valid = false;
  ClassDataType* registry = registry_ != nullptr ? registry_ : GetCDT();
  const FieldTypeMap& schema = registry->GetOMS(envelope_.functionid);
  std::vector<Column>& columns = plan().columns;
  columns.resize(fields_count_);
  std::size_t at = 0;
  for (Column& column : columns) {
    column.type_name.clear();
    column.type = CellType::kNone;
    column.in_schema = false;
    column.duplicate = false;
    column.name_is_string = fields_key_[at++] == 's';
    if (!column.name_is_string) {
      column.name.clear();
      continue;
    }
    std::uint64_t length = 0;
    std::memcpy(&length, fields_key_.data() + at, sizeof length);
    at += sizeof length;
    column.name.assign(fields_key_.data() + at, static_cast<std::size_t>(length));
    at += static_cast<std::size_t>(length);
    const FieldTypeMap::const_iterator it = schema.find(column.name);
    if (it == schema.end()) continue;
    column.in_schema = true;
    column.type_name = it->second;
    column.type = CellTypeOf(it->second);
  }
  plan().groups = detail::link_repeated_names(&columns, &plan().group);
  plan().key = fields_key_;
  plan().functionid = envelope_.functionid;
  plan().generation = generation;
  static std::atomic<std::uint64_t> plans_built{0};
  plan().serial = plans_built.fetch_add(1, std::memory_order_relaxed) + 1;
  plan().valid = true;
}

RowsStatus RowReader::Impl::Read(const char* text, std::size_t length, bool nul_follows,
                                 RowHandler& handler, detail::TableSink* sink) {
  reset(&handler);
  sink_ = sink;
  RowsStatus status;
  // The parse guard's bounds: the nesting is counted during the parse (see
  // OnStart); the numbers need the guard's scan only where one could be
  // beyond them, which a quick look at the exponents tells.
  // With `nul_follows`, `length` may reach past the NUL: the text itself
  // then decides, so that the bytes after it change nothing.
  // rapidjson passes a string's length as 32 bits: a longer string would
  // come out cut. Only a text of 4 GiB or more can hold one.
  if (length > std::numeric_limits<std::uint32_t>::max() &&
      detail::holds_string_of_at_least(text, length, std::size_t{1} << 32)) {
    status.error = RowsError::kTooLarge;
    clear_columns();
    return status;
  }
  if (detail::may_exceed_number_bounds(text, length) &&
      (!nul_follows || detail::may_exceed_number_bounds(text, std::strlen(text)))) {
    const detail::GuardResult guard =
        nul_follows ? detail::check_parse_bounds(text) : detail::check_parse_bounds(text, length);
    if (!guard) {
      status.error = guard.error == detail::GuardError::kTooDeep ? RowsError::kTooDeep
                                                                 : RowsError::kNumberTooLarge;
      status.offset = guard.offset;
      clear_columns();
      return status;
    }
  }
  whole_.begin = text;
  whole_.base = 0;
  window_ = &whole_;
  pins_ = nullptr;
  // A text followed by its NUL is read as rapidjson reads a C string, with
  // no test of the end at every byte; a view that ends without one needs it.
  rapidjson::ParseResult result;
  try {
    if (nul_follows) {
      rapidjson::StringStream stream(text);
      result = parse(stream);
    } else {
      Stream stream(text, length);
      result = parse(stream);
    }
  } catch (...) {
    // Out of memory, or the handler threw: no columns of an earlier
    // envelope stay visible.
    cursor_ = nullptr;
    clear_columns();
    throw;
  }
  cursor_ = nullptr;
  return conclude(result, [](RowsStatus*) {});
}

template <typename EarlierErrors>
RowsStatus RowReader::Impl::conclude(const rapidjson::ParseResult& result,
                                     EarlierErrors&& earlier_errors) {
  RowsStatus status;
  status.rows = rows_.rows();
  status.data_elements = rows_.data_elements();
  if (stopped_ || rows_.stopped()) {
    status.error = RowsError::kStopped;
    finish(&status);
    return status;
  }
  earlier_errors(&status);
  if (status.error != RowsError::kNone) {
    clear_columns();
    return status;
  }
  if (too_deep_) {
    status.error = RowsError::kTooDeep;
    status.offset = too_deep_offset_;
  } else if (result.IsError()) {
    status.error = RowsError::kSyntax;
    status.parse_error = result.Code();
    status.offset = result.Offset();
  }
  finish(&status);
  return status;
}

RowsStatus RowReader::Impl::ReadStream(const ChunkSource& source, const StreamOptions& options,
                                       RowHandler& handler, detail::TableSink* sink,
                                       std::size_t text_limit, std::size_t* read) {
  reset(&handler);
  sink_ = sink;
  stream_pins_ = detail::StreamPins();
  detail::ChunkStream stream(source, options, &stream_pins_, &rows_, text_limit, read);
  rapidjson::ParseResult result;
  const auto leave = [this] {
    cursor_ = nullptr;
    pins_ = nullptr;
    window_ = &whole_;
  };
  try {
    pins_ = &stream_pins_;
    window_ = &stream.window();
    result = parse(stream);
    // The guard's bounds are on the whole text: the rest goes through its
    // scan, unless the handler stopped the read.
    if (!stopped_ && !rows_.stopped()) stream.Drain();
  } catch (...) {
    leave();
    clear_columns();
    throw;
  }
  leave();
  // In the order a whole text is checked in: a string of 4 GiB or more,
  // then the guard's bounds (when the quick look would have called the
  // guard), then the parse.
  return conclude(result, [&](RowsStatus* status) {
    const detail::GuardResult& guard = stream.scanner().first_violation();
    if (stream.cut() == detail::ChunkStream::Cut::kTooLarge) {
      status->error = RowsError::kTooLarge;
    } else if (stream.cut() == detail::ChunkStream::Cut::kSourceFailed) {
      status->error = RowsError::kSourceFailed;
    } else if (guard.error != detail::GuardError::kNone && stream.scanner().may_exceed()) {
      status->error = guard.error == detail::GuardError::kTooDeep ? RowsError::kTooDeep
                                                                  : RowsError::kNumberTooLarge;
      status->offset = guard.offset;
    } else if (data_too_far_) {
      status->error = RowsError::kDataTooFarAhead;
      status->offset = data_begin_;
    }
  });
}

// Classifies the envelope as ParseJson and GetValue would, keeps exactly
// the members they store, and writes the diagnostic records of GetValue.
void RowReader::Impl::finish(RowsStatus* status) {
  // kStopped: rows or columns were delivered, everything before them was
  // valid. kSyntax, kTooDeep: not JSON within the bounds, ParseJson stores
  // nothing. Both keep their error.
  const bool classified = status->error == RowsError::kStopped ||
                          status->error == RowsError::kSyntax ||
                          status->error == RowsError::kTooDeep;
  if (!classified) classify(status);

  // The members a new ResponseField would hold: those from the first one
  // not stored on keep their initial values.
  const detail::KeptMembers kept = detail::kept_members(status->error, status->member);
  Envelope& e = envelope_;
  detail::reset_members(&e, kept.kept);
  if (!kept.columns) {
    clear_columns();
    return;
  }
  resolve_columns();
  for (const Column& column : e.columns) {
    if (column.name_is_string && !column.in_schema) {
      write_log(detail::missing_field_message(e.functionid, column.name).c_str());
    }
  }
}

// The first thing the envelope lacks, in the order ParseJson and GetValue
// look: the status's error (kNone when nothing).
void RowReader::Impl::classify(RowsStatus* status) const {
  if (root_ != Seen::kObject || message_ != Seen::kObject) {
    status->error = RowsError::kNotEnvelope;
  } else if (head_ != Seen::kObject) {
    status->error = RowsError::kNoHead;
  } else if (!head_valid()) {
    status->error = RowsError::kHeadMember;
    for (std::size_t m = 0; m < detail::kHeadMemberCount; ++m) {
      if (envelope_.states[m] == MemberState::kAbsent) {
        status->member = static_cast<EnvelopeMember>(m);
        break;
      }
    }
  } else if (body_ == Seen::kNo) {
    status->error = RowsError::kNoBody;
  } else if (body_ != Seen::kObject) {
    status->error = RowsError::kBodyNotObject;
  } else if (envelope_.state(EnvelopeMember::kErrorNo) == MemberState::kAbsent) {
    status->error = RowsError::kNoErrorNo;
  } else if (envelope_.state(EnvelopeMember::kErrorInfo) == MemberState::kAbsent) {
    status->error = RowsError::kNoErrorInfo;
  } else if (fields_ != Seen::kArray) {
    status->error = RowsError::kNoFields;
  } else if (data_ != Seen::kArray) {
    status->error = RowsError::kNoData;
  }
}

RowReader::RowReader() : impl_(std::make_unique<Impl>(nullptr)) {}
RowReader::RowReader(ClassDataType& registry) : impl_(std::make_unique<Impl>(&registry)) {}
RowReader::~RowReader() = default;
RowReader::RowReader(RowReader&& other) noexcept = default;
RowReader& RowReader::operator=(RowReader&& other) noexcept = default;

RowsStatus RowReader::ReadBytes(const char* text, std::size_t length, bool nul_follows,
                                RowHandler& handler) {
  return impl_->Read(text, length, nul_follows, handler);
}

ChunkSource detail::file_chunks(std::FILE* file) {
  return [file](char* buffer, std::size_t size) -> std::size_t {
    if (file == nullptr) return 0;
    const std::size_t got = std::fread(buffer, 1, size, file);
    if (got == 0 && std::ferror(file)) return size + 1;
    return got;
  };
}

RowsStatus RowReader::ReadStream(std::FILE* file, RowHandler& handler,
                                 const StreamOptions& options) {
  return ReadStream(detail::file_chunks(file), handler, options);
}

RowsStatus RowReader::ReadStream(const ChunkSource& source, RowHandler& handler,
                                 const StreamOptions& options) {
  return impl_->ReadStream(source, options, handler, nullptr,
                           std::numeric_limits<std::size_t>::max(), nullptr);
}

RowsStatus RowReader::StreamIntoTable(const ChunkSource& source, const StreamOptions& options,
                                      detail::TableSink* sink, std::size_t text_limit,
                                      std::size_t* read) {
  ColumnsOnly no_rows;
  return impl_->ReadStream(source, options, no_rows, sink, text_limit, read);
}

RowsStatus RowReader::Read(std::string_view text, RowHandler& handler) {
  if (text.empty()) return Read("", handler);  // an empty view may have no data at all
  // The text ends at its first NUL, as ParseJson's does.
  const void* nul = std::memchr(text.data(), '\0', text.size());
  if (nul == nullptr) return ReadBytes(text.data(), text.size(), false, handler);
  const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
  return ReadBytes(text.data(), length, true, handler);
}

RowsStatus RowReader::Read(const char* text, RowHandler& handler) {
  if (text == nullptr) text = "";
  return ReadBytes(text, std::strlen(text), true, handler);
}

RowsStatus RowReader::Read(const std::string& text, RowHandler& handler) {
  // No search for the NUL: the size bounds the scan for large numbers, and
  // the parse stops at the first NUL by itself.
  return ReadBytes(text.c_str(), text.size(), true, handler);
}

const Envelope& RowReader::envelope() const { return impl_->envelope(); }

Envelope RowReader::take_envelope() { return impl_->take_envelope(); }

RowsStatus RowReader::ReadIntoTable(const char* text, std::size_t length, bool nul_follows,
                                    detail::TableSink* sink) {
  ColumnsOnly no_rows;
  return impl_->Read(text, length, nul_follows, no_rows, sink);
}

std::uint64_t RowReader::plan_serial() const { return impl_->plan_serial(); }

}  // namespace rpjson
