#include "decode_envelope.h"

#include <algorithm>
#include <atomic>

#include "array_elements.h"
#include "rpjson/registry.h"
#include "text.h"

namespace rpjson::tool {

namespace {

bool is_numeric(rpjson::CellType type) {
  return type == rpjson::CellType::kInt || type == rpjson::CellType::kUnsigned ||
         type == rpjson::CellType::kDouble;
}

std::string struct_name_of(const ClassDataType& registry, int functionid) {
  const auto it = registry.functionStructNames.find(functionid);
  return it == registry.functionStructNames.end() ? std::string() : it->second;
}

std::string function_label(const ShownEnvelope& envelope) {
  std::string label = "function id " + std::to_string(envelope.envelope->functionid);
  if (!envelope.struct_name.empty()) label += " (" + escape_controls(envelope.struct_name) + ")";
  return label;
}

// Bytes of a string that are neither UTF-8 nor code page 936 come out of the
// conversion as U+FFFD.
bool gained_replacement(std::string_view received, std::string_view shown) {
  static const char kReplacement[] = "\xEF\xBF\xBD";
  return shown.find(kReplacement) != std::string_view::npos &&
         received.find(kReplacement) == std::string_view::npos;
}

// Versions of columns, distinct over the whole run (every input's decoder,
// on every thread).
std::size_t next_columns_version() {
  static std::atomic<std::size_t> last{0};
  return ++last;
}

bool same_columns(const std::vector<rpjson::Column>& a, const std::vector<rpjson::Column>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t j = 0; j < a.size(); ++j) {
    if (a[j].name != b[j].name || a[j].type_name != b[j].type_name || a[j].type != b[j].type ||
        a[j].name_is_string != b[j].name_is_string || a[j].in_schema != b[j].in_schema ||
        a[j].duplicate != b[j].duplicate) {
      return false;
    }
  }
  return true;
}

// Whether the schema can type any column of the function id: it names the
// function id and gives its struct fields.
bool schema_types(ClassDataType& registry, int functionid) {
  return registry.functionStructNames.count(functionid) != 0 &&
         !registry.GetOMS(functionid).empty();
}

}  // namespace

// The bytes of a streamed text from the last untyped row on (from its start
// before the first row), for the elements' texts of the next one.
struct EnvelopeDecoder::KeptText {
  std::string bytes;
  std::size_t base = 0;  // the offset in the text of bytes[0]
  bool keeping = true;   // false once the envelope is known to be typed

  void take(const char* data, std::size_t size) {
    if (keeping) bytes.append(data, size);
  }
  void stop() {
    keeping = false;
    std::string().swap(bytes);
  }
  // Drops the bytes before `offset`, once they are most of those kept.
  void drop_before(std::size_t offset) {
    const std::size_t drop = offset - base;
    if (drop < (std::size_t{1} << 16) || drop < bytes.size() / 2) return;
    bytes.erase(0, drop);
    base = offset;
  }
};

class EnvelopeDecoder::Handler final : public rpjson::RowHandler {
 public:
  // `kept`: for a streamed text, the bytes kept of it (`text` is then empty).
  Handler(EnvelopeDecoder& decoder, std::string_view text, KeptText* kept, InputNotes* notes,
          Warnings* warnings, const BeginFunction& begin, const RowFunction& on_row)
      : decoder_(decoder),
        text_(text),
        kept_(kept),
        notes_(notes),
        warnings_(warnings),
        begin_(begin),
        on_row_(on_row) {}

  bool OnColumns(const rpjson::Envelope& envelope) override {
    if (!decoder_.chosen(envelope.functionid)) {
      skipped_ = true;
      return false;
    }
    untyped_ = decoder_.untyped_ || !schema_types(*decoder_.schema_.registry, envelope.functionid);
    if (kept_ != nullptr && !untyped_) kept_->stop();
    decoder_.start(envelope, untyped_, notes_, warnings_);
    begun_ = true;
    begin_(decoder_.envelope_);
    return true;
  }

  bool OnRow(const rpjson::Row& row) override {
    decoder_.note_row(row, warnings_);
    // Untyped rows show their numbers as the text has them: the row is
    // scanned again for the elements' texts.
    ShownEnvelope& shown = decoder_.envelope_;
    if (shown.untyped) {
      std::string_view text = text_;
      std::size_t offset = row.offset;
      if (kept_ != nullptr) {
        // Every byte up to the row's ']' has come from the source.
        kept_->drop_before(row.offset);
        text = kept_->bytes;
        offset = row.offset - kept_->base;
      }
      if (!array_elements(text, offset, &shown.element_texts)) shown.element_texts.clear();
    }
    return on_row_(row);
  }

  bool begun() const { return begun_; }
  bool skipped() const { return skipped_; }
  bool untyped() const { return untyped_; }

 private:
  EnvelopeDecoder& decoder_;
  const std::string_view text_;
  KeptText* const kept_;
  InputNotes* const notes_;
  Warnings* const warnings_;
  const BeginFunction& begin_;
  const RowFunction& on_row_;
  bool begun_ = false;
  bool skipped_ = false;
  bool untyped_ = false;
};

void EnvelopeDecoder::prepare(const std::string& source) {
  // A new envelope, but for its columns: start() keeps them when the
  // envelope has the last one's, as most of a capture's envelopes do.
  envelope_.envelope = nullptr;
  envelope_.struct_name.clear();
  envelope_.untyped = false;
  envelope_.element_texts.clear();
  // The file name as the other strings: in UTF-8 unless --raw.
  envelope_.source = received_text(source, raw_);
  envelope_.raw = raw_;
  next_data_index_ = 0;
}

EnvelopeDecoder::Outcome EnvelopeDecoder::decode(std::string_view text, const std::string& source,
                                                 InputNotes* notes, Warnings* warnings,
                                                 const BeginFunction& begin,
                                                 const RowFunction& on_row, std::string* error,
                                                 JsonProblem* syntax) {
  prepare(source);
  // The library reads a text up to its first NUL: the bytes after it would
  // go unread, so such a text is refused.
  if (text.find('\0') != std::string_view::npos) {
    *syntax = diagnose_json(text);
    if (!syntax->found) *error = "holds a NUL byte";
    return Outcome::kFailed;
  }
  // Read from a copy that a NUL ends, which the reader parses as a C
  // string, without a test of the end at every byte: faster than reading
  // the view, copy included. The room of a large text is not kept for the
  // small ones after it.
  constexpr std::size_t kKeptRoom = std::size_t{1} << 20;
  if (text_.capacity() > kKeptRoom && text.size() <= kKeptRoom) std::string().swap(text_);
  text_.assign(text.data(), text.size());
  Handler handler(*this, text_, nullptr, notes, warnings, begin, on_row);
  const rpjson::RowsStatus status = reader_.Read(text_, handler);
  bool json_problem = false;
  const Outcome outcome = conclude(status, handler, notes, warnings, begin, error, &json_problem);
  if (json_problem) {
    *syntax = diagnose_json(text);
    if (!syntax->found) *error = read_problem(status);
  }
  return outcome;
}

EnvelopeDecoder::Outcome EnvelopeDecoder::decode_stream(const rpjson::ChunkSource& text,
                                                        const std::string& source,
                                                        InputNotes* notes, Warnings* warnings,
                                                        const BeginFunction& begin,
                                                        const RowFunction& on_row, bool checked,
                                                        std::string* error, bool* use_checked) {
  prepare(source);
  *use_checked = false;
  KeptText kept;
  Handler handler(*this, std::string_view(), &kept, notes, warnings, begin, on_row);
  const rpjson::ChunkSource keeping = [&text, &kept](char* buffer, std::size_t size) {
    const std::size_t got = text(buffer, size);
    if (got <= size) kept.take(buffer, got);
    return got;
  };
  // "data" before "fields" is kept until the fields come, however long,
  // as a text held whole would be: never refused for its length.
  rpjson::StreamOptions options;
  options.data_ahead_limit = static_cast<std::size_t>(-1);
  const rpjson::RowsStatus status = reader_.ReadStream(keeping, handler, options);
  bool json_problem = false;
  const Outcome outcome = conclude(status, handler, notes, warnings, begin, error, &json_problem);
  if (json_problem) {
    if (checked) {
      *use_checked = true;
    } else {
      *error = read_problem(status);
    }
  }
  return outcome;
}

EnvelopeDecoder::Outcome EnvelopeDecoder::conclude(const rpjson::RowsStatus& status,
                                                   const Handler& handler, InputNotes* notes,
                                                   Warnings* warnings, const BeginFunction& begin,
                                                   std::string* error, bool* json_problem) {
  // The library's envelope as the read leaves it, valid until the next one.
  const rpjson::Envelope& head = reader_.envelope();
  // Another function id's envelope, whole or broken off after its head.
  if (handler.skipped() ||
      (!handler.begun() &&
       head.state(rpjson::EnvelopeMember::kFunctionid) == rpjson::MemberState::kStored &&
       !chosen(head.functionid))) {
    return Outcome::kSkipped;
  }
  if (handler.begun()) envelope_.envelope = &head;
  // Elements after the last row that are not arrays: the status counts
  // every element of "data" the reader got to.
  if (handler.begun()) note_skipped(status.data_elements, warnings);
  if (status.ok()) {
    if (!handler.untyped() || untyped_) return Outcome::kDecoded;
    *error = function_label(envelope_) +
             (schema_.registry->functionStructNames.count(head.functionid) == 0
                  ? " is not in the schema"
                  : " has no fields in the schema") +
             "; its rows are shown as they arrived (--untyped)";
    return Outcome::kUntypedHint;
  }
  if (!handler.begun() &&
      (status.error == rpjson::RowsError::kNoFields ||
       status.error == rpjson::RowsError::kNoData) &&
      head.error_no != 0 &&
      head.state(rpjson::EnvelopeMember::kErrorNo) == rpjson::MemberState::kStored &&
      head.state(rpjson::EnvelopeMember::kErrorInfo) == rpjson::MemberState::kStored) {
    // An error response may come without "fields" or "data": it is shown
    // like any other, with its error_no, error_info and no rows.
    start(head, true, notes, warnings);
    envelope_.untyped = false;
    begin(envelope_);
    return Outcome::kDecoded;
  }
  if (is_json_problem(status)) {
    *json_problem = true;
  } else {
    *error = read_problem(status);
  }
  return handler.begun() ? Outcome::kBroken : Outcome::kFailed;
}

void EnvelopeDecoder::start(const rpjson::Envelope& head, bool untyped, InputNotes* notes,
                            Warnings* warnings) {
  envelope_.envelope = &head;
  envelope_.struct_name = struct_name_of(*schema_.registry, head.functionid);
  envelope_.untyped = untyped;
  next_data_index_ = 0;

  // The envelopes of a capture mostly repeat their columns: those of a
  // recent envelope are kept, with the warnings they give, when they recur.
  KnownColumns* known = nullptr;
  for (KnownColumns& candidate : known_) {
    if (candidate.untyped == untyped && candidate.functionid == head.functionid &&
        (notes == nullptr || candidate.noted) && same_columns(head.columns, candidate.columns)) {
      known = &candidate;
      break;
    }
  }
  const bool recurring = known != nullptr;
  if (recurring) {
    // The shown columns are still those of the last envelope when it had
    // the same and was decoded as far as them.
    if (envelope_.columns_version != known->version) {
      envelope_.columns = known->shown;
      envelope_.columns_version = known->version;
    }
  } else {
    envelope_.columns_version = 0;  // no version: the columns are being built
    envelope_.columns.clear();
    column_warnings_.clear();
    build_columns(head, untyped, notes);
    if (known_.size() < kKnownColumns) {
      known = &known_.emplace_back();
    } else {
      known = &*std::min_element(
          known_.begin(), known_.end(),
          [](const KnownColumns& a, const KnownColumns& b) { return a.used < b.used; });
    }
    known->untyped = untyped;
    known->functionid = head.functionid;
    known->noted = notes != nullptr;
    known->columns = head.columns;
    known->shown = envelope_.columns;
    known->warnings = column_warnings_;
    known->version = envelope_.columns_version = next_columns_version();
  }
  known->used = ++uses_;
  if (warnings == nullptr) return;
  for (const auto& warning : known->warnings) warnings->add(warning.first, 0, warning.second);
  for (const std::string& misfit : member_misfits(head)) warnings->add(misfit, 0, misfit);
  if (!recurring) {
    for (const Note& note : note_warnings_) warnings->add_note(note.kind, note.text, note.names);
  }
}

void EnvelopeDecoder::build_columns(const rpjson::Envelope& head, bool untyped, InputNotes* notes) {
  note_warnings_.clear();
  std::vector<Warnings::NoteName> lacking;
  std::vector<Warnings::NoteName> undecodable;
  for (std::size_t j = 0; j < head.columns.size(); ++j) {
    const rpjson::Column& column = head.columns[j];
    if (untyped) {
      // As they arrived: every element of "fields" is a column.
      ShownColumn shown;
      shown.name =
          column.name_is_string ? received_text(column.name, raw_) : "#" + std::to_string(j + 1);
      shown.positions.push_back(j);
      envelope_.columns.push_back(shown);
      continue;
    }
    if (!column.name_is_string) {
      column_warnings_.emplace_back("field-kind:" + std::to_string(j),
                                    "\"fields\" element " + std::to_string(j + 1) +
                                        " is not a string; its values are not decoded");
      continue;
    }
    const std::string name = received_text(column.name, raw_);
    if (column.duplicate) {
      std::size_t first = 0;
      for (ShownColumn& shown : envelope_.columns) {
        if (shown.name != name) continue;
        first = shown.positions.front();
        shown.positions.push_back(j);
      }
      column_warnings_.emplace_back("twice:" + std::to_string(j),
                                    "field " + escape_controls(name) +
                                        " is named again by element " + std::to_string(j + 1) +
                                        " of \"fields\": its values are used only where element " +
                                        std::to_string(first + 1) + " has none of the right kind");
      continue;
    }
    ShownColumn typed;
    typed.name = name;
    typed.positions.push_back(j);
    typed.numeric = is_numeric(column.type);
    envelope_.columns.push_back(typed);
    if (notes == nullptr) continue;
    if (!column.in_schema) {
      lacking.push_back({head.functionid, column.name, escape_controls(name)});
    } else if (column.type == rpjson::CellType::kNone) {
      undecodable.push_back(
          {head.functionid, column.name,
           escape_controls(name) + " (" + escape_controls(column.type_name) + ")"});
    }
  }
  if (!lacking.empty()) {
    note_warnings_.push_back(
        {"lacking", function_label(envelope_) + ": fields not in the schema, not decoded: ",
         std::move(lacking)});
  }
  if (!undecodable.empty()) {
    note_warnings_.push_back(
        {"undecodable", function_label(envelope_) + ": fields of a type that does not decode: ",
         std::move(undecodable)});
  }
}

void EnvelopeDecoder::note_skipped(std::size_t up_to, Warnings* warnings) {
  // The reader gives no row for an element of "data" that is not an array:
  // each one before `up_to` that no row accounts for is counted.
  if (warnings != nullptr && up_to > next_data_index_) {
    warnings->add("not-array", next_data_index_ + 1, "not an array, skipped",
                  up_to - next_data_index_);
  }
  next_data_index_ = std::max(next_data_index_, up_to);
}

void EnvelopeDecoder::note_row(const rpjson::Row& row, Warnings* warnings) {
  const std::size_t number = row.data_index + 1;
  note_skipped(row.data_index, warnings);
  next_data_index_ = row.data_index + 1;
  if (warnings == nullptr) return;
  const std::size_t fields = row.size();
  if (row.element_count < fields) {
    warnings->add("short", number,
                  counted(row.element_count, "value") + " for " + counted(fields, "field") +
                      ", the last " + std::to_string(fields - row.element_count) + " left out",
                  1, "... values for " + counted(fields, "field") + ", the last ... left out");
  } else if (row.element_count > fields) {
    warnings->add("long", number,
                  counted(row.element_count, "value") + " for " + counted(fields, "field") +
                      ", the last " + std::to_string(row.element_count - fields) + " ignored",
                  1, "... values for " + counted(fields, "field") + ", the last ... ignored");
  }
  if (envelope_.untyped) return;
  // Most rows lose nothing: their cells are looked at in a row first, and
  // only a row with a loss is gone through by its shown columns (whose
  // order the warnings take). A cell that no column shows (of a "fields"
  // element that is not a string) has no type and loses nothing.
  const auto unchanged = [this](const rpjson::Cell& element) {
    return cell_unchanged(element) &&
           (!element.present || element.type != rpjson::CellType::kString || raw_ ||
            is_ascii(element.string_value) || is_valid_utf8(element.string_value));
  };
  if (std::all_of(row.begin(), row.end(), unchanged)) return;
  for (const ShownColumn& column : envelope_.columns) {
    const std::string& type_name = row.envelope->columns[column.positions.front()].type_name;
    for (const std::size_t j : column.positions) {
      if (j >= row.size()) continue;
      const rpjson::Cell& element = row[j];
      const auto where = [&column, &type_name] {
        return "field " + escape_controls(column.name) + " (" + escape_controls(type_name) + "): ";
      };
      if (!cell_unchanged(element)) {
        std::string kind;
        std::string like;
        const std::string loss = cell_loss(element, &kind, &like);
        if (!loss.empty()) {
          warnings->add(kind + ":" + std::to_string(j), number, where() + loss, 1, where() + like);
        }
      }
      if (element.present && element.type == rpjson::CellType::kString && !raw_ &&
          !is_valid_utf8(element.string_value) &&
          gained_replacement(element.string_value,
                             received_text(std::string(element.string_value), raw_))) {
        warnings->add("replaced:" + std::to_string(j), number,
                      where() + "bytes that are neither UTF-8 nor code page 936, shown as U+FFFD");
      }
    }
  }
}

}  // namespace rpjson::tool
