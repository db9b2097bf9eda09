// MD5: CMD5Checksum against OpenSSL's MD5() on a 64-byte message and on a
// 64 MiB buffer. OpenSSL is used here only, as the baseline.
#include <benchmark/benchmark.h>

#include <openssl/md5.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "rpjson/md5.h"

namespace {

const std::vector<unsigned char>& message(std::size_t size) {
  static std::vector<unsigned char> bytes;
  if (bytes.size() < size) {
    std::mt19937 rng(5u);
    bytes.resize(size);
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(rng());
  }
  return bytes;
}

// OpenSSL 3 deprecates the one-shot MD5() in favour of EVP; EVP adds a
// context and a method fetch per call, so the plain function is the faster
// baseline.
void openssl_md5(const unsigned char* data, std::size_t size, unsigned char out[16]) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  MD5(data, size, out);
#pragma GCC diagnostic pop
}

void BM_Md5(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  const unsigned char* data = message(size).data();
  unsigned char expected[16];
  openssl_md5(data, size, expected);
  if (std::memcmp(CMD5Checksum(data, size).digest(), expected, 16) != 0) {
    state.SkipWithError("CMD5Checksum differs from OpenSSL");
    return;
  }
  for (auto _ : state) {
    CMD5Checksum md5;
    md5.update(static_cast<const void*>(data), size);
    benchmark::DoNotOptimize(md5.digest());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_OpenSslMd5(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  const unsigned char* data = message(size).data();
  unsigned char out[16];
  for (auto _ : state) {
    openssl_md5(data, size, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

}  // namespace

BENCHMARK(BM_Md5)->Arg(64)->Arg(64 << 20);
BENCHMARK(BM_OpenSslMd5)->Arg(64)->Arg(64 << 20);
