/*
 * Maps a mode name to its value and decides, warning by warning, what is printed; end_input must
 * run between inputs, or one input's tallies carry into the next.
 */
#include "warning_gate.h"

#include "text.h"

namespace rpjson::tool {

bool parse_warning_mode(const std::string& text, WarningMode* mode) {
  static const struct {
    const char* text;
    WarningMode mode;
  } kModes[] = {
      {"summary", WarningMode::kSummary}, {"all", WarningMode::kAll}, {"none", WarningMode::kNone}};
  for (const auto& entry : kModes) {
    if (text == entry.text) {
      *mode = entry.mode;
      return true;
    }
  }
  return false;
}

bool WarningGate::admit(const std::string& like) {
  ++count_;
  switch (mode_) {
    case WarningMode::kAll:
      return true;
    case WarningMode::kNone:
      return false;
    case WarningMode::kSummary:
      break;
  }
  // For a known kind, emplace changes nothing and yields its existing position in kinds_.
  const auto found = index_.emplace(like, kinds_.size());
  if (found.second) kinds_.push_back(Kind{like, 0});
  return ++kinds_[found.first->second].seen <= kWarningsShownPerKind;
}

// Returns nothing under kAll and kNone, as admit fills kinds_ only under kSummary.
std::vector<std::string> WarningGate::end_input(const std::string& label) {
  std::vector<std::string> lines;
  for (const Kind& kind : kinds_) {
    if (kind.seen <= kWarningsShownPerKind) continue;
    lines.push_back(label + ": " + counted(kind.seen - kWarningsShownPerKind, "more warning") +
                    " like \"" + kind.like + "\" (" + std::to_string(kind.seen) +
                    " in all; --warnings=all shows every one)");
  }
  // Cleared together because index_ holds positions in kinds_; count_ keeps running across inputs.
  kinds_.clear();
  index_.clear();
  return lines;
}

}  // namespace rpjson::tool
