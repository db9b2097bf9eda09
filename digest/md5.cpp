// MD5 (RFC 1321) over memory, strings and input file streams.
//
// The compression function is the one of RFC 1321 with two rounds written in
// cheaper but equal forms:
//   F(b, c, d) = (b & c) | (~b & d)  ==  d ^ (b & (c ^ d))
//   G(b, c, d) = (b & d) | (c & ~d)  ==  (b & d) + (c & ~d)
// The two terms of G never share a bit, so their OR equals their sum, and the
// sum lets the compiler fold it into the additions of the step.

#include "rpjson/md5.h"

#include <climits>
#include <cstdint>
#include <cstring>

static_assert(sizeof(unsigned int) * CHAR_BIT == 32,
              "the digest state is kept in 32-bit unsigned int words");

namespace {

using Word = std::uint32_t;

constexpr std::size_t kBlockSize = 64;
constexpr std::size_t kStreamChunk = 1024;

inline Word rotate_left(Word x, int n) { return (x << n) | (x >> (32 - n)); }

inline Word round_f(Word b, Word c, Word d) { return d ^ (b & (c ^ d)); }
inline Word round_g(Word b, Word c, Word d) { return (b & d) + (c & ~d); }
inline Word round_h(Word b, Word c, Word d) { return b ^ c ^ d; }
inline Word round_i(Word b, Word c, Word d) { return c ^ (b | ~d); }

// One step: a = b + ((a + fn(b, c, d) + x + t) <<< s).
template <Word (*Fn)(Word, Word, Word)>
inline void step(Word& a, Word b, Word c, Word d, Word x, int s, Word t) {
  a += x + t;
  a += Fn(b, c, d);
  a = rotate_left(a, s) + b;
}
template <>
inline void step<round_g>(Word& a, Word b, Word c, Word d, Word x, int s, Word t) {
  a += x + t;
  a += c & ~d;
  a += b & d;
  a = rotate_left(a, s) + b;
}

inline Word load_le32(const unsigned char* p) {
  return static_cast<Word>(p[0]) | (static_cast<Word>(p[1]) << 8) |
         (static_cast<Word>(p[2]) << 16) | (static_cast<Word>(p[3]) << 24);
}

inline void store_le32(Word v, unsigned char* p) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

}  // namespace

const char CMD5Checksum::HEX[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                    '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

const unsigned char CMD5Checksum::PADDING[64] = {0x80};

CMD5Checksum::CMD5Checksum() { reset(); }

CMD5Checksum::CMD5Checksum(const void* input, std::size_t length) {
  reset();
  update(input, length);
}

CMD5Checksum::CMD5Checksum(const std::string& str) {
  reset();
  update(str);
}

CMD5Checksum::CMD5Checksum(std::ifstream& in) {
  reset();
  update(in);
}

// pendingBlock and digestValue are left as they are: nothing reads them
// before writing them.
void CMD5Checksum::reset() {
  chainState[0] = 0x67452301u;
  chainState[1] = 0xefcdab89u;
  chainState[2] = 0x98badcfeu;
  chainState[3] = 0x10325476u;
  bitLength[0] = 0;
  bitLength[1] = 0;
  digestReady = false;
}

const unsigned char* CMD5Checksum::digest() {
  if (!digestReady) {
    final();
    digestReady = true;
  }
  return digestValue;
}

std::string CMD5Checksum::toString() { return bytesToHexString(digest(), sizeof digestValue); }

void CMD5Checksum::update(const void* input, std::size_t length) {
  update(static_cast<const unsigned char*>(input), length);
}

void CMD5Checksum::update(const std::string& str) {
  update(reinterpret_cast<const unsigned char*>(str.data()), str.size());
}

void CMD5Checksum::update(std::ifstream& in) {
  if (in.fail()) {
    return;  // never opened, or already failed: leave it as it is
  }
  char buffer[kStreamChunk];
  // A short read sets eofbit and failbit; a read error sets badbit. Either
  // ends the loop, so a stream that errors before its end cannot spin here.
  for (;;) {
    in.read(buffer, static_cast<std::streamsize>(sizeof buffer));
    const std::streamsize got = in.gcount();
    if (got > 0) {
      update(reinterpret_cast<const unsigned char*>(buffer), static_cast<std::size_t>(got));
    }
    if (!in) {
      break;
    }
  }
  in.close();
}

void CMD5Checksum::update(const unsigned char* input, std::size_t length) {
  digestReady = false;
  if (length == 0) {
    return;  // input may be null for an empty piece
  }

  std::size_t index = (bitLength[0] >> 3) & (kBlockSize - 1);

  // Count length * 8 bits modulo 2^64, whatever the width of size_t.
  const Word low_bits = static_cast<Word>(length << 3);
  bitLength[0] += low_bits;
  if (bitLength[0] < low_bits) {
    ++bitLength[1];
  }
  bitLength[1] += static_cast<Word>(length >> 29);

  const std::size_t space = kBlockSize - index;
  if (length < space) {
    std::memcpy(pendingBlock + index, input, length);
    return;
  }

  std::size_t done = 0;
  if (index != 0) {
    std::memcpy(pendingBlock + index, input, space);
    transform(pendingBlock);
    done = space;
  }
  // Whole blocks straight from the caller's memory.
  for (; length - done >= kBlockSize; done += kBlockSize) {
    transform(input + done);
  }
  if (done < length) {
    std::memcpy(pendingBlock, input + done, length - done);
  }
}

// Pads a saved copy of the state away: chainState, bitLength and
// pendingBlock come back unchanged, so the message can go on afterwards.
void CMD5Checksum::final() {
  unsigned int saved_chain[4];
  unsigned int saved_length[2];
  unsigned char saved_block[kBlockSize];
  std::memcpy(saved_chain, chainState, sizeof chainState);
  std::memcpy(saved_length, bitLength, sizeof bitLength);
  const std::size_t index = (bitLength[0] >> 3) & (kBlockSize - 1);
  std::memcpy(saved_block, pendingBlock, index);

  unsigned char length_bytes[8];
  encode(bitLength, length_bytes, sizeof length_bytes);
  const std::size_t pad = index < 56 ? 56 - index : 120 - index;
  update(PADDING, pad);
  update(length_bytes, sizeof length_bytes);
  encode(chainState, digestValue, sizeof digestValue);

  std::memcpy(chainState, saved_chain, sizeof chainState);
  std::memcpy(bitLength, saved_length, sizeof bitLength);
  std::memcpy(pendingBlock, saved_block, index);
}

void CMD5Checksum::encode(const unsigned int* input, unsigned char* output, std::size_t length) {
  for (std::size_t i = 0, j = 0; j < length; ++i, j += 4) {
    store_le32(input[i], output + j);
  }
}

void CMD5Checksum::decode(const unsigned char* input, unsigned int* output, std::size_t length) {
  for (std::size_t i = 0, j = 0; j < length; ++i, j += 4) {
    output[i] = load_le32(input + j);
  }
}

std::string CMD5Checksum::bytesToHexString(const unsigned char* input, std::size_t length) {
  std::string out(2 * length, '\0');
  for (std::size_t i = 0; i < length; ++i) {
    out[2 * i] = HEX[input[i] >> 4];
    out[2 * i + 1] = HEX[input[i] & 0x0F];
  }
  return out;
}

void CMD5Checksum::transform(const unsigned char block[64]) {
  Word x[16];
  decode(block, x, kBlockSize);

  Word a = chainState[0];
  Word b = chainState[1];
  Word c = chainState[2];
  Word d = chainState[3];

  // Round 1.
  step<round_f>(a, b, c, d, x[0], 7, 0xd76aa478u);
  step<round_f>(d, a, b, c, x[1], 12, 0xe8c7b756u);
  step<round_f>(c, d, a, b, x[2], 17, 0x242070dbu);
  step<round_f>(b, c, d, a, x[3], 22, 0xc1bdceeeu);
  step<round_f>(a, b, c, d, x[4], 7, 0xf57c0fafu);
  step<round_f>(d, a, b, c, x[5], 12, 0x4787c62au);
  step<round_f>(c, d, a, b, x[6], 17, 0xa8304613u);
  step<round_f>(b, c, d, a, x[7], 22, 0xfd469501u);
  step<round_f>(a, b, c, d, x[8], 7, 0x698098d8u);
  step<round_f>(d, a, b, c, x[9], 12, 0x8b44f7afu);
  step<round_f>(c, d, a, b, x[10], 17, 0xffff5bb1u);
  step<round_f>(b, c, d, a, x[11], 22, 0x895cd7beu);
  step<round_f>(a, b, c, d, x[12], 7, 0x6b901122u);
  step<round_f>(d, a, b, c, x[13], 12, 0xfd987193u);
  step<round_f>(c, d, a, b, x[14], 17, 0xa679438eu);
  step<round_f>(b, c, d, a, x[15], 22, 0x49b40821u);

  // Round 2.
  step<round_g>(a, b, c, d, x[1], 5, 0xf61e2562u);
  step<round_g>(d, a, b, c, x[6], 9, 0xc040b340u);
  step<round_g>(c, d, a, b, x[11], 14, 0x265e5a51u);
  step<round_g>(b, c, d, a, x[0], 20, 0xe9b6c7aau);
  step<round_g>(a, b, c, d, x[5], 5, 0xd62f105du);
  step<round_g>(d, a, b, c, x[10], 9, 0x02441453u);
  step<round_g>(c, d, a, b, x[15], 14, 0xd8a1e681u);
  step<round_g>(b, c, d, a, x[4], 20, 0xe7d3fbc8u);
  step<round_g>(a, b, c, d, x[9], 5, 0x21e1cde6u);
  step<round_g>(d, a, b, c, x[14], 9, 0xc33707d6u);
  step<round_g>(c, d, a, b, x[3], 14, 0xf4d50d87u);
  step<round_g>(b, c, d, a, x[8], 20, 0x455a14edu);
  step<round_g>(a, b, c, d, x[13], 5, 0xa9e3e905u);
  step<round_g>(d, a, b, c, x[2], 9, 0xfcefa3f8u);
  step<round_g>(c, d, a, b, x[7], 14, 0x676f02d9u);
  step<round_g>(b, c, d, a, x[12], 20, 0x8d2a4c8au);

  // Round 3.
  step<round_h>(a, b, c, d, x[5], 4, 0xfffa3942u);
  step<round_h>(d, a, b, c, x[8], 11, 0x8771f681u);
  step<round_h>(c, d, a, b, x[11], 16, 0x6d9d6122u);
  step<round_h>(b, c, d, a, x[14], 23, 0xfde5380cu);
  step<round_h>(a, b, c, d, x[1], 4, 0xa4beea44u);
  step<round_h>(d, a, b, c, x[4], 11, 0x4bdecfa9u);
  step<round_h>(c, d, a, b, x[7], 16, 0xf6bb4b60u);
  step<round_h>(b, c, d, a, x[10], 23, 0xbebfbc70u);
  step<round_h>(a, b, c, d, x[13], 4, 0x289b7ec6u);
  step<round_h>(d, a, b, c, x[0], 11, 0xeaa127fau);
  step<round_h>(c, d, a, b, x[3], 16, 0xd4ef3085u);
  step<round_h>(b, c, d, a, x[6], 23, 0x04881d05u);
  step<round_h>(a, b, c, d, x[9], 4, 0xd9d4d039u);
  step<round_h>(d, a, b, c, x[12], 11, 0xe6db99e5u);
  step<round_h>(c, d, a, b, x[15], 16, 0x1fa27cf8u);
  step<round_h>(b, c, d, a, x[2], 23, 0xc4ac5665u);

  // Round 4.
  step<round_i>(a, b, c, d, x[0], 6, 0xf4292244u);
  step<round_i>(d, a, b, c, x[7], 10, 0x432aff97u);
  step<round_i>(c, d, a, b, x[14], 15, 0xab9423a7u);
  step<round_i>(b, c, d, a, x[5], 21, 0xfc93a039u);
  step<round_i>(a, b, c, d, x[12], 6, 0x655b59c3u);
  step<round_i>(d, a, b, c, x[3], 10, 0x8f0ccc92u);
  step<round_i>(c, d, a, b, x[10], 15, 0xffeff47du);
  step<round_i>(b, c, d, a, x[1], 21, 0x85845dd1u);
  step<round_i>(a, b, c, d, x[8], 6, 0x6fa87e4fu);
  step<round_i>(d, a, b, c, x[15], 10, 0xfe2ce6e0u);
  step<round_i>(c, d, a, b, x[6], 15, 0xa3014314u);
  step<round_i>(b, c, d, a, x[13], 21, 0x4e0811a1u);
  step<round_i>(a, b, c, d, x[4], 6, 0xf7537e82u);
  step<round_i>(d, a, b, c, x[11], 10, 0xbd3af235u);
  step<round_i>(c, d, a, b, x[2], 15, 0x2ad7d2bbu);
  step<round_i>(b, c, d, a, x[9], 21, 0xeb86d391u);

  chainState[0] += a;
  chainState[1] += b;
  chainState[2] += c;
  chainState[3] += d;
}
