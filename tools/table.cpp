/*
 * Lays out text tables in two passes: measuring widens the columns, then the header and rows are
 * padded to the widths found. Lines already produced don't move when a column widens later, so all
 * cells should be measured before the header is taken. row() builds a fresh string for each line,
 * while append_row() composes the same line in buffers that the table keeps, so calls on one table
 * must not run at once.
 */
#include "table.h"

#include <algorithm>
#include <utility>

#include "text.h"

namespace rpjson::tool {

void Table::add_column(std::string title, Align align) {
  // Taken before the title is moved away; it is both the starting width and the one that
  // reset_widths() goes back to.
  const std::size_t width = display_width(title);
  columns_.push_back(Column{std::move(title), align, width, width});
}

template <typename Text>
void Table::measure_cells(const std::vector<Text>& cells) {
  const std::size_t count = std::min(cells.size(), columns_.size());
  for (std::size_t i = 0; i < count; ++i) {
    columns_[i].width = std::max(columns_[i].width, display_width(cells[i]));
  }
}

void Table::measure(const std::vector<std::string>& cells) { measure_cells(cells); }
void Table::measure(const std::vector<std::string_view>& cells) { measure_cells(cells); }

std::size_t Table::width() const {
  std::size_t total = 0;
  // Adds the full widths, not the padded ones: columns of 70 and 5 give 70 + 2 + 5 = 77, though
  // the first is padded to 64 at most.
  for (std::size_t i = 0; i < columns_.size(); ++i) total += columns_[i].width + (i > 0 ? 2 : 0);
  return total;
}

std::string Table::header() const {
  // The titles as a row of cells of known widths, then the dashes.
  std::string line;
  std::string dashes;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const Column& column = columns_[i];
    const std::size_t padded = column.padded();
    // The sizes are unsigned, so a title wider than the padding limit must give 0 here rather than
    // wrap round.
    const std::size_t pad = padded > column.title_width ? padded - column.title_width : 0;
    if (i > 0) {
      line += "  ";
      dashes += "  ";
    }
    if (column.align == Align::kRight) line.append(pad, ' ');
    line += column.title;
    if (column.align == Align::kLeft) line.append(pad, ' ');
    dashes.append(padded, '-');
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  line += '\n';
  line += dashes;
  line += '\n';
  return line;
}

template <typename Text>
std::string Table::row_of(const std::vector<Text>& cells) const {
  std::string line;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const std::string_view cell =
        i < cells.size() ? std::string_view(cells[i]) : std::string_view();
    const std::size_t width = display_width(cell);
    const std::size_t padded = columns_[i].padded();
    const std::size_t pad = padded > width ? padded - width : 0;
    if (i > 0) line += "  ";
    if (columns_[i].align == Align::kRight) line.append(pad, ' ');
    line += cell;
    if (columns_[i].align == Align::kLeft) line.append(pad, ' ');
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line + "\n";
}

void Table::append_row(std::string* out, const std::vector<std::string_view>& cells) {
  widths_.clear();
  for (const std::string_view cell : cells) widths_.push_back(display_width(cell));
  append_row(out, cells, widths_.data());
}

void Table::append_row(std::string* out, const std::vector<std::string_view>& cells,
                       const std::size_t* widths) {
  // The line is at most each cell, its padding and the two spaces before
  // it: written through a pointer into room that is only ever grown.
  std::size_t room = 1;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    // Counted in bytes: the padding never exceeds padded(), and the initial 1 is for the line
    // feed. A 3-byte cell in a single column padded to 5 reserves 1 + 2 + 5 + 3 = 11.
    room += 2 + columns_[i].padded() + (i < cells.size() ? cells[i].size() : 0);
  }
  if (line_.size() < room) line_.resize(room);
  // Taken after the resize, which may move the buffer.
  char* const begin = line_.data();
  char* at = begin;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const std::string_view cell = i < cells.size() ? cells[i] : std::string_view();
    // `widths` needs an entry for each cell that falls within the columns; cells past the last
    // column are ignored.
    const std::size_t width = i < cells.size() ? widths[i] : 0;
    const std::size_t padded = columns_[i].padded();
    const std::size_t pad = padded > width ? padded - width : 0;
    if (i > 0) {
      at[0] = ' ';
      at[1] = ' ';
      at += 2;
    }
    if (columns_[i].align == Align::kRight) at = std::fill_n(at, pad, ' ');
    at = std::copy(cell.begin(), cell.end(), at);
    if (columns_[i].align == Align::kLeft) at = std::fill_n(at, pad, ' ');
  }
  while (at > begin && at[-1] == ' ') --at;
  *at++ = '\n';
  // Bytes of a longer earlier row may remain past `at`, so only the part just written is appended.
  out->append(begin, static_cast<std::size_t>(at - begin));
}

std::string Table::row(const std::vector<std::string>& cells) const { return row_of(cells); }
std::string Table::row(const std::vector<std::string_view>& cells) const { return row_of(cells); }

}  // namespace rpjson::tool
