// The diagnostic record of a response field that the schema lacks, written
// alike by ResponseField::GetValue and the row reader.
#ifndef RPJSON_RESPONSE_FIELD_LOG_H_
#define RPJSON_RESPONSE_FIELD_LOG_H_

#include <string>

#include <boost/lexical_cast.hpp>

namespace rpjson::detail {

// "type_now.empty();functionid:<id>,<name>-->empty", the id as
// boost::lexical_cast renders an int.
inline std::string missing_field_message(int functionid, const std::string& name) {
  std::string message = "type_now.empty();functionid:";
  message += boost::lexical_cast<std::string>(functionid);
  message += ',';
  message += name;
  message += "-->empty";
  return message;
}

}  // namespace rpjson::detail

#endif  // RPJSON_RESPONSE_FIELD_LOG_H_
