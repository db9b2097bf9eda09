// Response envelopes for tests: a full head (type 1, user "u", timestamp "t",
// count 1, index 0, guid "g") of a given function id around a body.
//
//   rpjson_test::envelope(50001, R"(["investunit_id"])", "[[5]]")
//   rpjson_test::envelope(50001, rpjson_test::body(fields, data, "7"))
#ifndef RPJSON_TESTS_ENVELOPE_H_
#define RPJSON_TESTS_ENVELOPE_H_

#include <string>

namespace rpjson_test {

// A response body: error_no (a JSON text, "0" unless given), an empty
// error_info, "fields" and "data" (JSON texts, written as given).
inline std::string body(const std::string& fields, const std::string& data,
                        const std::string& error_no = "0") {
  return R"({"error_no":)" + error_no + R"(,"error_info":"","fields":)" + fields + R"(,"data":)" +
         data + "}";
}

// The envelope of function id `functionid` around `body_text`, any JSON text.
inline std::string envelope(long long functionid, const std::string& body_text) {
  return R"({"message":{"head":{"type":1,"functionid":)" + std::to_string(functionid) +
         R"(,"user":"u","timestamp":"t","count":1,"index":0,"guid":"g"},"body":)" + body_text +
         "}}";
}

// The envelope around body(fields, data, error_no).
inline std::string envelope(long long functionid, const std::string& fields,
                            const std::string& data, const std::string& error_no = "0") {
  return envelope(functionid, body(fields, data, error_no));
}

}  // namespace rpjson_test

#endif  // RPJSON_TESTS_ENVELOPE_H_
