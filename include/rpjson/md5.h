// rpjson MD5 digest (RFC 1321).
//
// CMD5Checksum absorbs a message given at once or in pieces (memory blocks,
// strings, the rest of an input file stream) and gives its digest as 16 bytes
// or as 32 lower-case hexadecimal characters. Taking the digest does not end
// the message: later updates extend it.
//
//   CMD5Checksum md5;
//   md5.update("ab", 2);
//   md5.update(std::string("c"));
//   std::string hex = md5.toString();   // 900150983cd24fb0d6963f7d28e17f72
#ifndef RPJSON_MD5_H_
#define RPJSON_MD5_H_

#include <cstddef>
#include <fstream>
#include <string>

#include "rpjson/common.h"

// Threads: an object has no lock, and even digest() writes to it, so one
// thread at a time may use it. Distinct objects are independent.
// Errors: no operation reports one; only toString() allocates (and may throw
// std::bad_alloc). The object owns no resource and may be copied freely.
class RPJSON_EXPORT CMD5Checksum {
 public:
  // Starts an empty message.
  CMD5Checksum();
  // Starts, then absorbs length bytes from input.
  // REQUIRES: input points to length readable bytes (it may be null when
  // length is 0).
  CMD5Checksum(const void* input, std::size_t length);
  // Starts, then absorbs all str.size() bytes of str, NUL bytes included.
  explicit CMD5Checksum(const std::string& str);
  // Starts, then does update(in).
  explicit CMD5Checksum(std::ifstream& in);

  // Returns the 16-byte digest of every byte absorbed since the last start.
  // The pointer points into this object: it stays valid while the object
  // lives, and its bytes change at the next digest() after an update or
  // reset. Calling it again without an update returns the same bytes without
  // computing them again. The message in progress is left as it was.
  const unsigned char* digest();

  // Absorbs length bytes from input.
  // REQUIRES: input points to length readable bytes (it may be null when
  // length is 0).
  // Pass unsigned char data as const void*: an unsigned char pointer picks
  // the private overload of the same name.
  void update(const void* input, std::size_t length);
  // Absorbs all str.size() bytes of str, NUL bytes included.
  void update(const std::string& str);
  // Absorbs the rest of the stream, read to its end, then closes the stream
  // (a failed close sets its failbit). A stream already failed, or one whose
  // file never opened, is left alone: nothing is read and it is not closed.
  // A read error ends the reading like the end of the file does; the digest
  // covers the bytes delivered before it. The bytes are those the stream
  // delivers: open it in binary mode to digest a file's exact bytes.
  // An exception mask the caller set on the stream stays in force: with
  // failbit or eofbit in it, reaching the end of the file throws the
  // stream's std::ios_base::failure out of this call, before the stream is
  // closed and before the bytes of that last read are absorbed.
  void update(std::ifstream& in);

  // Starts a new, empty message.
  void reset();

  // Returns digest() as 32 lower-case hexadecimal characters.
  std::string toString();

 private:
  void update(const unsigned char* input, std::size_t length);
  void final();
  void transform(const unsigned char block[64]);
  static void encode(const unsigned int* input, unsigned char* output, std::size_t length);
  static void decode(const unsigned char* input, unsigned int* output, std::size_t length);
  static std::string bytesToHexString(const unsigned char* input, std::size_t length);

  unsigned int chainState[4];      // A, B, C, D
  unsigned int bitLength[2];       // bits absorbed mod 2^64, low word first
  unsigned char pendingBlock[64];  // the first (bitLength / 8) % 64 bytes wait here
  unsigned char digestValue[16];   // the digest last computed
  bool digestReady;                // digestValue covers every byte absorbed

  static const char HEX[16];
  static const unsigned char PADDING[64];
};

#endif  // RPJSON_MD5_H_
