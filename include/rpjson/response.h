// rpjson response decoding.
//
// RPJsonResponse parses one response envelope
//   {"message":{"head":{"type":..,"functionid":..,"user":..,"timestamp":..,
//                       "count":..,"index":..,"guid":..},
//               "body":{"error_no":..,"error_info":..,"fields":[..],"data":[[..]]}}}
// into its head members and a deep copy of its body. ResponseField decodes
// the body into rows of typed values by the schema of the process-wide
// registry (GetCDT()).
//
//   ResponseField response;
//   if (response.ParseJson(text) == 0 && response.GetValue() == 0) {
//     for (const auto& row : response.rows)
//       int id = boost::any_cast<int>(row->at("investunit_id"));
//   }
#ifndef RPJSON_RESPONSE_H_
#define RPJSON_RESPONSE_H_

#include <string>
#include <unordered_map>
#include <vector>

#include <boost/any.hpp>
#include <boost/shared_ptr.hpp>

#include "rpjson/common.h"

// One decoded row: field name -> int, unsigned int, double or std::string.
typedef std::unordered_map<std::string, boost::any> ValueRow;

class RPJSON_EXPORT RPJsonResponse {
 public:
  RPJsonResponse();
  // Copies the head members; `body` becomes a deep copy in this object's own
  // pool when other's body is an object, null otherwise. The other object's
  // parsed text is not copied.
  RPJsonResponse(const RPJsonResponse& other);
  RPJsonResponse& operator=(const RPJsonResponse&) = delete;
  ~RPJsonResponse();

  // Parses `text` (up to its first NUL; only read). Returns -1 for a text
  // that is not JSON (nothing changes), 0 for valid JSON that is not an
  // envelope (nothing changes), -1 when "head", a head member or "body" is
  // missing (members read before the missing one keep their new values),
  // and 0 when all seven head members and the body were stored.
  virtual int ParseJson(std::string& text);

  std::string user;
  std::string timestamp;
  std::string guid;
  int index;
  int count;
  int functionid;
  int type;
  rapidjson::Document document;
  rpjson::Value body;
};

class RPJSON_EXPORT ResponseField : public RPJsonResponse {
 public:
  ResponseField();
  // Copies the base as RPJsonResponse does, error_no and error_info, and
  // shares (does not copy) the rows.
  ResponseField(const ResponseField& other);
  ResponseField& operator=(const ResponseField&) = delete;
  ~ResponseField();

  // Decodes the kept body and appends its rows to `rows`. Returns -1 when
  // the body is not an object or lacks "error_no", "error_info", "fields"
  // or "data" (or those two are not arrays); 0 otherwise.
  virtual int GetValue();

  int error_no;
  std::string error_info;
  std::vector<boost::shared_ptr<ValueRow>> rows;
};

#endif  // RPJSON_RESPONSE_H_
