// A progress line on standard error for a long decode: shown only when
// standard error is a terminal, from one second after an input starts,
// redrawn a few times a second and erased when the input is done, or when
// the user interrupts the tool (Ctrl-C).
#ifndef RPJSON_TOOLS_PROGRESS_H_
#define RPJSON_TOOLS_PROGRESS_H_

#include <chrono>
#include <cstddef>
#include <string>

namespace rpjson::tool {

class Progress {
 public:
  // `enabled` false: nothing is ever drawn. `width`: the terminal's columns.
  Progress(bool enabled, std::size_t width) : enabled_(enabled), width_(width) {}
  ~Progress() { clear(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // A new input named `label` starts.
  void start(const std::string& label);
  // So much of the input is done; draws when it is time to.
  void update(std::size_t bytes, std::size_t envelopes, std::size_t rows);
  // Erases the line if it is shown (before anything else is written).
  void clear();

  // The line for `label` and its `figures` (": 1.0 MB, ..."), fitted to a
  // terminal of `width` columns (0: unknown): a long label is shortened
  // from its start, "..." and its end, so that the figures stay whole.
  static std::string fit_line(const std::string& label, const std::string& figures,
                              std::size_t width);

 private:
  using Clock = std::chrono::steady_clock;
  const bool enabled_;
  const std::size_t width_;
  std::string label_;
  Clock::time_point started_;
  Clock::time_point drawn_;
  std::size_t shown_ = 0;  // the width of the line on the terminal, 0 if none
  std::size_t calls_ = 0;
};

}  // namespace rpjson::tool

#endif  // RPJSON_TOOLS_PROGRESS_H_
