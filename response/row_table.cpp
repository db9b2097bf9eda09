// RowTable: every row of one envelope, in typed columns, stored by the row
// reader's parse straight into the columns (response/table_storage.h).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "response/envelope_rules.h"
#include "response/table_storage.h"
#include "rpjson/rows.h"

namespace rpjson {

namespace detail {

// The most room of a table's previous rows that it keeps for its next
// decode beyond twice the room of what it holds.
constexpr std::size_t kSpareExtra = std::size_t{64} * 1024;

namespace {
template <typename T>
bool much_room_left(const Buffer<T>& b) {
  return b.capacity() - b.size() > b.size() / 8;
}
}  // namespace

namespace {
// The storage of tables destroyed on a thread, for the next tables that
// the thread decodes envelopes of the same columns into: a new table of
// columns seen before then takes no new memory. A thread keeps two of at
// most kKeptBytes each.
class StoragePool {
 public:
  static constexpr std::size_t kKeptBytes = std::size_t{256} * 1024;
  ~StoragePool() { gone_ = true; }
  // A kept storage laid out for the plan `plan_serial`, or null.
  static std::unique_ptr<TableStorage> take(std::uint64_t plan_serial) {
    if (gone_) return nullptr;
    for (std::unique_ptr<TableStorage>& kept : get().kept_) {
      if (kept && kept->layout_plan == plan_serial) return std::move(kept);
    }
    return nullptr;
  }
  static void give(std::unique_ptr<TableStorage> storage) {
    if (!storage || gone_ || storage->capacity_bytes() > kKeptBytes) return;
    for (std::unique_ptr<TableStorage>& kept : get().kept_) {
      if (!kept) {
        kept = std::move(storage);
        return;
      }
    }
  }

 private:
  static StoragePool& get() {
    thread_local StoragePool pool;
    return pool;
  }
  // Set once the thread's pool is destroyed (a table destroyed after it, at
  // the thread's end, frees its storage).
  static thread_local bool gone_;
  std::unique_ptr<TableStorage> kept_[2];
};
thread_local bool StoragePool::gone_ = false;
}  // namespace

// The typed columns of the envelope's columns, once per plan.
void TableSink::layout(const Envelope& envelope, std::uint64_t plan_serial) {
  const std::vector<Column>& columns = envelope.columns;
  TableStorage& s = *out_;
  std::size_t typed = 0;
  for (const Column& c : columns) typed += c.type != CellType::kNone;
  // The columns of an earlier decode are reused with their room.
  s.data.resize(typed);
  s.slot.assign(columns.size(), kNoSlot);
  s.string_index.assign(columns.size(), 0);
  s.string_columns.clear();
  s.typed_below.assign(columns.size() + 1, 0);
  s.column_of.clear();
  s.types.resize(columns.size());
  std::size_t k = 0;
  std::size_t last_string = kNoColumn;
  std::size_t cell_bytes = 0;
  for (std::size_t j = 0; j < columns.size(); ++j) {
    const CellType type = columns[j].type;
    s.types[j] = type;
    s.typed_below[j + 1] = s.typed_below[j];
    if (type == CellType::kNone) continue;
    ++s.typed_below[j + 1];
    s.slot[j] = static_cast<std::uint32_t>(k);
    s.column_of.push_back(j);
    TableColumn& column = s.data[k];
    column.type = type;
    column.next_string = kNoColumn;
    column.first_string = kNoColumn;
    if (type == CellType::kString) {
      s.string_index[j] = static_cast<std::uint32_t>(s.string_columns.size());
      s.string_columns.push_back(static_cast<std::uint32_t>(k));
      if (last_string != kNoColumn) s.data[last_string].next_string = k;
      last_string = k;
    }
    cell_bytes += type == CellType::kDouble ? 8 : 4;
    ++k;
  }
  for (const std::uint32_t string_k : s.string_columns) {
    s.data[string_k].first_string = s.string_columns.front();
  }
  // A presence bit a cell, rounded up to a byte a row.
  s.cell_bytes = cell_bytes + typed / 8 + 1;
  s.capacity = 0;
  s.layout_plan = plan_serial;
}

void TableSink::Begin(const Envelope& envelope, std::uint64_t plan_serial) {
  begun_ = true;
  if (!*building_) *building_ = StoragePool::take(plan_serial);
  if (!*building_) *building_ = std::make_unique<TableStorage>();
  out_ = building_->get();
  if (plan_serial == 0 || out_->layout_plan != plan_serial) layout(envelope, plan_serial);
  out_->rows = 0;
  out_->arena.clear();
  out_->ragged = dense_rows() == 0;
  out_->row_start.clear();
  out_->slots.clear();
  out_->slot_present.clear();
  if (out_->ragged) {
    for (TableColumn& column : out_->data) {
      column.present.release();
      column.words.release();
      column.doubles.release();
    }
    out_->capacity = 0;
  }
}

// Room for `rows` rows in every column: the cells are then stored by
// index, with one test of the room per row instead of one per cell.
void TableSink::grow(std::size_t rows) {
  for (TableColumn& column : out_->data) {
    column.present.resize(rows / 64 + 1);
    if (column.type == CellType::kDouble) {
      column.doubles.resize(rows);
    } else {
      column.words.resize(rows);
    }
  }
  out_->capacity = rows;
}

// The rows kept by column so far move to the short-row layout, each up to
// its last present cell (the cells after it read as absent either way); the
// columns' cells are given back.
void TableSink::to_ragged() {
  TableStorage& s = *out_;
  const std::size_t typed = s.data.size();
  s.row_start.resize(0);
  s.slots.resize(0);
  s.slot_present.resize(0);
  for (std::size_t r = 0; r < s.rows; ++r) {
    s.row_start.resize(r + 1);
    s.row_start[r] = static_cast<std::uint32_t>(s.slots.size());
    std::size_t reached = typed;
    while (reached > 0 && !s.data[reached - 1].has(r)) --reached;
    const std::size_t first = s.slots.size();
    s.slots.resize(first + reached);
    const std::size_t words = (first + reached) / 64 + 1;
    const std::size_t old_words = s.slot_present.size();
    if (words > old_words) {
      s.slot_present.resize(words);
      std::fill(s.slot_present.data() + old_words, s.slot_present.data() + words, std::uint64_t{0});
    }
    for (std::size_t k = 0; k < reached; ++k) {
      const TableColumn& column = s.data[k];
      std::uint64_t value = 0;
      switch (column.type) {
        case CellType::kDouble:
          std::memcpy(&value, &column.doubles[r], sizeof value);
          break;
        case CellType::kString: {
          const std::string_view text = s.dense_string(r, k);
          value = (static_cast<std::uint64_t>(text.size()) << 32) |
                  static_cast<std::uint64_t>(text.data() - s.arena.data());
          break;
        }
        default:
          value = column.words[r];
          break;
      }
      const std::size_t slot = first + k;
      s.slots[slot] = value;
      if (column.has(r)) s.slot_present[slot / 64] |= std::uint64_t{1} << (slot % 64);
    }
  }
  for (TableColumn& column : s.data) {
    column.present.release();
    column.words.release();
    column.doubles.release();
  }
  s.ragged = true;
  s.capacity = 0;
}

void TableSink::BeginRow(std::size_t offset) {
  TableStorage& s = *out_;
  const std::size_t r = s.rows;
  if (!s.ragged) {
    if (r == 1 && offset > first_offset_) {
      // Room for the rows the rest of the text would hold if every row were
      // as long as the first, and the arena for their strings: growing
      // copies every cell again and touches new pages, and slack stays on
      // the heap with the table. Only a guess: two short rows before long
      // ones would make it far too many, so the room it takes stays within
      // what the columns may take at all, and the strings within the text,
      // which they never outgrow; more rows than that grow the columns by
      // doubling, and more strings the arena. Room there already is (a
      // table decoded again) is kept.
      const std::size_t text_size = *text_size_;
      const std::size_t estimate = (text_size - first_offset_) / (offset - first_offset_) + 1;
      const std::size_t rows = std::min(estimate + estimate / 32, dense_rows());
      s.arena.reserve(std::min(s.arena.size() * rows + 64, text_size));
      if (rows > s.capacity) grow(rows);
    } else if (r == 0) {
      first_offset_ = offset;
    }
    if (r >= s.capacity) {
      // The first row gets room for itself only: a message of one row then
      // needs no shrinking, and the second row's offset gives the guess
      // above.
      const std::size_t rows =
          r == 0 ? 1 : std::min(std::max<std::size_t>(64, s.capacity * 2), dense_rows());
      if (rows > r) {
        grow(rows);
      } else {
        to_ragged();
      }
    }
  }
  if (s.ragged) {
    row_first_ = s.slots.size();
    s.row_start.resize(r + 1);
    s.row_start[r] = static_cast<std::uint32_t>(row_first_);
    return;
  }
  // The row's cells start absent: 0, and no presence bit.
  row_ = r;
  word_ = r / 64;
  bit_ = std::uint64_t{1} << (r % 64);
  const bool new_word = bit_ == 1;
  for (TableColumn& column : s.data) {
    if (new_word) column.present[word_] = 0;
    if (column.type == CellType::kDouble) {
      column.doubles[r] = 0;
    } else {
      column.words[r] = 0;
    }
  }
  next_string_ = 0;
}

void TableSink::Finish(const Envelope& envelope, std::uint64_t plan_serial) {
  // An envelope whose "data" holds no row has its columns all the same.
  if (!begun_) Begin(envelope, plan_serial);
  TableStorage& s = *out_;
  if (s.ragged) {
    s.row_start.resize(s.rows + 1);
    s.row_start[s.rows] = static_cast<std::uint32_t>(s.slots.size());
    if (much_room_left(s.row_start)) s.row_start.shrink_to_fit();
    if (much_room_left(s.slots)) s.slots.shrink_to_fit();
    s.slot_present.resize(std::min(s.slot_present.size(), s.slots.size() / 64 + 1));
    if (much_room_left(s.slot_present)) s.slot_present.shrink_to_fit();
  } else if (s.capacity - s.rows > s.rows / 8) {
    // Room for many more rows than came: given back (a table decoded again
    // grows it by a guess that is near).
    for (TableColumn& column : s.data) {
      column.present.resize((s.rows + 63) / 64);
      column.present.shrink_to_fit();
      if (column.type == CellType::kDouble) {
        column.doubles.resize(s.rows);
        column.doubles.shrink_to_fit();
      } else {
        column.words.resize(s.rows);
        column.words.shrink_to_fit();
      }
    }
    s.capacity = s.rows;
  }
  // Room of up to the size of the strings is kept (a text decoded again
  // then needs no new arena), more than that is given back.
  if (s.arena.capacity() - s.arena.size() > s.arena.size() + 256) s.arena.shrink_to_fit();
}

}  // namespace detail

using detail::kNoSlot;
using detail::TableColumn;
using detail::TableStorage;

RowTable::RowTable() = default;
RowTable::RowTable(ClassDataType& registry) : registry_(&registry) {}
RowTable::RowTable(const RowTable& other)
    : registry_(other.registry_),
      envelope_(other.envelope_),
      columns_plan_(other.columns_plan_),
      current_(other.current_ ? std::make_unique<TableStorage>(*other.current_) : nullptr) {}
RowTable::RowTable(RowTable&& other) noexcept = default;
RowTable& RowTable::operator=(const RowTable& other) {
  if (this != &other) {
    RowTable copy(other);
    *this = std::move(copy);
  }
  return *this;
}
RowTable& RowTable::operator=(RowTable&& other) noexcept = default;
RowTable::~RowTable() {
  detail::StoragePool::give(std::move(current_));
  detail::StoragePool::give(std::move(spare_));
}

RowsStatus RowTable::Decode(std::string_view text) {
  if (text.empty()) return decode("", 0, true);  // an empty view may have no data at all
  const void* nul = std::memchr(text.data(), '\0', text.size());
  if (nul == nullptr) return decode(text.data(), text.size(), false);
  return decode(text.data(), static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()),
                true);
}

RowsStatus RowTable::Decode(const char* text) {
  if (text == nullptr) text = "";
  return decode(text, std::strlen(text), true);
}

RowsStatus RowTable::decode(const char* text, std::size_t length, bool nul_follows) {
  RowsStatus status;
  // String starts are 32-bit, and the arena never outgrows the text.
  if (length > std::numeric_limits<std::uint32_t>::max()) {
    status.error = RowsError::kTooLarge;
    return status;
  }
  return decode_with(&length, [&](RowReader& reader, detail::TableSink* sink) {
    return reader.ReadIntoTable(text, length, nul_follows, sink);
  });
}

RowsStatus RowTable::DecodeStream(std::FILE* file, const StreamOptions& options) {
  return DecodeStream(detail::file_chunks(file), options);
}

RowsStatus RowTable::DecodeStream(const ChunkSource& source, const StreamOptions& options) {
  // The bytes read so far stand for the text's size (see TableSink).
  std::size_t read = 0;
  return decode_with(&read, [&](RowReader& reader, detail::TableSink* sink) {
    return reader.StreamIntoTable(source, options, sink, std::numeric_limits<std::uint32_t>::max(),
                                  &read);
  });
}

template <typename ReadInto>
RowsStatus RowTable::decode_with(const std::size_t* text_size, ReadInto&& read_into) {
  // Each thread keeps a reader for the process-wide registry, whose column
  // plan then serves every table the thread decodes.
  thread_local RowReader process_reader;
  std::optional<RowReader> own_reader;
  RowReader& reader = registry_ != nullptr ? own_reader.emplace(*registry_) : process_reader;
  // The rows are built in the spare storage and shown only when the decode
  // succeeds (a double buffer: the cost is that a table decoded again keeps
  // the room of its previous rows besides its own).
  detail::TableSink sink(&spare_, text_size);
  RowsStatus status = read_into(reader, &sink);
  if (!status.ok()) return status;
  const Envelope& decoded = reader.envelope();
  const std::uint64_t plan = reader.plan_serial();
  sink.Finish(decoded, plan);
  envelope_.type = decoded.type;
  envelope_.functionid = decoded.functionid;
  envelope_.user = decoded.user;
  envelope_.timestamp = decoded.timestamp;
  envelope_.count = decoded.count;
  envelope_.index = decoded.index;
  envelope_.guid = decoded.guid;
  envelope_.error_no = decoded.error_no;
  envelope_.error_info = decoded.error_info;
  envelope_.states = decoded.states;
  // The columns of the same plan are the same: copied only when it changes.
  if (plan == 0 || plan != columns_plan_) {
    envelope_.columns = decoded.columns;
    if (envelope_.columns.capacity() - envelope_.columns.size() > envelope_.columns.size() / 8) {
      envelope_.columns.shrink_to_fit();
    }
    columns_plan_ = plan;
  }
  current_.swap(spare_);
  // The room of what the table held before stays for the next decode,
  // unless it is far more than the table now holds.
  if (spare_ && spare_->capacity_bytes() > 2 * current_->capacity_bytes() + detail::kSpareExtra) {
    spare_.reset();
  }
  return status;
}

const Envelope& RowTable::envelope() const { return envelope_; }
std::size_t RowTable::row_count() const { return current_ ? current_->rows : 0; }
std::size_t RowTable::column_count() const { return envelope_.columns.size(); }
const Column& RowTable::column(std::size_t column) const { return envelope_.columns[column]; }

std::size_t RowTable::FindColumn(std::string_view name) const {
  for (std::size_t j = 0; j < envelope_.columns.size(); ++j) {
    if (envelope_.columns[j].name_is_string && envelope_.columns[j].name == name) return j;
  }
  return npos;
}

namespace {
// The short-row layout's slot of (row, typed column k), or npos when the
// row does not reach the column.
std::size_t ragged_slot(const TableStorage& s, std::size_t row, std::size_t k) {
  const std::size_t slot = s.row_start[row] + k;
  return slot < s.row_start[row + 1] ? slot : RowTable::npos;
}

std::uint64_t ragged_value(const TableStorage& s, std::size_t row, std::size_t k) {
  const std::size_t slot = ragged_slot(s, row, k);
  return slot != RowTable::npos ? s.slots[slot] : 0;
}

// The typed column k of `column` if it is of `type`, or kNoSlot.
std::uint32_t typed_slot(const std::unique_ptr<TableStorage>& s, std::size_t column,
                         CellType type) {
  if (!s || column >= s->slot.size()) return kNoSlot;
  const std::uint32_t k = s->slot[column];
  return k != kNoSlot && s->data[k].type == type ? k : kNoSlot;
}
}  // namespace

bool RowTable::present(std::size_t row, std::size_t column) const {
  if (!current_ || column >= current_->slot.size()) return false;
  const TableStorage& s = *current_;
  const std::uint32_t k = s.slot[column];
  if (k == kNoSlot) return false;
  if (!s.ragged) return s.data[k].has(row);
  const std::size_t slot = ragged_slot(s, row, k);
  return slot != npos && ((s.slot_present[slot / 64] >> (slot % 64)) & 1u);
}

int RowTable::int_at(std::size_t row, std::size_t column) const {
  const std::uint32_t k = typed_slot(current_, column, CellType::kInt);
  if (k == kNoSlot) return 0;
  const TableStorage& s = *current_;
  return static_cast<int>(s.ragged ? static_cast<std::uint32_t>(ragged_value(s, row, k))
                                   : s.data[k].words[row]);
}

unsigned int RowTable::unsigned_at(std::size_t row, std::size_t column) const {
  const std::uint32_t k = typed_slot(current_, column, CellType::kUnsigned);
  if (k == kNoSlot) return 0u;
  const TableStorage& s = *current_;
  return s.ragged ? static_cast<std::uint32_t>(ragged_value(s, row, k)) : s.data[k].words[row];
}

double RowTable::double_at(std::size_t row, std::size_t column) const {
  const std::uint32_t k = typed_slot(current_, column, CellType::kDouble);
  if (k == kNoSlot) return 0.0;
  const TableStorage& s = *current_;
  if (!s.ragged) return s.data[k].doubles[row];
  const std::uint64_t bits = ragged_value(s, row, k);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::string_view RowTable::string_at(std::size_t row, std::size_t column) const {
  const std::uint32_t k = typed_slot(current_, column, CellType::kString);
  if (k == kNoSlot) return std::string_view();
  const TableStorage& s = *current_;
  if (s.ragged) {
    const std::uint64_t value = ragged_value(s, row, k);
    return std::string_view(s.arena.data() + static_cast<std::uint32_t>(value),
                            static_cast<std::size_t>(value >> 32));
  }
  return s.dense_string(row, k);
}

boost::any RowTable::any_at(std::size_t row, std::size_t column) const {
  if (!present(row, column)) return boost::any();
  return detail::value_as_any(current_->data[current_->slot[column]].type, int_at(row, column),
                              unsigned_at(row, column), double_at(row, column),
                              string_at(row, column));
}

boost::any RowTable::any_at(std::size_t row, std::string_view name) const {
  for (std::size_t j = 0; j < envelope_.columns.size(); ++j) {
    if (envelope_.columns[j].name == name && present(row, j)) return any_at(row, j);
  }
  return boost::any();
}

ValueRow RowTable::value_row(std::size_t row) const {
  ValueRow values;
  values.reserve(envelope_.columns.size());
  for (std::size_t j = 0; j < envelope_.columns.size(); ++j) {
    if (present(row, j)) values.emplace(envelope_.columns[j].name, any_at(row, j));
  }
  return values;
}

}  // namespace rpjson
