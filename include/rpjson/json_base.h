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

class RPJSON_EXPORT JsonBase {
 public:
  typedef rpjson::Writer Writer;
  typedef rpjson::Value Value;

  JsonBase();
  JsonBase(const JsonBase& other);
  JsonBase& operator=(const JsonBase& other);
  ~JsonBase();

  // Writes the object as one JSON value; the base writes nothing.
  virtual void ToWrite(Writer& writer);
  // Reads the object from a parsed value (null after a failed parse); the
  // base reads nothing.
  virtual void ParseJson(const Value& value);

  // The text that ToWrite writes, unconverted narrow text.
  std::string ToJson();
  // Parses `text` and calls object->ParseJson once with the root value, or
  // with a null value when the text does not parse.
  // REQUIRES: object is not null.
  static void FromJson(JsonBase* object, const std::string& text);

 protected:
  static void ToWriteEvery(Writer& writer, int& value);
  static void ToWriteEvery(Writer& writer, unsigned int& value);
  static void ToWriteEvery(Writer& writer, std::int64_t& value);
  static void ToWriteEvery(Writer& writer, std::uint64_t& value);
  static void ToWriteEvery(Writer& writer, double& value);
  static void ToWriteEvery(Writer& writer, bool& value);
  static void ToWriteEvery(Writer& writer, std::string& value);
  static void ToWriteEvery(Writer& writer, char* value);

  static void ToParseEvery(const Value& value, int& out);
  static void ToParseEvery(const Value& value, unsigned int& out);
  static void ToParseEvery(const Value& value, std::int64_t& out);
  static void ToParseEvery(const Value& value, std::uint64_t& out);
  static void ToParseEvery(const Value& value, double& out);
  static void ToParseEvery(const Value& value, bool& out);
  static void ToParseEvery(const Value& value, std::string& out);
  static void ToParseEvery(const Value& value, char* const out);
};

#endif  // RPJSON_JSON_BASE_H_
