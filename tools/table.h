// Aligned text tables: a header line, a line of dashes, then the rows; two
// spaces between columns, widths in terminal columns, no trailing spaces.
// Rows are measured first and printed second.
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

  void add_column(std::string title, Align align);
  // Widens the columns to fit `cells` (one per column; missing cells are
  // empty).
  void measure(const std::vector<std::string>& cells);
  void measure(const std::vector<std::string_view>& cells);
  std::string header() const;
  // The width of a line of the table, in terminal columns.
  std::size_t width() const;
  std::string row(const std::vector<std::string>& cells) const;
  std::string row(const std::vector<std::string_view>& cells) const;

 private:
  struct Column {
    std::string title;
    Align align;
    std::size_t width;
  };
  template <typename Text>
  void measure_cells(const std::vector<Text>& cells);
  template <typename Text>
  std::string row_of(const std::vector<Text>& cells) const;

  std::vector<Column> columns_;
};

}  // namespace rpjson::tool

#endif  // RPJSON_TOOLS_TABLE_H_
