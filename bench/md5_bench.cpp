// MD5: CMD5Checksum against OpenSSL's MD5() on a 64-byte message and on a
// 64 MiB buffer. OpenSSL is used here only, as the baseline.
#include <benchmark/benchmark.h>

#include <openssl/md5.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "paired.h"
#include "rpjson/md5.h"

namespace {

// `size` random bytes, the same for the same size; kept for the process,
// so that an operation may hold on to them while another size is made.
const std::vector<unsigned char>& message(std::size_t size) {
  static std::map<std::size_t, std::unique_ptr<std::vector<unsigned char>>> cache;
  std::unique_ptr<std::vector<unsigned char>>& bytes = cache[size];
  if (!bytes) {
    std::mt19937 rng(5u);
    bytes = std::make_unique<std::vector<unsigned char>>(size);
    for (unsigned char& b : *bytes) b = static_cast<unsigned char>(rng());
  }
  return *bytes;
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

// One digest of `size` bytes by CMD5Checksum.
class Md5Op {
 public:
  explicit Md5Op(std::size_t size) : size_(size), data_(message(size).data()) {}
  const char* Check() {
    unsigned char expected[16];
    openssl_md5(data_, size_, expected);
    return std::memcmp(CMD5Checksum(data_, size_).digest(), expected, 16) == 0
               ? nullptr
               : "CMD5Checksum differs from OpenSSL";
  }
  void operator()() {
    CMD5Checksum md5;
    md5.update(static_cast<const void*>(data_), size_);
    benchmark::DoNotOptimize(md5.digest());
  }

 private:
  std::size_t size_;
  const unsigned char* data_;
};

// One digest of the same bytes by OpenSSL.
class OpenSslMd5Op {
 public:
  explicit OpenSslMd5Op(std::size_t size) : size_(size), data_(message(size).data()) {}
  const char* Check() { return nullptr; }
  void operator()() {
    openssl_md5(data_, size_, out_);
    benchmark::DoNotOptimize(out_);
  }

 private:
  std::size_t size_;
  const unsigned char* data_;
  unsigned char out_[16] = {};
};

template <typename Op>
void md5_bench(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  Op op(size);
  if (const char* error = op.Check()) {
    state.SkipWithError(error);
    return;
  }
  for (auto _ : state) op();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_Md5(benchmark::State& state) { md5_bench<Md5Op>(state); }
void BM_OpenSslMd5(benchmark::State& state) { md5_bench<OpenSslMd5Op>(state); }

// The operations of the benchmarks above, for their paired benchmarks.
[[maybe_unused]] const bool operations_registered =
    rpjson::bench::register_operations_of<Md5Op>("BM_Md5", {64, 64 << 20}) &&
    rpjson::bench::register_operations_of<OpenSslMd5Op>("BM_OpenSslMd5", {64, 64 << 20});

}  // namespace

BENCHMARK(BM_Md5)->Arg(64)->Arg(64 << 20);
BENCHMARK(BM_OpenSslMd5)->Arg(64)->Arg(64 << 20);
