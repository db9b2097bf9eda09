// The output formats of `decode`: the head and an aligned table (or one
// block of "field  value" lines per row), one JSON object per envelope or
// per row, and CSV. Output is buffered and written in large pieces, so that
// it starts while a large input is still being decoded.
#ifndef RPJSON_TOOLS_DECODE_OUTPUT_H_
#define RPJSON_TOOLS_DECODE_OUTPUT_H_

#include <bitset>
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

// What is said once in a run, by whichever envelope comes first: the blank
// line before each envelope of the table and records formats but the first,
// and the CSV header and its report of rows left out.
enum class Once { kEnvelope, kCsvHeader, kCsvLeftOut };

// Where the formats write: the run's Output, or, for an envelope decoded by
// another thread (-j N), a record of the calls that the Output is given
// later, in input order.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // Text for standard output.
  virtual void write(std::string_view text) = 0;
  // Text for standard output appended in place: the string to append it to
  // (which holds text written before), then appended() once it is.
  // Nothing else is asked of the sink in between.
  virtual std::string& append_to() = 0;
  virtual void appended() = 0;
  // A warning, counted, and printed as "rpjson decode: SOURCE: TEXT" (or
  // without "SOURCE: " when `source` is empty) unless the gate holds it
  // back. `like` is its kind, with the values it quotes left out; empty when
  // the text quotes none.
  virtual void warn(std::string_view source, const std::string& text,
                    const std::string& like = std::string()) = 0;
  // An error, "rpjson decode: TEXT", printed whatever the gate holds back
  // and not counted as a warning.
  virtual void error(const std::string& text) = 0;
  // Writes `first` the first time the run asks for `what`, `later` each
  // other time.
  virtual void write_once(Once what, std::string_view first, std::string_view later) = 0;
  // Says the error `text` the first time the run asks for `what` only.
  virtual void error_once(Once what, const std::string& text) = 0;
};

// Standard output through a buffer, and the warnings on standard error, each
// printed or held back as `warnings` says (WarningGate); `before_write` runs
// before each write to standard output, `before_warn` before each line on
// standard error (to take a progress line off the terminal).
class Output final : public OutputSink {
 public:
  Output(WarningMode warnings, std::function<void()> before_write,
         std::function<void()> before_warn)
      : before_write_(std::move(before_write)),
        before_warn_(std::move(before_warn)),
        gate_(warnings) {}
  ~Output() { flush(); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void write(std::string_view text) override;
  std::string& append_to() override { return buffer_; }
  void appended() override {
    if (buffer_.size() >= kOutputBuffer) flush();
  }
  void flush();
  void warn(std::string_view source, const std::string& text,
            const std::string& like = std::string()) override;
  void error(const std::string& text) override;
  void write_once(Once what, std::string_view first, std::string_view later) override;
  void error_once(Once what, const std::string& text) override;
  // At the end of the input named `label`: prints a line for each kind of
  // warning that it held back more of.
  void end_input(const std::string& label);
  // The warnings given so far, printed or not.
  std::size_t warnings() const { return gate_.count(); }

 private:
  static constexpr std::size_t kOutputBuffer = std::size_t{1} << 16;

  std::function<void()> before_write_;
  std::function<void()> before_warn_;
  std::string buffer_;
  WarningGate gate_;
  std::bitset<3> said_;  // by Once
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

  // Whether the format keeps an envelope's rows until its end (table and
  // records). Such a format reads an envelope too large to hold twice:
  // with kMeasure, begin(), row() and end() print nothing and measure what
  // the printing needs; then, when that envelope was complete, with kPrint
  // the second read prints each row as it comes, exactly as kWhole prints
  // the envelope at its end. Then back to kWhole.
  enum class Pass { kWhole, kMeasure, kPrint };
  virtual bool keeps_rows() const { return false; }
  virtual void set_pass(Pass pass) { (void)pass; }

  // For envelopes decoded by other threads (-j N): a format that writes
  // into `sink` what this one would write, from this one's state, for the
  // envelopes of one job.
  virtual std::unique_ptr<Format> fork(OutputSink* sink) const = 0;
  // When the job is handed back, in input order: takes in what its
  // envelopes changed of the run's state.
  virtual void merge(const Format& forked) { (void)forked; }
  // Whether what this format writes for an envelope no longer depends on
  // envelopes that are not handed back yet (as the CSV header is set by
  // the first envelope with fields): until then, jobs run one at a time.
  virtual bool settled() const { return true; }
};

std::unique_ptr<Format> make_format(const FormatOptions& options, OutputSink* output);

}  // namespace rpjson::tool

#endif  // RPJSON_TOOLS_DECODE_OUTPUT_H_
