// The texts of the elements of one JSON array as they stand in the input,
// for showing a number exactly as it arrived: the reader keeps only its
// value, and a double or an integer beyond 64 bits may not print back as
// the same digits.
#ifndef RPJSON_TOOLS_ARRAY_ELEMENTS_H_
#define RPJSON_TOOLS_ARRAY_ELEMENTS_H_

#include <cstddef>
#include <string_view>
#include <vector>

namespace rpjson::tool {

// Fills `elements` with the text of each element of the array whose '['
// is at `offset` in `text`, in order, without the blanks around it; a
// nested array or object is one element, its brackets included. The array
// must be valid JSON (as a row the reader has delivered is): for any other
// text, `elements` holds the elements up to where the scan stopped, and
// false is returned.
bool array_elements(std::string_view text, std::size_t offset,
                    std::vector<std::string_view>* elements);

}  // namespace rpjson::tool

#endif  // RPJSON_TOOLS_ARRAY_ELEMENTS_H_
