// Decoding one envelope for `decode` through the library's streaming row
// reader: by the schema of its function id, or untyped, as the rows arrived.
// Hands the head and then each row on as they are read, and notes what the
// decoding loses.
#ifndef RPJSON_TOOLS_DECODE_ENVELOPE_H_
#define RPJSON_TOOLS_DECODE_ENVELOPE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decode_diagnosis.h"
#include "json_diagnosis.h"
#include "rpjson/rows.h"
#include "schema_setup.h"
#include "shown_envelope.h"

namespace rpjson::tool {

// What is said once per input rather than once per envelope: the fields
// that a function id's schema lacks or cannot decode. The decoding of an
// envelope notes all of its own (Warnings::add_note); which of them the
// input has not had yet is settled in input order (Warnings::settle_notes
// with `reported`), so that envelopes may be decoded by other threads.
struct InputNotes {
  std::set<std::pair<int, std::string>> reported;
};

class EnvelopeDecoder {
 public:
  enum class Outcome {
    kDecoded,      // head and every row handed on (an error response has none)
    kUntypedHint,  // the schema cannot type the function id: handed on untyped
    kBroken,       // the head and some rows handed on, then the text broke off
                   // (or `on_row` stopped the decoding)
    kFailed,       // nothing handed on
    kSkipped,      // of a function id not chosen: nothing handed on or noted
  };
  using BeginFunction = std::function<void(const ShownEnvelope&)>;
  // Returns false to stop the decoding (kStopped).
  using RowFunction = std::function<bool(const rpjson::Row&)>;

  // `functions`: the function ids to decode (--function), each other one
  // skipped; null for all.
  EnvelopeDecoder(const LoadedSchema& schema, bool untyped, bool raw,
                  const std::set<int>* functions = nullptr)
      : schema_(schema),
        untyped_(untyped),
        raw_(raw),
        functions_(functions),
        reader_(*schema.registry) {}

  // Decodes `text`, named `source`, unless its head names a function id that
  // is not chosen (kSkipped, also when the text breaks off after the head):
  // calls `begin` once with the envelope
  // as shown, then `on_row` for each of the library's rows, as they are
  // read; the envelope stays valid until the next decode. When
  // `warnings` is not null, what the decoding loses goes there, with the
  // per-input notes when `notes` is not null (then settle them with
  // `notes->reported`, in input order, before they are said). Unless the outcome is
  // kDecoded, `syntax->found` is set for a text that is not JSON within the
  // library's bounds, `*error` holds the reason otherwise.
  Outcome decode(std::string_view text, const std::string& source, InputNotes* notes,
                 Warnings* warnings, const BeginFunction& begin, const RowFunction& on_row,
                 std::string* error, JsonProblem* syntax);

  // The same for a text too large to hold, read from `text` (as the
  // library's ReadStream reads a source) by a caller that has checked it
  // already as it streamed: `checked` says whether that check found a fault
  // (which must not be a NUL byte: such a text is not read). Where decode
  // would diagnose the text, `*use_checked` is set instead, and the
  // caller says the fault it found. The rows of an untyped envelope show
  // their elements as the text has them: the bytes from one row to the next
  // are kept for that.
  Outcome decode_stream(const rpjson::ChunkSource& text, const std::string& source,
                        InputNotes* notes, Warnings* warnings, const BeginFunction& begin,
                        const RowFunction& on_row, bool checked, std::string* error,
                        bool* use_checked);

 private:
  class Handler;
  struct KeptText;
  void prepare(const std::string& source);
  // What a read's status and its handler leave: the outcome, and for a text
  // that is not JSON within the library's bounds, `*json_problem`.
  Outcome conclude(const rpjson::RowsStatus& status, const Handler& handler, InputNotes* notes,
                   Warnings* warnings, const BeginFunction& begin, std::string* error,
                   bool* json_problem);
  bool chosen(int functionid) const {
    return functions_ == nullptr || functions_->count(functionid) != 0;
  }
  void start(const rpjson::Envelope& head, bool untyped, InputNotes* notes, Warnings* warnings);
  void build_columns(const rpjson::Envelope& head, bool untyped, InputNotes* notes);
  // Notes what the decoding of `row` loses.
  void note_row(const rpjson::Row& row, Warnings* warnings);
  // Notes the elements of "data" from next_data_index_ up to `up_to` (not
  // included) as skipped, and moves next_data_index_ there.
  void note_skipped(std::size_t up_to, Warnings* warnings);

  const LoadedSchema& schema_;
  const bool untyped_;
  const bool raw_;
  const std::set<int>* const functions_;
  rpjson::RowReader reader_;
  std::string text_;  // the text being decoded, followed by its NUL
  ShownEnvelope envelope_;
  std::size_t next_data_index_ = 0;
  // (kind, text) of the warnings that the columns give in every envelope,
  // and the per-input notes they give when they are new.
  struct Note {
    std::string kind;
    std::string text;
    std::vector<Warnings::NoteName> names;
  };
  // The columns of the last few envelopes of distinct columns, each kept
  // for the next that has the same: a capture interleaves the responses of
  // a handful of function ids, and building the shown columns again at
  // every change of function id cost a tenth of decoding.
  struct KnownColumns {
    bool untyped = false;
    int functionid = 0;
    bool noted = false;  // the per-input notes were taken for them
    std::vector<rpjson::Column> columns;
    std::vector<ShownColumn> shown;
    std::size_t version = 0;
    std::vector<std::pair<std::string, std::string>> warnings;
    std::uint64_t used = 0;  // when last taken, for the one to replace
  };
  static constexpr std::size_t kKnownColumns = 8;
  std::vector<KnownColumns> known_;
  std::uint64_t uses_ = 0;
  std::vector<std::pair<std::string, std::string>> column_warnings_;
  std::vector<Note> note_warnings_;
};

}  // namespace rpjson::tool

#endif  // RPJSON_TOOLS_DECODE_ENVELOPE_H_
