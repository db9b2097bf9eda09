// The output formats of `decode`: the head and an aligned table (or one
// block of "field  value" lines per row), one JSON object per envelope or
// per row, and CSV. Output is buffered and written in large pieces, so that
// it starts while a large input is still being decoded.
#ifndef RPJSON_TOOLS_DECODE_OUTPUT_H_
#define RPJSON_TOOLS_DECODE_OUTPUT_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rpjson/row_reader.h"
#include "shown_envelope.h"
#include "warning_gate.h"

namespace rpjson::tool {

// Standard output through a buffer, and the warnings on standard error, each
// printed or held back as `warnings` says (WarningGate); `before_write` runs
// before each write to standard output, `before_warn` before each line on
// standard error (to take a progress line off the terminal).
class Output {
 public:
  Output(WarningMode warnings, std::function<void()> before_write,
         std::function<void()> before_warn)
      : before_write_(std::move(before_write)),
        before_warn_(std::move(before_warn)),
        gate_(warnings) {}
  ~Output() { flush(); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void write(std::string_view text);
  void flush();
  // A warning, counted, and printed as "rpjson decode: SOURCE: TEXT" (or
  // without "SOURCE: " when `source` is empty) unless the gate holds it
  // back. `like` is its kind, with the values it quotes left out; empty when
  // the text quotes none.
  void warn(std::string_view source, const std::string& text,
            const std::string& like = std::string());
  // An error, "rpjson decode: TEXT", printed whatever the gate holds back
  // and not counted as a warning.
  void error(const std::string& text);
  // At the end of the input named `label`: prints a line for each kind of
  // warning that it held back more of.
  void end_input(const std::string& label);
  // The warnings given so far, printed or not.
  std::size_t warnings() const { return gate_.count(); }

 private:
  std::function<void()> before_write_;
  std::function<void()> before_warn_;
  std::string buffer_;
  WarningGate gate_;
};

enum class FormatName { kTable, kRecords, kJson, kRows, kCsv };

struct FormatOptions {
  FormatName name = FormatName::kTable;
  // --fields: the columns to show, in order (fields and head members);
  // empty for all of "fields".
  std::vector<ChosenColumn> fields;
  // The table switches to records when wider than this (0: never).
  std::size_t terminal_width = 0;
};

// One output format. For each envelope: begin(), row() for every row,
// end(). The table and records formats keep the shown cells of an envelope
// until its end (they print its number of rows and align its columns
// first); the others print each row as it comes.
class Format {
 public:
  virtual ~Format() = default;
  virtual void begin(const ShownEnvelope& envelope) = 0;
  virtual void row(const ShownEnvelope& envelope, const rpjson::Row& row) = 0;
  // `complete` is false when the text broke off after some rows.
  virtual void end(const ShownEnvelope& envelope, bool complete) = 0;
  // At the end of the run: false when the format left out rows that it
  // could not show (it has said so).
  virtual bool finish() { return true; }
};

std::unique_ptr<Format> make_format(const FormatOptions& options, Output* output);

// A double as the tool prints it: the shortest text that reads back the
// same, "inf", "-inf" or "nan".
std::string format_double(double value);

}  // namespace rpjson::tool

#endif  // RPJSON_TOOLS_DECODE_OUTPUT_H_
