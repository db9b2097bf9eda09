// Entry point: RPJsonRequest::PackJson with arbitrary bytes in every string.
//
// Input: pieces separated by "||": user, timestamp, guid, type, functionid
// (decimal texts, cut to 32 bits), then the field names, then rows; a piece
// "##" ends the field names and each row. Every other byte, NUL included,
// is taken as it stands:
//   u1||t1||g1||1||30011||prod_code||market_no||##||s1||1||##||s2||2
//
// Properties: the result is valid UTF-8 without a NUL byte and always one
// JSON value of the envelope's shape, with the integers as set and as many
// field names, rows and values as the object holds; every text is the
// member's text up to its first NUL converted by gb2312_to_utf8, and one
// that is valid code page 936 decodes back (utf8_to_gb2312) to it; the
// object is unchanged and packing it again gives the same
// text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "rpjson/functions.h"
#include "rpjson/request.h"

namespace {

std::vector<std::string> split_pieces(const std::string& input) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = input.find("||", start);
    if (at == std::string::npos) {
      pieces.push_back(input.substr(start));
      return pieces;
    }
    pieces.push_back(input.substr(start, at - start));
    start = at + 2;
  }
}

int to_int32(const std::string& text) {
  const long long value = std::strtoll(rpjson::fuzz::up_to_nul(text).c_str(), nullptr, 10);
  return static_cast<int>(static_cast<std::uint32_t>(static_cast<unsigned long long>(value)));
}

// The member's text as it must come back: up to its first NUL.
void check_text(const rapidjson::Value& value, const std::string& member) {
  RPJSON_FUZZ_CHECK(value.IsString());
  const std::string sent(value.GetString(), value.GetStringLength());
  const std::string narrow = rpjson::fuzz::up_to_nul(member);
  if (narrow.empty()) {
    RPJSON_FUZZ_CHECK(sent.empty());
    return;
  }
  RPJSON_FUZZ_CHECK(!sent.empty());
  // Byte for byte what the conversion gives for the text on its own: a lead
  // byte without a trail byte included (EF BF BD), and nothing after it lost.
  RPJSON_FUZZ_CHECK(sent == gb2312_to_utf8(narrow));
  if (rpjson::fuzz::is_valid_cp936(narrow)) {
    RPJSON_FUZZ_CHECK(utf8_to_gb2312(sent) == narrow);
  }
}

const rapidjson::Value& member(const rapidjson::Value& object, const char* name) {
  RPJSON_FUZZ_CHECK(object.IsObject());
  const auto it = object.FindMember(name);
  RPJSON_FUZZ_CHECK(it != object.MemberEnd());
  return it->value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> pieces =
      split_pieces(std::string(reinterpret_cast<const char*>(data), size));
  RPJsonRequest request;
  std::size_t next = 0;
  auto take = [&]() { return next < pieces.size() ? pieces[next++] : std::string(); };
  request.user = take();
  request.timestamp = take();
  request.guid = take();
  request.type = to_int32(take());
  request.functionid = to_int32(take());
  while (next < pieces.size() && pieces[next] != "##") request.fields.push_back(pieces[next++]);
  while (next < pieces.size()) {
    ++next;  // the "##" before the row
    std::vector<std::string> row;
    while (next < pieces.size() && pieces[next] != "##") row.push_back(pieces[next++]);
    request.data.push_back(row);
  }
  const RPJsonRequest before = request;

  const std::string wire = request.PackJson();
  RPJSON_FUZZ_CHECK(wire.find('\0') == std::string::npos);
  RPJSON_FUZZ_CHECK(rpjson::fuzz::is_valid_utf8(wire));
  RPJSON_FUZZ_CHECK(is_string_parse_ok(wire.c_str()) == 0);

  rapidjson::Document parsed;
  RPJSON_FUZZ_CHECK(rpjson::fuzz::oracle_parse(wire.c_str(), &parsed));
  RPJSON_FUZZ_CHECK(parsed.IsObject() && parsed.MemberCount() == 1);
  const rapidjson::Value& message = member(parsed, "message");
  RPJSON_FUZZ_CHECK(message.IsObject() && message.MemberCount() == 2);
  const rapidjson::Value& head = member(message, "head");
  RPJSON_FUZZ_CHECK(head.MemberCount() == 5);
  check_text(member(head, "user"), request.user);
  check_text(member(head, "timestamp"), request.timestamp);
  check_text(member(head, "guid"), request.guid);
  RPJSON_FUZZ_CHECK(member(head, "type").IsInt() && member(head, "type").GetInt() == request.type);
  RPJSON_FUZZ_CHECK(member(head, "functionid").IsInt() &&
                    member(head, "functionid").GetInt() == request.functionid);

  const rapidjson::Value& body = member(message, "body");
  RPJSON_FUZZ_CHECK(body.MemberCount() == 2);
  const rapidjson::Value& fields = member(body, "fields");
  RPJSON_FUZZ_CHECK(fields.IsArray() && fields.Size() == request.fields.size());
  for (rapidjson::SizeType i = 0; i < fields.Size(); ++i) check_text(fields[i], request.fields[i]);
  const rapidjson::Value& rows = member(body, "data");
  RPJSON_FUZZ_CHECK(rows.IsArray() && rows.Size() == request.data.size());
  for (rapidjson::SizeType r = 0; r < rows.Size(); ++r) {
    RPJSON_FUZZ_CHECK(rows[r].IsArray() && rows[r].Size() == request.data[r].size());
    for (rapidjson::SizeType v = 0; v < rows[r].Size(); ++v)
      check_text(rows[r][v], request.data[r][v]);
  }

  RPJSON_FUZZ_CHECK(request.PackJson() == wire);
  RPJSON_FUZZ_CHECK(request.user == before.user && request.timestamp == before.timestamp &&
                    request.guid == before.guid && request.type == before.type &&
                    request.functionid == before.functionid && request.fields == before.fields &&
                    request.data == before.data);
  return 0;
}

std::vector<std::string> rpjson::fuzz::synthetic_inputs() {
  std::string every_byte;
  for (int c = 1; c < 256; ++c) every_byte += static_cast<char>(c);
  // Each code page 936 lead byte with a trail byte of 0x5C (a backslash when
  // read alone), 0x22 (a quote) and 0x7F.
  std::string trails;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (const int trail : {0x5C, 0x22, 0x7F, 0x40, 0x80, 0xFE}) {
      trails += static_cast<char>(lead);
      trails += static_cast<char>(trail);
    }
  }
  const std::string zero(1, '\0');
  return {
      every_byte + "||" + every_byte + "||" + every_byte + "||-2147483648||2147483647||" +
          every_byte + "||##||" + every_byte,
      trails + "||" + trails + "||" + trails + "||0||0||" + trails + "||##||" + trails,
      "\x81\\||\xfe\\||\x81||1||1||\x81\\\"||##||\\\x81\\||\x81",
      "a" + zero + "b||c" + zero + "||" + zero + "x||1||2||f" + zero + "g||##||v" + zero + "w",
      std::string(1 << 20, '\\') + "||" + std::string(1 << 20, '\x01'),
      repeat("x||", 100000) + "##||" + repeat("y||", 100000),
  };
}
