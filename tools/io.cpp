#include "io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <vector>

#if defined(RPJSON_TOOL_HAVE_ZLIB)
#  include <zlib.h>
#endif
#if defined(RPJSON_TOOL_HAVE_ZSTD)
#  include <zstd.h>
#endif

#include "platform/console.h"

namespace rpjson::tool {

namespace {

constexpr std::size_t kChunkSize = 1 << 16;

// Why a file cannot be read, before it is opened: a directory opens as a
// stream on some systems and then gives no bytes.
bool check_openable(const std::string& path, std::string* error) {
  std::error_code code;
  if (std::filesystem::is_directory(path, code)) {
    *error = "is a directory";
    return false;
  }
  return true;
}

std::string open_error() {
  const int saved = errno;
  return saved != 0 ? std::string(std::strerror(saved)) : std::string("cannot open");
}

}  // namespace

bool is_regular_file(const std::string& operand) {
  if (operand == "-") return false;
  std::error_code code;
  return std::filesystem::is_regular_file(operand, code);
}

std::string input_label(const std::string& operand) {
  return operand == "-" ? std::string("<stdin>") : operand;
}

bool read_input_chunks(const std::string& operand,
                       const std::function<void(const char*, std::size_t)>& consume,
                       std::string* error) {
  std::vector<char> buffer(kChunkSize);
  if (operand == "-") {
    // Standard input is in binary mode (main switches it on platforms that
    // have a text mode), so that digests and offsets see the real bytes.
    // Each read gives what the input has: a pipe or a terminal is consumed
    // as its bytes arrive, without waiting for a full buffer.
    for (;;) {
      const std::ptrdiff_t got = platform::read_standard_input(buffer.data(), buffer.size());
      if (got < 0) {
        *error = "read error";
        return false;
      }
      if (got == 0) return true;
      consume(buffer.data(), static_cast<std::size_t>(got));
    }
  }
  if (!check_openable(operand, error)) return false;
  errno = 0;
  std::ifstream in(operand, std::ios::in | std::ios::binary);
  if (!in) {
    *error = open_error();
    return false;
  }
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::streamsize got = in.gcount();
    if (got > 0) consume(buffer.data(), static_cast<std::size_t>(got));
  }
  if (in.bad()) {
    *error = "read error";
    return false;
  }
  return true;
}

bool read_input(const std::string& operand, std::string* text, std::string* error) {
  text->clear();
  try {
    if (operand != "-") {
      // Size the string once for a regular file; the chunked read below
      // still decides how many bytes there are.
      std::error_code code;
      const auto size = std::filesystem::file_size(operand, code);
      if (!code && size < text->max_size()) text->reserve(static_cast<std::size_t>(size));
    }
    return read_input_chunks(
        operand, [text](const char* data, std::size_t size) { text->append(data, size); }, error);
  } catch (const std::bad_alloc&) {
    text->clear();
    text->shrink_to_fit();
    *error = "out of memory";
    return false;
  } catch (const std::length_error&) {
    text->clear();
    text->shrink_to_fit();
    *error = "too large";
    return false;
  }
}

namespace {

// The magic bytes that start gzip and zstd data.
constexpr std::string_view kGzipMagic("\x1F\x8B", 2);
constexpr std::string_view kZstdMagic("\x28\xB5\x2F\xFD", 4);

// Whether `start`, the first bytes of an input, may still become `magic`.
bool may_start(std::string_view start, std::string_view magic) {
  return start.size() < magic.size() && magic.substr(0, start.size()) == start;
}

}  // namespace

bool can_decompress(std::string_view format) {
#if defined(RPJSON_TOOL_HAVE_ZLIB)
  if (format == "gzip") return true;
#endif
#if defined(RPJSON_TOOL_HAVE_ZSTD)
  if (format == "zstd") return true;
#endif
  (void)format;
  return false;
}

struct InputReader::Impl {
  enum class Kind { kPlain, kGzip, kZstd };

  bool standard_input = false;
  std::ifstream file;
  std::string error;
  Kind kind = Kind::kPlain;
  // The input's first bytes, read to look for a magic number, handed out
  // (or decompressed) before anything else.
  std::string start;
  std::size_t start_used = 0;
  bool decided = false;
  bool source_ended = false;
  // The compressed bytes read and not yet decompressed.
  std::vector<char> in;
  std::size_t in_begin = 0;
  std::size_t in_end = 0;
  bool more_output = false;  // the last call filled its buffer: it may hold more
  bool frame_open = false;   // a member or frame is begun and not ended
#if defined(RPJSON_TOOL_HAVE_ZLIB)
  z_stream zlib{};
  bool zlib_ready = false;
#endif
#if defined(RPJSON_TOOL_HAVE_ZSTD)
  ZSTD_DCtx* zstd = nullptr;
#endif

  ~Impl() {
#if defined(RPJSON_TOOL_HAVE_ZLIB)
    if (zlib_ready) inflateEnd(&zlib);
#endif
#if defined(RPJSON_TOOL_HAVE_ZSTD)
    if (zstd != nullptr) ZSTD_freeDCtx(zstd);
#endif
  }

  // What the source has, up to `size` bytes: as the platform gives it for
  // standard input, a full buffer from a file.
  std::ptrdiff_t read_source(char* buffer, std::size_t size) {
    if (source_ended) return 0;
    std::ptrdiff_t got = 0;
    if (standard_input) {
      got = platform::read_standard_input(buffer, size);
    } else {
      file.read(buffer, static_cast<std::streamsize>(size));
      got = static_cast<std::ptrdiff_t>(file.gcount());
      if (got == 0 && file.bad()) got = -1;
    }
    if (got < 0) {
      error = "read error";
      return -1;
    }
    if (got == 0) source_ended = true;
    return got;
  }

  // The next bytes of the raw input: what is left of `start` first.
  std::ptrdiff_t read_raw(char* buffer, std::size_t size) {
    if (start_used < start.size()) {
      const std::size_t n = std::min(size, start.size() - start_used);
      std::memcpy(buffer, start.data() + start_used, n);
      start_used += n;
      return static_cast<std::ptrdiff_t>(n);
    }
    return read_source(buffer, size);
  }

  // Reads until the first bytes tell whether the input is compressed: a
  // pipe whose first bytes cannot begin a magic number is not waited on.
  bool decide() {
    char buffer[4];
    while (!source_ended && (may_start(start, kGzipMagic) || may_start(start, kZstdMagic))) {
      const std::ptrdiff_t got = read_source(buffer, 4 - start.size());
      if (got < 0) return false;
      start.append(buffer, static_cast<std::size_t>(got));
    }
    decided = true;
    const std::string_view first(start);
    if (first.substr(0, kGzipMagic.size()) == kGzipMagic && can_decompress("gzip")) {
      kind = Kind::kGzip;
    } else if (first.substr(0, kZstdMagic.size()) == kZstdMagic && can_decompress("zstd")) {
      kind = Kind::kZstd;
    }
    if (kind == Kind::kPlain) return true;
    in.resize(kChunkSize);
#if defined(RPJSON_TOOL_HAVE_ZLIB)
    if (kind == Kind::kGzip) {
      // 15 + 16: a gzip header and trailer around the deflate data.
      if (inflateInit2(&zlib, 15 + 16) != Z_OK) {
        error = "out of memory";
        return false;
      }
      zlib_ready = true;
    }
#endif
#if defined(RPJSON_TOOL_HAVE_ZSTD)
    if (kind == Kind::kZstd) {
      zstd = ZSTD_createDCtx();
      if (zstd == nullptr) {
        error = "out of memory";
        return false;
      }
    }
#endif
    return true;
  }

  // Refills `in` when it is used up; false at the end of the input (or on
  // an error, with `error` set).
  bool refill() {
    if (in_begin < in_end) return true;
    const std::ptrdiff_t got = read_raw(in.data(), in.size());
    if (got <= 0) return false;
    in_begin = 0;
    in_end = static_cast<std::size_t>(got);
    return true;
  }

  const char* name() const { return kind == Kind::kGzip ? "gzip" : "zstd"; }

  // Decompresses into `buffer`: whatever one step gives, reading the input
  // only when the decompressor has nothing left to give without it.
  std::ptrdiff_t decompress(char* buffer, std::size_t size) {
    for (;;) {
      if (!more_output && !refill()) {
        if (!error.empty()) return -1;
        if (frame_open) {
          error = std::string("the ") + name() + " data ends early: truncated?";
          return -1;
        }
        return 0;
      }
      std::size_t produced = 0;
      if (!step(buffer, size, &produced)) return -1;
      if (produced > 0) return static_cast<std::ptrdiff_t>(produced);
    }
  }

  bool step(char* buffer, std::size_t size, std::size_t* produced) {
#if defined(RPJSON_TOOL_HAVE_ZLIB)
    if (kind == Kind::kGzip) {
      if (!frame_open && in_begin < in_end) {
        // The next member of a concatenated file (gzip writes one per
        // call; `cat a.gz b.gz` is a valid gzip file).
        if (inflateReset(&zlib) != Z_OK) return fail_gzip();
      }
      frame_open = frame_open || in_begin < in_end;
      const std::size_t out_size = std::min<std::size_t>(size, 1u << 30);
      const std::size_t available = in_end - in_begin;
      zlib.next_in = reinterpret_cast<Bytef*>(in.data() + in_begin);
      zlib.avail_in = static_cast<uInt>(available);
      zlib.next_out = reinterpret_cast<Bytef*>(buffer);
      zlib.avail_out = static_cast<uInt>(out_size);
      const int status = inflate(&zlib, Z_NO_FLUSH);
      in_begin += available - zlib.avail_in;
      *produced = out_size - zlib.avail_out;
      more_output = zlib.avail_out == 0;
      if (status == Z_STREAM_END) {
        frame_open = false;
        more_output = false;
        return true;
      }
      if (status == Z_OK || status == Z_BUF_ERROR) return true;
      return fail_gzip();
    }
#endif
#if defined(RPJSON_TOOL_HAVE_ZSTD)
    if (kind == Kind::kZstd) {
      ZSTD_inBuffer input{in.data() + in_begin, in_end - in_begin, 0};
      ZSTD_outBuffer output{buffer, size, 0};
      const std::size_t status = ZSTD_decompressStream(zstd, &output, &input);
      in_begin += input.pos;
      if (ZSTD_isError(status)) {
        error = std::string("invalid zstd data (") + ZSTD_getErrorName(status) + ")";
        return false;
      }
      *produced = output.pos;
      more_output = output.pos == output.size;
      // 0: a frame ended, and everything it holds was given.
      frame_open = status != 0;
      return true;
    }
#endif
    (void)buffer;
    (void)size;
    (void)produced;
    return false;
  }

#if defined(RPJSON_TOOL_HAVE_ZLIB)
  bool fail_gzip() {
    error = "invalid gzip data";
    if (zlib.msg != nullptr) error += std::string(" (") + zlib.msg + ")";
    return false;
  }
#endif
};

InputReader::InputReader() : impl_(std::make_unique<Impl>()) {}
InputReader::~InputReader() = default;

bool InputReader::open(const std::string& operand, std::string* error) {
  impl_ = std::make_unique<Impl>();
  if (operand == "-") {
    impl_->standard_input = true;
    return true;
  }
  if (!check_openable(operand, error)) return false;
  errno = 0;
  impl_->file.open(operand, std::ios::in | std::ios::binary);
  if (!impl_->file) {
    *error = open_error();
    return false;
  }
  return true;
}

std::ptrdiff_t InputReader::read(char* buffer, std::size_t size) {
  Impl& impl = *impl_;
  if (size == 0) return 0;
  if (!impl.decided && !impl.decide()) return -1;
  if (impl.kind == Impl::Kind::kPlain) return impl.read_raw(buffer, size);
  return impl.decompress(buffer, size);
}

const std::string& InputReader::error() const { return impl_->error; }

const char* InputReader::compression() const {
  return impl_->kind == Impl::Kind::kPlain ? "" : impl_->name();
}

Spill::Spill() : file_(platform::open_spill_file()) {}

Spill::~Spill() {
  if (file_ != nullptr) std::fclose(file_);
}

bool Spill::write(const char* data, std::size_t size) {
  if (size == 0) return true;
  if (file_ == nullptr) {
    memory_.append(data, size);
  } else if (std::fwrite(data, 1, size, file_) != size) {
    return false;
  }
  written_ += size;
  return true;
}

bool Spill::rewind(std::uint64_t size) {
  end_ = std::min(size, written_);
  read_ = 0;
  if (file_ == nullptr) return true;
  // A flush first: the bytes still buffered reach the file before the
  // reading starts (fseek on a stream that was written flushes it too).
  return std::fflush(file_) == 0 && std::fseek(file_, 0, SEEK_SET) == 0;
}

std::ptrdiff_t Spill::read(char* buffer, std::size_t size) {
  const std::uint64_t left = end_ - read_;
  const std::size_t count = left < size ? static_cast<std::size_t>(left) : size;
  if (count == 0) return 0;
  if (file_ == nullptr) {
    std::memcpy(buffer, memory_.data() + read_, count);
  } else if (std::fread(buffer, 1, count, file_) != count) {
    return -1;
  }
  read_ += count;
  return static_cast<std::ptrdiff_t>(count);
}

void write_out(std::string_view text) {
  if (text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void write_err(std::string_view text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
}

bool output_failed() { return std::ferror(stdout) != 0; }

bool flush_output() {
  const bool flushed = std::fflush(stdout) == 0;
  return flushed && std::ferror(stdout) == 0;
}

}  // namespace rpjson::tool
