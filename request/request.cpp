#include "rpjson/request.h"

#include <algorithm>
#include <typeinfo>
#include <utility>

#include "request/json_string.h"
#include "support/encoding.h"

namespace {

using rpjson::detail::TextUnits;

// Narrow member text is written in whole code page 936 units, so that the
// conversion of the finished envelope decodes every character as it was.
// Sets *high when the text written holds a byte of 0x80 or above.
RPJSON_ALWAYS_INLINE void write_text(rpjson::Writer& writer, const std::string& text, bool* high) {
  if (rpjson::detail::write_json_string(writer, text.data(), text.size(),
                                        TextUnits::kCodePage936)) {
    *high = true;
  }
}

void write_head(const RPJsonRequest& request, rpjson::Writer& writer, bool* high) {
  writer.Key("head");
  writer.StartObject();
  writer.Key("user");
  write_text(writer, request.user, high);
  writer.Key("timestamp");
  write_text(writer, request.timestamp, high);
  writer.Key("guid");
  write_text(writer, request.guid, high);
  writer.Key("type");
  writer.Int(request.type);
  writer.Key("functionid");
  writer.Int(request.functionid);
  writer.EndObject();
}

void write_body(const RPJsonRequest& request, rpjson::Writer& writer, bool* high) {
  writer.Key("body");
  writer.StartObject();
  writer.Key("fields");
  writer.StartArray();
  for (const std::string& field : request.fields) write_text(writer, field, high);
  writer.EndArray();
  writer.Key("data");
  writer.StartArray();
  for (const std::vector<std::string>& row : request.data) {
    writer.StartArray();
    for (const std::string& value : row) write_text(writer, value, high);
    writer.EndArray();
  }
  writer.EndArray();
  writer.EndObject();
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
  // A request of this class writes its own head and body, and knows then
  // whether the envelope is all ASCII, which is the same in code page 936
  // and UTF-8: the conversion is skipped. What a derived class's AddHead
  // or AddBody writes is not known, and is always converted.
  const bool own = typeid(*this) == typeid(RPJsonRequest);
  bool high = !own;
  writer.StartObject();
  writer.Key("message");
  writer.StartObject();
  if (own) {
    write_head(*this, writer, &high);
    write_body(*this, writer, &high);
  } else {
    AddHead(writer);
    AddBody(writer);
  }
  writer.EndObject();
  writer.EndObject();
  if (!high) return std::string(buffer.GetString(), buffer.GetSize());
  // The only NUL bytes in the text mark lead bytes without a trail byte,
  // which the conversion has made U+FFFD each: they go.
  std::string text = rpjson::detail::narrow_to_utf8(buffer.GetString(), buffer.GetSize());
  if (text.find(rpjson::detail::kLoneLeadMark) != std::string::npos) {
    text.erase(std::remove(text.begin(), text.end(), rpjson::detail::kLoneLeadMark), text.end());
  }
  return text;
}

void RPJsonRequest::AddHead(Writer& writer) {
  bool high = false;
  write_head(*this, writer, &high);
}

void RPJsonRequest::AddBody(Writer& writer) {
  bool high = false;
  write_body(*this, writer, &high);
}
