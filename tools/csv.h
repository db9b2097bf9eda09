// Comma-separated values for `pack`: one record per line, values separated
// by commas, a value in double quotes may hold commas, line breaks and
// doubled quotes ("" for one "). Lines end in LF or CR LF; blank lines are
// skipped; a UTF-8 byte-order mark at the start is dropped.
#ifndef RPJSON_TOOLS_CSV_H_
#define RPJSON_TOOLS_CSV_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rpjson::tool {

struct CsvRecord {
  std::size_t line = 0;  // 1-based line where the record starts
  std::vector<std::string> values;
};

// Parses `text` into records. Returns false with "line N: reason" in
// `error` for a quote that is never closed or text right after a closing
// quote.
bool parse_csv(std::string_view text, std::vector<CsvRecord>* records, std::string* error);

}  // namespace rpjson::tool

#endif  // RPJSON_TOOLS_CSV_H_
