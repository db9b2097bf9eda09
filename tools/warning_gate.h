// Which of `decode`'s warnings are printed. Every warning is counted (so
// that --strict sees it) and printed unless --warnings holds it back: by
// default the first kWarningsShownPerKind of each kind per input, then, at
// the end of the input, one line per kind that had more:
//
//   rpjson decode: capture.jsonl: 19195 more warnings like "field amount
//   (long): ... does not fit, stored as its low 32 bits" (19200 in all;
//   --warnings=all shows every one)
//
// A kind is a warning's text without its source, its row, its number of
// rows and the values it quotes (shown as "..."): the same field with the
// same problem, whatever the envelope.
#ifndef RPJSON_TOOLS_WARNING_GATE_H_
#define RPJSON_TOOLS_WARNING_GATE_H_

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace rpjson::tool {

enum class WarningMode {
  kSummary,  // the first few of each kind per input, then a count
  kAll,      // every one
  kNone,     // none (errors are still printed)
};

// The warnings of one kind that an input shows in WarningMode::kSummary.
constexpr std::size_t kWarningsShownPerKind = 5;

// "summary", "all" or "none" -> its mode; false for any other text.
bool parse_warning_mode(const std::string& text, WarningMode* mode);

class WarningGate {
 public:
  explicit WarningGate(WarningMode mode) : mode_(mode) {}

  // Counts one warning of kind `like`; returns whether it is printed.
  bool admit(const std::string& like);
  // The closing lines of the input named `label` ("LABEL: N more warnings
  // like ..."), one per kind it held back, in the order the kinds were first
  // seen; then forgets the input's counts.
  std::vector<std::string> end_input(const std::string& label);
  // Every warning admitted so far, printed or not.
  std::size_t count() const { return count_; }

 private:
  struct Kind {
    std::string like;
    std::size_t seen = 0;
  };
  const WarningMode mode_;
  std::size_t count_ = 0;
  // The current input's kinds, in the order first seen.
  std::vector<Kind> kinds_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace rpjson::tool

#endif  // RPJSON_TOOLS_WARNING_GATE_H_
