#include "progress.h"

#include <cstdio>

#include "io.h"
#include "platform/console.h"

namespace rpjson::tool {

namespace {

constexpr auto kFirstDraw = std::chrono::seconds(1);
constexpr auto kRedraw = std::chrono::milliseconds(200);

std::string megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  return text;
}

}  // namespace

void Progress::start(const std::string& label) {
  if (!enabled_) return;
  clear();
  label_ = label;
  started_ = Clock::now();
  drawn_ = started_;
  calls_ = 0;
}

void Progress::update(std::size_t bytes, std::size_t envelopes, std::size_t rows) {
  if (!enabled_) return;
  // The clock is read on every 64th call only: rows come by the million.
  if (++calls_ % 64 != 0) return;
  const Clock::time_point now = Clock::now();
  if (now - started_ < kFirstDraw || now - drawn_ < kRedraw) return;
  drawn_ = now;
  const double seconds = std::chrono::duration<double>(now - started_).count();
  const std::string figures =
      ": " + megabytes(static_cast<double>(bytes)) + ", " + std::to_string(envelopes) +
      (envelopes == 1 ? " envelope, " : " envelopes, ") + std::to_string(rows) +
      (rows == 1 ? " row, " : " rows, ") + megabytes(static_cast<double>(bytes) / seconds) + "/s";
  const std::string line = fit_line(label_, figures, width_);
  std::string text = "\r" + line;
  if (line.size() < shown_) text.append(shown_ - line.size(), ' ');
  shown_ = line.size();
  write_err(text);
  // Ctrl-C now takes the line off the terminal before the tool ends.
  const std::string erase = "\r" + std::string(shown_, ' ') + "\r";
  platform::set_interrupt_text(erase.data(), erase.size());
}

void Progress::clear() {
  if (shown_ == 0) return;
  platform::set_interrupt_text("", 0);
  write_err("\r" + std::string(shown_, ' ') + "\r");
  shown_ = 0;
}

std::string Progress::fit_line(const std::string& label, const std::string& figures,
                               std::size_t width) {
  std::string line = label + figures;
  // The last column stays free: a line that fills it wraps on some terminals.
  if (width <= 1 || line.size() < width) return line;
  const std::size_t room = width - 1;
  constexpr std::size_t kMinLabel = 8;  // "..." and a few bytes of the name
  if (room >= figures.size() + kMinLabel) {
    // The name loses its start: its end (the file's own name) and every
    // figure stay.
    std::size_t keep = room - figures.size() - 3;
    std::size_t from = label.size() - keep;
    // Not in the middle of a UTF-8 character.
    while (from < label.size() && (static_cast<unsigned char>(label[from]) & 0xC0) == 0x80) ++from;
    return "..." + label.substr(from) + figures;
  }
  line.resize(room);
  return line;
}

}  // namespace rpjson::tool
