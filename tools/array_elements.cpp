#include "array_elements.h"

namespace rpjson::tool {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The position after the string whose opening quote is at `at`, or
// text.size() when it does not end.
std::size_t skip_string(std::string_view text, std::size_t at) {
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;  // the escaped character, a quote or a backslash included
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return text.size();
}

// The position after the element that starts at `at` (not a blank), or
// text.size() when it does not end.
std::size_t skip_element(std::string_view text, std::size_t at) {
  if (text[at] == '"') return skip_string(text, at);
  if (text[at] == '[' || text[at] == '{') {
    std::size_t depth = 0;
    std::size_t i = at;
    while (i < text.size()) {
      const char c = text[i];
      if (c == '"') {
        i = skip_string(text, i);
        continue;
      }
      if (c == '[' || c == '{') ++depth;
      if ((c == ']' || c == '}') && --depth == 0) return i + 1;
      ++i;
    }
    return text.size();
  }
  // A number or a literal: up to the next separator.
  std::size_t i = at;
  while (i < text.size() && text[i] != ',' && text[i] != ']' && !is_blank(text[i])) ++i;
  return i;
}

}  // namespace

bool array_elements(std::string_view text, std::size_t offset,
                    std::vector<std::string_view>* elements) {
  elements->clear();
  if (offset >= text.size() || text[offset] != '[') return false;
  std::size_t i = offset + 1;
  const auto skip_blanks = [&text, &i] {
    while (i < text.size() && is_blank(text[i])) ++i;
  };
  skip_blanks();
  if (i < text.size() && text[i] == ']') return true;  // []
  while (i < text.size()) {
    const std::size_t start = i;
    i = skip_element(text, start);
    if (i == start) return false;  // a separator where an element belongs
    elements->push_back(text.substr(start, i - start));
    skip_blanks();
    if (i >= text.size()) return false;
    if (text[i] == ']') return true;
    if (text[i] != ',') return false;
    ++i;
    skip_blanks();
  }
  return false;
}

}  // namespace rpjson::tool
