// Aligned text tables: a header line, a line of dashes, then the rows; two
// spaces between columns, widths in terminal columns, no trailing spaces.
// Rows are measured first and printed second. A column is padded to its
// widest cell, but to kMaxPaddedWidth columns at most: a wider cell is
// printed whole and pushes the rest of its line to the right, so that one
// long cell cannot make every line of the table as long.
#ifndef RPJSON_TOOLS_TABLE_H_
#define RPJSON_TOOLS_TABLE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rpjson::tool {

class Table {
 public:
  enum class Align { kLeft, kRight };
  static constexpr std::size_t kMaxPaddedWidth = 64;

  void add_column(std::string title, Align align);
  // Every column back to the width of its title, as before any cell was
  // measured.
  void reset_widths() {
    for (Column& column : columns_) column.width = column.title_width;
  }
  // Widens the columns to fit `cells` (one per column; missing cells are
  // empty).
  void measure(const std::vector<std::string>& cells);
  void measure(const std::vector<std::string_view>& cells);
  std::string header() const;
  // The width of the table's widest line, in terminal columns, as if every
  // column were padded to its widest cell.
  std::size_t width() const;
  std::string row(const std::vector<std::string>& cells) const;
  std::string row(const std::vector<std::string_view>& cells) const;
  // Widens column `column` to fit a cell `width` terminal columns wide
  // (display_width), as measure() does.
  void widen(std::size_t column, std::size_t width) {
    if (column < columns_.size() && width > columns_[column].width) columns_[column].width = width;
  }
  // row(cells), appended to `out`.
  void append_row(std::string* out, const std::vector<std::string_view>& cells);
  // The same, given each cell's display_width, as measuring found it.
  void append_row(std::string* out, const std::vector<std::string_view>& cells,
                  const std::size_t* widths);

 private:
  struct Column {
    std::string title;
    Align align;
    std::size_t width;        // of the widest cell or the title
    std::size_t title_width;  // of the title
    std::size_t padded() const { return width < kMaxPaddedWidth ? width : kMaxPaddedWidth; }
  };
  template <typename Text>
  void measure_cells(const std::vector<Text>& cells);
  template <typename Text>
  std::string row_of(const std::vector<Text>& cells) const;

  std::vector<Column> columns_;
  std::string line_;                 // append_row's line, written in place
  std::vector<std::size_t> widths_;  // append_row's widths of the cells
};

}  // namespace rpjson::tool

#endif  // RPJSON_TOOLS_TABLE_H_
