// RowTable: every row of one envelope, in typed columns, built on RowReader.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "rpjson/rows.h"

namespace rpjson {

// One column's cells. Strings take 4 bytes a cell: where the string starts
// in the arena. The arena holds the strings in row order, column by column,
// so a string ends where the next string cell of the table starts (the next
// string column of its row, or the first of the next row), and an absent
// string cell is an empty one.
struct RowTable::ColumnData {
  CellType type = CellType::kNone;
  std::vector<std::uint64_t> present;  // one bit a row
  std::vector<std::uint32_t> words;    // kInt, kUnsigned: the bits; kString: the start
  std::vector<double> doubles;         // kDouble
  std::size_t next_string = npos;      // kString: the next string column, or npos
  std::size_t first_string = npos;     // kString: the first string column

  bool has(std::size_t row) const { return (present[row / 64] >> (row % 64)) & 1u; }

  void shrink() {
    const auto shrink_one = [](auto& v) {
      if (v.capacity() - v.size() > v.size() / 8) v.shrink_to_fit();
    };
    shrink_one(present);
    shrink_one(words);
    shrink_one(doubles);
  }
};

// Appends every row the reader gives to the columns of a new table.
class RowTable::Builder final : public RowHandler {
 public:
  Builder(std::vector<ColumnData>* data, std::string* arena, std::size_t* rows,
          std::size_t text_size)
      : data_(*data), arena_(*arena), rows_(*rows), text_size_(text_size) {}

  bool OnColumns(const Envelope& envelope) override;
  bool OnRow(const Row& row) override;
  // Gives the columns and the arena their final sizes once every row is in.
  void Finish();

 private:
  void grow(std::size_t rows);
  void append_string(std::string_view text) {
    if (text.size() > arena_.size() - used_) {
      arena_.resize(std::max(arena_.size() * 2, used_ + text.size() + 64));
    }
    std::memcpy(&arena_[used_], text.data(), text.size());
    used_ += text.size();
  }

  std::vector<ColumnData>& data_;
  std::string& arena_;  // its size is its capacity; used_ bytes hold strings
  std::size_t used_ = 0;
  std::size_t& rows_;
  std::size_t text_size_;
  // The columns that store anything, by type.
  std::vector<std::size_t> ints_, unsigneds_, doubles_, strings_;
  std::size_t first_offset_ = 0;  // where the first row starts in the text
  std::size_t capacity_ = 0;      // rows the columns have room for
};

// Makes room for `rows` rows in every column: the cells are then stored by
// index, with one test of the room per row instead of one per cell.
void RowTable::Builder::grow(std::size_t rows) {
  for (ColumnData& column : data_) {
    if (column.type == CellType::kNone) continue;
    column.present.resize(rows / 64 + 1);
    if (column.type == CellType::kDouble) {
      column.doubles.resize(rows);
    } else {
      column.words.resize(rows);
    }
  }
  capacity_ = rows;
}

void RowTable::Builder::Finish() {
  for (ColumnData& column : data_) {
    if (column.type == CellType::kNone) continue;
    column.present.resize((rows_ + 63) / 64);
    if (column.type == CellType::kDouble) {
      column.doubles.resize(rows_);
    } else {
      column.words.resize(rows_);
    }
  }
  arena_.resize(used_);
}

bool RowTable::Builder::OnColumns(const Envelope& envelope) {
  const std::vector<Column>& columns = envelope.columns;
  data_.assign(columns.size(), ColumnData());
  std::size_t first_string = RowTable::npos;
  std::size_t last_string = RowTable::npos;
  for (std::size_t j = 0; j < columns.size(); ++j) {
    data_[j].type = columns[j].type;
    switch (columns[j].type) {
      case CellType::kInt:
        ints_.push_back(j);
        break;
      case CellType::kUnsigned:
        unsigneds_.push_back(j);
        break;
      case CellType::kDouble:
        doubles_.push_back(j);
        break;
      case CellType::kString:
        strings_.push_back(j);
        if (first_string == RowTable::npos) first_string = j;
        if (last_string != RowTable::npos) data_[last_string].next_string = j;
        last_string = j;
        break;
      case CellType::kNone:
        break;
    }
  }
  for (const std::size_t j : strings_) data_[j].first_string = first_string;
  return true;
}

bool RowTable::Builder::OnRow(const Row& row) {
  const std::size_t r = rows_++;
  if (r == 1 && row.offset > first_offset_) {
    // Room for the rows the rest of the text would hold if every row were
    // as long as the first, and the arena for their strings: growing copies
    // every cell again, and slack stays on the heap with the table.
    // Only a guess: two short rows before long ones would make it far too
    // many, so the room it takes is bounded by the text's size (cells at
    // twice the text, strings at the text, which they never outgrow); more
    // rows than that grow the columns by doubling.
    const std::size_t estimate = (text_size_ - first_offset_) / (row.offset - first_offset_) + 1;
    const std::size_t cell_bytes =
        4 * (ints_.size() + unsigneds_.size() + strings_.size()) + 8 * doubles_.size() + 1;
    const std::size_t rows =
        std::max(std::min(estimate + estimate / 32, 2 * text_size_ / cell_bytes), capacity_);
    arena_.resize(std::max(arena_.size(), std::min(used_ * rows + 64, text_size_)));
    grow(rows);
  } else if (r == 0) {
    first_offset_ = row.offset;
  }
  if (r >= capacity_) grow(std::max<std::size_t>(64, capacity_ * 2));
  const std::size_t word = r / 64;
  const std::uint64_t bit = std::uint64_t{1} << (r % 64);
  const Cell* cells = row.cells;
  for (const std::size_t j : ints_) {
    const Cell& cell = cells[j];
    ColumnData& column = data_[j];
    if (cell.present) {
      column.present[word] |= bit;
      column.words[r] = static_cast<std::uint32_t>(cell.int_value);
    }
  }
  for (const std::size_t j : unsigneds_) {
    const Cell& cell = cells[j];
    ColumnData& column = data_[j];
    if (cell.present) {
      column.present[word] |= bit;
      column.words[r] = cell.unsigned_value;
    }
  }
  for (const std::size_t j : doubles_) {
    const Cell& cell = cells[j];
    ColumnData& column = data_[j];
    if (cell.present) {
      column.present[word] |= bit;
      column.doubles[r] = cell.double_value;
    }
  }
  // In column order: a string ends where the next string cell starts.
  for (const std::size_t j : strings_) {
    const Cell& cell = cells[j];
    ColumnData& column = data_[j];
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
  std::vector<ColumnData> data;
  std::string arena;
  std::size_t rows = 0;
  Builder builder(&data, &arena, &rows, length);
  RowReader reader = registry_ != nullptr ? RowReader(*registry_) : RowReader();
  status = reader.ReadBytes(text, length, nul_follows, builder);
  if (!status.ok()) return status;
  builder.Finish();
  for (ColumnData& column : data) column.shrink();
  if (arena.capacity() - arena.size() > arena.size() / 8) arena.shrink_to_fit();
  envelope_ = reader.envelope();
  // An envelope whose "data" holds no row has columns but no data yet.
  if (data.size() != envelope_.columns.size()) {
    data.assign(envelope_.columns.size(), ColumnData());
    for (std::size_t j = 0; j < data.size(); ++j) data[j].type = envelope_.columns[j].type;
  }
  data_ = std::move(data);
  arena_ = std::move(arena);
  rows_ = rows;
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

bool RowTable::present(std::size_t row, std::size_t column) const {
  const ColumnData& data = data_[column];
  return data.type != CellType::kNone && data.has(row);
}

int RowTable::int_at(std::size_t row, std::size_t column) const {
  const ColumnData& data = data_[column];
  return data.type == CellType::kInt ? static_cast<int>(data.words[row]) : 0;
}

unsigned int RowTable::unsigned_at(std::size_t row, std::size_t column) const {
  const ColumnData& data = data_[column];
  return data.type == CellType::kUnsigned ? data.words[row] : 0u;
}

double RowTable::double_at(std::size_t row, std::size_t column) const {
  const ColumnData& data = data_[column];
  return data.type == CellType::kDouble ? data.doubles[row] : 0.0;
}

std::string_view RowTable::string_at(std::size_t row, std::size_t column) const {
  const ColumnData& data = data_[column];
  if (data.type != CellType::kString) return std::string_view();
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
  switch (data_[column].type) {
    case CellType::kInt:
      return int_at(row, column);
    case CellType::kUnsigned:
      return unsigned_at(row, column);
    case CellType::kDouble:
      return double_at(row, column);
    case CellType::kString:
      return std::string(string_at(row, column));
    case CellType::kNone:
      break;
  }
  return boost::any();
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
