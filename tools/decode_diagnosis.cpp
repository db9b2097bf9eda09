/*
 * Turns what was lost in decoding an envelope into warning text, and merges repeats so that each
 * kind of problem gives one line. cell_loss() judges a single cell and hands back a text with a
 * short key; member_misfits() does the same job for the envelope's own members, without a key.
 * Warnings gathers such texts in entries_, with index_ mapping a key to its position there. The
 * order of calls matters: add() and add_note() first, then settle_notes(), then flush(), which
 * prints and empties the object for reuse. The last two functions sort and word the errors of a
 * failed read.
 */
#include "decode_diagnosis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "rpjson/json_text.h"
#include "text.h"

namespace rpjson::tool {

namespace {

// The longest JSON text a warning quotes before cutting it with "...".
constexpr std::size_t kQuotedBytes = 40;

const char* type_kind(rpjson::CellType type) {
  switch (type) {
    case rpjson::CellType::kInt:
    case rpjson::CellType::kUnsigned:
      return "an integer";
    case rpjson::CellType::kDouble:
      return "a number";
    case rpjson::CellType::kString:
      return "a string";
    case rpjson::CellType::kNone:
      break;
  }
  return "";
}

}  // namespace

void Warnings::add(const std::string& kind, std::size_t row, std::string text, std::size_t count,
                   std::string like) {
  // A repeat only raises the count, so its row, text and like are discarded and the line keeps
  // pointing at the first occurrence.
  const auto found = index_.find(kind);
  if (found != index_.end()) {
    entries_[found->second].count += count;
    return;
  }
  // The size is read before the push, so it is the position the new entry is about to take.
  index_.emplace(kind, entries_.size());
  entries_.push_back(Entry{row, count, std::move(text), std::move(like), {}});
}

void Warnings::add_note(const std::string& kind, std::string text, std::vector<NoteName> names) {
  index_.emplace(kind, entries_.size());
  // Row 0 and count 1 make flush() print the text with neither a row prefix nor a row count.
  entries_.push_back(Entry{0, 1, std::move(text), std::string(), std::move(names)});
}

void Warnings::settle_notes(std::set<std::pair<int, std::string>>* said) {
  bool dropped = false;
  for (Entry& entry : entries_) {
    // Entries without names are ordinary warnings and pass through untouched.
    if (entry.names.empty()) continue;
    std::vector<std::string> fresh;
    for (NoteName& name : entry.names) {
      // insert() reports whether the pair was new, so one call both tests and records it. With (7,
      // "a") already in the set, a note naming 7/a and 7/b keeps only b; a name repeated within
      // one note is also kept once.
      if (said->insert({name.functionid, std::move(name.key)}).second) {
        fresh.push_back(std::move(name.shown));
      }
    }
    entry.names.clear();
    if (fresh.empty()) {
      // Count 0 serves as the removal mark, so the loop need not erase while iterating.
      entry.count = 0;  // dropped below
      dropped = true;
      continue;
    }
    entry.text += join(fresh, ", ");
  }
  if (!dropped) return;
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [](const Entry& entry) { return entry.count == 0; }),
                 entries_.end());
  // Erasing shifts later entries, which leaves the positions in index_ stale. An add() after this
  // would start a new entry even for a kind already listed.
  index_.clear();  // the envelope's warnings are complete once its notes are settled
}

std::size_t Warnings::flush(const std::string& source, Output* output) {
  for (const Entry& entry : entries_) {
    std::string line;
    // Row 3 with count 2 gives "row 3: TEXT (in 2 rows)".
    if (entry.row > 0) line += "row " + std::to_string(entry.row) + ": ";
    line += entry.text;
    if (entry.count > 1) line += " (in " + std::to_string(entry.count) + " rows)";
    // The kind leaves out the row and the number of rows.
    output->warn(source, line, entry.like.empty() ? entry.text : entry.like);
  }
  const std::size_t count = entries_.size();
  entries_.clear();
  index_.clear();
  return count;
}

std::string quote_element(const rpjson::Cell& cell) {
  std::string text;
  switch (cell.kind) {
    case rpjson::JsonKind::kNone:
      return "nothing";
    case rpjson::JsonKind::kNull:
      return "null";
    case rpjson::JsonKind::kFalse:
      return "false";
    case rpjson::JsonKind::kTrue:
      return "true";
    case rpjson::JsonKind::kInt64:
      return std::to_string(cell.json_int64);
    case rpjson::JsonKind::kUint64:
      return std::to_string(cell.json_uint64);
    case rpjson::JsonKind::kDouble:
      return json_double(cell.json_double);  // 1.0 stays 1.0: not an integer
    case rpjson::JsonKind::kArray:
      return "[...]";
    case rpjson::JsonKind::kObject:
      return "{...}";
    case rpjson::JsonKind::kString:
      text = rpjson::JsonStringText(cell.json_string);
      break;
  }
  if (text.size() > kQuotedBytes) {
    // text[cut] is the first byte left out. If a two-byte character fills bytes 39 and 40, byte 40
    // is a continuation byte, so the cut moves back to 39 and drops the whole character.
    std::size_t cut = kQuotedBytes;
    // Do not cut a UTF-8 sequence in two.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut) + "...";
  }
  // Escaping comes after the cut, so an escape is never split, but the result may be longer than
  // the limit.
  return escape_controls(text);
}

// Leaves kind and like untouched when it returns "". cell_unchanged() in the header makes the same
// decisions without text, so a change to either must be made in both.
std::string cell_loss(const rpjson::Cell& cell, std::string* kind, std::string* like) {
  if (cell.type == rpjson::CellType::kNone || cell.kind == rpjson::JsonKind::kNone) {
    return std::string();
  }
  // A double column also takes integers, but an integer column refuses 1.0, which was parsed as a
  // double.
  const bool right_kind = cell.type == rpjson::CellType::kString
                              ? cell.kind == rpjson::JsonKind::kString
                          : cell.type == rpjson::CellType::kDouble ? is_number_kind(cell.kind)
                                                                   : is_integer_kind(cell.kind);
  if (!right_kind) {
    *kind = "kind";
    *like = std::string("... is not ") + type_kind(cell.type) + ", left out";
    return quote_element(cell) + " is not " + type_kind(cell.type) + ", left out";
  }
  if (!cell.present) return std::string();  // a later column of a name given twice
  switch (cell.type) {
    case rpjson::CellType::kInt:
    case rpjson::CellType::kUnsigned:
      // In an unsigned column -1 fails this test for being negative, and its low 32 bits read
      // 4294967295.
      if (stored_unchanged(cell)) return std::string();
      *kind = "range";
      *like = "... does not fit, stored as its low 32 bits";
      return quote_element(cell) + " does not fit, stored as its low 32 bits: " +
             (cell.type == rpjson::CellType::kInt ? std::to_string(cell.int_value)
                                                  : std::to_string(cell.unsigned_value));
    case rpjson::CellType::kDouble:
      // Ordinary rounding of a finite value is not reported as a loss.
      if (std::isfinite(cell.double_value)) return std::string();
      *kind = "range";
      // Separates an element that was already infinite when parsed from a finite one that
      // overflowed in rounding; only the latter has a value worth quoting.
      if (cell.kind == rpjson::JsonKind::kDouble && !std::isfinite(cell.json_double)) {
        *like = "a number beyond the largest double, stored as ...";
        return std::string("a number beyond the largest double, stored as ") +
               (cell.double_value < 0 ? "-inf" : "inf");
      }
      *like = "... rounds to 5 decimals beyond the largest double";
      return quote_element(cell) + " rounds to 5 decimals beyond the largest double: " +
             (cell.double_value < 0 ? "-inf" : "inf");
    case rpjson::CellType::kString:
      // The cut shows only in the lengths: 4 bytes parsed against 2 stored is a loss.
      if (cell.json_string.size() == cell.string_value.size()) return std::string();
      *kind = "nul";
      *like = "... holds a NUL character, cut there";
      return quote_element(cell) + " holds a NUL character, cut there";
    case rpjson::CellType::kNone:
      break;
  }
  return std::string();
}

// Results follow the table's order, and a member without a row in the table is not reported.
std::vector<std::string> member_misfits(const rpjson::Envelope& envelope) {
  static const struct {
    rpjson::EnvelopeMember member;
    bool integer;
    const char* where;
  } kMembers[] = {
      {rpjson::EnvelopeMember::kType, true, "head"},
      {rpjson::EnvelopeMember::kFunctionid, true, "head"},
      {rpjson::EnvelopeMember::kUser, false, "head"},
      {rpjson::EnvelopeMember::kTimestamp, false, "head"},
      {rpjson::EnvelopeMember::kCount, true, "head"},
      {rpjson::EnvelopeMember::kIndex, true, "head"},
      {rpjson::EnvelopeMember::kGuid, false, "head"},
      {rpjson::EnvelopeMember::kErrorNo, true, "body"},
      {rpjson::EnvelopeMember::kErrorInfo, false, "body"},
  };
  std::vector<std::string> misfits;
  for (const auto& entry : kMembers) {
    // Only a wrong kind counts here; any other state, such as a missing member, is passed over.
    if (envelope.state(entry.member) != rpjson::MemberState::kOtherKind) continue;
    misfits.push_back(std::string(entry.where) + " \"" + rpjson::EnvelopeMemberName(entry.member) +
                      "\" is not " +
                      (entry.integer ? "an integer, stored as 0" : "a string, stored as \"\""));
  }
  return misfits;
}

bool is_json_problem(const rpjson::RowsStatus& status) {
  return status.error == rpjson::RowsError::kSyntax ||
         status.error == rpjson::RowsError::kTooDeep ||
         status.error == rpjson::RowsError::kNumberTooLarge;
}

std::string read_problem(const rpjson::RowsStatus& status) {
  // This is the one error whose text needs status.member; the others are worded from the error
  // code alone.
  if (status.error == rpjson::RowsError::kHeadMember) {
    return std::string("\"head\" has no \"") + rpjson::EnvelopeMemberName(status.member) + "\"";
  }
  return rpjson::RowsErrorText(status.error);
}

}  // namespace rpjson::tool
