#include "chosen_fields.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "text.h"

namespace rpjson::tool {

namespace {

// The most distinct field names kept for the hints: a capture of many
// function ids has a few hundred.
constexpr std::size_t kMaxCandidates = 4096;
// The largest edit distance that a hint bridges.
constexpr std::size_t kMaxHintDistance = 2;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_folded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return folded(x) == folded(y); });
}

// Levenshtein distance, ASCII case aside.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t change = diagonal + (folded(a[i - 1]) == folded(b[j - 1]) ? 0 : 1);
      row[j] = std::min({change, above + 1, row[j - 1] + 1});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// A name as a warning shows it: quoted when white space surrounds it, so
// that the space shows.
std::string shown_name(const std::string& name) {
  if (trimmed(name).size() == name.size()) return escape_controls(name);
  return "\"" + escape_controls(name) + "\"";
}

// "@source" for "source" (or "Source "): a head member named as a field.
std::string nearest_member(const std::string& name) {
  for (const HeadMember member : head_members()) {
    if (equal_folded(trimmed(name), head_member_name(member))) {
      return std::string("@") + head_member_name(member);
    }
  }
  return std::string();
}

}  // namespace

std::string nearest_name(const std::string& name, const std::vector<std::string>& candidates) {
  const std::string_view wanted = trimmed(name);
  for (const std::string& candidate : candidates) {
    if (equal_folded(wanted, trimmed(candidate))) return candidate;
  }
  std::size_t best = kMaxHintDistance + 1;
  const std::string* nearest = nullptr;
  for (const std::string& candidate : candidates) {
    const std::string_view other = trimmed(candidate);
    // The distance is at least the difference of the lengths.
    const std::size_t gap =
        std::max(wanted.size(), other.size()) - std::min(wanted.size(), other.size());
    if (gap >= best) continue;
    const std::size_t distance = edit_distance(wanted, other);
    if (distance < best) {
      best = distance;
      nearest = &candidate;
    }
  }
  if (nearest == nullptr || 2 * best >= wanted.size()) return std::string();
  return *nearest;
}

ChosenFields::ChosenFields(const std::vector<ChosenColumn>& names) {
  for (const ChosenColumn& name : names) {
    if (name.member != HeadMember::kNone) continue;  // every envelope has it
    Name entry;
    entry.text = name.field;
    entry.given = name.given;
    names_.push_back(std::move(entry));
  }
}

void ChosenFields::take(const ShownEnvelope& envelope, Output* output) {
  // An envelope without fields (an error response) has no rows to lack a
  // name in.
  if (names_.empty() || envelope.columns.empty() || envelope.columns_version == columns_version_) {
    return;
  }
  columns_version_ = envelope.columns_version;
  bool unseen = false;
  for (Name& name : names_) {
    const bool has =
        std::any_of(envelope.columns.begin(), envelope.columns.end(),
                    [&name](const ShownColumn& column) { return column.name == name.text; });
    if (has) {
      // An earlier envelope lacked it: said now that the name is known.
      if (!name.seen && !name.lacked_by.empty() && !name.warned) {
        name.warned = true;
        output->warn(name.lacked_by, "--fields names " + shown_name(name.given) +
                                         ", which is not in \"fields\": shown empty");
      }
      name.seen = true;
    } else if (name.seen) {
      if (!name.warned) {
        name.warned = true;
        output->warn(envelope.source, "--fields names " + shown_name(name.given) +
                                          ", which is not in \"fields\": shown empty");
      }
    } else if (name.lacked_by.empty()) {
      name.lacked_by = envelope.source;
    }
    unseen = unseen || !name.seen;
  }
  if (!unseen) return;
  for (const ShownColumn& column : envelope.columns) {
    if (candidates_.size() >= kMaxCandidates) break;
    if (candidate_set_.insert(column.name).second) candidates_.push_back(column.name);
  }
}

void ChosenFields::finish(Output* output) {
  for (Name& name : names_) {
    if (name.seen || name.lacked_by.empty() || name.warned) continue;
    name.warned = true;
    std::string text = "--fields names " + shown_name(name.given) + ", which no envelope has";
    std::string nearest = nearest_member(name.text);
    if (nearest.empty()) nearest = nearest_name(name.text, candidates_);
    if (!nearest.empty()) text += "; did you mean " + shown_name(nearest) + "?";
    output->warn(std::string_view(), text);
  }
}

}  // namespace rpjson::tool
