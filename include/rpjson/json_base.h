// rpjson serialisable object base.
//
// A host class derives from JsonBase, overrides ToWrite to write its members
// and ParseJson to read them, member by member with ToWriteEvery and
// ToParseEvery.
//
//   struct Order : JsonBase {
//     int id = 0; std::string name;
//     void ToWrite(Writer& w) override {
//       w.StartObject(); ToWriteEvery(w, (char*)"id"); ToWriteEvery(w, id);
//       ToWriteEvery(w, (char*)"name"); ToWriteEvery(w, name); w.EndObject();
//     }
//   };
//   std::string text = order.ToJson();   // {"id":7,"name":"abc"}
#ifndef RPJSON_JSON_BASE_H_
#define RPJSON_JSON_BASE_H_

#include <cstdint>
#include <string>

#include "rpjson/common.h"

// No state: distinct objects may be written and read on any threads at once;
// one object must not be changed while ToJson or FromJson runs on it.
class RPJSON_EXPORT JsonBase {
 public:
  typedef rpjson::Writer Writer;
  typedef rpjson::Value Value;

  JsonBase();
  JsonBase(const JsonBase& other);
  // Changes nothing; returns *this.
  JsonBase& operator=(const JsonBase& other);
  // Not virtual: objects are never deleted through this type.
  ~JsonBase();

  // Writes the object as one JSON value; the base writes nothing.
  virtual void ToWrite(Writer& writer);
  // Reads the object from a parsed value; the base reads nothing. The value
  // is null after a failed parse, and lives only during the call: copy what
  // you keep.
  virtual void ParseJson(const Value& value);

  // The text that ToWrite wrote, unconverted narrow text; "" when it wrote
  // nothing. ToJson opens no object of its own.
  std::string ToJson();
  // Parses `text` (up to its first NUL) and calls object->ParseJson exactly
  // once: with the root value, or with a null value when the text is empty,
  // not valid JSON, followed by more than white space, or nested or numbered
  // beyond the library's parse bounds. A null object is allowed: the call
  // then returns at once, without parsing the text.
  static void FromJson(JsonBase* object, const std::string& text);

 protected:
  // Each writes one value at the writer's position (a string may serve as a
  // key), with the separator before it. Strings are escaped byte by byte, as
  // FromJson reads them back. REQUIRES: the writer expects a value there.
  static void ToWriteEvery(Writer& writer, int& value);
  static void ToWriteEvery(Writer& writer, unsigned int& value);
  static void ToWriteEvery(Writer& writer, std::int64_t& value);
  static void ToWriteEvery(Writer& writer, std::uint64_t& value);
  // A normal number as the shortest text that reads back to it (1.0, 0.1,
  // 1e30); zeros, subnormals, infinities and NaN as 0.0.
  static void ToWriteEvery(Writer& writer, double& value);
  static void ToWriteEvery(Writer& writer, bool& value);
  // The text up to its first NUL byte.
  static void ToWriteEvery(Writer& writer, std::string& value);
  // A null pointer is written as "".
  static void ToWriteEvery(Writer& writer, char* value);

  // The integer reads keep the low 32 or all 64 bits of the number's 64-bit
  // two's-complement form (4294967295 -> int -1, -1 -> unsigned 4294967295).
  // A value that is not an integer (a double such as 3.0 included) gives 0.
  static void ToParseEvery(const Value& value, int& out);
  static void ToParseEvery(const Value& value, unsigned int& out);
  static void ToParseEvery(const Value& value, std::int64_t& out);
  static void ToParseEvery(const Value& value, std::uint64_t& out);
  // Any number, as the nearest double; 0.0 for a value that is not a number.
  static void ToParseEvery(const Value& value, double& out);
  // true only for the literal true.
  static void ToParseEvery(const Value& value, bool& out);
  // A string's text up to its first NUL character ("a\u0000b" gives "a");
  // "" for a value that is not a string.
  static void ToParseEvery(const Value& value, std::string& out);
  // Copies at most 7 characters of a string and a terminating NUL, so that
  // the result fits 8 bytes; writes "" for a value that is not a string and
  // nothing when out is null.
  // REQUIRES: out points to at least 8 writable bytes.
  static void ToParseEvery(const Value& value, char* const out);
};

#endif  // RPJSON_JSON_BASE_H_
