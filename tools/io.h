// Reading the tool's inputs and writing its results.
//
// An operand names a file, or is "-" for standard input. Files and standard
// input are read as bytes, with no line-end or code page translation.
#ifndef RPJSON_TOOLS_IO_H_
#define RPJSON_TOOLS_IO_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace rpjson::tool {

// How an input is named in messages: the operand itself, "<stdin>" for "-".
std::string input_label(const std::string& operand);

// Whether the operand names a regular file (not "-", a pipe, a terminal or
// a directory).
bool is_regular_file(const std::string& operand);

// Reads the whole input into `text`. Returns false with a reason ("No such
// file or directory", "is a directory", "out of memory", ...) in `error`.
bool read_input(const std::string& operand, std::string* text, std::string* error);

// Calls `consume` with successive chunks of the input, for inputs too large
// to hold (the digest). Same failures as read_input.
bool read_input_chunks(const std::string& operand,
                       const std::function<void(const char*, std::size_t)>& consume,
                       std::string* error);

// One input read as it comes: each read gives what the input has, so that
// a pipe or a terminal is never waited on for a full buffer. An input that
// starts with the magic bytes of gzip or zstd data is read as the bytes it
// holds, decompressed as they arrive, in the tool's builds that have zlib
// and libzstd (see can_decompress); concatenated members and frames are
// read one after another. Memory: the buffers of one decompression.
class InputReader {
 public:
  InputReader();
  ~InputReader();
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;

  // Opens the operand (a file, or "-" for standard input). Same failures as
  // read_input.
  bool open(const std::string& operand, std::string* error);
  // Up to `size` bytes into `buffer`: how many, 0 at the end of the input,
  // -1 when it cannot be read (error() says why: "read error", "invalid
  // gzip data", "the zstd data ends early: truncated?").
  std::ptrdiff_t read(char* buffer, std::size_t size);
  const std::string& error() const;
  // "gzip" or "zstd" for an input that is decompressed; "" otherwise.
  const char* compression() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The bytes of one text too large to hold, written once and read back from
// their start as often as asked: kept in a temporary file that goes when
// the Spill does (platform::open_spill_file), or in memory when no such file
// can be made.
class Spill {
 public:
  Spill();
  ~Spill();
  Spill(const Spill&) = delete;
  Spill& operator=(const Spill&) = delete;

  // Appends bytes; false when they cannot be kept (the disk is full). In
  // memory, std::bad_alloc when memory runs out.
  bool write(const char* data, std::size_t size);
  std::uint64_t size() const { return written_; }
  // Reads the first `size` bytes (at most those written) back from the
  // start; false when the file cannot be read from its start.
  bool rewind(std::uint64_t size);
  // The next bytes read back, up to `size`: how many, 0 after the last
  // one, -1 on a read error.
  std::ptrdiff_t read(char* buffer, std::size_t size);

 private:
  std::FILE* file_ = nullptr;
  std::string memory_;  // without a file
  std::uint64_t written_ = 0;
  std::uint64_t end_ = 0;   // the bytes read back
  std::uint64_t read_ = 0;  // those read back so far
};

// Whether this build reads data compressed with `format` ("gzip", "zstd").
bool can_decompress(std::string_view format);

// Writes bytes to standard output / standard error unchanged. A failed
// write to standard output is remembered (see output_failed).
void write_out(std::string_view text);
void write_err(std::string_view text);

// True once a write to standard output has failed.
bool output_failed();
// Flushes standard output; false if that or any earlier write failed.
bool flush_output();

}  // namespace rpjson::tool

#endif  // RPJSON_TOOLS_IO_H_
