// RowTable: every row of one envelope, in typed columns, built on RowReader.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "response/envelope_rules.h"
#include "rpjson/rows.h"

namespace rpjson {

namespace {
constexpr std::uint32_t kNoSlot = std::numeric_limits<std::uint32_t>::max();
// The cells kept by column may take this many bytes a byte of text, plus
// kDenseExtra; beyond, the table keeps rows at their own width.
constexpr std::size_t kDenseBytesPerTextByte = 8;
constexpr std::size_t kDenseExtra = std::size_t{64} * 1024;
// The most memory a thread keeps for its next decode between decodes.
constexpr std::size_t kSpareBytes = std::size_t{256} * 1024;
}  // namespace

// One typed column's cells, kept by column. Strings take 4 bytes a cell:
// where the string starts in the arena. The arena holds the strings in row
// order, column by column, so a string ends where the next string cell of
// the table starts (the next string column of its row, or the first of the
// next row), and an absent string cell is an empty one. In the short-row
// layout only `type` is used.
struct RowTable::ColumnData {
  CellType type = CellType::kNone;
  std::vector<std::uint64_t> present;  // one bit a row
  std::vector<std::uint32_t> words;    // kInt, kUnsigned: the bits; kString: the start
  std::vector<double> doubles;         // kDouble
  std::size_t next_string = npos;      // kString: data_ index of the next string column
  std::size_t first_string = npos;     // kString: data_ index of the first string column

  bool has(std::size_t row) const { return (present[row / 64] >> (row % 64)) & 1u; }

  void shrink() {
    const auto shrink_one = [](auto& v) {
      if (v.capacity() - v.size() > v.size() / 8) v.shrink_to_fit();
    };
    shrink_one(present);
    shrink_one(words);
    shrink_one(doubles);
  }
  // Ready for a new decode as a column of `cell_type`: no cells, the room
  // of the vectors kept.
  void reuse(CellType cell_type) {
    type = cell_type;
    present.clear();
    words.clear();
    doubles.clear();
    next_string = npos;
    first_string = npos;
  }
  std::size_t capacity_bytes() const {
    return present.capacity() * sizeof(std::uint64_t) + words.capacity() * sizeof(std::uint32_t) +
           doubles.capacity() * sizeof(double);
  }
  void release() {
    std::vector<std::uint64_t>().swap(present);
    std::vector<std::uint32_t>().swap(words);
    std::vector<double>().swap(doubles);
  }
};

// What a decode builds, moved into the table only when the envelope is
// complete.
struct RowTable::Storage {
  std::vector<ColumnData> data;
  std::vector<std::uint32_t> slot;
  std::string arena;  // its size is its capacity while building; see Builder::used_
  std::size_t rows = 0;
  bool ragged = false;
  std::vector<std::uint32_t> row_start;
  std::vector<std::uint64_t> slots;
  std::vector<std::uint64_t> slot_present;
  // The builder's working lists, kept here for their room: the typed
  // columns by type, where each keeps its cells (k, in data) and which
  // cell of a row it takes (j).
  struct Place {
    std::uint32_t k;
    std::uint32_t j;
  };
  std::vector<Place> ints, unsigneds, doubles, strings;
  std::vector<std::size_t> column_of;      // per typed column: its index among all
  std::vector<std::uint32_t> typed_below;  // per column count + 1: typed columns before

  // Empty, with the room of every buffer kept (the columns' own included:
  // data keeps its elements, which OnColumns reuses as far as they go).
  void reset() {
    slot.clear();
    arena.clear();
    rows = 0;
    ragged = false;
    row_start.clear();
    slots.clear();
    slot_present.clear();
    ints.clear();
    unsigneds.clear();
    doubles.clear();
    strings.clear();
    column_of.clear();
    typed_below.clear();
  }
  std::size_t capacity_bytes() const {
    std::size_t bytes = arena.capacity() + slot.capacity() * sizeof(std::uint32_t) +
                        row_start.capacity() * sizeof(std::uint32_t) +
                        (slots.capacity() + slot_present.capacity()) * sizeof(std::uint64_t);
    for (const ColumnData& column : data) bytes += column.capacity_bytes();
    return bytes;
  }
};

namespace {
template <typename T>
void shrink_vector(std::vector<T>& v) {
  if (v.capacity() - v.size() > v.size() / 8) v.shrink_to_fit();
}
}  // namespace

// Appends every row the reader gives to the columns of a new table.
class RowTable::Builder final : public RowHandler {
 public:
  Builder(Storage* storage, std::size_t text_size) : out_(*storage), text_size_(text_size) {}

  bool OnColumns(const Envelope& envelope) override;
  bool OnRow(const Row& row) override;
  // Gives the columns and the arena their final sizes once every row is in.
  void Finish();

 private:
  void grow(std::size_t rows);
  // The most rows whose cells may be kept by column.
  std::size_t dense_rows() const {
    return (kDenseBytesPerTextByte * text_size_ + kDenseExtra) / cell_bytes_;
  }
  void to_ragged();
  void append_ragged(const Row& row);
  void append_string(std::string_view text) {
    std::string& arena = out_.arena;
    if (text.size() > arena.size() - used_) {
      // Within the room already there (a reused arena's) before growing.
      arena.resize(std::max({arena.capacity(), arena.size() * 2, used_ + text.size() + 64}));
    }
    std::memcpy(&arena[used_], text.data(), text.size());
    used_ += text.size();
  }
  std::string_view dense_string(std::size_t row, std::size_t k) const;

  Storage& out_;
  std::size_t used_ = 0;  // bytes of the arena that hold strings
  std::size_t text_size_;
  using Place = Storage::Place;
  std::vector<Place>& ints_ = out_.ints;
  std::vector<Place>& unsigneds_ = out_.unsigneds;
  std::vector<Place>& doubles_ = out_.doubles;
  std::vector<Place>& strings_ = out_.strings;
  std::vector<std::size_t>& column_of_ = out_.column_of;
  std::vector<std::uint32_t>& typed_below_ = out_.typed_below;
  std::size_t cell_bytes_ = 1;    // a full row's cells, by column
  std::size_t first_offset_ = 0;  // where the first row starts in the text
  std::size_t capacity_ = 0;      // rows the columns have room for
};

// Makes room for `rows` rows in every column: the cells are then stored by
// index, with one test of the room per row instead of one per cell.
void RowTable::Builder::grow(std::size_t rows) {
  for (ColumnData& column : out_.data) {
    column.present.resize(rows / 64 + 1);
    if (column.type == CellType::kDouble) {
      column.doubles.resize(rows);
    } else {
      column.words.resize(rows);
    }
  }
  capacity_ = rows;
}

// Where string cell (row, k) ends: at the start of the next string cell.
std::string_view RowTable::Builder::dense_string(std::size_t row, std::size_t k) const {
  const ColumnData& data = out_.data[k];
  const std::size_t start = data.words[row];
  std::size_t end = used_;
  if (data.next_string != npos) {
    end = out_.data[data.next_string].words[row];
  } else if (row + 1 < out_.rows) {
    end = out_.data[data.first_string].words[row + 1];
  }
  return std::string_view(out_.arena.data() + start, end - start);
}

// The rows kept by column so far move to the short-row layout, each up to
// its last present cell (the cells after it read as absent either way); the
// columns' cells are given back.
void RowTable::Builder::to_ragged() {
  const std::size_t typed = out_.data.size();
  out_.row_start.reserve(out_.rows + 1);
  for (std::size_t r = 0; r < out_.rows; ++r) {
    out_.row_start.push_back(static_cast<std::uint32_t>(out_.slots.size()));
    std::size_t reached = typed;
    while (reached > 0 && !out_.data[reached - 1].has(r)) --reached;
    out_.slot_present.resize((out_.slots.size() + reached) / 64 + 1);
    for (std::size_t k = 0; k < reached; ++k) {
      const ColumnData& data = out_.data[k];
      const std::size_t slot = out_.slots.size();
      std::uint64_t value = 0;
      switch (data.type) {
        case CellType::kDouble:
          std::memcpy(&value, &data.doubles[r], sizeof value);
          break;
        case CellType::kString: {
          const std::string_view text = dense_string(r, k);
          value = (static_cast<std::uint64_t>(text.size()) << 32) |
                  static_cast<std::uint64_t>(text.data() - out_.arena.data());
          break;
        }
        default:
          value = data.words[r];
          break;
      }
      out_.slots.push_back(value);
      if (data.has(r)) out_.slot_present[slot / 64] |= std::uint64_t{1} << (slot % 64);
    }
  }
  for (ColumnData& column : out_.data) column.release();
  out_.ragged = true;
  capacity_ = 0;
}

void RowTable::Builder::append_ragged(const Row& row) {
  // Up to the row's last present cell: those after it read as absent.
  std::size_t reached = typed_below_[std::min(row.element_count, row.size())];
  while (reached > 0 && !row.cells[column_of_[reached - 1]].present) --reached;
  const std::size_t first = out_.slots.size();
  out_.row_start.push_back(static_cast<std::uint32_t>(first));
  out_.slots.resize(first + reached);
  out_.slot_present.resize((first + reached) / 64 + 1);
  for (std::size_t k = 0; k < reached; ++k) {
    const Cell& cell = row.cells[column_of_[k]];
    if (!cell.present) continue;
    std::uint64_t value = 0;
    switch (cell.type) {
      case CellType::kInt:
        value = static_cast<std::uint32_t>(cell.int_value);
        break;
      case CellType::kUnsigned:
        value = cell.unsigned_value;
        break;
      case CellType::kDouble:
        std::memcpy(&value, &cell.double_value, sizeof value);
        break;
      case CellType::kString:
        value = (static_cast<std::uint64_t>(cell.string_value.size()) << 32) | used_;
        append_string(cell.string_value);
        break;
      case CellType::kNone:
        break;
    }
    const std::size_t slot = first + k;
    out_.slots[slot] = value;
    out_.slot_present[slot / 64] |= std::uint64_t{1} << (slot % 64);
  }
}

void RowTable::Builder::Finish() {
  if (out_.ragged) {
    out_.row_start.push_back(static_cast<std::uint32_t>(out_.slots.size()));
    shrink_vector(out_.row_start);
    shrink_vector(out_.slots);
    out_.slot_present.resize(out_.slots.size() / 64 + 1);
    shrink_vector(out_.slot_present);
  } else {
    for (ColumnData& column : out_.data) {
      column.present.resize((out_.rows + 63) / 64);
      if (column.type == CellType::kDouble) {
        column.doubles.resize(out_.rows);
      } else {
        column.words.resize(out_.rows);
      }
      column.shrink();
    }
  }
  out_.arena.resize(used_);
  // A few hundred bytes of slack are kept: a message decoded again then
  // needs no new arena.
  if (out_.arena.capacity() - out_.arena.size() > out_.arena.size() / 8 + 256) {
    out_.arena.shrink_to_fit();
  }
}

bool RowTable::Builder::OnColumns(const Envelope& envelope) {
  const std::vector<Column>& columns = envelope.columns;
  const std::size_t typed = static_cast<std::size_t>(std::count_if(
      columns.begin(), columns.end(), [](const Column& c) { return c.type != CellType::kNone; }));
  // The elements of an earlier decode are reused with their room.
  out_.data.resize(typed);
  std::size_t k_next = 0;
  column_of_.reserve(typed);
  out_.slot.assign(columns.size(), kNoSlot);
  typed_below_.assign(columns.size() + 1, 0);
  std::size_t first_string = RowTable::npos;
  std::size_t last_string = RowTable::npos;
  std::size_t cell_bytes = 0;
  for (std::size_t j = 0; j < columns.size(); ++j) {
    typed_below_[j + 1] = typed_below_[j];
    const CellType type = columns[j].type;
    if (type == CellType::kNone) continue;
    const std::size_t k = k_next++;
    out_.slot[j] = static_cast<std::uint32_t>(k);
    ++typed_below_[j + 1];
    out_.data[k].reuse(type);
    column_of_.push_back(j);
    const Place place = {static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(j)};
    switch (type) {
      case CellType::kInt:
        ints_.push_back(place);
        break;
      case CellType::kUnsigned:
        unsigneds_.push_back(place);
        break;
      case CellType::kDouble:
        doubles_.push_back(place);
        break;
      case CellType::kString:
        strings_.push_back(place);
        if (first_string == RowTable::npos) first_string = k;
        if (last_string != RowTable::npos) out_.data[last_string].next_string = k;
        last_string = k;
        break;
      case CellType::kNone:
        break;
    }
    cell_bytes += type == CellType::kDouble ? 8 : 4;
  }
  for (const Place& place : strings_) out_.data[place.k].first_string = first_string;
  // A presence bit a cell, rounded up to a byte a row.
  cell_bytes_ = cell_bytes + out_.data.size() / 8 + 1;
  if (dense_rows() == 0) out_.ragged = true;
  return true;
}

bool RowTable::Builder::OnRow(const Row& row) {
  const std::size_t r = out_.rows;
  if (!out_.ragged) {
    if (r == 1 && row.offset > first_offset_) {
      // Room for the rows the rest of the text would hold if every row were
      // as long as the first, and the arena for their strings: growing
      // copies every cell again, and slack stays on the heap with the
      // table. Only a guess: two short rows before long ones would make it
      // far too many, so the room it takes stays within what the columns
      // may take at all, and the strings within the text, which they never
      // outgrow; more rows than that grow the columns by doubling.
      const std::size_t estimate = (text_size_ - first_offset_) / (row.offset - first_offset_) + 1;
      const std::size_t rows =
          std::max(std::min(estimate + estimate / 32, dense_rows()), capacity_);
      std::string& arena = out_.arena;
      arena.resize(std::max(arena.size(), std::min(used_ * rows + 64, text_size_)));
      if (rows > capacity_) grow(rows);
    } else if (r == 0) {
      first_offset_ = row.offset;
    }
    if (r >= capacity_) {
      // The first row gets room for itself only: a message of one row then
      // needs no shrinking, and the second row's offset gives the guess
      // above.
      const std::size_t rows =
          r == 0 ? 1 : std::min(std::max<std::size_t>(64, capacity_ * 2), dense_rows());
      if (rows > r) {
        grow(rows);
      } else {
        to_ragged();
      }
    }
  }
  ++out_.rows;
  if (out_.ragged) {
    append_ragged(row);
    return true;
  }
  const std::size_t word = r / 64;
  const std::uint64_t bit = std::uint64_t{1} << (r % 64);
  const Cell* cells = row.cells;
  for (const Place& place : ints_) {
    const Cell& cell = cells[place.j];
    ColumnData& column = out_.data[place.k];
    if (cell.present) {
      column.present[word] |= bit;
      column.words[r] = static_cast<std::uint32_t>(cell.int_value);
    }
  }
  for (const Place& place : unsigneds_) {
    const Cell& cell = cells[place.j];
    ColumnData& column = out_.data[place.k];
    if (cell.present) {
      column.present[word] |= bit;
      column.words[r] = cell.unsigned_value;
    }
  }
  for (const Place& place : doubles_) {
    const Cell& cell = cells[place.j];
    ColumnData& column = out_.data[place.k];
    if (cell.present) {
      column.present[word] |= bit;
      column.doubles[r] = cell.double_value;
    }
  }
  // In column order: a string ends where the next string cell starts.
  for (const Place& place : strings_) {
    const Cell& cell = cells[place.j];
    ColumnData& column = out_.data[place.k];
    column.words[r] = static_cast<std::uint32_t>(used_);
    if (cell.present) {
      column.present[word] |= bit;
      append_string(cell.string_value);
    }
  }
  return true;
}

RowTable::RowTable() = default;
RowTable::RowTable(ClassDataType& registry) : registry_(&registry) {}
RowTable::RowTable(const RowTable& other) = default;
RowTable::RowTable(RowTable&& other) noexcept = default;
RowTable& RowTable::operator=(const RowTable& other) = default;
RowTable& RowTable::operator=(RowTable&& other) noexcept = default;
RowTable::~RowTable() = default;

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
  // Each thread keeps a reader for the process-wide registry, whose column
  // plan then serves every table the thread decodes, and the buffers of a
  // table's previous contents, which the next decode builds in: a table
  // decoded again, or a new one of the same shape, takes no new memory.
  // The table itself changes only when the decode succeeds: the buffers
  // are then swapped (a double buffer; the cost is that a thread holds one
  // set of buffers more, at most kSpareBytes of them).
  thread_local RowReader process_reader;
  thread_local Storage spare;
  std::optional<RowReader> own_reader;
  RowReader& reader = registry_ != nullptr ? own_reader.emplace(*registry_) : process_reader;
  Storage& storage = spare;
  storage.reset();
  Builder builder(&storage, length);
  status = reader.ReadBytes(text, length, nul_follows, builder);
  if (!status.ok()) return status;
  builder.Finish();
  // A copy into the columns of the last envelope reuses their room, and
  // the reader keeps its own.
  envelope_ = reader.envelope();
  shrink_vector(envelope_.columns);
  // An envelope whose "data" holds no row has columns but no data yet.
  if (storage.slot.size() != envelope_.columns.size()) {
    storage.slot.assign(envelope_.columns.size(), kNoSlot);
    storage.data.clear();
    for (std::size_t j = 0; j < envelope_.columns.size(); ++j) {
      if (envelope_.columns[j].type == CellType::kNone) continue;
      storage.slot[j] = static_cast<std::uint32_t>(storage.data.size());
      storage.data.emplace_back();
      storage.data.back().type = envelope_.columns[j].type;
    }
    storage.ragged = false;
  }
  shrink_vector(storage.data);
  data_.swap(storage.data);
  slot_.swap(storage.slot);
  arena_.swap(storage.arena);
  rows_ = storage.rows;
  ragged_ = storage.ragged;
  row_start_.swap(storage.row_start);
  slots_.swap(storage.slots);
  slot_present_.swap(storage.slot_present);
  // What the table held before is the next decode's room, unless it is
  // large: a thread does not keep a large table's memory after it.
  if (storage.capacity_bytes() > kSpareBytes) storage = Storage();
  return status;
}

const Envelope& RowTable::envelope() const { return envelope_; }
std::size_t RowTable::row_count() const { return rows_; }
std::size_t RowTable::column_count() const { return envelope_.columns.size(); }
const Column& RowTable::column(std::size_t column) const { return envelope_.columns[column]; }

std::size_t RowTable::FindColumn(std::string_view name) const {
  for (std::size_t j = 0; j < envelope_.columns.size(); ++j) {
    if (envelope_.columns[j].name_is_string && envelope_.columns[j].name == name) return j;
  }
  return npos;
}

// The short-row layout's slot of (row, typed column k), or npos when the
// row does not reach the column.
std::size_t RowTable::ragged_slot(std::size_t row, std::size_t k) const {
  const std::size_t slot = row_start_[row] + k;
  return slot < row_start_[row + 1] ? slot : npos;
}

bool RowTable::present(std::size_t row, std::size_t column) const {
  const std::uint32_t k = slot_[column];
  if (k == kNoSlot) return false;
  if (!ragged_) return data_[k].has(row);
  const std::size_t slot = ragged_slot(row, k);
  return slot != npos && ((slot_present_[slot / 64] >> (slot % 64)) & 1u);
}

std::uint64_t RowTable::ragged_value(std::size_t row, std::size_t k) const {
  const std::size_t slot = ragged_slot(row, k);
  return slot != npos ? slots_[slot] : 0;
}

int RowTable::int_at(std::size_t row, std::size_t column) const {
  const std::uint32_t k = slot_[column];
  if (k == kNoSlot || data_[k].type != CellType::kInt) return 0;
  return static_cast<int>(ragged_ ? static_cast<std::uint32_t>(ragged_value(row, k))
                                  : data_[k].words[row]);
}

unsigned int RowTable::unsigned_at(std::size_t row, std::size_t column) const {
  const std::uint32_t k = slot_[column];
  if (k == kNoSlot || data_[k].type != CellType::kUnsigned) return 0u;
  return ragged_ ? static_cast<std::uint32_t>(ragged_value(row, k)) : data_[k].words[row];
}

double RowTable::double_at(std::size_t row, std::size_t column) const {
  const std::uint32_t k = slot_[column];
  if (k == kNoSlot || data_[k].type != CellType::kDouble) return 0.0;
  if (!ragged_) return data_[k].doubles[row];
  const std::uint64_t bits = ragged_value(row, k);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::string_view RowTable::string_at(std::size_t row, std::size_t column) const {
  const std::uint32_t k = slot_[column];
  if (k == kNoSlot || data_[k].type != CellType::kString) return std::string_view();
  if (ragged_) {
    const std::uint64_t value = ragged_value(row, k);
    return std::string_view(arena_.data() + static_cast<std::uint32_t>(value),
                            static_cast<std::size_t>(value >> 32));
  }
  const ColumnData& data = data_[k];
  const std::size_t start = data.words[row];
  std::size_t end = arena_.size();
  if (data.next_string != npos) {
    end = data_[data.next_string].words[row];
  } else if (row + 1 < rows_) {
    end = data_[data.first_string].words[row + 1];
  }
  return std::string_view(arena_.data() + start, end - start);
}

boost::any RowTable::any_at(std::size_t row, std::size_t column) const {
  if (!present(row, column)) return boost::any();
  return detail::value_as_any(data_[slot_[column]].type, int_at(row, column),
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
