// rpjson request envelope.
//
// RPJsonRequest holds one request; PackJson() returns it as one line of
// UTF-8 JSON:
//   {"message":{"head":{"user":..,"timestamp":..,"guid":..,"type":..,
//               "functionid":..},"body":{"fields":[..],"data":[[..]]}}}
//
//   RPJsonRequest request;
//   request.user = "u1"; request.timestamp = "t1"; request.guid = GuidString();
//   request.type = 1; request.functionid = 30011;
//   request.fields = {"prod_code"}; request.data = {{"600000"}};
//   std::string wire = request.PackJson();
#ifndef RPJSON_REQUEST_H_
#define RPJSON_REQUEST_H_

#include <string>
#include <vector>

#include "rpjson/common.h"

// A plain value: the host fills the public members and packs them as often
// as it likes. Copies are deep; a move leaves the source's strings and
// vectors empty and copies its integers. One object must not be changed
// while PackJson runs on it; distinct objects may be packed on any threads.
class RPJSON_EXPORT RPJsonRequest {
 public:
  typedef rpjson::Writer Writer;

  // Empty strings and vectors; type and functionid are 0.
  RPJsonRequest();
  RPJsonRequest(const RPJsonRequest& other);
  RPJsonRequest(RPJsonRequest&& other) noexcept;
  // Self-assignment, by copy or by move, changes nothing.
  RPJsonRequest& operator=(const RPJsonRequest& other);
  RPJsonRequest& operator=(RPJsonRequest&& other) noexcept;
  // Not virtual: a derived request is never deleted through this type.
  ~RPJsonRequest();

  // The whole envelope as one line of UTF-8 JSON, with no white space
  // outside strings and no terminating NUL. Every text is written up to its first NUL byte and
  // always yields valid JSON: each string value decodes to the member's text
  // converted as gb2312_to_utf8 converts it (a byte that is not valid code
  // page 936 becomes U+FFFD). A lead byte without a trail byte comes out as
  // the three bytes EF BF BD that gb2312_to_utf8 gives for it, and never
  // takes the closing quote or an escape after it: "a\x81" "1" is written
  // "a<EF BF BD>1". Does not change the object; two calls on an unchanged
  // object give the same text.
  virtual std::string PackJson();

  // Narrow text (code page 936), sent as the host set it: nothing is
  // checked, rows may differ in length from `fields` and from each other.
  std::string user;
  std::string timestamp;
  std::string guid;
  int type;
  int functionid;
  std::vector<std::string> fields;
  std::vector<std::vector<std::string>> data;

 protected:
  // Writes the member "head" (key and object) into the open "message"
  // object. An override writes zero or more whole members and closes what it
  // opens. Text it gives to writer.String() is escaped byte by byte, which a
  // code page 936 character with the trail byte 0x5C does not survive.
  virtual void AddHead(Writer& writer);
  // Writes the member "body" (key and object), right after AddHead; the same
  // rules for overrides.
  virtual void AddBody(Writer& writer);
};

#endif  // RPJSON_REQUEST_H_
