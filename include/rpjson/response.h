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

// One decoded row: field name -> a boost::any holding exactly one of int,
// unsigned int, double or std::string, chosen by the field's schema type
// name. A row holds only the fields that were decoded.
typedef std::unordered_map<std::string, boost::any> ValueRow;

// One response envelope: its head members and a deep copy of its body.
// Members are public and read in place; their order is part of the
// interface. Copy by construction only; no assignment. An object is used by
// one thread at a time; distinct objects share nothing.
class RPJSON_EXPORT RPJsonResponse {
 public:
  // user, timestamp, guid empty; index -1, count 0, functionid -1, type 0;
  // document and body null.
  RPJsonResponse();
  // Copies the head members; `body` becomes a deep copy, every string
  // included, in this object's own pool when other's body is an object, and
  // null otherwise. The other object's parsed text is not copied, and the
  // copy does not depend on `other` afterwards.
  RPJsonResponse(const RPJsonResponse& other);
  RPJsonResponse& operator=(const RPJsonResponse&) = delete;
  ~RPJsonResponse();

  // Parses `text` (up to its first NUL; only read) into `document` and
  // stores the head members, in the order type, functionid, user, timestamp,
  // count, index, guid, then a deep copy of message "body" into `body`.
  // Returns:
  //  -1 for a text that is not JSON, or whose nesting or exponents are
  //     beyond the library's bounds: nothing changes, `document` included;
  //   0 for valid JSON that is not an envelope (the root is not an object,
  //     has no "message", or "message" is not an object): no member changes;
  //  -1 when "head" is missing or not an object, when a head member is
  //     missing, or when "body" is missing. The head members stored before
  //     the first missing one keep their new values; the rest and `body`
  //     keep theirs;
  //   0 when all seven head members and the body were stored.
  // A head member that is present but of another JSON kind is stored as 0
  // (type, functionid, count, index: a number with a fraction or exponent,
  // one beyond 64 bits, a string, true, false, null, an object or an array)
  // or as the empty string (user, timestamp, guid: anything but a string),
  // and the parse goes on. A functionid that is not an integer therefore
  // stores 0, for which the schema normally holds nothing.
  // Integer members keep the low 32 bits of the JSON integer, read as signed
  // (4294967297 -> 1); strings keep their bytes up to the first NUL (an
  // escaped \u0000 ends them), without code page conversion. When a name
  // occurs twice in an object, the first occurrence counts.
  // The memory of `document`'s pool only grows: every text parsed and every
  // body copied stay in it until the object is destroyed.
  virtual int ParseJson(std::string& text);

  std::string user;
  std::string timestamp;
  std::string guid;
  int index;
  int count;
  int functionid;  // the schema ResponseField::GetValue decodes by
  int type;
  rapidjson::Document document;  // the last text that parsed; its pool holds `body`
  rpjson::Value body;            // deep copy of message "body", any JSON kind
};

// A response whose body is decoded into rows of typed values by the schema
// of the process-wide registry (GetCDT()). Copies share their rows.
class RPJSON_EXPORT ResponseField : public RPJsonResponse {
 public:
  // The base's initial values; error_no -1, error_info empty, no rows.
  ResponseField();
  // Copies the base as RPJsonResponse does, error_no and error_info, and
  // shares (does not copy) the rows: a row changed through one object is
  // changed for the other. Row reference counts change atomically, so the
  // two objects may be destroyed on different threads.
  ResponseField(const ResponseField& other);
  ResponseField& operator=(const ResponseField&) = delete;
  ~ResponseField();

  // Decodes the kept body and appends one row to `rows` for every element of
  // "data" that is an array. Returns -1, in this order, when the body is not
  // an object; when "error_no" is missing; when "error_info" is missing
  // (error_no stays stored); when "fields" is missing or not an array, or
  // "data" is missing or not an array (error_no and error_info stay stored,
  // rows unchanged). Returns 0 otherwise, whatever error_no says: the host
  // reads error_no itself. An "error_no" that is present but not a JSON
  // integer stores 0, an "error_info" that is present but not a string
  // stores the empty string, and the rows are decoded as usual.
  //
  // The j-th element of a row is the value of the j-th name of "fields",
  // decoded by that field's schema type name for `functionid`:
  //   "int", "long"                     -> int, low 32 bits of the integer
  //   "unsigned_int", "unsigned_long"   -> unsigned int, low 32 bits
  //   "double"                          -> double (any number) rounded by
  //                                        Round(value, 5)
  //   "string"                          -> std::string, up to the first NUL
  //   any other type name               -> not stored
  // "long" and "unsigned_long" are 32-bit on purpose: a cast to long fails.
  // A field name the schema lacks is not stored; each call reports it with
  // one write_log record "type_now.empty();functionid:<id>,<name>-->empty". An element of the wrong
  // JSON kind for its type name is not stored; a "fields" element that is not a string keeps its
  // position and is never stored (nor reported); row elements beyond the end of "fields" are
  // ignored; for a name given twice the first stored value stays. Rows only accumulate: calling
  // twice on one body appends its rows twice. Reads the registry without a lock. REQUIRES: no load
  // into the registry runs at the same time.
  virtual int GetValue();

  int error_no;                                   // body "error_no"
  std::string error_info;                         // body "error_info"
  std::vector<boost::shared_ptr<ValueRow>> rows;  // in the order decoded
};

#endif  // RPJSON_RESPONSE_H_
