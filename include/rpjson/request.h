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

class RPJSON_EXPORT RPJsonRequest {
 public:
  typedef rpjson::Writer Writer;

  RPJsonRequest();
  RPJsonRequest(const RPJsonRequest& other);
  RPJsonRequest(RPJsonRequest&& other) noexcept;
  RPJsonRequest& operator=(const RPJsonRequest& other);
  RPJsonRequest& operator=(RPJsonRequest&& other) noexcept;
  ~RPJsonRequest();

  // The whole envelope as UTF-8 JSON text. Does not change the object.
  virtual std::string PackJson();

  // Narrow text (code page 936); sent as the host set it.
  std::string user;
  std::string timestamp;
  std::string guid;
  int type;
  int functionid;
  std::vector<std::string> fields;
  std::vector<std::vector<std::string>> data;

 protected:
  // Writes the member "head" (key and object) into the open "message" object.
  virtual void AddHead(Writer& writer);
  // Writes the member "body" (key and object), right after AddHead.
  virtual void AddBody(Writer& writer);
};

#endif  // RPJSON_REQUEST_H_
