// Entry point: CMD5Checksum fed one message in arbitrary pieces.
//
// Input: one byte k, then k control bytes, then the message. Control byte i
// gives the length of piece i (its low 6 bits, 0 to 63, so the pieces land
// on every position of the pending block), whether the digest is taken right
// after the piece (bit 7) and whether the piece goes in through the
// std::string overload (bit 6). Whatever is left after the last piece is one
// more piece.
//
// Properties: the digest equals the one-shot digest of the whole message
// (constructor over memory, over a std::string, and OpenSSL's when it is
// there), however the message was split and wherever digests were taken in
// between; digest() twice gives the same bytes; toString() is their
// lower-case hexadecimal; reset() gives the digest of the empty message.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "rpjson/md5.h"

#if defined(RPJSON_FUZZ_HAVE_OPENSSL)
#  include <openssl/evp.h>
#endif

namespace {

std::string hex(const unsigned char* bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t pos = 0;
  const std::size_t control_count = size > 0 ? data[pos++] : 0;
  std::vector<std::uint8_t> controls;
  while (controls.size() < control_count && pos < size) controls.push_back(data[pos++]);
  const std::uint8_t* message = data + pos;
  const std::size_t message_size = size - pos;

  CMD5Checksum pieces;
  std::size_t at = 0;
  for (std::size_t i = 0; i <= controls.size(); ++i) {
    const bool last = i == controls.size();
    const std::uint8_t control = last ? 0x40 : controls[i];
    const std::size_t wanted = last ? message_size - at : static_cast<std::size_t>(control & 0x3F);
    const std::size_t length = wanted < message_size - at ? wanted : message_size - at;
    if (control & 0x40) {
      pieces.update(std::string(reinterpret_cast<const char*>(message + at), length));
    } else {
      // A copy of exactly the piece, so that a read past it is seen.
      std::vector<std::uint8_t> piece(message + at, message + at + length);
      pieces.update(piece.empty() ? static_cast<const void*>("") : piece.data(), length);
    }
    at += length;
    if (control & 0x80) (void)pieces.digest();
  }

  CMD5Checksum whole(message_size == 0 ? static_cast<const void*>("") : message, message_size);
  unsigned char expected[16];
  std::memcpy(expected, whole.digest(), 16);

  const unsigned char* first = pieces.digest();
  unsigned char got[16];
  std::memcpy(got, first, 16);
  RPJSON_FUZZ_CHECK(std::memcmp(got, expected, 16) == 0);
  RPJSON_FUZZ_CHECK(std::memcmp(pieces.digest(), got, 16) == 0);
  RPJSON_FUZZ_CHECK(pieces.toString() == hex(got));

  CMD5Checksum from_string(std::string(reinterpret_cast<const char*>(message), message_size));
  RPJSON_FUZZ_CHECK(from_string.toString() == hex(expected));

#if defined(RPJSON_FUZZ_HAVE_OPENSSL)
  unsigned char reference[EVP_MAX_MD_SIZE];
  unsigned int reference_size = 0;
  RPJSON_FUZZ_CHECK(
      EVP_Digest(message, message_size, reference, &reference_size, EVP_md5(), nullptr) == 1);
  RPJSON_FUZZ_CHECK(reference_size == 16 && std::memcmp(reference, expected, 16) == 0);
#endif

  pieces.reset();
  RPJSON_FUZZ_CHECK(pieces.toString() == "d41d8cd98f00b204e9800998ecf8427e");
  return 0;
}

std::vector<std::string> rpjson::fuzz::synthetic_inputs() {
  std::vector<std::string> inputs;
  // Digests taken at every pending count from 0 to 63, one byte at a time.
  std::string one_at_a_time(1, static_cast<char>(255));
  one_at_a_time += std::string(255, static_cast<char>(0x81));
  one_at_a_time += std::string(300, 'a');
  inputs.push_back(one_at_a_time);
  // A large message in one piece and in pieces of 63 bytes.
  inputs.push_back(std::string(1, '\0') + std::string(1 << 22, '\xA5'));
  inputs.push_back(std::string(1, static_cast<char>(200)) + std::string(200, '\xBF') +
                   std::string(1 << 20, 'z'));
  return inputs;
}
