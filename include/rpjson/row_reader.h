// rpjson typed rows, streamed: RowReader calls a handler once per row of
// "data", with the row's typed cells in column order, straight from the
// text through rapidjson's SAX reader, with no document and nothing
// allocated per row once its buffers have grown. Rows are delivered as they
// are read; the final status says whether the envelope was complete and
// valid. The types here (cells, columns, the envelope, the status) are the
// table's too (row_table.h); rows.h brings both.
//
// For every text the rows are exactly those that ParseJson + GetValue give
// on a new ResponseField: the same cells, held types and values, the same
// absent cells, the same diagnostic records and the same results.
//
// Example (a complete program): the reader.
//
// ```cpp reader
//   #include <cstdio>
//
//   #include "rpjson/rpjson.h"
//
//   int main() {
//     GetCDT()->GetFromString(GetJsonDataFile().c_str());  // the built-in schema
//     const char* text = R"({"message":{"head":{"type":1,"functionid":50001,
//       "user":"u1","timestamp":"t1","count":2,"index":0,"guid":"g1"},
//       "body":{"error_no":0,"error_info":"","fields":["investunit_id",
//       "enable_balance_t0","currency_code"],"data":[[7,1.234567,"CNY"],[8]]}}})";
//     rpjson::RowReader reader;
//     rpjson::RowsStatus status = reader.Read(text, [](const rpjson::Row& row) {
//       const rpjson::Cell& balance = row[1];
//       const rpjson::Cell& currency = row[2];
//       std::printf("%d %.5f %s\n", row[0].int_value,
//                   balance.present ? balance.double_value : 0.0,
//                   currency.present ? std::string(currency.string_value).c_str() : "-");
//       return true;  // false stops the reader
//     });
//     std::printf("%s, %lu rows\n", rpjson::RowsErrorText(status.error),
//                 static_cast<unsigned long>(status.rows));
//     return status.ok() ? 0 : 1;
//   }
// ```
//
// prints "7 1.23457 CNY", "8 0.00000 -" and "complete, 2 rows".
//
// An envelope of any size can be read from a stream (ReadStream: a FILE*,
// or any source of chunks) without holding its text: the reader then keeps
// about the largest row. Example (a complete program): a stream.
//
// ```cpp stream
//   #include <algorithm>
//   #include <cstdio>
//   #include <cstring>
//   #include <string>
//
//   #include "rpjson/rpjson.h"
//
//   int main() {
//     GetCDT()->GetFromString(GetJsonDataFile().c_str());  // the built-in schema
//     const std::string text = R"({"message":{"head":{"type":1,"functionid":50001,
//       "user":"u1","timestamp":"t1","count":3,"index":0,"guid":"g1"},
//       "body":{"error_no":0,"error_info":"","fields":["investunit_id"],
//       "data":[[7],[8],[3]]}}})";
//     // Any source of bytes: here the text handed out 16 bytes at a time,
//     // as a socket or a decompressor would hand it.
//     std::size_t at = 0;
//     const rpjson::ChunkSource source = [&](char* buffer, std::size_t size) {
//       const std::size_t n = std::min({size, std::size_t{16}, text.size() - at});
//       std::memcpy(buffer, text.data() + at, n);
//       at += n;
//       return n;  // 0: the text has ended
//     };
//     rpjson::RowReader reader;
//     long long units = 0;
//     const rpjson::RowsStatus status = reader.ReadStream(source, [&](const rpjson::Row& row) {
//       if (row[0].present) units += row[0].int_value;
//     });
//     // A file is read the same way, from where it stands to its end:
//     //   reader.ReadStream(file, handler);  // std::FILE* file
//     std::printf("%s, %lu rows, %lld units\n", rpjson::RowsErrorText(status.error),
//                 static_cast<unsigned long>(status.rows), units);
//     return status.ok() ? 0 : 1;
//   }
// ```
//
// prints "complete, 3 rows, 18 units".
//
#ifndef RPJSON_ROW_READER_H_
#define RPJSON_ROW_READER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/any.hpp>

#include "rpjson/common.h"
#include "rpjson/registry.h"
#include "rpjson/response.h"

namespace rpjson {

namespace detail {
class TableSink;
}  // namespace detail

// How a column's values are decoded, by its schema type name.
enum class CellType : std::uint8_t {
  kNone,      // never stored: a field the schema lacks, a type name other than
              // the six below, or a "fields" element that is not a string
  kInt,       // "int", "long": int, the low 32 bits of a JSON integer, signed
  kUnsigned,  // "unsigned_int", "unsigned_long": unsigned int, the low 32 bits
  kDouble,    // "double": any JSON number as a double, through Round(x, 5)
  kString,    // "string": the bytes of a JSON string up to its first NUL
};

// The decoding of a schema type name (compared byte for byte). "long" and
// "unsigned_long" are 32-bit on purpose, as in ResponseField.
RPJSON_EXPORT CellType CellTypeOf(std::string_view type_name);

// What a JSON element was, as the parser read it (default flags: the kinds
// and values a rapidjson document holds).
enum class JsonKind : std::uint8_t {
  kNone,  // no element: the row ends before this column
  kNull,
  kFalse,
  kTrue,
  kInt64,   // an integer from -2^63 to 2^63-1: Cell::json_int64
  kUint64,  // an integer from 2^63 to 2^64-1: Cell::json_uint64
  kDouble,  // a number with a fraction or an exponent, or an integer beyond
            // 64 bits: Cell::json_double
  kString,  // Cell::json_string, every byte, NULs included
  kArray,   // contents not kept
  kObject,  // contents not kept
};

// One column: the n-th element of "fields" and its schema type.
struct Column {
  std::string name;       // by the string rule (up to the first NUL); "" when
                          // the element is not a string
  std::string type_name;  // the schema's type name; "" when the schema lacks it
  CellType type = CellType::kNone;
  bool name_is_string = true;  // false: the "fields" element is not a string
  bool in_schema = false;      // false for a name the schema lacks (one
                               // diagnostic record per envelope, as GetValue
                               // writes) and for a non-string element
  bool duplicate = false;      // an earlier column has the same name: in a row
                               // only the first of them that holds a value of
                               // the right kind is present
};

// The members of the envelope whose values the reader stores.
enum class EnvelopeMember : std::uint8_t {
  kType,
  kFunctionid,
  kUser,
  kTimestamp,
  kCount,
  kIndex,
  kGuid,
  kErrorNo,
  kErrorInfo,
};
constexpr std::size_t kEnvelopeMemberCount = 9;

// The member's name in the envelope: "type", ..., "error_info".
RPJSON_EXPORT const char* EnvelopeMemberName(EnvelopeMember member);

// How a member was found in the text (its first occurrence).
enum class MemberState : std::uint8_t {
  kAbsent,
  kStored,     // of the right kind, stored by the integer or string rule
  kOtherKind,  // present but of another JSON kind: stored as 0 or ""
};

// What one envelope says besides its rows. The values are exactly those
// that ParseJson and then GetValue store into a new ResponseField; where the
// envelope breaks off (a missing head member, for instance), the members
// after the break keep their initial values, as they do there.
struct Envelope {
  int type = 0;
  int functionid = -1;
  std::string user;
  std::string timestamp;
  int count = 0;
  int index = -1;
  std::string guid;
  int error_no = -1;
  std::string error_info;
  // The columns of "fields", in order, once the envelope gets as far as
  // GetValue's pairing of fields with schema types (head, body, error_no,
  // error_info and an array "fields" all there); empty otherwise.
  std::vector<Column> columns;
  // How each member was found in the text, by EnvelopeMember, whether or
  // not the value was stored; all kAbsent where the reader did not get to.
  std::array<MemberState, kEnvelopeMemberCount> states{};

  MemberState state(EnvelopeMember member) const {
    return states[static_cast<std::size_t>(member)];
  }
};

// One cell of a row: the element at the column's position.
struct Cell {
  CellType type = CellType::kNone;  // the column's
  JsonKind kind = JsonKind::kNone;  // the element as parsed
  // True when the cell holds a typed value: exactly when the ValueRow that
  // GetValue builds holds an entry for this column. False past the row's
  // end, for an element of the wrong kind (not an integer for kInt and
  // kUnsigned, not a number for kDouble, not a string for kString), for
  // kNone columns, and for a duplicate name whose earlier column is present.
  bool present = false;

  // The typed value, valid when `present`, in the member of `type`:
  int int_value = 0;                // kInt: the low 32 bits, signed
  unsigned int unsigned_value = 0;  // kUnsigned: the low 32 bits
  double double_value = 0;          // kDouble: Round(number, 5)
  std::string_view string_value;    // kString: up to the first NUL

  // The element as parsed, whatever the column's type, valid by `kind`;
  // for diagnostics ("4294967296 does not fit, stored as 0") and for
  // showing rows without a schema.
  std::int64_t json_int64 = 0;    // kInt64
  std::uint64_t json_uint64 = 0;  // kUint64
  double json_double = 0;         // kDouble, before rounding
  std::string_view json_string;   // kString

  // The value as ValueRow holds it (int, unsigned int, double or
  // std::string), or an empty boost::any when not present.
  RPJSON_EXPORT boost::any ToAny() const;
};

// One array element of "data", as the handler sees it: one cell per column.
struct Row {
  const Envelope* envelope = nullptr;  // head, error_no, error_info, columns
  std::size_t index = 0;               // among the rows of "data", from 0
  std::size_t data_index = 0;          // position in "data", elements that are
                                       // not arrays (and give no row) counted
  std::size_t offset = 0;              // byte offset of the row's '[' in the text
  std::size_t element_count = 0;       // elements of the JSON row: fewer than
                                       // the columns for a short row, more when
                                       // it has elements beyond "fields"
                                       // (those are ignored)
  const Cell* cells = nullptr;         // one per column

  std::size_t size() const { return envelope->columns.size(); }
  const Cell& operator[](std::size_t column) const { return cells[column]; }
  const Cell* begin() const { return cells; }
  const Cell* end() const { return cells + size(); }
  // The present cell of the column named `name` (what ValueRow::find gives),
  // or null.
  RPJSON_EXPORT const Cell* Find(std::string_view name) const;
};

// Where a read or a decode stopped. The texts of RowsErrorText in brackets.
enum class RowsError : std::uint8_t {
  kNone,             // a complete, valid envelope: every row delivered
  kStopped,          // the handler returned false: nothing after it was read
  kSyntax,           // not JSON (parse_error, offset)
  kTooDeep,          // nesting beyond the library's bound (offset: the bracket)
  kNumberTooLarge,   // an exponent or fraction beyond the library's bounds
                     // (offset: the number)
  kNotEnvelope,      // valid JSON whose root is not an object, has no
                     // "message", or whose "message" is not an object
  kNoHead,           // "head" missing or not an object
  kHeadMember,       // a head member missing (`member`: the first in the
                     // order type, functionid, user, timestamp, count, index,
                     // guid)
  kNoBody,           // "body" missing
  kBodyNotObject,    // "body" not an object
  kNoErrorNo,        // "error_no" missing
  kNoErrorInfo,      // "error_info" missing
  kNoFields,         // "fields" missing or not an array
  kNoData,           // "data" missing or not an array
  kTooLarge,         // RowTable: a text of 4 GiB or more; RowReader: a text
                     // holding a string written with 4 GiB or more between
                     // its quotes (rapidjson would cut its length to 32 bits)
  kSourceFailed,     // a stream's source failed before the text ended (a
                     // read error of the FILE*, or a source's count above the
                     // room it was given)
  kDataTooFarAhead,  // a stream whose "data" came before what its rows need
                     // and was longer than StreamOptions::data_ahead_limit
                     // (offset: where "data" starts)
};

// A short English description of `error`, for messages ("complete", ...).
RPJSON_EXPORT const char* RowsErrorText(RowsError error);

struct RowsStatus {
  RowsError error = RowsError::kNone;
  // kSyntax: rapidjson's error code and the byte offset it gives; kTooDeep
  // and kNumberTooLarge: the offset of the bracket or number. 0 otherwise.
  rapidjson::ParseErrorCode parse_error = rapidjson::kParseErrorNone;
  std::size_t offset = 0;
  EnvelopeMember member = EnvelopeMember::kType;  // kHeadMember only
  std::size_t rows = 0;                           // rows delivered (reader) or decoded (table)
  // The elements of "data" read: the rows and the elements that are not
  // arrays (which give no row; see Row::data_index). On kNone, the size of
  // the "data" array that GetValue reads. Where the read stopped or broke
  // off inside "data", the elements up to there (a row the handler stopped
  // at included); 0 when the read did not get to the elements of "data".
  std::size_t data_elements = 0;

  bool ok() const { return error == RowsError::kNone; }
};

// Where a stream's text comes from, a piece at a time: called with a buffer
// and its size, a source writes up to `size` bytes of the text into it and
// returns how many it wrote; 0 says that the text has ended. A count above
// `size` says that the source failed (kSourceFailed). An exception thrown
// from it leaves the read and reaches its caller.
using ChunkSource = std::function<std::size_t(char* buffer, std::size_t size)>;

// How a stream is read.
struct StreamOptions {
  // The most bytes asked of the source at a time (at least 1).
  std::size_t chunk_size = std::size_t{64} * 1024;
  // A "data" array that comes before what its rows need (see RowReader's
  // order of members) is kept in memory to be parsed again, up to this
  // many bytes. When it is longer and turns out to be needed, the read
  // ends with kDataTooFarAhead; when the envelope breaks off before it is
  // needed, the result is the one of the whole text.
  std::size_t data_ahead_limit = std::size_t{64} * 1024 * 1024;
};

// What RowReader calls. Both functions run on the thread that called Read;
// an exception thrown from them leaves Read at once and reaches its caller.
class RPJSON_EXPORT RowHandler {
 public:
  virtual ~RowHandler();
  // Called once per envelope, before its first row, when the head,
  // "error_no", "error_info" and the columns are known and "data" is an
  // array (also when it holds no row). Not called for an envelope that
  // breaks off before. Returning false stops the reader (kStopped). The
  // default returns true.
  virtual bool OnColumns(const Envelope& envelope);
  // Called once per array element of "data", in order. The row, its cells
  // and every string view in them (into the text or into the reader's
  // buffer) are valid during the whole call and only during it. A cell
  // whose element is not a string has empty views, and string_value is
  // empty in a column that is not kString, so no view ever points at an
  // earlier row's bytes. Returning false stops the reader (kStopped).
  virtual bool OnRow(const Row& row) = 0;
};

// Streams the rows of response envelopes to a handler, one text at a time.
//
// Rows are delivered as they are read, so a text that turns out to be
// broken after some rows (a syntax error near its end, or nesting beyond the
// library's bound) has delivered them before the status says kSyntax or
// kTooDeep; a host that needs all or nothing uses RowTable. Numbers beyond
// the library's bounds are found before the first row.
//
// Order of members: rows can be typed only once the head (for its function
// id), "error_no", "error_info" and "fields" are known. In the usual order
// (head before body; "error_no", "error_info" and "fields" before "data")
// rows come straight from the parse. Otherwise the reader notes where "data"
// stands in the text and parses that part a second time once the rest is
// known: no memory is kept for it, but the bytes of "data" are parsed twice.
//
// Time: linear in the text, plus one sort of the names of "fields" when
// they, the function id or the schema differ from the last envelope's (the
// reader keeps what they resolve to); a name repeated in "fields" costs no
// more than distinct names. The plain scalars of the envelope (strings
// without escapes, integers of up to 18 digits, numbers with a fraction of
// up to 15 digits and no exponent, literals) are read straight from the
// text, without rapidjson's copy of them.
//
// Exhausted memory: Read raises std::bad_alloc (rapidjson's parse stack
// included, which the reader gives an allocator that throws); the reader
// may then be used again or destroyed. Rows delivered before stay
// delivered.
//
// Memory: the reader holds the cells of one row, the strings of one row
// that had escapes (a string written without one is a view into the text)
// and rapidjson's parse stack; they grow to the largest row and stay for
// the next text. Nothing is allocated per row after that.
//
// A reader is used by one thread at a time; distinct readers share nothing
// but the registry. REQUIRES: no load into the registry runs during Read.
class RPJSON_EXPORT RowReader {
 public:
  // Types rows by the process-wide registry (GetCDT(), asked on each Read).
  RowReader();
  // Types rows by `registry`. REQUIRES: it outlives the reader.
  explicit RowReader(ClassDataType& registry);
  ~RowReader();
  RowReader(RowReader&& other) noexcept;
  RowReader& operator=(RowReader&& other) noexcept;  // a moved-from reader
                                                     // may only be destroyed
                                                     // or assigned to
  RowReader(const RowReader&) = delete;
  RowReader& operator=(const RowReader&) = delete;

  // Reads one envelope from `text`: its bytes up to the first NUL or the
  // end, whichever comes first (as ParseJson reads a std::string up to its
  // first NUL). `text` must stay valid during the call. The diagnostic
  // records of fields the schema lacks are written as GetValue writes them,
  // one per field, at the end of the read, when the envelope has columns
  // (see Envelope::columns) and the text is JSON within the library's
  // bounds (or the handler stopped the read).
  RowsStatus Read(std::string_view text, RowHandler& handler);
  // The same for a NUL-terminated text (null reads as ""), and for a
  // std::string up to its first NUL. These are the fastest: the parser then
  // needs no test of the end at every byte.
  RowsStatus Read(const char* text, RowHandler& handler);
  RowsStatus Read(const std::string& text, RowHandler& handler);

  // The same with a callable taking `const Row&` and returning bool (false
  // stops) or void; `text` is any of the three forms above.
  template <typename Text, typename Callback,
            typename = std::enable_if_t<!std::is_base_of_v<RowHandler, std::decay_t<Callback>>>>
  RowsStatus Read(Text&& text, Callback&& on_row);

  // Reads one envelope from a stream: a FILE* read from where it stands to
  // its end, or a ChunkSource. The text is the bytes up to the first NUL or
  // the end, as for Read, and the rows, their cells, the statuses, the
  // envelope and the diagnostic records are exactly those of Read on the
  // whole text at once, with these differences, which only a stream makes:
  // - a text beyond the parse guard's bounds (nesting, or a number whose
  //   exponent or fraction is beyond them) gives the same error and offset,
  //   but the rows before the place where it breaks the bound have been
  //   delivered, and the status counts them (a whole text is checked before
  //   its first row); when the handler stops the read before that place,
  //   the result is kStopped;
  // - a source that fails gives kSourceFailed, and a "data" that comes too
  //   far ahead kDataTooFarAhead (see StreamOptions).
  // The source is read to the end of the text (the guard's bounds are on
  // the whole text), unless the handler stops the read or the text holds a
  // string of 4 GiB or more (kTooLarge; the rest is not read).
  //
  // Memory: the bytes from the start of the row being read to the parse
  // position (its cells point into them), at least one chunk, and
  // rapidjson's parse stack, which holds one string; so a read takes about
  // the largest row plus a chunk, whatever the envelope's size (plus up to
  // data_ahead_limit for a "data" that comes first). A string view in a
  // row is valid during OnRow only, as for Read.
  RowsStatus ReadStream(std::FILE* file, RowHandler& handler,
                        const StreamOptions& options = StreamOptions());
  RowsStatus ReadStream(const ChunkSource& source, RowHandler& handler,
                        const StreamOptions& options = StreamOptions());
  // The same with a callable taking `const Row&` (see Read).
  template <typename Source, typename Callback,
            typename = std::enable_if_t<!std::is_base_of_v<RowHandler, std::decay_t<Callback>>>>
  RowsStatus ReadStream(Source&& source, Callback&& on_row,
                        const StreamOptions& options = StreamOptions());

  // The envelope of the last Read, as far as it got: head members,
  // error_no, error_info, columns and member states. Empty before the first
  // Read. Valid until the next Read.
  const Envelope& envelope() const;

 private:
  friend class RowTable;
  // Read for `length` bytes at `text` that hold no NUL or, with
  // `nul_follows`, for the text up to its first NUL, `length` bounding it.
  RowsStatus ReadBytes(const char* text, std::size_t length, bool nul_follows, RowHandler& handler);
  // Moves the last Read's envelope out; the reader's is then empty.
  Envelope take_envelope();
  // Read with the rows stored straight into a table's columns through
  // `sink`, which OnRow then does not see.
  RowsStatus ReadIntoTable(const char* text, std::size_t length, bool nul_follows,
                           detail::TableSink* sink);
  // ReadStream with the rows into a table's columns through `sink`, as
  // ReadIntoTable; a text longer than `text_limit` bytes gives kTooLarge.
  // `*read` follows the bytes read so far.
  RowsStatus StreamIntoTable(const ChunkSource& source, const StreamOptions& options,
                             detail::TableSink* sink, std::size_t text_limit, std::size_t* read);
  // Names the column plan of the last Read's columns, unique in the process.
  std::uint64_t plan_serial() const;
  class Impl;
  std::unique_ptr<Impl> impl_;
};

namespace detail {
// A callable taking `const Row&` as a RowHandler.
template <typename Callback>
class CallbackRows final : public RowHandler {
 public:
  explicit CallbackRows(Callback& f) : f_(f) {}
  bool OnRow(const Row& row) override {
    if constexpr (std::is_void_v<decltype(f_(row))>) {
      f_(row);
      return true;
    } else {
      return static_cast<bool>(f_(row));
    }
  }

 private:
  Callback& f_;
};
}  // namespace detail

template <typename Text, typename Callback, typename>
RowsStatus RowReader::Read(Text&& text, Callback&& on_row) {
  detail::CallbackRows<std::remove_reference_t<Callback>> adapter(on_row);
  return Read(std::forward<Text>(text), static_cast<RowHandler&>(adapter));
}

template <typename Source, typename Callback, typename>
RowsStatus RowReader::ReadStream(Source&& source, Callback&& on_row, const StreamOptions& options) {
  detail::CallbackRows<std::remove_reference_t<Callback>> adapter(on_row);
  return ReadStream(std::forward<Source>(source), static_cast<RowHandler&>(adapter), options);
}

}  // namespace rpjson

#endif  // RPJSON_ROW_READER_H_
