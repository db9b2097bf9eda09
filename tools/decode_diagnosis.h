// What `decode` says about an envelope that decodes with losses: one line
// per kind of problem per envelope, naming the first row where it occurs and
// how many rows have it; and why an envelope did not decode, in the row
// reader's own terms.
#ifndef RPJSON_TOOLS_DECODE_DIAGNOSIS_H_
#define RPJSON_TOOLS_DECODE_DIAGNOSIS_H_

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "decode_output.h"
#include "rpjson/rows.h"

namespace rpjson::tool {

// The warnings of one envelope, merged by kind.
class Warnings {
 public:
  // Notes a problem. `kind` identifies it (one per kind and column); `row`
  // is the 1-based row of "data" it is about, 0 for the envelope as a whole.
  // The text of the first occurrence is kept; later ones are counted.
  // `count` notes as many occurrences at once (the first at `row`). `like`
  // is the text with the values it quotes given as "...", the kind of
  // warning that --warnings counts; empty when the text quotes none.
  void add(const std::string& kind, std::size_t row, std::string text, std::size_t count = 1,
           std::string like = std::string());
  // Warns through `output` of "SOURCE: row N: TEXT (in K rows)" for each
  // kind, in the order first seen, and forgets them. Returns the number of
  // warnings, printed or not.
  std::size_t flush(const std::string& source, Output* output);
  bool empty() const { return entries_.empty(); }

  // A note about the envelope as a whole that is said once per input for
  // each of its names: `text` followed by those of `names` that the input
  // has not had yet, as settle_notes() finds when the envelope's turn comes.
  // A name is keyed by its function id and its name as received.
  struct NoteName {
    int functionid;
    std::string key;
    std::string shown;
  };
  void add_note(const std::string& kind, std::string text, std::vector<NoteName> names);
  // Keeps in each note the names that `said` lacks, adding them to it, and
  // drops a note left with none. Run once per envelope, after its last
  // add(), in input order.
  void settle_notes(std::set<std::pair<int, std::string>>* said);

 private:
  struct Entry {
    std::size_t row;
    std::size_t count;
    std::string text;
    std::string like;
    std::vector<NoteName> names;  // a note's, before it is settled
  };
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

// The element of a cell as the reader parsed it, as a warning quotes it:
// JSON text cut to a few dozen bytes, control characters escaped; "[...]"
// and "{...}" for an array and an object.
std::string quote_element(const rpjson::Cell& cell);

// What the decoding of the cell's element loses, as a warning text without
// the row and field ("4294967296 does not fit, stored as its low 32 bits:
// 0"); "" when nothing is lost. `kind` is set to a short key for the kind
// of loss, `like` to the text without the values ("... does not fit,
// stored as its low 32 bits").
std::string cell_loss(const rpjson::Cell& cell, std::string* kind, std::string* like);
// Whether the element is a JSON integer; a JSON number.
inline bool is_integer_kind(rpjson::JsonKind kind) {
  return kind == rpjson::JsonKind::kInt64 || kind == rpjson::JsonKind::kUint64;
}
inline bool is_number_kind(rpjson::JsonKind kind) {
  return is_integer_kind(kind) || kind == rpjson::JsonKind::kDouble;
}

// Whether the library stored the integer element unchanged: its 32-bit
// value equals the element as parsed.
inline bool stored_unchanged(const rpjson::Cell& cell) {
  if (cell.type == rpjson::CellType::kInt) {
    return cell.kind == rpjson::JsonKind::kInt64 && cell.json_int64 == cell.int_value;
  }
  return cell.kind == rpjson::JsonKind::kInt64 && cell.json_int64 >= 0 &&
         static_cast<std::uint64_t>(cell.json_int64) == cell.unsigned_value;
}

// Whether the decoding of the cell's element loses nothing (cell_loss would
// be ""): the test that every cell of every row takes, without building a
// text. Inline, as it is taken once per cell.
inline bool cell_unchanged(const rpjson::Cell& cell) {
  if (cell.type == rpjson::CellType::kNone || cell.kind == rpjson::JsonKind::kNone) return true;
  switch (cell.type) {
    case rpjson::CellType::kInt:
    case rpjson::CellType::kUnsigned:
      return is_integer_kind(cell.kind) && (!cell.present || stored_unchanged(cell));
    case rpjson::CellType::kDouble:
      return is_number_kind(cell.kind) && (!cell.present || std::isfinite(cell.double_value));
    case rpjson::CellType::kString:
      return cell.kind == rpjson::JsonKind::kString &&
             (!cell.present || cell.json_string.size() == cell.string_value.size());
    case rpjson::CellType::kNone:
      break;
  }
  return true;
}

// The envelope members of the wrong JSON kind, as warnings ("head \"count\"
// is not an integer, stored as 0").
std::vector<std::string> member_misfits(const rpjson::Envelope& envelope);

// Why the reader did not give a whole envelope, for a status other than
// kNone whose problem is not the JSON syntax or the parse bounds.
std::string read_problem(const rpjson::RowsStatus& status);

// Whether the status is about the text as JSON (syntax, nesting, numbers).
bool is_json_problem(const rpjson::RowsStatus& status);

}  // namespace rpjson::tool

#endif  // RPJSON_TOOLS_DECODE_DIAGNOSIS_H_
