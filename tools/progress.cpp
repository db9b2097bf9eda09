#include "progress.h"

#include <cstdio>

#include "io.h"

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
  std::string line = label_ + ": " + megabytes(static_cast<double>(bytes)) + ", " +
                     std::to_string(envelopes) + (envelopes == 1 ? " envelope, " : " envelopes, ") +
                     std::to_string(rows) + (rows == 1 ? " row, " : " rows, ") +
                     megabytes(static_cast<double>(bytes) / seconds) + "/s";
  if (width_ > 1 && line.size() >= width_) line.resize(width_ - 1);
  std::string text = "\r" + line;
  if (line.size() < shown_) text.append(shown_ - line.size(), ' ');
  shown_ = line.size();
  write_err(text);
}

void Progress::clear() {
  if (shown_ == 0) return;
  write_err("\r" + std::string(shown_, ' ') + "\r");
  shown_ = 0;
}

}  // namespace rpjson::tool
