#include "decode_output.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>

#include "command_line.h"
#include "command_list.h"
#include "io.h"
#include "rpjson/common.h"
#include "rpjson/json_text.h"
#include "table.h"
#include "text.h"

namespace rpjson::tool {

namespace {

constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);
// The widest field name that the table and records formats show, in
// terminal columns: a wider one is shortened (shorten_to_width), as every
// row repeats or pads to it.
constexpr std::size_t kMaxNameWidth = 64;

// The envelope's columns that are shown, in order: those of --fields (kNoColumn
// for a name the envelope lacks, and for a head member), or all.
struct Selection {
  std::vector<std::string> names;
  std::vector<std::size_t> columns;
  std::vector<HeadMember> members;  // kNone for a field
  std::vector<std::string> keys;    // each name as a JSON key: "name":
  // For the JSON formats, the columns left out because an earlier one has
  // the same name (an object holds a key once): their warnings.
  std::vector<std::string> repeated;
};

// What a format derives from an envelope's columns (which of them it shows,
// and how), kept for the last few sets of columns by their
// columns_version, as the decoder keeps the columns themselves: a capture
// interleaves the responses of a handful of function ids.
template <typename Derived>
class ByColumns {
 public:
  // The entry of `version`, which stays where it is until
  // kEntries other versions have been taken since; `*fresh` is set when it
  // is new (and holds what an older version left), to be derived again.
  Derived& take(std::size_t version, bool* fresh) {
    Entry* oldest = &entries_[0];
    for (Entry& entry : entries_) {
      if (entry.version == version && version != 0) {
        entry.used = ++uses_;
        *fresh = false;
        return entry.value;
      }
      if (entry.used < oldest->used) oldest = &entry;
    }
    oldest->version = version;
    oldest->used = ++uses_;
    *fresh = true;
    return oldest->value;
  }

 private:
  static constexpr std::size_t kEntries = 8;
  struct Entry {
    std::size_t version = 0;  // none
    std::uint64_t used = 0;
    Derived value;
  };
  std::array<Entry, kEntries> entries_;
  std::uint64_t uses_ = 0;
};

// Whether no byte of `word` needs an escape in JSON: none is below 0x20, a
// quote or a backslash.
bool is_plain_json_word(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  const std::uint64_t quotes = word ^ (kOnes * '"');
  const std::uint64_t backslashes = word ^ (kOnes * '\\');
  // (x - kOnes * n) & ~x has a high bit set iff some byte of x is below n;
  // bytes of 0x80 and above are let through by masking with ~word.
  const std::uint64_t special =
      (((word - kOnes * 0x20) | (quotes - kOnes) | (backslashes - kOnes)) & ~word);
  return (special & kHighBits) == 0;
}

bool is_plain_json_byte(unsigned char c) { return c >= 0x20 && c != '"' && c != '\\'; }

// Whether no byte of `text` needs an escape in JSON.
bool is_plain_json_text(std::string_view text) {
  std::size_t i = 0;
  for (std::uint64_t word; text.size() - i >= 8; i += 8) {
    std::memcpy(&word, text.data() + i, sizeof word);
    if (!is_plain_json_word(word)) break;
  }
  while (i < text.size() && is_plain_json_byte(static_cast<unsigned char>(text[i]))) ++i;
  return i == text.size();
}

// Appends `text` as a JSON string, escaped as the library's writer escapes:
// a text with nothing to escape (most of them) is copied between quotes
// here, any other is escaped by the library.
void append_json_string(std::string* out, std::string_view text) {
  if (!is_plain_json_text(text)) {
    rpjson::AppendJsonString(out, text);
    return;
  }
  out->reserve(out->size() + text.size() + 2);
  out->push_back('"');
  out->append(text.data(), text.size());
  out->push_back('"');
}

template <typename Integer>
void append_integer(std::string* out, Integer value) {
  char buffer[24];
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out->append(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

// A double as format_double gives it, appended.
void append_double(std::string* out, double value) {
  char buffer[kDoubleBytes];
  out->append(buffer, static_cast<std::size_t>(write_double(buffer, value) - buffer));
}

// A field named like a chosen head member ("@@source" beside "@source") is
// keyed "field:@source", so that no object holds a key twice.
void add_keys(Selection* selection) {
  for (std::size_t i = 0; i < selection->names.size(); ++i) {
    const std::string& name = selection->names[i];
    bool taken = false;
    for (std::size_t k = 0; k < selection->names.size() && !taken; ++k) {
      taken = selection->members[i] == HeadMember::kNone &&
              selection->members[k] != HeadMember::kNone && selection->names[k] == name;
    }
    std::string key;
    append_json_string(&key, taken ? "field:" + name : name);
    key.push_back(':');
    selection->keys.push_back(std::move(key));
  }
}

// `unique_names`: all columns but those whose name an earlier column has,
// as a JSON object holds a key once (an untyped envelope may name a field
// twice; typed ones have their repeats merged already).
Selection select(const ShownEnvelope& envelope, const std::vector<ChosenColumn>& fields,
                 bool unique_names) {
  Selection selection;
  if (fields.empty()) {
    for (std::size_t c = 0; c < envelope.columns.size(); ++c) {
      const std::string& name = envelope.columns[c].name;
      if (unique_names) {
        const auto shown = std::find(selection.names.begin(), selection.names.end(), name);
        if (shown != selection.names.end()) {
          const std::size_t first = selection.columns[shown - selection.names.begin()];
          selection.repeated.push_back("field " + escape_controls(name) +
                                       " is named again by element " + std::to_string(c + 1) +
                                       " of \"fields\": only the values of element " +
                                       std::to_string(first + 1) + " are shown");
          continue;
        }
      }
      selection.names.push_back(name);
      selection.columns.push_back(c);
      selection.members.push_back(HeadMember::kNone);
    }
    add_keys(&selection);
    return selection;
  }
  for (const ChosenColumn& chosen : fields) {
    std::size_t found = kNoColumn;
    for (std::size_t c = 0;
         c < envelope.columns.size() && found == kNoColumn && chosen.member == HeadMember::kNone;
         ++c) {
      if (envelope.columns[c].name == chosen.field) found = c;
    }
    // A name the envelope lacks is shown empty; ChosenFields says so.
    selection.names.push_back(chosen.title());
    selection.columns.push_back(found);
    selection.members.push_back(chosen.member);
  }
  add_keys(&selection);
  return selection;
}

// Appends a cell as a table or records cell: control characters made
// visible; nothing when the column shows none in the row. `converted`
// holds a string converted to UTF-8.
void append_cell_text(std::string* out, const ShownEnvelope& envelope, const rpjson::Row& row,
                      const Selection& selection, std::size_t i, std::string* converted) {
  const HeadMember member = selection.members[i];
  if (member != HeadMember::kNone) {
    if (head_member_is_number(member)) {
      append_integer(out, envelope.member_number(row, member));
    } else {
      append_escaped_controls(out, envelope.member_text(member, converted));
    }
    return;
  }
  const rpjson::Cell* cell = envelope.cell(row, selection.columns[i]);
  if (cell == nullptr) return;
  switch (envelope.form(*cell)) {
    case CellForm::kInt:
      append_integer(out, cell->int_value);
      return;
    case CellForm::kUnsigned:
      append_integer(out, cell->unsigned_value);
      return;
    case CellForm::kDouble:
      append_double(out, cell->double_value);
      return;
    case CellForm::kString:
      append_escaped_controls(out, envelope.string_of(*cell, converted));
      return;
    case CellForm::kJson:
      break;
  }
  append_escaped_controls(out, envelope.json_of(row, *cell));
}

// Writes a row's members through a pointer into a buffer of the thread's,
// which keeps its room from row to row, and appends them to the output at
// once: std::string's append tests its room and is called out of line for
// every key and every value, a tenth of what --format rows did, and a
// string's room cannot be written ahead without zeroing it first.
class Room {
 public:
  Room() : buffer_(buffer()) {}
  Room(const Room&) = delete;
  Room& operator=(const Room&) = delete;

  // Appends what was written to `out`. A buffer that a long row grew beyond
  // kKeptBytes is given back, so that a thread keeps no row's room for good.
  void finish(std::string* out) {
    out->append(buffer_.data(), used_);
    if (buffer_.size() > kKeptBytes) std::string(kFirstBytes, '\0').swap(buffer_);
  }

  // Where `n` more bytes go.
  char* take(std::size_t n) {
    if (buffer_.size() - used_ < n) buffer_.resize(std::max(2 * buffer_.size(), used_ + n));
    return &buffer_[used_];
  }
  void put(std::string_view text) {
    if (!text.empty()) std::memcpy(take(text.size()), text.data(), text.size());
    used_ += text.size();
  }
  void put(char c) {
    *take(1) = c;
    ++used_;
  }
  template <typename Integer>
  void put_integer(Integer value) {
    char* const to = take(24);
    used_ += static_cast<std::size_t>(std::to_chars(to, to + 24, value).ptr - to);
  }
  void put_json_string(std::string_view text) {
    if (!is_plain_json_text(text)) {
      std::string& escaped = scratch();
      escaped.clear();
      rpjson::AppendJsonString(&escaped, text);
      put(escaped);
      return;
    }
    char* const to = take(text.size() + 2);
    to[0] = '"';
    if (!text.empty()) std::memcpy(to + 1, text.data(), text.size());
    to[text.size() + 1] = '"';
    used_ += text.size() + 2;
  }
  // A double as the library's writer writes it ("2.0", "1e305"); null when
  // it is not finite, as JSON has no infinity.
  void put_json_double(double value) {
    char* const to = take(rpjson::kJsonNumberBytes);
    used_ += static_cast<std::size_t>(rpjson::WriteJsonNumber(value, to) - to);
  }

 private:
  static constexpr std::size_t kFirstBytes = 4096;
  static constexpr std::size_t kKeptBytes = std::size_t{64} << 10;
  // Kept per thread, as formats run on the pool's threads: the row being
  // written, and what the library appends to a string.
  static std::string& buffer() {
    thread_local std::string row(kFirstBytes, '\0');
    return row;
  }
  static std::string& scratch() {
    thread_local std::string text;
    return text;
  }

  std::string& buffer_;
  std::size_t used_ = 0;
};

void put_json_cell(Room& room, const ShownEnvelope& envelope, const rpjson::Row& row,
                   const rpjson::Cell& cell) {
  std::string converted;
  switch (envelope.form(cell)) {
    case CellForm::kInt:
      room.put_integer(cell.int_value);
      return;
    case CellForm::kUnsigned:
      room.put_integer(cell.unsigned_value);
      return;
    case CellForm::kDouble:
      room.put_json_double(cell.double_value);
      return;
    case CellForm::kString:
      room.put_json_string(envelope.string_of(cell, &converted));
      return;
    case CellForm::kJson:
      break;
  }
  room.put(envelope.json_of(row, cell));
}

// The row's selected cells as members of an object, each after a comma
// unless `first`; those the row has none for left out.
void append_row_members(std::string* out, const Selection& selection, const ShownEnvelope& envelope,
                        const rpjson::Row& row, bool first) {
  Room room;
  for (std::size_t i = 0; i < selection.names.size(); ++i) {
    const HeadMember member = selection.members[i];
    const rpjson::Cell* cell =
        member == HeadMember::kNone ? envelope.cell(row, selection.columns[i]) : nullptr;
    if (member == HeadMember::kNone && cell == nullptr) continue;
    if (!first) room.put(',');
    first = false;
    room.put(selection.keys[i]);
    if (member == HeadMember::kNone) {
      put_json_cell(room, envelope, row, *cell);
    } else if (head_member_is_number(member)) {
      room.put_integer(envelope.member_number(row, member));
    } else {
      std::string converted;
      room.put_json_string(envelope.member_text(member, &converted));
    }
  }
  room.finish(out);
}

void write_key(rpjson::Writer& writer, const std::string& key) {
  writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
}

void write_string(rpjson::Writer& writer, const std::string& text) {
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// The head lines of the table and records formats.
std::string head_lines(const ShownEnvelope& envelope, std::size_t rows) {
  const rpjson::Envelope& received = *envelope.envelope;
  std::string head;
  const auto line = [&head](const char* key, const std::string& value) {
    head += key;
    head.append(12 - std::char_traits<char>::length(key), ' ');
    head += value;
    while (!head.empty() && head.back() == ' ') head.pop_back();
    head += "\n";
  };
  line("source", escape_controls(envelope.source));
  std::string function = std::to_string(received.functionid);
  if (!envelope.struct_name.empty()) function += " " + escape_controls(envelope.struct_name);
  if (envelope.untyped) function += " (untyped)";
  line("functionid", function);
  line("type", std::to_string(received.type));
  line("user", escape_controls(envelope.text(received.user)));
  line("timestamp", escape_controls(envelope.text(received.timestamp)));
  line("count", std::to_string(received.count));
  line("index", std::to_string(received.index));
  line("guid", escape_controls(envelope.text(received.guid)));
  line("error_no", std::to_string(received.error_no));
  line("error_info", escape_controls(envelope.text(received.error_info)));
  line("rows", std::to_string(rows));
  return head;
}

// The head and an aligned table; one block of "field  value" lines per row
// instead when asked, or when the table is wider than the terminal. The
// head gives the number of rows and the table's columns fit their widest
// cell, so an envelope is printed at its end: its shown cells are kept
// until then, as text in one buffer (the library's reader, and with it its
// diagnostic records, runs once per envelope). A text that breaks off is
// not printed. An envelope too large to hold is read twice instead (see
// Format::set_pass): the first read measures, the second prints each row
// as it comes.
class TableFormat : public Format {
 public:
  TableFormat(const FormatOptions& options, OutputSink* output)
      : options_(options), output_(output) {}

  bool keeps_rows() const override { return true; }
  void set_pass(Pass pass) override {
    pass_ = pass;
    if (pass == Pass::kMeasure) measured_rows_ = 0;
  }

  void begin(const ShownEnvelope& envelope) override {
    if (pass_ == Pass::kPrint) {
      // The columns and their widths are those the first read measured.
      print_head(envelope, measured_rows_);
      return;
    }
    // A capture mostly repeats its columns: the selection and the table's
    // columns are kept for the envelopes that have the same.
    bool fresh = false;
    TableColumns& kept = by_columns_.take(envelope.columns_version, &fresh);
    if (fresh) {
      kept.selection = select(envelope, options_.fields, false);
      kept.columns = Table();
      for (std::size_t i = 0; i < kept.selection.names.size(); ++i) {
        const std::size_t c = kept.selection.columns[i];
        const HeadMember member = kept.selection.members[i];
        const bool numeric = member != HeadMember::kNone
                                 ? head_member_is_number(member)
                                 : c != kNoColumn && envelope.columns[c].numeric;
        kept.columns.add_column(
            shorten_to_width(escape_controls(kept.selection.names[i]), kMaxNameWidth),
            numeric ? Table::Align::kRight : Table::Align::kLeft);
      }
    }
    selection_ = &kept.selection;
    // Measured again for every envelope, as the widths are its rows'.
    table_ = &kept.columns;
    table_->reset_widths();
    cells_.assign(selection_->names.size(), std::string_view());
    forget_rows();
  }

  void row(const ShownEnvelope& envelope, const rpjson::Row& row) override {
    const std::size_t number = row.data_index + 1;
    if (pass_ != Pass::kWhole) kept_.clear();  // one row at a time
    if (pass_ == Pass::kWhole) numbers_.push_back(number);
    if (pass_ != Pass::kWhole) widths_.clear();
    for (std::size_t i = 0; i < selection_->columns.size(); ++i) {
      const std::size_t at = kept_.size();
      append_cell_text(&kept_, envelope, row, *selection_, i, &converted_);
      // Measured once: the width widens the column and pads the cell.
      const std::size_t width = display_width(std::string_view(kept_).substr(at));
      widths_.push_back(width);
      if (pass_ != Pass::kPrint) table_->widen(i, width);
      kept_.push_back(kEndOfCell);
    }
    if (pass_ == Pass::kMeasure) ++measured_rows_;
    if (pass_ != Pass::kPrint || selection_->names.empty()) return;
    std::size_t at = 0;
    for (std::string_view& shown : cells_) at = next_cell(at, &shown);
    print_row(number, widths_.data());
  }

  void end(const ShownEnvelope& envelope, bool complete) override {
    if (pass_ == Pass::kWhole && complete) {
      print_head(envelope, numbers_.size());
      std::size_t at = 0;
      const std::size_t* widths = widths_.data();
      for (const std::size_t number : numbers_) {
        if (selection_->names.empty()) break;
        for (std::string_view& shown : cells_) at = next_cell(at, &shown);
        print_row(number, widths);
        widths += cells_.size();
      }
    }
    forget_rows();
  }

  std::unique_ptr<Format> fork(OutputSink* sink) const override {
    return std::make_unique<TableFormat>(options_, sink);
  }

 private:
  // The head, and the table's header unless the rows are printed as
  // records: what comes before the first row.
  void print_head(const ShownEnvelope& envelope, std::size_t rows) {
    output_->write_once(Once::kEnvelope, std::string_view(), "\n");
    std::string text = head_lines(envelope, rows);
    records_ = options_.name == FormatName::kRecords ||
               (options_.terminal_width > 0 && table_->width() > options_.terminal_width);
    if (selection_->names.empty()) {
      output_->write(text);
      return;
    }
    name_width_ = 0;
    names_.clear();
    if (records_) {
      for (const std::string& name : selection_->names) {
        names_.push_back(shorten_to_width(escape_controls(name), kMaxNameWidth));
        name_width_ = std::max(name_width_, display_width(names_.back()));
      }
    } else {
      text += "\n" + table_->header();
    }
    output_->write(text);
  }

  // The row of cells_, numbered `number` in "data", whose display widths
  // `widths` gives.
  void print_row(std::size_t number, const std::size_t* widths) {
    if (!records_) {
      table_->append_row(&output_->append_to(), cells_, widths);
      output_->appended();
      return;
    }
    std::string block = "\nrow " + std::to_string(number) + "\n";
    for (std::size_t i = 0; i < names_.size(); ++i) {
      block += names_[i];
      block.append(name_width_ - display_width(names_[i]) + 2, ' ');
      block += cells_[i];
      while (!block.empty() && block.back() == ' ') block.pop_back();
      block += "\n";
    }
    output_->write(block);
  }

  // The kept cell that starts at `at`; returns where the next one starts.
  std::size_t next_cell(std::size_t at, std::string_view* cell) const {
    const char* const start = kept_.data() + at;
    const auto* end = static_cast<const char*>(std::memchr(start, kEndOfCell, kept_.size() - at));
    *cell = std::string_view(start, static_cast<std::size_t>(end - start));
    return at + cell->size() + 1;
  }

  // Drops the kept rows; a large envelope's buffers are given back.
  void forget_rows() {
    constexpr std::size_t kKeptBytes = 1 << 20;
    if (kept_.capacity() > kKeptBytes) {
      std::string().swap(kept_);
      std::vector<std::size_t>().swap(numbers_);
      std::vector<std::size_t>().swap(widths_);
    }
    kept_.clear();
    numbers_.clear();
    widths_.clear();
  }

  // Ends each kept cell: a cell's text has its control characters escaped,
  // so it holds no NUL.
  static constexpr char kEndOfCell = '\0';

  const FormatOptions options_;
  OutputSink* const output_;
  Pass pass_ = Pass::kWhole;
  std::size_t measured_rows_ = 0;  // the rows the first of two reads measured
  // The selection and the table's columns, before any row is measured.
  struct TableColumns {
    Selection selection;
    Table columns;
  };
  ByColumns<TableColumns> by_columns_;
  const Selection* selection_ = nullptr;  // the envelope's, in by_columns_
  Table* table_ = nullptr;                // the envelope's, in by_columns_, measured for it
  std::string converted_;                 // a string cell converted to UTF-8
  std::string kept_;  // the shown cells' text, row after row, each ended by kEndOfCell
  std::vector<std::size_t> numbers_;     // each kept row's number in "data"
  std::vector<std::size_t> widths_;      // each kept cell's display width
  std::vector<std::string_view> cells_;  // one row's cells
  // As print_head set them: records or a table, and the records' names.
  bool records_ = false;
  std::vector<std::string> names_;
  std::size_t name_width_ = 0;
};

// One JSON object per envelope, its rows in "rows"; written as the rows come.
class JsonFormat : public Format {
 public:
  JsonFormat(const FormatOptions& options, OutputSink* output)
      : options_(options), output_(output) {}

  void begin(const ShownEnvelope& envelope) override {
    bool fresh = false;
    Selection& kept = by_columns_.take(envelope.columns_version, &fresh);
    if (fresh) kept = select(envelope, options_.fields, true);
    selection_ = &kept;
    for (const std::string& repeated : selection_->repeated) {
      output_->warn(envelope.source, repeated);
    }
    first_row_ = true;
    buffer_.Clear();
    rpjson::Writer writer(buffer_);
    writer.StartObject();
    write_key(writer, "source");
    write_string(writer, envelope.source);
    const rpjson::Envelope& received = *envelope.envelope;
    write_key(writer, "functionid");
    writer.Int(received.functionid);
    write_key(writer, "struct");
    write_string(writer, envelope.struct_name);
    if (envelope.untyped) {
      write_key(writer, "untyped");
      writer.Bool(true);
    }
    write_key(writer, "type");
    writer.Int(received.type);
    write_key(writer, "user");
    write_string(writer, envelope.text(received.user));
    write_key(writer, "timestamp");
    write_string(writer, envelope.text(received.timestamp));
    write_key(writer, "count");
    writer.Int(received.count);
    write_key(writer, "index");
    writer.Int(received.index);
    write_key(writer, "guid");
    write_string(writer, envelope.text(received.guid));
    write_key(writer, "error_no");
    writer.Int(received.error_no);
    write_key(writer, "error_info");
    write_string(writer, envelope.text(received.error_info));
    write_key(writer, "rows");
    // The writer cannot leave an object open: the rest is written by hand.
    output_->write(std::string_view(buffer_.GetString(), buffer_.GetSize()));
    output_->write(":[");
  }

  void row(const ShownEnvelope& envelope, const rpjson::Row& row) override {
    std::string& line = output_->append_to();
    line += first_row_ ? "{" : ",{";
    first_row_ = false;
    append_row_members(&line, *selection_, envelope, row, true);
    line.push_back('}');
    output_->appended();
  }

  void end(const ShownEnvelope& envelope, bool complete) override {
    (void)envelope;
    // A text that broke off after some rows: the object says so.
    output_->write(complete ? "]}\n" : "],\"complete\":false}\n");
  }

  std::unique_ptr<Format> fork(OutputSink* sink) const override {
    return std::make_unique<JsonFormat>(options_, sink);
  }

 private:
  const FormatOptions options_;
  OutputSink* const output_;
  ByColumns<Selection> by_columns_;
  const Selection* selection_ = nullptr;  // the envelope's, in by_columns_
  rpjson::StringBuffer buffer_;
  bool first_row_ = true;
};

// One JSON object per row, with the envelope's source and the row's number.
class RowsFormat : public Format {
 public:
  RowsFormat(const FormatOptions& options, OutputSink* output)
      : options_(options), output_(output) {}

  void begin(const ShownEnvelope& envelope) override {
    bool fresh = false;
    RowsColumns& kept = by_columns_.take(envelope.columns_version, &fresh);
    if (fresh) {
      kept.selection = select(envelope, options_.fields, true);
      // A field named like one of this format's own keys is written as
      // "field:NAME", so that no object holds a key twice.
      kept.colliding.clear();
      for (std::size_t i = 0; i < kept.selection.names.size(); ++i) {
        const std::string& name = kept.selection.names[i];
        if (kept.selection.members[i] != HeadMember::kNone) continue;
        if (name != "source" && name != "row") continue;
        kept.colliding.push_back(name);
        kept.selection.keys[i] = "\"field:" + name + "\":";
      }
    }
    selection_ = &kept.selection;
    const std::vector<std::string>& colliding = kept.colliding;
    for (const std::string& repeated : selection_->repeated) {
      output_->warn(envelope.source, repeated);
    }
    if (!colliding.empty()) {
      std::vector<std::string> keys;
      for (const std::string& name : colliding) keys.push_back("\"field:" + name + "\"");
      output_->warn(envelope.source, std::string(colliding.size() == 1 ? "field " : "fields ") +
                                         join(colliding, ", ") + " written as " + join(keys, ", ") +
                                         ": \"source\" and \"row\" are keys of --format rows");
    }
    prefix_ = "{\"source\":";
    append_json_string(&prefix_, envelope.source);
    prefix_ += ",\"row\":";
  }

  void row(const ShownEnvelope& envelope, const rpjson::Row& row) override {
    std::string& line = output_->append_to();
    line += prefix_;
    append_integer(&line, row.data_index + 1);
    append_row_members(&line, *selection_, envelope, row, false);
    line += "}\n";
    output_->appended();
  }

  void end(const ShownEnvelope& envelope, bool complete) override {
    (void)envelope;
    (void)complete;
  }

  std::unique_ptr<Format> fork(OutputSink* sink) const override {
    return std::make_unique<RowsFormat>(options_, sink);
  }

 private:
  const FormatOptions options_;
  OutputSink* const output_;
  struct RowsColumns {
    Selection selection;
    std::vector<std::string> colliding;  // the shown fields named "source" or "row"
  };
  ByColumns<RowsColumns> by_columns_;
  const Selection* selection_ = nullptr;  // the envelope's, in by_columns_
  std::string prefix_;                    // {"source":"...","row":
};

// The envelope's column for each name of `names`, by occurrence: the k-th
// "a" of `names` is the envelope's k-th column "a" (kNoColumn when it has
// fewer). `matched` marks the envelope's columns so taken.
std::vector<std::size_t> match_columns(const ShownEnvelope& envelope,
                                       const std::vector<std::string>& names,
                                       std::vector<bool>* matched) {
  matched->assign(envelope.columns.size(), false);
  std::vector<std::size_t> columns;
  for (const std::string& name : names) {
    std::size_t found = kNoColumn;
    for (std::size_t c = 0; c < envelope.columns.size() && found == kNoColumn; ++c) {
      if (!(*matched)[c] && envelope.columns[c].name == name) found = c;
    }
    if (found != kNoColumn) (*matched)[found] = true;
    columns.push_back(found);
  }
  return columns;
}

// Whether the envelope's columns have the names of `header`, each as often,
// in any order.
bool same_names(const ShownEnvelope& envelope, const std::vector<std::string>& header) {
  if (envelope.columns.size() != header.size()) return false;
  std::vector<std::string> names;
  for (const ShownColumn& column : envelope.columns) names.push_back(column.name);
  std::vector<std::string> sorted_header = header;
  std::sort(names.begin(), names.end());
  std::sort(sorted_header.begin(), sorted_header.end());
  return names == sorted_header;
}

std::string function_of(int functionid, const std::string& struct_name) {
  std::string label = std::to_string(functionid);
  if (!struct_name.empty()) label += " (" + escape_controls(struct_name) + ")";
  return label;
}

// RFC 4180: a header line, then one record per row, CR LF line ends, a value
// quoted when it holds a comma, a quote or a line break. The header is that
// of --fields, whose columns every envelope fills by name; or else the
// fields of the first envelope that has any (an error response has none),
// which fixes the shape of the CSV: a later envelope of the same field
// names, in any order, fills the header by name, and one of other names is
// left out, as its rows would stand under columns that are not theirs. The
// first such envelope is reported as it comes, so that live input shows
// it, and the end of the run names the function ids written and left out,
// with their numbers of envelopes.
class CsvFormat : public Format {
 public:
  CsvFormat(const FormatOptions& options, OutputSink* output)
      : options_(options), output_(output) {}

  void begin(const ShownEnvelope& envelope) override {
    left_out_ = false;
    if (!header_written_) {
      for (const ChosenColumn& chosen : options_.fields) header_.push_back(chosen.title());
      if (header_.empty()) {
        for (const ShownColumn& column : envelope.columns) header_.push_back(column.name);
      }
      // No header yet: the envelope has no columns, and so nothing to show.
      selection_ = Selection();
      if (header_.empty()) return;
      std::string line;
      for (std::size_t i = 0; i < header_.size(); ++i) {
        if (i > 0) line += ",";
        line += quoted(header_[i]);
      }
      end_record(&line);
      output_->write_once(Once::kCsvHeader, line, std::string_view());
      header_written_ = true;
      if (options_.fields.empty()) {
        header_function_ = function_of(envelope.envelope->functionid, envelope.struct_name);
        header_source_ = escape_controls(envelope.source);
      }
    }
    if (!options_.fields.empty()) {
      selection_ = select(envelope, options_.fields, false);
      return;
    }
    // An envelope without columns (an error response) has no rows to place.
    if (envelope.columns.empty()) {
      left_out_ = true;
      return;
    }
    // A capture mostly repeats its columns: what they were found to be is
    // kept for the envelopes that have the same.
    if (envelope.columns_version != fits_version_) {
      fits_version_ = envelope.columns_version;
      fits_ = same_names(envelope, header_);
      if (fits_) {
        // A name that the header holds twice takes the envelope's columns
        // of that name in turn.
        std::vector<bool> matched;
        selection_.columns = match_columns(envelope, header_, &matched);
        selection_.members.assign(selection_.columns.size(), HeadMember::kNone);
      }
    }
    const bool fits = fits_;
    count(envelope.envelope->functionid, fits);
    if (!fits) {
      left_out_ = true;
      if (!reported_) {
        reported_ = true;
        output_->error_once(
            Once::kCsvLeftOut,
            escape_controls(envelope.source) + ": function id " +
                function_of(envelope.envelope->functionid, envelope.struct_name) +
                " has other fields than the CSV header, which function id " + header_function_ +
                " gave at " + header_source_ +
                ": its rows are left out (choose the envelopes with --function or the "
                "columns with --fields)");
      }
      return;
    }
  }

  void row(const ShownEnvelope& envelope, const rpjson::Row& row) override {
    if (!header_written_ || left_out_) return;
    std::string& line = output_->append_to();
    const std::size_t start = line.size();
    for (std::size_t i = 0; i < selection_.columns.size(); ++i) {
      if (i > 0) line.push_back(',');
      const HeadMember member = selection_.members[i];
      if (member != HeadMember::kNone) {
        if (head_member_is_number(member)) {
          append_integer(&line, envelope.member_number(row, member));
        } else {
          append_quoted(&line, envelope.member_text(member, &converted_));
        }
        continue;
      }
      const rpjson::Cell* cell = envelope.cell(row, selection_.columns[i]);
      if (cell == nullptr) continue;
      switch (envelope.form(*cell)) {
        case CellForm::kInt:
          append_integer(&line, cell->int_value);
          break;
        case CellForm::kUnsigned:
          append_integer(&line, cell->unsigned_value);
          break;
        case CellForm::kDouble:
          append_double(&line, cell->double_value);
          break;
        case CellForm::kString:
          append_quoted(&line, envelope.string_of(*cell, &converted_));
          break;
        case CellForm::kJson:
          append_quoted(&line, envelope.json_of(row, *cell));
          break;
      }
    }
    // An empty record (one column, an empty value) is written as "".
    if (line.size() == start) line += "\"\"";
    line += "\r\n";
    output_->appended();
  }

  void end(const ShownEnvelope& envelope, bool complete) override {
    (void)envelope;
    (void)complete;
  }

  // A fork starts from the header, once it is set; its counts are its
  // envelopes' alone, all kept by name, as the run's may already have the
  // function ids that the fork's cap would count among the others.
  std::unique_ptr<Format> fork(OutputSink* sink) const override {
    auto forked = std::make_unique<CsvFormat>(options_, sink);
    forked->header_written_ = header_written_;
    forked->header_ = header_;
    forked->header_function_ = header_function_;
    forked->header_source_ = header_source_;
    forked->max_counted_ = static_cast<std::size_t>(-1);
    return forked;
  }

  void merge(const Format& format) override {
    const CsvFormat& forked = static_cast<const CsvFormat&>(format);
    if (!header_written_ && forked.header_written_) {
      header_written_ = true;
      header_ = forked.header_;
      header_function_ = forked.header_function_;
      header_source_ = forked.header_source_;
    }
    reported_ = reported_ || forked.reported_;
    for (const Counted& counted_ids : forked.counts_) {
      count(counted_ids.functionid, counted_ids.written, counted_ids.envelopes);
    }
  }

  // Without --fields, the first envelope with fields sets the header.
  bool settled() const override { return header_written_ || !options_.fields.empty(); }

  bool finish() override {
    if (!reported_) return true;
    std::string written;
    std::string left_out;
    for (const Counted& counted_ids : counts_) {
      std::string& list = counted_ids.written ? written : left_out;
      if (!list.empty()) list += ", ";
      list += std::to_string(counted_ids.functionid) + " (" +
              counted(counted_ids.envelopes, "envelope") + ")";
    }
    if (others_written_ > 0) written += ", others (" + counted(others_written_, "envelope") + ")";
    if (others_left_out_ > 0) {
      left_out += ", others (" + counted(others_left_out_, "envelope") + ")";
    }
    const auto ids = [this](bool of_written) {
      std::size_t n = of_written ? others_written_ : others_left_out_;
      for (const Counted& counted_ids : counts_) n += counted_ids.written == of_written ? 1 : 0;
      return std::string(n == 1 ? "function id " : "function ids ");
    };
    output_->error("a CSV holds rows of one set of fields: written, " + ids(true) + written +
                   "; left out, " + ids(false) + left_out +
                   "; choose one with --function ID, or the columns with --fields");
    return false;
  }

 private:
  struct Counted {
    int functionid;
    bool written;
    std::size_t envelopes;
  };
  // The most distinct (function id, written) pairs counted by name; the
  // rest are counted together.
  static constexpr std::size_t kMaxCounted = 256;

  void count(int functionid, bool written, std::size_t envelopes = 1) {
    for (Counted& counted_ids : counts_) {
      if (counted_ids.functionid == functionid && counted_ids.written == written) {
        counted_ids.envelopes += envelopes;
        return;
      }
    }
    if (counts_.size() < max_counted_) {
      counts_.push_back({functionid, written, envelopes});
    } else {
      (written ? others_written_ : others_left_out_) += envelopes;
    }
  }

  static std::string quoted(std::string_view text) {
    std::string out;
    append_quoted(&out, text);
    return out;
  }

  static void append_quoted(std::string* out, std::string_view text) {
    const auto needs_quotes = [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; };
    if (std::none_of(text.begin(), text.end(), needs_quotes)) {
      out->append(text.data(), text.size());
      return;
    }
    out->push_back('"');
    for (char c : text) {
      if (c == '"') out->push_back('"');
      out->push_back(c);
    }
    out->push_back('"');
  }

  // Ends one record with its line end. An empty one (one column, an empty
  // value) is written as "": readers skip a blank line.
  static void end_record(std::string* line) {
    if (line->empty()) line->assign("\"\"");
    line->append("\r\n");
  }

  const FormatOptions options_;
  OutputSink* const output_;
  bool header_written_ = false;
  std::vector<std::string> header_;
  std::string header_function_;  // the function id that gave the header, as shown
  std::string header_source_;    // and its envelope's source
  Selection selection_;
  std::size_t fits_version_ = 0;  // the columns_version that fits_ and selection_ are of
  bool fits_ = false;             // those columns have the header's names
  bool left_out_ = false;         // the current envelope's rows are not written
  bool reported_ = false;         // an envelope was left out, and said so
  std::vector<Counted> counts_;   // in the order first seen
  std::size_t max_counted_ = kMaxCounted;
  std::size_t others_written_ = 0;
  std::size_t others_left_out_ = 0;
  std::string converted_;  // a string cell converted to UTF-8
};

}  // namespace

void Output::write(std::string_view text) {
  // A large text (a job's output, replayed) goes out as it stands, after
  // what is held, instead of through the buffer: -j N copies no output on
  // the thread that prints it.
  if (text.size() >= kOutputBuffer) {
    flush();
    if (before_write_) before_write_();
    write_out(text);
    return;
  }
  buffer_.append(text.data(), text.size());
  if (buffer_.size() >= kOutputBuffer) flush();
}

void Output::flush() {
  if (buffer_.empty()) return;
  if (before_write_) before_write_();
  write_out(buffer_);
  buffer_.clear();
}

void Output::warn(std::string_view source, const std::string& text, const std::string& like) {
  if (!gate_.admit(like.empty() ? text : like)) return;
  flush();
  if (before_warn_) before_warn_();
  if (source.empty()) {
    report(kDecodeCommand, text);
  } else {
    std::string line(source);
    line += ": ";
    line += text;
    report(kDecodeCommand, line);
  }
}

void Output::error(const std::string& text) {
  flush();
  if (before_warn_) before_warn_();
  report(kDecodeCommand, text);
}

void Output::write_once(Once what, std::string_view first, std::string_view later) {
  const std::size_t bit = static_cast<std::size_t>(what);
  write(said_.test(bit) ? later : first);
  said_.set(bit);
}

void Output::error_once(Once what, const std::string& text) {
  const std::size_t bit = static_cast<std::size_t>(what);
  if (said_.test(bit)) return;
  said_.set(bit);
  error(text);
}

void Output::end_input(const std::string& label) {
  for (const std::string& line : gate_.end_input(label)) {
    flush();
    if (before_warn_) before_warn_();
    report(kDecodeCommand, line);
  }
}

std::unique_ptr<Format> make_format(const FormatOptions& options, OutputSink* output) {
  switch (options.name) {
    case FormatName::kJson:
      return std::make_unique<JsonFormat>(options, output);
    case FormatName::kRows:
      return std::make_unique<RowsFormat>(options, output);
    case FormatName::kCsv:
      return std::make_unique<CsvFormat>(options, output);
    case FormatName::kTable:
    case FormatName::kRecords:
      break;
  }
  return std::make_unique<TableFormat>(options, output);
}

}  // namespace rpjson::tool
