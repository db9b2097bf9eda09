/*
 * Checks the MD5 class CMD5Checksum against known digests, then checks its other paths against
 * each other. Fixed hex strings anchor the one-shot digest, and md5_of then serves as the
 * reference for messages fed in pieces, digested midway or read from streams. The stream tests
 * share a fixture that names, writes and finally removes its files. They also pin when update
 * closes a stream and when it leaves one untouched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "rpjson/md5.h"

namespace {

// Expected wherever nothing has been absorbed: a fresh or reset object, an empty piece, a stream
// that never opened.
const char kEmptyHex[] = "d41d8cd98f00b204e9800998ecf8427e";
const char kAbcHex[] = "900150983cd24fb0d6963f7d28e17f72";

// Appends whole runs of ten and cuts the excess, so digits(55) is five runs followed by "12345". A
// shorter result is always a prefix of a longer one.
std::string digits(std::size_t n) {
  std::string out;
  while (out.size() < n) {
    out += "1234567890";
  }
  out.resize(n);
  return out;
}

// Reads exactly 16 bytes, high nibble first, in lower case: 0xd4 becomes "d4". The bytes must be
// unsigned, or the shift of a high byte could give a negative index.
std::string hex_of(const unsigned char* bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0F];
  }
  return out;
}

// The one-shot reference for the piecewise and stream tests. It is only as good as the class
// itself, which KnownDigestsThroughEveryForm ties to fixed digests.
std::string md5_of(const std::string& text) { return CMD5Checksum(text).toString(); }

// The input is a std::string rather than a C string so that its length survives embedded NULs.
struct DigestCase {
  const char* name;
  std::string input;
  const char* expected;
};

// RFC 1321's test suite, the edges of the padding rule (digests from md5sum),
// and strings holding NUL bytes.
std::vector<DigestCase> digest_cases() {
  // Padding takes one marker byte and an 8-byte length, so 55 bytes fill a 64-byte block exactly
  // (55 + 1 + 8), while 56 need a second block.
  return {
      {"empty", "", kEmptyHex},
      {"a", "a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "abc", kAbcHex},
      {"message digest", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"alphabet", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"letters and digits", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"80 digits", digits(80), "57edf4a22be3c955ac49da2e2107b67a"},
      {"55 bytes: one block", digits(55), "c9ccf168914a1bcfc3229f1948e67da0"},
      {"56 bytes: length spills", digits(56), "49f193adce178490e34d1b3a4ec0064c"},
      {"63 bytes", digits(63), "c3eb67ece68488bb394241d4f6a54244"},
      {"64 bytes: one whole block", digits(64), "eb6c4179c0a7c82cc2828c1e6338e165"},
      {"65 bytes", digits(65), "823cc889fc7318dd33dde0654a80b70a"},
      {"100 bytes", digits(100), "49cb3608e2b33fad6b65df8cb8f49668"},
      {"one NUL", std::string(1, '\0'), "93b885adfe0da089cdf634904fd59f71"},
      {"NUL inside", std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
      {"NULs inside", std::string("abc\0\0\0def", 9), "f956e8f49f4150a9303aa50eaf76e153"},
  };
}

TEST(Md5Test, KnownDigestsThroughEveryForm) {
  for (const DigestCase& c : digest_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CMD5Checksum(c.input).toString(), c.expected);
    EXPECT_EQ(CMD5Checksum(c.input.data(), c.input.size()).toString(), c.expected);

    CMD5Checksum string_piece;
    string_piece.update(c.input);
    EXPECT_EQ(string_piece.toString(), c.expected);

    CMD5Checksum byte_by_byte;
    for (char ch : c.input) {
      byte_by_byte.update(&ch, 1);
    }
    EXPECT_EQ(byte_by_byte.toString(), c.expected);
  }
}

TEST(Md5Test, NewAndResetObjectsDigestTheEmptyMessage) {
  CMD5Checksum fresh;
  EXPECT_EQ(fresh.toString(), kEmptyHex);

  // 200 bytes are three blocks and 8 bytes over, so reset has both a changed state and a partly
  // filled block to discard, after a digest has already been taken.
  CMD5Checksum used(digits(200));
  (void)used.digest();
  used.update("more", 4);
  used.reset();
  EXPECT_EQ(used.toString(), kEmptyHex);
  used.update("abc", 3);
  EXPECT_EQ(used.toString(), kAbcHex);
}

TEST(Md5Test, EmptyPiecesChangeNothing) {
  CMD5Checksum m("ab", 2);
  m.update(static_cast<const void*>(nullptr), 0);
  m.update(std::string());
  m.update("c", 1);
  m.update(static_cast<const void*>(nullptr), 0);
  EXPECT_EQ(m.toString(), kAbcHex);
  EXPECT_EQ(CMD5Checksum(nullptr, 0).toString(), kEmptyHex);
}

TEST(Md5Test, OneMillionAInPiecesOfEverySize) {
  const std::string million(1000000, 'a');
  // Sizes on both sides of the padding edge and the block size, plus pieces spanning many blocks
  // and the whole message at once.
  const std::size_t piece_sizes[] = {1, 7, 55, 56, 63, 64, 65, 1000, 4096, million.size()};
  for (std::size_t piece : piece_sizes) {
    SCOPED_TRACE("piece " + std::to_string(piece));
    CMD5Checksum m;
    for (std::size_t at = 0; at < million.size(); at += piece) {
      // The last piece may be short: pieces of 7 cover 999999 bytes and leave one.
      const std::size_t n = std::min(piece, million.size() - at);
      m.update(million.data() + at, n);
    }
    EXPECT_EQ(m.toString(), "7707d6ae4e027c70eea2a935c2296f21");
  }
}

// The bit count passes 2^32 at 512 MiB: its carry into the high word must
// reach the length field of the padding.
TEST(Md5Test, BitCountCarriesPast512MiB) {
  const std::vector<char> zeros(1 << 20, '\0');
  CMD5Checksum m;
  for (int i = 0; i < 512; ++i) {
    m.update(zeros.data(), zeros.size());
  }
  // 512 MiB is exactly 2^32 bits, which leaves the low word at zero; 100 bytes more make it 800
  // with the high word at 1.
  m.update(zeros.data(), 100);
  EXPECT_EQ(m.toString(), "2fd298086ae19f076b408e275af7598c");  // md5sum
}

TEST(Md5Test, DigestMidwayDoesNotDisturbTheMessage) {
  const std::string msg = digits(100);
  const std::string whole = md5_of(msg);
  // Both ends are included, so one part is empty at split 0 and at split 100.
  for (std::size_t split = 0; split <= msg.size(); ++split) {
    SCOPED_TRACE("split " + std::to_string(split));
    CMD5Checksum m(msg.data(), split);
    EXPECT_EQ(m.toString(), md5_of(msg.substr(0, split)));
    m.update(msg.data() + split, msg.size() - split);
    EXPECT_EQ(m.toString(), whole);
  }

  // A digest after every byte, so every pending count from 0 to 63 is seen.
  CMD5Checksum m;
  for (std::size_t i = 0; i < msg.size(); ++i) {
    m.update(msg.data() + i, 1);
    ASSERT_EQ(m.toString(), md5_of(msg.substr(0, i + 1))) << "after byte " << i;
  }
  EXPECT_EQ(m.toString(), "49cb3608e2b33fad6b65df8cb8f49668");
}

TEST(Md5Test, RepeatedDigestIsStableAndMatchesToString) {
  CMD5Checksum m("abc", 3);
  const unsigned char* first = m.digest();
  // A copy is needed because digest returns the same pointer each time, and a later digest
  // replaces the bytes behind it.
  const std::vector<unsigned char> first_bytes(first, first + 16);
  const unsigned char* second = m.digest();
  EXPECT_EQ(first, second);
  EXPECT_EQ(std::vector<unsigned char>(second, second + 16), first_bytes);
  EXPECT_EQ(hex_of(second), kAbcHex);
  EXPECT_EQ(m.toString(), hex_of(first_bytes.data()));
  EXPECT_EQ(m.toString(), m.toString());

  // After an update the same pointer holds the new digest.
  m.update("d", 1);
  EXPECT_EQ(m.digest(), first);
  EXPECT_EQ(hex_of(m.digest()), md5_of("abcd"));
}

// Streams over files of this test's own making.
class Md5StreamTest : public ::testing::Test {
 protected:
  // Builds a path from the running test's name and the tag, and records it for TearDown whether or
  // not a file is ever created there. Tests with different names therefore don't share files.
  std::string path_for(const std::string& tag) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string path = std::string(RPJSON_TEST_BINARY_DIR) + "/md5_" + info->name() + "_" + tag;
    paths_.push_back(path);
    return path;
  }

  // Closes before checking, so that a failure to flush the last bytes is reported too. The check
  // is not fatal: the path is returned even then.
  std::string write_file(const std::string& tag, const std::string& bytes) {
    const std::string path = path_for(tag);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    EXPECT_TRUE(out) << "cannot write " << path;
    return path;
  }

  // Runs after a fatal assertion as well. Removing a path that was never created just fails, and
  // the result is ignored.
  void TearDown() override {
    for (const std::string& p : paths_) {
      std::remove(p.c_str());
    }
  }

  std::vector<std::string> paths_;
};

std::string file_bytes(std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    // 131 is odd, so any 256 consecutive bytes hold each byte value once; the sequence starts 7,
    // 138, 13.
    out[i] = static_cast<char>((i * 131 + 7) & 0xFF);  // NULs, CR, LF, high bytes
  }
  return out;
}

TEST_F(Md5StreamTest, ReadsToTheEndAndCloses) {
  // Sizes around the 1024-byte reads, whole multiples included.
  const std::size_t sizes[] = {0, 1, 1023, 1024, 1025, 2048, 5000};
  for (std::size_t size : sizes) {
    SCOPED_TRACE("size " + std::to_string(size));
    const std::string bytes = file_bytes(size);
    const std::string path = write_file(std::to_string(size), bytes);

    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.is_open());
    CMD5Checksum from_ctor(in);
    EXPECT_FALSE(in.is_open());
    EXPECT_EQ(from_ctor.toString(), md5_of(bytes));

    // The stream's bytes continue what was absorbed before.
    std::ifstream again(path, std::ios::binary);
    // Six bytes are already pending when the file is read, so its reads don't line up with the
    // 64-byte blocks.
    CMD5Checksum m("prefix", 6);
    (void)m.digest();
    m.update(again);
    EXPECT_FALSE(again.is_open());
    EXPECT_EQ(m.toString(), md5_of("prefix" + bytes));
  }
}

TEST_F(Md5StreamTest, DigestsWhatRemainsOfAStream) {
  const std::string bytes = file_bytes(3000);
  std::ifstream in(write_file("partial", bytes), std::ios::binary);
  // Leaves 2000 bytes, one full 1024-byte read and a short one; update must start at the current
  // position and not rewind.
  in.seekg(1000);
  CMD5Checksum m;
  m.update(in);
  EXPECT_EQ(m.toString(), md5_of(bytes.substr(1000)));
  EXPECT_FALSE(in.is_open());
}

TEST_F(Md5StreamTest, StreamThatFailedToOpenIsLeftAlone) {
  std::ifstream missing(path_for("missing"), std::ios::binary);
  ASSERT_FALSE(missing.is_open());
  const std::ios::iostate before = missing.rdstate();

  CMD5Checksum m("abc", 3);
  m.update(missing);
  EXPECT_EQ(m.toString(), kAbcHex);
  EXPECT_EQ(missing.rdstate(), before);

  std::ifstream missing_again(path_for("missing"), std::ios::binary);
  EXPECT_EQ(CMD5Checksum(missing_again).toString(), kEmptyHex);
}

TEST_F(Md5StreamTest, AlreadyFailedStreamIsNeitherReadNorClosed) {
  std::ifstream in(write_file("failed", "data"), std::ios::binary);
  ASSERT_TRUE(in.is_open());
  // The file stays open and readable; only the state flag tells update to leave it alone.
  in.setstate(std::ios::failbit);

  CMD5Checksum m("abc", 3);
  m.update(in);
  EXPECT_EQ(m.toString(), kAbcHex);
  EXPECT_TRUE(in.is_open());

  // With the flag cleared the same stream is read from its start; the full "data" in the digest
  // shows that the refused update consumed nothing.
  in.clear();
  m.update(in);
  EXPECT_EQ(m.toString(), md5_of("abcdata"));
  EXPECT_FALSE(in.is_open());
}

// A directory opens on some systems but fails at the first read: the read
// error must end the reading rather than spin waiting for an end of file.
TEST_F(Md5StreamTest, ReadErrorEndsTheReading) {
  std::ifstream dir(RPJSON_TEST_BINARY_DIR, std::ios::binary);
  CMD5Checksum m("abc", 3);
  m.update(dir);
  EXPECT_EQ(m.toString(), kAbcHex);
  // Holds either way: the directory never opened, or update closed it after the failed read.
  EXPECT_FALSE(dir.is_open());
}

}  // namespace
