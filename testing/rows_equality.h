// The agreement of the three ways to decode a response: ResponseField
// (ParseJson + GetValue on a new object), RowReader and RowTable. Shared by
// the fuzz entry point fuzz_rows and the table-driven test of the rows.
//
// For one text, rows_disagreement() runs all three with the log records
// sent to a sink and returns "" when they agree, or what differs:
// - results: the reader's and the table's status give ParseJson's and
//   GetValue's results; an envelope that decodes gives kNone;
// - the envelope: every head member, error_no and error_info;
// - the rows, when the envelope decodes: as many, each holding the same
//   names with the same held types and the same values (doubles bit for
//   bit), the same absent cells; the reader's cells also say what each
//   element was as the document holds it (kind and value), its position
//   and its count of elements; the status counts the elements of "data";
// - the log records, one for one, in order;
// - the table left exactly as it was when the text does not decode, and a
//   handler's stop after the first row ending the read there.
#ifndef RPJSON_TESTING_ROWS_EQUALITY_H_
#define RPJSON_TESTING_ROWS_EQUALITY_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <boost/any.hpp>

#include "rpjson/log.h"
#include "rpjson/response.h"
#include "rpjson/rows.h"

namespace rpjson::rows_equality {

// Collects log records while alive.
class LogCapture {
 public:
  LogCapture() { SetLogSink(&LogCapture::record, this); }
  ~LogCapture() { SetLogSink(nullptr, nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(records_);
    return out;
  }

 private:
  static void record(const char* message, LogFile log, void* context) {
    static_cast<LogCapture*>(context)->records_.push_back(
        std::string(log == LogFile::kMain ? "main:" : "second:") + message);
  }
  std::vector<std::string> records_;
};

// What RPJsonResponse::ParseJson returns for a text that the reader read
// as `status`: -1 for kSyntax, kTooDeep, kNumberTooLarge, kNoHead,
// kHeadMember and kNoBody; 0 otherwise. Meaningless for kStopped and
// kTooLarge.
inline int parse_result(const RowsStatus& status) {
  switch (status.error) {
    case RowsError::kSyntax:
    case RowsError::kTooDeep:
    case RowsError::kNumberTooLarge:
    case RowsError::kNoHead:
    case RowsError::kHeadMember:
    case RowsError::kNoBody:
      return -1;
    default:
      return 0;
  }
}

// What ResponseField::GetValue then returns on a new object: 0 for kNone,
// -1 otherwise.
inline int value_result(const RowsStatus& status) { return status.ok() ? 0 : -1; }

inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Held type and value, doubles bit for bit.
inline bool same_any(const boost::any& a, const boost::any& b) {
  if (a.type() != b.type()) return false;
  if (a.empty()) return true;
  if (a.type() == typeid(int)) return boost::any_cast<int>(a) == boost::any_cast<int>(b);
  if (a.type() == typeid(unsigned int)) {
    return boost::any_cast<unsigned int>(a) == boost::any_cast<unsigned int>(b);
  }
  if (a.type() == typeid(double)) {
    return same_bits(boost::any_cast<double>(a), boost::any_cast<double>(b));
  }
  if (a.type() == typeid(std::string)) {
    return boost::any_cast<const std::string&>(a) == boost::any_cast<const std::string&>(b);
  }
  return false;  // no other held type may occur
}

inline bool same_row(const ValueRow& a, const ValueRow& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [name, value] : a) {
    const auto it = b.find(name);
    if (it == b.end() || !same_any(value, it->second)) return false;
  }
  return true;
}

// What a document holds for `value`, as the reader reports it.
inline bool same_element(const Cell& cell, const rpjson::Value& value) {
  switch (cell.kind) {
    case JsonKind::kNull:
      return value.IsNull();
    case JsonKind::kFalse:
      return value.IsFalse();
    case JsonKind::kTrue:
      return value.IsTrue();
    case JsonKind::kInt64:
      return value.IsInt64() && value.GetInt64() == cell.json_int64;
    case JsonKind::kUint64:
      return !value.IsInt64() && value.IsUint64() && value.GetUint64() == cell.json_uint64;
    case JsonKind::kDouble:
      return value.IsDouble() && same_bits(value.GetDouble(), cell.json_double);
    case JsonKind::kString:
      return value.IsString() && value.GetStringLength() == cell.json_string.size() &&
             std::memcmp(value.GetString(), cell.json_string.data(), cell.json_string.size()) == 0;
    case JsonKind::kArray:
      return value.IsArray();
    case JsonKind::kObject:
      return value.IsObject();
    case JsonKind::kNone:
      return false;
  }
  return false;
}

// A delivered row: its cells as ValueRow entries, and what the elements
// were, checked against the document's row on the spot.
struct SeenRow {
  ValueRow values;
  std::size_t data_index = 0;
  std::string problem;  // "" when the cells are consistent
};

// Reads every byte of a view, so that a sanitizer sees one that points at
// freed memory; returns their sum.
inline unsigned touch(std::string_view view) {
  unsigned sum = 0;
  for (const char c : view) sum += static_cast<unsigned char>(c);
  return sum;
}

inline std::string check_cells(const Row& row, const std::string& text, ValueRow* values) {
  if (row.offset >= text.size() || text[row.offset] != '[') return "offset not at a '['";
  const std::vector<Column>& columns = row.envelope->columns;
  for (std::size_t j = 0; j < row.size(); ++j) {
    const Cell& cell = row[j];
    // Every view of every cell is readable during the call, whatever the
    // cell holds; only a string element has any.
    volatile unsigned sum = touch(cell.json_string) + touch(cell.string_value);
    (void)sum;
    if (cell.kind != JsonKind::kString && !cell.json_string.empty()) {
      return "a view in a cell whose element is not a string";
    }
    if (cell.type != CellType::kString && !cell.string_value.empty()) {
      return "string_value set in a cell of a column that is not a string column";
    }
    if (cell.type != columns[j].type) return "cell type differs from its column's";
    if ((j < row.element_count) != (cell.kind != JsonKind::kNone)) return "kind past the row's end";
    if (cell.present) {
      if (cell.type == CellType::kNone) return "a kNone cell present";
      if (row.Find(columns[j].name) != &cell) return "Find gives another cell";
      values->emplace(columns[j].name, cell.ToAny());
    } else if (!cell.ToAny().empty()) {
      return "an absent cell gives a value";
    }
  }
  return "";
}

// Returns "" when ResponseField, RowReader and RowTable agree on `bytes`.
// Uses the process-wide registry as it stands.
inline std::string rows_disagreement(const std::string& bytes) {
  LogCapture logs;

  // The reference: a new ResponseField.
  ResponseField reference;
  std::string copy = bytes;
  const int parse_result = reference.ParseJson(copy);
  const int value_result = reference.GetValue();
  const std::vector<std::string> reference_logs = logs.Take();

  // The reader, warm from the texts before (its column plan may be one of
  // theirs): what it gives must not depend on what it read earlier.
  static thread_local RowReader reader;
  std::vector<SeenRow> seen;
  bool columns_called = false;
  struct Collect : RowHandler {
    std::vector<SeenRow>* seen;
    bool* columns_called;
    const std::string* text;
    bool OnColumns(const Envelope&) override {
      if (*columns_called) return false;
      *columns_called = true;
      return true;
    }
    bool OnRow(const Row& row) override {
      SeenRow s;
      s.data_index = row.data_index;
      s.problem = check_cells(row, *text, &s.values);
      if (row.index != seen->size()) s.problem = "row index out of order";
      seen->push_back(std::move(s));
      return true;
    }
  } collect;
  collect.seen = &seen;
  collect.columns_called = &columns_called;
  collect.text = &bytes;
  const RowsStatus status = reader.Read(bytes, collect);
  const std::vector<std::string> reader_logs = logs.Take();
  const Envelope& e = reader.envelope();

  if (status.error == RowsError::kStopped) return "the reader stopped by itself";
  if (rows_equality::parse_result(status) != parse_result)
    return "the reader's parse result differs";
  if (rows_equality::value_result(status) != value_result)
    return "the reader's decode result differs";
  if (e.type != reference.type || e.functionid != reference.functionid ||
      e.user != reference.user || e.timestamp != reference.timestamp ||
      e.count != reference.count || e.index != reference.index || e.guid != reference.guid) {
    return "the reader's head members differ";
  }
  if (e.error_no != reference.error_no || e.error_info != reference.error_info) {
    return "the reader's error_no or error_info differs";
  }
  if (reader_logs != reference_logs) return "the reader's log records differ";
  if (status.ok()) {
    if (!columns_called) return "OnColumns not called";
    if (seen.size() != reference.rows.size() || status.rows != seen.size()) {
      return "the reader gives another number of rows";
    }
    const rpjson::Value& data = reference.body["data"];
    if (status.data_elements != data.Size()) {
      return "the reader counts another number of elements of \"data\"";
    }
    for (std::size_t i = 0; i < seen.size(); ++i) {
      if (!seen[i].problem.empty()) return "row " + std::to_string(i) + ": " + seen[i].problem;
      if (!same_row(seen[i].values, *reference.rows[i])) {
        return "row " + std::to_string(i) + " differs from GetValue's";
      }
      if (seen[i].data_index >= data.Size() ||
          !data[static_cast<rapidjson::SizeType>(seen[i].data_index)].IsArray()) {
        return "row " + std::to_string(i) + ": data_index is not an array row";
      }
    }
    if (e.columns.size() != reference.body["fields"].Size()) return "another number of columns";
  } else if (status.error != RowsError::kSyntax && status.error != RowsError::kTooDeep &&
             !seen.empty()) {
    return "rows delivered for an envelope that does not decode";
  }

  // A view of the bytes, read without the NUL after them, gives the same.
  {
    std::vector<SeenRow> view_rows;
    bool view_columns = false;
    Collect again = collect;
    again.seen = &view_rows;
    again.columns_called = &view_columns;
    const std::vector<char> exact(bytes.begin(), bytes.end());
    const RowsStatus view_status = reader.Read(std::string_view(exact.data(), exact.size()), again);
    logs.Take();
    if (view_status.error != status.error || view_status.rows != status.rows ||
        view_status.data_elements != status.data_elements || view_status.offset != status.offset ||
        view_rows.size() != seen.size()) {
      return "a view of the text reads otherwise";
    }
    for (std::size_t i = 0; i < seen.size(); ++i) {
      if (!same_row(view_rows[i].values, seen[i].values)) return "a view gives other rows";
    }
  }

  // The elements as parsed, against the document, row by row: a second
  // read that checks each row while its cells are alive.
  if (status.ok()) {
    struct Elements : RowHandler {
      const rpjson::Value* data;
      std::string problem;
      bool OnRow(const Row& row) override {
        const rpjson::Value& element = (*data)[static_cast<rapidjson::SizeType>(row.data_index)];
        if (element.Size() != row.element_count) problem = "element_count differs";
        for (std::size_t j = 0; j < row.size() && j < element.Size() && problem.empty(); ++j) {
          if (!same_element(row[j], element[static_cast<rapidjson::SizeType>(j)])) {
            problem = "cell " + std::to_string(j) + " of row " + std::to_string(row.index) +
                      " is not the element as parsed";
          }
        }
        return problem.empty();
      }
    } elements;
    elements.data = &reference.body["data"];
    reader.Read(bytes, elements);
    logs.Take();
    if (!elements.problem.empty()) return elements.problem;
  }

  // A stop after the first row ends the read there.
  if (status.ok() && !seen.empty()) {
    std::size_t calls = 0;
    const RowsStatus stopped = reader.Read(bytes, [&calls](const Row&) {
      ++calls;
      return false;
    });
    logs.Take();
    if (stopped.error != RowsError::kStopped || calls != 1 || stopped.rows != 1 ||
        stopped.data_elements != seen[0].data_index + 1) {
      return "a stop after the first row did not stop the read";
    }
  }

  // The table, from a state of its own that must survive a failure.
  RowTable table;
  const std::string before_text =
      "{\"message\":{\"head\":{\"type\":9,\"functionid\":50001,\"user\":\"before\","
      "\"timestamp\":\"t\",\"count\":1,\"index\":0,\"guid\":\"g\"},\"body\":{\"error_no\":3,"
      "\"error_info\":\"i\",\"fields\":[\"investunit_id\",\"currency_code\"],"
      "\"data\":[[1,\"A\"],[2]]}}}";
  if (!table.Decode(before_text).ok()) return "the table's base text did not decode";
  logs.Take();
  const RowTable before = table;
  const RowsStatus table_status = table.Decode(bytes);
  const std::vector<std::string> table_logs = logs.Take();
  if (table_status.error != status.error || table_status.rows != status.rows ||
      table_status.data_elements != status.data_elements) {
    return "the table's status differs from the reader's";
  }
  if (table_logs != reference_logs) return "the table's log records differ";
  const RowTable& expected = table_status.ok() ? table : before;
  if (!table_status.ok()) {
    if (table.row_count() != before.row_count() || table.column_count() != before.column_count() ||
        table.envelope().user != before.envelope().user ||
        table.envelope().error_no != before.envelope().error_no) {
      return "a failed decode changed the table";
    }
    for (std::size_t r = 0; r < table.row_count(); ++r) {
      if (!same_row(table.value_row(r), before.value_row(r))) {
        return "a failed decode changed the table's rows";
      }
    }
  } else {
    const Envelope& t = table.envelope();
    if (t.type != e.type || t.functionid != e.functionid || t.user != e.user ||
        t.timestamp != e.timestamp || t.count != e.count || t.index != e.index ||
        t.guid != e.guid || t.error_no != e.error_no || t.error_info != e.error_info) {
      return "the table's envelope differs";
    }
    if (table.row_count() != reference.rows.size()) return "the table has another row count";
  }
  for (std::size_t r = 0; r < expected.row_count(); ++r) {
    const ValueRow row = expected.value_row(r);
    if (table_status.ok() && !same_row(row, *reference.rows[r])) {
      return "table row " + std::to_string(r) + " differs from GetValue's";
    }
    for (std::size_t j = 0; j < expected.column_count(); ++j) {
      const Column& column = expected.column(j);
      const boost::any cell = expected.any_at(r, j);
      if (cell.empty() != !expected.present(r, j)) return "table presence and any_at disagree";
      if (!cell.empty()) {
        const auto it = row.find(column.name);
        if (it == row.end() || !same_any(it->second, cell)) return "table any_at differs";
        if (!same_any(expected.any_at(r, std::string_view(column.name)), cell)) {
          return "table any_at by name differs";
        }
      }
      if (column.type == CellType::kString && !cell.empty() &&
          expected.string_at(r, j) != boost::any_cast<const std::string&>(cell)) {
        return "table string_at differs";
      }
      if (column.type == CellType::kString && cell.empty() && !expected.string_at(r, j).empty()) {
        return "table string_at of an absent cell is not empty";
      }
    }
  }
  return "";
}

// ---- Streams -----------------------------------------------------------------

// Everything a read tells, as text: per row its positions and every member
// of every cell (doubles bit for bit, the bytes of the views), then the
// status, the envelope and the log records.
class ReadRecord final : public RowHandler {
 public:
  bool OnColumns(const Envelope& envelope) override {
    out_ += "columns " + std::to_string(envelope.columns.size()) + "\n";
    return true;
  }
  bool OnRow(const Row& row) override {
    out_ += "row " + std::to_string(row.index) + " " + std::to_string(row.data_index) + " " +
            std::to_string(row.offset) + " " + std::to_string(row.element_count) + ":";
    for (const Cell& cell : row) {
      // The members that are valid: the typed value by the column's type
      // when present, the element by its kind (the others may hold what an
      // earlier row left).
      out_ += " " + std::to_string(static_cast<int>(cell.type)) + "/" +
              std::to_string(static_cast<int>(cell.kind)) + "/" + (cell.present ? "p/" : "a/");
      if (cell.present) {
        switch (cell.type) {
          case CellType::kInt:
            out_ += std::to_string(cell.int_value);
            break;
          case CellType::kUnsigned:
            out_ += std::to_string(cell.unsigned_value);
            break;
          case CellType::kDouble:
            out_ += bits(cell.double_value);
            break;
          case CellType::kString:
            out_ += "[" + std::string(cell.string_value) + "]";
            break;
          case CellType::kNone:
            break;
        }
      }
      out_ += "/";
      switch (cell.kind) {
        case JsonKind::kInt64:
          out_ += std::to_string(cell.json_int64);
          break;
        case JsonKind::kUint64:
          out_ += std::to_string(cell.json_uint64);
          break;
        case JsonKind::kDouble:
          out_ += bits(cell.json_double);
          break;
        case JsonKind::kString:
          out_ += "[" + std::string(cell.json_string) + "]";
          break;
        default:
          break;
      }
    }
    out_ += "\n";
    return true;
  }
  void Finish(const RowsStatus& status, const Envelope& e, const std::vector<std::string>& logs) {
    out_ += "status " + std::to_string(static_cast<int>(status.error)) + " " +
            std::to_string(static_cast<int>(status.parse_error)) + " " +
            std::to_string(status.offset) + " " + std::to_string(static_cast<int>(status.member)) +
            " " + std::to_string(status.rows) + " " + std::to_string(status.data_elements) + "\n";
    out_ += "envelope " + std::to_string(e.type) + " " + std::to_string(e.functionid) + " [" +
            e.user + "] [" + e.timestamp + "] " + std::to_string(e.count) + " " +
            std::to_string(e.index) + " [" + e.guid + "] " + std::to_string(e.error_no) + " [" +
            e.error_info + "]";
    for (MemberState state : e.states) out_ += " " + std::to_string(static_cast<int>(state));
    for (const Column& c : e.columns) {
      out_ += " {" + c.name + "|" + c.type_name + "|" + std::to_string(static_cast<int>(c.type)) +
              (c.name_is_string ? "s" : "") + (c.in_schema ? "i" : "") + (c.duplicate ? "d" : "") +
              "}";
    }
    out_ += "\n";
    for (const std::string& record : logs) out_ += "log " + record + "\n";
  }
  const std::string& text() const { return out_; }

 private:
  static std::string bits(double d) {
    std::uint64_t b = 0;
    std::memcpy(&b, &d, sizeof b);
    return std::to_string(b);
  }
  std::string out_;
};

// A source over `bytes` that hands out at most the bytes up to the next of
// `cuts` (offsets, ascending) in one call, and at most what it is asked.
inline ChunkSource cut_source(const std::string& bytes, std::vector<std::size_t> cuts) {
  struct State {
    std::size_t at = 0;
    std::size_t next_cut = 0;  // the first of cuts that may lie ahead
    std::vector<std::size_t> cuts;
  };
  auto state = std::make_shared<State>();
  state->cuts = std::move(cuts);
  return [&bytes, state](char* buffer, std::size_t size) -> std::size_t {
    State& s = *state;
    while (s.next_cut < s.cuts.size() && s.cuts[s.next_cut] <= s.at) ++s.next_cut;
    std::size_t until = bytes.size();
    if (s.next_cut < s.cuts.size() && s.cuts[s.next_cut] < until) until = s.cuts[s.next_cut];
    const std::size_t n = until - s.at < size ? until - s.at : size;
    std::memcpy(buffer, bytes.data() + s.at, n);
    s.at += n;
    return n;
  };
}

// A table as text: the envelope, the columns and every cell.
inline std::string table_record(const RowTable& table, const RowsStatus& status,
                                const std::vector<std::string>& logs) {
  ReadRecord record;
  std::string cells;
  for (std::size_t r = 0; r < table.row_count(); ++r) {
    cells += "row";
    for (std::size_t j = 0; j < table.column_count(); ++j) {
      std::uint64_t bits = 0;
      const double d = table.double_at(r, j);
      std::memcpy(&bits, &d, sizeof bits);
      cells += std::string(" ") + (table.present(r, j) ? "p" : "a") + "/" +
               std::to_string(table.int_at(r, j)) + "/" + std::to_string(table.unsigned_at(r, j)) +
               "/" + std::to_string(bits) + "/[" + std::string(table.string_at(r, j)) + "]";
    }
    cells += "\n";
  }
  record.Finish(status, table.envelope(), logs);
  return cells + record.text();
}

// Returns "" when reading `bytes` from a stream, cut at `cuts` and asked
// `chunk_size` bytes at a time, gives what reading it whole gives, for the
// reader (rows, cells, status, envelope, log records) and for the table.
// The exception: a text beyond the guard's bounds gives the same error and
// offset, while the rows before where it breaks them may have come.
inline std::string stream_disagreement(const std::string& bytes,
                                       const std::vector<std::size_t>& cuts,
                                       std::size_t chunk_size) {
  LogCapture logs;
  StreamOptions options;
  options.chunk_size = chunk_size;
  static thread_local RowReader whole_reader;
  static thread_local RowReader stream_reader;

  ReadRecord whole;
  const RowsStatus whole_status = whole_reader.Read(std::string_view(bytes), whole);
  whole.Finish(whole_status, whole_reader.envelope(), logs.Take());
  ReadRecord streamed;
  const RowsStatus stream_status =
      stream_reader.ReadStream(cut_source(bytes, cuts), streamed, options);
  streamed.Finish(stream_status, stream_reader.envelope(), logs.Take());
  const bool beyond_bounds =
      whole_status.error == RowsError::kTooDeep || whole_status.error == RowsError::kNumberTooLarge;
  if (beyond_bounds) {
    if (stream_status.error != whole_status.error || stream_status.offset != whole_status.offset) {
      return "the stream's error beyond the bounds differs:\n" + whole.text() + "---\n" +
             streamed.text();
    }
  } else if (whole.text() != streamed.text()) {
    return "the stream reads otherwise:\n" + whole.text() + "---\n" + streamed.text();
  }

  RowTable whole_table;
  const RowsStatus whole_table_status = whole_table.Decode(std::string_view(bytes));
  const std::string whole_cells = table_record(whole_table, whole_table_status, logs.Take());
  RowTable stream_table;
  const RowsStatus stream_table_status =
      stream_table.DecodeStream(cut_source(bytes, cuts), options);
  const std::string stream_cells = table_record(stream_table, stream_table_status, logs.Take());
  if (beyond_bounds) {
    if (stream_table_status.error != whole_table_status.error ||
        stream_table_status.offset != whole_table_status.offset) {
      return "the stream's table error beyond the bounds differs";
    }
  } else if (whole_cells != stream_cells) {
    return "the stream's table differs:\n" + whole_cells + "---\n" + stream_cells;
  }
  return "";
}

}  // namespace rpjson::rows_equality

#endif  // RPJSON_TESTING_ROWS_EQUALITY_H_
