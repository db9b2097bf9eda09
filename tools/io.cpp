#include "io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <vector>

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
