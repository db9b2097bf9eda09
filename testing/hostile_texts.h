// Hostile JSON texts at and beyond the parse guard's bounds, for every test
// and fuzz replay that feeds texts to a parser: a million levels of each
// kind of nesting, nesting just at and just past kMaxNestingDepth, and bare
// numbers at and beyond kMaxExponent and the exponent arithmetic that the
// guard protects. Each entry says what the guard finds and whether a whole
// parse accepts the text.
//
//   for (const rpjson_test::HostileText& c : rpjson_test::hostile_texts()) {
//     SCOPED_TRACE(c.name);
//     EXPECT_EQ(is_string_parse_ok(c.text.c_str()), c.accepted ? 0 : -1);
//   }
//
// Unit tests and fuzz/ include this header; it depends on nothing but the
// library's bound constants, so neither side reaches into the other's
// harness.
#ifndef RPJSON_TESTING_HOSTILE_TEXTS_H_
#define RPJSON_TESTING_HOSTILE_TEXTS_H_

#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "support/json_guard.h"

namespace rpjson_test {

struct HostileText {
  const char* name;
  std::string text;
  rpjson::detail::GuardError guard;  // what check_parse_bounds finds
  bool accepted;                     // one JSON value within the bounds: a parse accepts it
};

inline std::string repeated(const std::string& piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// `depth` arrays, each holding the next: "[[...]]".
inline std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// `depth` objects, each the value of "a" in the one around it, around 1.
inline std::string nested_objects(std::size_t depth) {
  return repeated("{\"a\":", depth) + "1" + std::string(depth, '}');
}

// Nesting: none of these is a number, and the accepted ones are an array or
// an object without other members.
inline std::vector<HostileText> hostile_nesting_texts() {
  using rpjson::detail::GuardError;
  using rpjson::detail::kMaxNestingDepth;
  const std::size_t kMillion = 1000000;
  return {
      {"a million [", std::string(kMillion, '['), GuardError::kTooDeep, false},
      {"a million [ closed", nested_arrays(kMillion), GuardError::kTooDeep, false},
      {"a million {\"a\":", repeated("{\"a\":", kMillion), GuardError::kTooDeep, false},
      {"a million objects closed", nested_objects(kMillion), GuardError::kTooDeep, false},
      {"a million alternating", repeated("[{\"a\":", kMillion / 2), GuardError::kTooDeep, false},
      {"a million [ inside a string", "[\"" + std::string(kMillion, '[') + "\"]", GuardError::kNone,
       true},
      {"arrays at the bound", nested_arrays(kMaxNestingDepth), GuardError::kNone, true},
      {"arrays one beyond the bound", nested_arrays(kMaxNestingDepth + 1), GuardError::kTooDeep,
       false},
      {"arrays one beyond the bound, unclosed", std::string(kMaxNestingDepth + 1, '['),
       GuardError::kTooDeep, false},
      {"objects at the bound", nested_objects(kMaxNestingDepth), GuardError::kNone, true},
      {"objects one beyond the bound", nested_objects(kMaxNestingDepth + 1), GuardError::kTooDeep,
       false},
  };
}

// Bare numbers (each a whole JSON text; wrap it to place it elsewhere). The
// accepted ones are not JSON integers.
inline std::vector<HostileText> hostile_number_texts() {
  using rpjson::detail::GuardError;
  using rpjson::detail::kMaxExponent;
  const std::string at_bound = std::to_string(kMaxExponent);
  const std::string beyond = std::to_string(kMaxExponent + 1);
  // An exponent that, less the ten fraction digits, passes the int's least
  // value: where the reader's own arithmetic would overflow.
  const std::string near_int_min = std::to_string(std::numeric_limits<int>::min() + 9);
  const std::string ten_thousand_zeros(10000, '0');
  return {
      // Within the guard, but beyond a double: the reader refuses it.
      {"exponent at the bound", "1e" + at_bound, GuardError::kNone, false},
      {"negative exponent at the bound", "1e-" + at_bound, GuardError::kNone, true},
      {"exponent one beyond the bound", "1e" + beyond, GuardError::kNumberTooLarge, false},
      {"negative exponent one beyond the bound", "1e-" + beyond, GuardError::kNumberTooLarge,
       false},
      {"exponent far beyond the bound", "1e" + at_bound + "999", GuardError::kNumberTooLarge,
       false},
      {"exponent beyond an int", "1e2147483648", GuardError::kNumberTooLarge, false},
      {"negative exponent beyond an int", "1e-2147483649", GuardError::kNumberTooLarge, false},
      {"ten fraction digits, exponent near the int's least", "0.0000000001e" + near_int_min,
       GuardError::kNumberTooLarge, false},
      {"10,000 fraction digits", "0." + ten_thousand_zeros + "1", GuardError::kNone, true},
      {"10,000 fraction digits, exponent -300", "1." + ten_thousand_zeros + "e-300",
       GuardError::kNone, true},
      {"10,000 fraction digits, a ten-digit exponent", "1." + ten_thousand_zeros + "e-2147483000",
       GuardError::kNumberTooLarge, false},
      // Within the guard, but too large for a double before any exponent:
      // the reader refuses them.
      {"1 and 10,000 zeros", "1" + ten_thousand_zeros, GuardError::kNone, false},
      {"1 and 400 zeros, exponent -400", "1" + std::string(400, '0') + "e-400", GuardError::kNone,
       false},
  };
}

// Both tables, nesting first.
inline std::vector<HostileText> hostile_texts() {
  std::vector<HostileText> texts = hostile_nesting_texts();
  for (HostileText& number : hostile_number_texts()) texts.push_back(std::move(number));
  return texts;
}

// An envelope of function id 30010 that carries the number text `n` in
// every integer of the head, in error_no and in a row value of each type
// name that reads numbers (int, unsigned_int, double, long, unsigned_long).
inline std::string number_everywhere_envelope(const std::string& n) {
  return "{\"message\":{\"head\":{\"type\":" + n +
         ",\"functionid\":30010,\"user\":\"u\",\"timestamp\":\"t\",\"count\":" + n +
         ",\"index\":" + n + ",\"guid\":\"g\"},\"body\":{\"error_no\":" + n +
         ",\"error_info\":\"\",\"fields\":[\"levels\",\"amount\",\"match_volume\","
         "\"total_buy\",\"open_price\"],\"data\":[[" +
         n + "," + n + "," + n + "," + n + "," + n + "]]}}}";
}

}  // namespace rpjson_test

#endif  // RPJSON_TESTING_HOSTILE_TEXTS_H_
