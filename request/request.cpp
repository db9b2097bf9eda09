#include "rpjson/request.h"

#include <algorithm>
#include <utility>

#include "request/json_string.h"
#include "support/encoding.h"

namespace {

using rpjson::detail::TextUnits;

// Narrow member text is written in whole code page 936 units, so that the
// conversion of the finished envelope decodes every character as it was.
void write_text(rpjson::Writer& writer, const std::string& text) {
  rpjson::detail::write_json_string(writer, text.data(), text.size(), TextUnits::kCodePage936);
}

}  // namespace

RPJsonRequest::RPJsonRequest() : type(0), functionid(0) {}

RPJsonRequest::RPJsonRequest(const RPJsonRequest& other) = default;

RPJsonRequest::RPJsonRequest(RPJsonRequest&& other) noexcept
    : user(std::move(other.user)),
      timestamp(std::move(other.timestamp)),
      guid(std::move(other.guid)),
      type(other.type),
      functionid(other.functionid),
      fields(std::move(other.fields)),
      data(std::move(other.data)) {
  // A moved-from string is only promised to be valid; the source is left
  // empty on purpose.
  other.user.clear();
  other.timestamp.clear();
  other.guid.clear();
  other.fields.clear();
  other.data.clear();
}

RPJsonRequest& RPJsonRequest::operator=(const RPJsonRequest& other) = default;

RPJsonRequest& RPJsonRequest::operator=(RPJsonRequest&& other) noexcept {
  if (this == &other) return *this;
  user = std::move(other.user);
  timestamp = std::move(other.timestamp);
  guid = std::move(other.guid);
  type = other.type;
  functionid = other.functionid;
  fields = std::move(other.fields);
  data = std::move(other.data);
  other.user.clear();
  other.timestamp.clear();
  other.guid.clear();
  other.fields.clear();
  other.data.clear();
  return *this;
}

RPJsonRequest::~RPJsonRequest() = default;

std::string RPJsonRequest::PackJson() {
  rpjson::StringBuffer buffer;
  Writer writer(buffer);
  writer.StartObject();
  writer.Key("message");
  writer.StartObject();
  AddHead(writer);
  AddBody(writer);
  writer.EndObject();
  writer.EndObject();
  // The only NUL bytes in the text mark lead bytes without a trail byte,
  // which the conversion has made U+FFFD each: they go.
  std::string text = rpjson::detail::narrow_to_utf8(buffer.GetString(), buffer.GetSize());
  if (text.find(rpjson::detail::kLoneLeadMark) != std::string::npos) {
    text.erase(std::remove(text.begin(), text.end(), rpjson::detail::kLoneLeadMark), text.end());
  }
  return text;
}

void RPJsonRequest::AddHead(Writer& writer) {
  writer.Key("head");
  writer.StartObject();
  writer.Key("user");
  write_text(writer, user);
  writer.Key("timestamp");
  write_text(writer, timestamp);
  writer.Key("guid");
  write_text(writer, guid);
  writer.Key("type");
  writer.Int(type);
  writer.Key("functionid");
  writer.Int(functionid);
  writer.EndObject();
}

void RPJsonRequest::AddBody(Writer& writer) {
  writer.Key("body");
  writer.StartObject();
  writer.Key("fields");
  writer.StartArray();
  for (const std::string& field : fields) write_text(writer, field);
  writer.EndArray();
  writer.Key("data");
  writer.StartArray();
  for (const std::vector<std::string>& row : data) {
    writer.StartArray();
    for (const std::string& value : row) write_text(writer, value);
    writer.EndArray();
  }
  writer.EndArray();
  writer.EndObject();
}
