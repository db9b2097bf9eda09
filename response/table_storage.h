// What a RowTable holds, and the sink through which the row reader stores
// each cell straight into its column while it parses (RowTable::Decode).
#ifndef RPJSON_RESPONSE_TABLE_STORAGE_H_
#define RPJSON_RESPONSE_TABLE_STORAGE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "rpjson/rows.h"

namespace rpjson::detail {

// A growable array of a trivially copyable type whose room is not
// zero-filled: a table's columns and arena are written before they are
// read, row by row, so that a table decoded again writes each byte once.
template <typename T>
class Buffer {
 public:
  Buffer() = default;
  Buffer(const Buffer& other) { copy_from(other); }
  Buffer& operator=(const Buffer& other) {
    if (this != &other) {
      Buffer copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  Buffer(Buffer&& other) noexcept
      : data_(std::move(other.data_)), size_(other.size_), capacity_(other.capacity_) {
    other.size_ = other.capacity_ = 0;
  }
  Buffer& operator=(Buffer&& other) noexcept {
    data_ = std::move(other.data_);
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.size_ = other.capacity_ = 0;
    return *this;
  }

  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }

  void clear() { size_ = 0; }
  // Room for `n` elements, the first size() kept.
  void reserve(std::size_t n) {
    if (n > capacity_) reallocate(n);
  }
  // `n` elements; those beyond the old size are not initialised.
  void resize(std::size_t n) {
    reserve(n);
    size_ = n;
  }
  // Gives back the room beyond size().
  void shrink_to_fit() {
    if (capacity_ > size_) reallocate(size_);
  }
  void release() { *this = Buffer(); }

 private:
  void reallocate(std::size_t n) {
    std::unique_ptr<T[]> fresh(n == 0 ? nullptr : new T[n]);
    if (size_ > 0) std::memcpy(fresh.get(), data_.get(), std::min(size_, n) * sizeof(T));
    data_ = std::move(fresh);
    capacity_ = n;
    size_ = std::min(size_, n);
  }
  void copy_from(const Buffer& other) {
    if (other.size_ == 0) return;
    data_.reset(new T[other.size_]);
    std::memcpy(data_.get(), other.data_.get(), other.size_ * sizeof(T));
    size_ = capacity_ = other.size_;
  }

  std::unique_ptr<T[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

constexpr std::uint32_t kNoSlot = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);

// One typed column's cells, kept by column (each buffer's size is the rows
// it has room for). Strings take 4 bytes a cell: where the string starts in
// the arena. The arena holds the strings in row order, column by column, so
// a string ends where the next string cell of the table starts (the next
// string column of its row, or the first of the next row), and an absent
// string cell is an empty one. In the short-row layout only `type` is used.
struct TableColumn {
  CellType type = CellType::kNone;
  Buffer<std::uint64_t> present;         // one bit a row
  Buffer<std::uint32_t> words;           // kInt, kUnsigned: the bits; kString: the start
  Buffer<double> doubles;                // kDouble
  std::size_t next_string = kNoColumn;   // kString: index of the next string column
  std::size_t first_string = kNoColumn;  // kString: index of the first string column

  bool has(std::size_t row) const { return (present[row / 64] >> (row % 64)) & 1u; }
  std::size_t capacity_bytes() const {
    return present.capacity() * sizeof(std::uint64_t) + words.capacity() * sizeof(std::uint32_t) +
           doubles.capacity() * sizeof(double);
  }
};

// Every row of one envelope. What a table shows, and what a decode builds
// before the table shows it.
struct TableStorage {
  // The layout of the columns, built once for each column plan (the
  // reader's plan serial; 0 for none) and kept while the plan stays.
  std::uint64_t layout_plan = 0;
  std::vector<TableColumn> data;              // per typed column (type not kNone), in order
  std::vector<std::uint32_t> slot;            // per column: its index in data, or kNoSlot
  std::vector<std::uint32_t> string_index;    // per column: its index among the string columns
  std::vector<std::uint32_t> string_columns;  // per string column: its index in data
  std::vector<std::uint32_t> typed_below;     // per column count + 1: typed columns before
  std::vector<std::size_t> column_of;         // per typed column: its index among all
  std::vector<CellType> types;                // per column
  std::size_t cell_bytes = 1;                 // a full row's cells, by column

  std::size_t rows = 0;
  std::size_t capacity = 0;  // rows the columns have room for
  Buffer<char> arena;        // size: the bytes that hold strings
  // The short-row layout: row r's cells are slots[row_start[r] + k] for the
  // typed columns k it reaches.
  bool ragged = false;
  Buffer<std::uint32_t> row_start;     // rows + 1 entries
  Buffer<std::uint64_t> slots;         // the value, or a string's start and length
  Buffer<std::uint64_t> slot_present;  // one bit a slot

  std::size_t capacity_bytes() const {
    std::size_t bytes = arena.capacity() + row_start.capacity() * sizeof(std::uint32_t) +
                        (slots.capacity() + slot_present.capacity()) * sizeof(std::uint64_t);
    for (const TableColumn& column : data) bytes += column.capacity_bytes();
    return bytes;
  }

  // Where string cell (row, k) ends: at the start of the next string cell.
  std::string_view dense_string(std::size_t row, std::size_t k) const {
    const TableColumn& column = data[k];
    const std::size_t start = column.words[row];
    std::size_t end = arena.size();
    if (column.next_string != kNoColumn) {
      end = data[column.next_string].words[row];
    } else if (row + 1 < rows) {
      end = data[column.first_string].words[row + 1];
    }
    return std::string_view(arena.data() + start, end - start);
  }
};

// Fills a TableStorage from the reader's parse: the reader calls BeginRow
// at a row's '[', one of Word, Double and String for each cell it stores
// (present, typed, and the first of its name in the row), and EndRow at the
// row's ']'. Cells that get no call are absent.
// A FILE* as a stream's source: read from where it stands to its end; a
// read error is a failed source.
ChunkSource file_chunks(std::FILE* file);

class TableSink {
 public:
  // Builds in *building, which Begin creates when null (from the storage
  // that the thread keeps for the same columns, when there is one).
  // *text_size is the size of the text, or for a stream the bytes read so
  // far, which it updates as it reads: the room the table takes stays
  // within a multiple of it.
  TableSink(std::unique_ptr<TableStorage>* building, const std::size_t* text_size)
      : building_(building), text_size_(text_size) {}

  // The columns of the envelope (plan_serial names their plan), before its
  // first row; empties the storage, keeping its room.
  void Begin(const Envelope& envelope, std::uint64_t plan_serial);
  bool begun() const { return begun_; }

  void BeginRow(std::size_t offset);
  void Word(std::size_t j, std::uint32_t value) {
    const std::size_t k = out_->slot[j];
    if (!out_->ragged) {
      TableColumn& column = out_->data[k];
      column.words[row_] = value;
      column.present[word_] |= bit_;
    } else {
      ragged_store(k, value);
    }
  }
  void Double(std::size_t j, double value) {
    const std::size_t k = out_->slot[j];
    if (!out_->ragged) {
      TableColumn& column = out_->data[k];
      column.doubles[row_] = value;
      column.present[word_] |= bit_;
    } else {
      std::uint64_t bits = 0;
      std::memcpy(&bits, &value, sizeof bits);
      ragged_store(k, bits);
    }
  }
  void String(std::size_t j, const char* text, std::size_t length) {
    const std::size_t k = out_->slot[j];
    if (!out_->ragged) {
      // The string columns before this one that got no string in this row
      // start (and end) here.
      const std::size_t s = out_->string_index[j];
      fill_string_starts(s);
      next_string_ = s + 1;
      TableColumn& column = out_->data[k];
      column.words[row_] = static_cast<std::uint32_t>(out_->arena.size());
      column.present[word_] |= bit_;
    } else {
      ragged_store(k, (static_cast<std::uint64_t>(length) << 32) | out_->arena.size());
    }
    append_string(text, length);
  }
  void EndRow() {
    if (!out_->ragged) fill_string_starts(out_->string_columns.size());
    ++out_->rows;
  }
  // Gives the columns and the arena their final sizes once every row is in.
  void Finish(const Envelope& envelope, std::uint64_t plan_serial);

 private:
  void layout(const Envelope& envelope, std::uint64_t plan_serial);
  void grow(std::size_t rows);
  std::size_t dense_rows() const {
    return (kDenseBytesPerTextByte * *text_size_ + kDenseExtra) / out_->cell_bytes;
  }
  void to_ragged();
  void fill_string_starts(std::size_t until) {
    const std::uint32_t here = static_cast<std::uint32_t>(out_->arena.size());
    for (std::size_t s = next_string_; s < until; ++s) {
      out_->data[out_->string_columns[s]].words[row_] = here;
    }
  }
  void ragged_store(std::size_t k, std::uint64_t value) {
    const std::size_t slot = row_first_ + k;
    if (slot >= out_->slots.size()) {
      // The cells before it in the row, up to here, are absent.
      const std::size_t from = out_->slots.size();
      out_->slots.resize(slot + 1);
      std::fill(out_->slots.data() + from, out_->slots.data() + slot + 1, std::uint64_t{0});
      const std::size_t words = (slot + 1) / 64 + 1;
      const std::size_t old_words = out_->slot_present.size();
      if (words > old_words) {
        out_->slot_present.resize(words);
        std::fill(out_->slot_present.data() + old_words, out_->slot_present.data() + words,
                  std::uint64_t{0});
      }
    }
    out_->slots[slot] = value;
    out_->slot_present[slot / 64] |= std::uint64_t{1} << (slot % 64);
  }
  void append_string(const char* text, std::size_t length) {
    Buffer<char>& arena = out_->arena;
    const std::size_t used = arena.size();
    if (length > arena.capacity() - used) {
      // Doubling, within the text: the strings never outgrow it.
      const std::size_t doubled =
          std::max({arena.capacity() * 2, used + length + 64, std::size_t{256}});
      arena.reserve(std::min(doubled, std::max(*text_size_, used + length)));
    }
    arena.resize(used + length);
    if (length > 0) std::memcpy(arena.data() + used, text, length);
  }

  // The cells kept by column may take this many bytes a byte of text, plus
  // kDenseExtra; beyond, the table keeps rows at their own width.
  static constexpr std::size_t kDenseBytesPerTextByte = 8;
  static constexpr std::size_t kDenseExtra = std::size_t{64} * 1024;

  std::unique_ptr<TableStorage>* building_;
  TableStorage* out_ = nullptr;  // *building_, from Begin on
  const std::size_t* text_size_;
  bool begun_ = false;
  std::size_t first_offset_ = 0;  // where the first row starts in the text
  std::size_t row_ = 0;           // the row being read
  std::size_t word_ = 0;          // its presence word and bit
  std::uint64_t bit_ = 0;
  std::size_t next_string_ = 0;  // the first string column of the row not yet started
  std::size_t row_first_ = 0;    // short-row layout: the row's first slot
};

}  // namespace rpjson::detail

#endif  // RPJSON_RESPONSE_TABLE_STORAGE_H_
