#include "table.h"

#include <algorithm>
#include <utility>

#include "text.h"

namespace rpjson::tool {

void Table::add_column(std::string title, Align align) {
  const std::size_t width = display_width(title);
  columns_.push_back(Column{std::move(title), align, width});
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
  for (std::size_t i = 0; i < columns_.size(); ++i) total += columns_[i].width + (i > 0 ? 2 : 0);
  return total;
}

std::string Table::header() const {
  std::vector<std::string> titles;
  std::string dashes;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    titles.push_back(columns_[i].title);
    if (i > 0) dashes += "  ";
    dashes.append(columns_[i].padded(), '-');
  }
  return row(titles) + dashes + "\n";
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

std::string Table::row(const std::vector<std::string>& cells) const { return row_of(cells); }
std::string Table::row(const std::vector<std::string_view>& cells) const { return row_of(cells); }

}  // namespace rpjson::tool
