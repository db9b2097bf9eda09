// rpjson typed rows: the columnar table, every row of one envelope in
// typed columns, decoded by RowReader (row_reader.h). rows.h brings both.
//
// Example (a complete program): the table.
//
// ```cpp table
//   #include <cstdio>
//
//   #include "rpjson/rpjson.h"
//
//   int main() {
//     GetCDT()->GetFromString(GetJsonDataFile().c_str());  // the built-in schema
//     const char* text = R"({"message":{"head":{"type":1,"functionid":50001,
//       "user":"u1","timestamp":"t1","count":2,"index":0,"guid":"g1"},
//       "body":{"error_no":0,"error_info":"","fields":["investunit_id",
//       "currency_code"],"data":[[5,"CNY"],[6,"HKD"]]}}})";
//     rpjson::RowTable table;
//     if (!table.Decode(text).ok()) return 1;
//     const std::size_t currency = table.FindColumn("currency_code");
//     for (std::size_t r = 0; r < table.row_count(); ++r) {
//       int unit = boost::any_cast<int>(table.any_at(r, "investunit_id"));  // as ValueRow
//       std::printf("%d %s\n", unit, std::string(table.string_at(r, currency)).c_str());
//     }
//     return 0;
//   }
// ```
//
// prints "5 CNY" and "6 HKD".
#ifndef RPJSON_ROW_TABLE_H_
#define RPJSON_ROW_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/any.hpp>

#include "rpjson/common.h"
#include "rpjson/registry.h"
#include "rpjson/response.h"
#include "rpjson/row_reader.h"

namespace rpjson {

namespace detail {
struct TableStorage;
}  // namespace detail

// Every row of one envelope, in columns. A plain value type: copy and move
// freely; a copy shares nothing with the original (but the registry).
//
// Memory: per cell 4 bytes (int, unsigned, a string's place in the arena) or
// 8 (double) and one presence bit; the strings' bytes (up to their first
// NUL) once, in one arena. No per-row or per-field heap object. Columns of
// kNone hold no cells. While those cells fit in 8 times the text's size
// plus 64 KiB they are kept by column, every row at full width; when short
// or empty rows under many columns would take more (1,000 columns and rows
// of "[]"), the table keeps, for each row, only the cells of the columns it
// reaches (8 bytes each, and 4 bytes a row). Either way a table's heap
// stays within a fixed multiple of its text, whatever the text: at most
// 10 times its size plus 64 KiB for the cells and the strings, plus, for
// each element of "fields" (2 bytes of text at least), one Column and at
// most 100 bytes. Ordinary rows take about the text's size.
//
// Decoding again: a table decoded again builds the new rows in the room of
// the rows it held before, and keeps the room of those it now replaces for
// the decode after (so a table of a steady shape, decoded message after
// message, takes no new memory), which it gives back when it is more than
// twice the room of what the table holds plus 64 KiB. A copy takes only
// the rows. A thread keeps the memory of up to two tables destroyed on it
// (256 KiB each at most) for the next new tables of the same columns.
//
// A table is used by one thread at a time; const member functions may be
// called from several threads at once. REQUIRES: no load into the registry
// runs during Decode.
class RPJSON_EXPORT RowTable {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // An empty table (no columns, no rows; the envelope's initial values)
  // that decodes by the process-wide registry (GetCDT(), asked on each
  // Decode), or by `registry`, which must outlive the table and its copies.
  RowTable();
  explicit RowTable(ClassDataType& registry);
  RowTable(const RowTable& other);
  RowTable(RowTable&& other) noexcept;
  RowTable& operator=(const RowTable& other);
  RowTable& operator=(RowTable&& other) noexcept;
  ~RowTable();

  // Decodes the envelope in `text` (its bytes up to the first NUL or the
  // end) and replaces the table's envelope, columns and rows with it. Only
  // on kNone: on any other result the table is left exactly as it was,
  // although the diagnostic records were written as GetValue writes them
  // (see RowReader::Read). A text of 4 GiB or more gives kTooLarge.
  // Exhausted memory raises std::bad_alloc and leaves the table as it was.
  RowsStatus Decode(std::string_view text);
  // The same for a NUL-terminated text (null reads as "") and a std::string,
  // read the fastest way (see RowReader::Read).
  RowsStatus Decode(const char* text);
  RowsStatus Decode(const std::string& text) { return Decode(text.c_str()); }
  // Decodes the envelope read from a stream (a FILE* from where it stands
  // to its end, or a ChunkSource), with exactly the table that Decode gives
  // for the whole text, and the same status, with the differences that
  // RowReader::ReadStream lists. All or nothing as for Decode: a table of
  // a text that breaks off after many rows stays as it was. Memory: the
  // table, one chunk, rapidjson's parse stack, and a "data" that comes
  // before what its rows need (see StreamOptions); the text itself is not
  // kept. A text of 4 GiB or more gives kTooLarge once that much is read.
  RowsStatus DecodeStream(std::FILE* file, const StreamOptions& options = StreamOptions());
  RowsStatus DecodeStream(const ChunkSource& source,
                          const StreamOptions& options = StreamOptions());

  const Envelope& envelope() const;  // head, error_no, error_info, columns
  std::size_t row_count() const;
  std::size_t column_count() const;
  // REQUIRES: column < column_count().
  const Column& column(std::size_t column) const;
  // The first column named `name`, or npos.
  std::size_t FindColumn(std::string_view name) const;

  // The cells. REQUIRES: row < row_count() and column < column_count().
  // A typed getter gives 0 (or "") for an absent cell and for a column of
  // another type. A string view is valid until the table changes or dies.
  bool present(std::size_t row, std::size_t column) const;
  int int_at(std::size_t row, std::size_t column) const;
  unsigned int unsigned_at(std::size_t row, std::size_t column) const;
  double double_at(std::size_t row, std::size_t column) const;
  std::string_view string_at(std::size_t row, std::size_t column) const;

  // For code written against ValueRow: the cell as ValueRow holds it (int,
  // unsigned int, double or std::string), or an empty boost::any when
  // absent. By name, the value ValueRow holds under `name` (the first
  // present column of that name), or empty. REQUIRES: row < row_count().
  boost::any any_at(std::size_t row, std::size_t column) const;
  boost::any any_at(std::size_t row, std::string_view name) const;
  // The whole row as GetValue builds it.
  ValueRow value_row(std::size_t row) const;

 private:
  // Decode for the `length` bytes at `text` (see RowReader::ReadBytes; here
  // `length` is exact also with `nul_follows`).
  RowsStatus decode(const char* text, std::size_t length, bool nul_follows);
  // A decode through `read_into(reader, sink)`, which reads the text into
  // the sink; *text_size is the text's size, or the bytes read so far.
  template <typename ReadInto>
  RowsStatus decode_with(const std::size_t* text_size, ReadInto&& read_into);
  ClassDataType* registry_ = nullptr;  // null: GetCDT()
  Envelope envelope_;
  std::uint64_t columns_plan_ = 0;  // the reader's plan serial of envelope_.columns
  // The table's rows (null while it has none), and the room of the rows it
  // held before, into which the next decode builds: a decode that fails
  // leaves `current_` as it was.
  std::unique_ptr<detail::TableStorage> current_;
  std::unique_ptr<detail::TableStorage> spare_;
};

}  // namespace rpjson

#endif  // RPJSON_ROW_TABLE_H_
