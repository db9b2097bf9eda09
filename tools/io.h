// Reading the tool's inputs and writing its results.
//
// An operand names a file, or is "-" for standard input. Files and standard
// input are read as bytes, with no line-end or code page translation.
#ifndef RPJSON_TOOLS_IO_H_
#define RPJSON_TOOLS_IO_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace rpjson::tool {

// How an input is named in messages: the operand itself, "<stdin>" for "-".
std::string input_label(const std::string& operand);

// Reads the whole input into `text`. Returns false with a reason ("No such
// file or directory", "is a directory", "out of memory", ...) in `error`.
bool read_input(const std::string& operand, std::string* text, std::string* error);

// Calls `consume` with successive chunks of the input, for inputs too large
// to hold (the digest). Same failures as read_input.
bool read_input_chunks(const std::string& operand,
                       const std::function<void(const char*, std::size_t)>& consume,
                       std::string* error);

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
