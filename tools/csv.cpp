/*
 * Splits the text in one forward pass: `i` is the next unread byte and `line` the line it is on,
 * so whatever consumes a line feed must advance both. Records are appended as they end, so a
 * failure leaves the earlier ones in `records`.
 */
#include "csv.h"

#include <utility>

namespace rpjson::tool {

bool parse_csv(std::string_view text, std::vector<CsvRecord>* records, std::string* error) {
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.remove_prefix(3);
  std::size_t i = 0;
  std::size_t line = 1;
  const std::size_t n = text.size();
  while (i < n) {
    // A blank line (LF or CR LF alone) is no record.
    if (text[i] == '\n') {
      ++i;
      ++line;
      continue;
    }
    if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') {
      i += 2;
      ++line;
      continue;
    }
    CsvRecord record;
    record.line = line;
    // Each pass reads one value, possibly empty: "a," gives "a" and "".
    for (;;) {
      std::string value;
      if (i < n && text[i] == '"') {
        // Line feeds inside the value advance `line`, so the opening quote's line is kept for the
        // error.
        const std::size_t quote_line = line;
        ++i;
        bool closed = false;
        while (i < n) {
          const char c = text[i];
          if (c == '"') {
            if (i + 1 < n && text[i + 1] == '"') {
              value += '"';
              i += 2;
              continue;
            }
            ++i;
            closed = true;
            break;
          }
          if (c == '\n') ++line;
          value += c;
          ++i;
        }
        if (!closed) {
          *error = "line " + std::to_string(quote_line) + ": quoted value is not closed";
          return false;
        }
        if (i < n && text[i] != ',' && text[i] != '\n' &&
            !(text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')) {
          *error = "line " + std::to_string(line) + ": text after a closing quote";
          return false;
        }
      } else {
        // A quote past the value's first character, or a CR without LF, is kept as text.
        while (i < n && text[i] != ',' && text[i] != '\n' &&
               !(text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')) {
          value += text[i];
          ++i;
        }
      }
      record.values.push_back(std::move(value));
      if (i < n && text[i] == ',') {
        ++i;
        continue;
      }
      break;
    }
    // The record ends at a line end or at the end of the text.
    if (i < n) {
      // Values stop only at a comma, LF, CR LF or the end, so a CR here has its LF.
      i += (text[i] == '\r') ? 2 : 1;
      ++line;
    }
    records->push_back(std::move(record));
  }
  return true;
}

}  // namespace rpjson::tool
