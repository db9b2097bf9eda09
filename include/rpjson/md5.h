// rpjson MD5 digest (RFC 1321).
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

class RPJSON_EXPORT CMD5Checksum {
 public:
  CMD5Checksum();
  CMD5Checksum(const void* input, std::size_t length);
  explicit CMD5Checksum(const std::string& str);
  explicit CMD5Checksum(std::ifstream& in);

  const unsigned char* digest();
  void update(const void* input, std::size_t length);
  void update(const std::string& str);
  void update(std::ifstream& in);
  void reset();
  std::string toString();

 private:
  void update(const unsigned char* input, std::size_t length);
  void final();
  void transform(const unsigned char block[64]);
  static void encode(const unsigned int* input, unsigned char* output, std::size_t length);
  static void decode(const unsigned char* input, unsigned int* output, std::size_t length);
  static std::string bytesToHexString(const unsigned char* input, std::size_t length);

  unsigned int chainState[4];
  unsigned int bitLength[2];
  unsigned char pendingBlock[64];
  unsigned char digestValue[16];
  bool digestReady;

  static const char HEX[16];
  static const unsigned char PADDING[64];
};

#endif  // RPJSON_MD5_H_
