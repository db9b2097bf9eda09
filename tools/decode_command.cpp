// rpjson decode: response envelopes -> head and rows, as a table, records,
// JSON or CSV. An input is read in chunks and framed into envelopes
// (decode_framing), each is decoded through the library and explained
// (decode_envelope, decode_diagnosis) and printed as its rows come
// (decode_output).
#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "args.h"
#include "chosen_fields.h"
#include "command_line.h"
#include "command_list.h"
#include "decode_diagnosis.h"
#include "decode_envelope.h"
#include "decode_framing.h"
#include "decode_output.h"
#include "io.h"
#include "jobs.h"
#include "json_diagnosis.h"
#include "line_chunks.h"
#include "ordered_pool.h"
#include "platform/console.h"
#include "progress.h"
#include "rpjson/log.h"
#include "schema_setup.h"
#include "stream_check.h"
#include "text.h"
#include "warning_gate.h"

namespace rpjson::tool {

namespace {

struct DecodeOptions {
  FormatOptions format;
  bool raw = false;
  bool strict = false;
  bool untyped = false;
  WarningMode warnings = WarningMode::kSummary;
  // --function: the function ids to decode; empty for all.
  std::set<int> functions;
  unsigned jobs = 0;  // -j; 0 for the default (jobs.h)
};

struct Run {
  const LoadedSchema& schema;
  const DecodeOptions& options;
  Progress& progress;
  Output& output;
  Format& format;
  ChosenFields& chosen;
  // Each --function id, and whether an envelope had it.
  std::map<int, bool> functions_seen;
  bool ok = true;
  // How far the current input is, for the progress line.
  std::size_t bytes = 0;
  std::size_t envelopes = 0;
  std::size_t rows = 0;
};

// What the decoding of an envelope leaves to say after its rows, in input
// order (conclude): its error and its warnings.
struct Decoded {
  EnvelopeDecoder::Outcome outcome = EnvelopeDecoder::Outcome::kFailed;
  Warnings warnings;
  std::string source;   // "FILE:LINE"
  std::string problem;  // the error, for an outcome other than kDecoded and kSkipped
  std::size_t rows = 0;
};

// What a thread decodes envelopes with and what it tells: the run's own
// (-j 1), or a job's (-j N), whose record the run replays.
struct Lane {
  EnvelopeDecoder& decoder;
  Format& format;
  InputNotes* notes;
  // Each envelope as shown, before the format begins it: for --fields and
  // --function.
  std::function<void(const ShownEnvelope&)> take;
  // After each row: false stops the decoding (the output failed).
  std::function<bool()> row_done;
};

// Decodes one envelope and prints it through the lane's format; what is
// left to say goes to `decoded`.
void render(Lane& lane, const std::string& label, std::string_view text, std::size_t line,
            Decoded* decoded) {
  using Outcome = EnvelopeDecoder::Outcome;
  decoded->source = label + ":" + std::to_string(line);
  std::string error;
  JsonProblem syntax;
  Outcome outcome = Outcome::kFailed;
  const ShownEnvelope* envelope = nullptr;
  bool begun = false;  // the format has begun the envelope
  const auto begin = [&](const ShownEnvelope& shown) {
    envelope = &shown;
    begun = true;
    lane.take(shown);
    lane.format.begin(shown);
  };
  const auto on_row = [&](const rpjson::Row& row) {
    lane.format.row(*envelope, row);
    ++decoded->rows;
    return lane.row_done();
  };
  try {
    // One read per envelope, so that the library's own diagnostic records
    // (a field the schema lacks) are written once, as GetValue writes them.
    outcome = lane.decoder.decode(text, decoded->source, lane.notes, &decoded->warnings, begin,
                                  on_row, &error, &syntax);
    if (begun) lane.format.end(*envelope, outcome != Outcome::kBroken);
  } catch (const std::bad_alloc&) {
    if (begun) lane.format.end(*envelope, false);
    outcome = Outcome::kFailed;
    syntax = JsonProblem();
    error = "out of memory";
  }
  decoded->outcome = outcome;
  if (outcome == Outcome::kDecoded || outcome == Outcome::kSkipped) return;
  decoded->problem =
      syntax.found ? format_problem(label, text, syntax, line) : decoded->source + ": " + error;
}

// Decodes an envelope too large to hold, which the framing checked as it
// streamed (`checked`: what that found) and spilled: the first `size` bytes
// of `spill`. Prints it through the lane's format and says what `render`
// says of the same text held whole. A format that keeps an envelope's rows
// (table, records) reads the spilled text twice: once to measure it, with
// the warnings, notes and --fields taken as for a text held whole, and,
// when it was complete, once more to print its rows as they come.
void render_streamed(Lane& lane, const std::string& label, Spill& spill, std::uint64_t size,
                     std::size_t line, const StreamProblem& checked, Decoded* decoded) {
  using Outcome = EnvelopeDecoder::Outcome;
  decoded->source = label + ":" + std::to_string(line);
  const std::string checked_problem = label + ":" + std::to_string(checked.line) + ":" +
                                      std::to_string(checked.column) + ": " + checked.message;
  // A text with a NUL byte is refused unread, as when it is held whole.
  if (checked.found && checked.fault == JsonFault::kNul) {
    decoded->outcome = Outcome::kFailed;
    decoded->problem = checked_problem;
    return;
  }
  Format& format = lane.format;
  const bool twice = format.keeps_rows();
  bool unreadable = false;  // the spilled bytes could not be read back
  bool begun = false;
  // One read of the spilled text; what it leaves to say goes to `error` and
  // `use_checked`.
  const auto read = [&](bool first, std::string* error, bool* use_checked) {
    const ShownEnvelope* envelope = nullptr;
    begun = false;
    const auto begin = [&](const ShownEnvelope& shown) {
      envelope = &shown;
      begun = true;
      if (first) lane.take(shown);
      format.begin(shown);
    };
    // The read that prints is the one that counts and may be stopped.
    const bool prints = !first || !twice;
    const auto on_row = [&](const rpjson::Row& row) {
      format.row(*envelope, row);
      if (first) ++decoded->rows;
      return prints ? lane.row_done() : true;
    };
    const rpjson::ChunkSource source = [&spill, &unreadable](char* buffer, std::size_t room) {
      const std::ptrdiff_t got = spill.read(buffer, room);
      if (got >= 0) return static_cast<std::size_t>(got);
      unreadable = true;
      return room + 1;
    };
    if (!spill.rewind(size)) {
      unreadable = true;
      return Outcome::kFailed;
    }
    Outcome outcome = Outcome::kFailed;
    try {
      // The second read says nothing: its warnings are the first one's.
      outcome = lane.decoder.decode_stream(source, decoded->source, lane.notes,
                                           first ? &decoded->warnings : nullptr, begin, on_row,
                                           checked.found, error, use_checked);
      if (begun) format.end(*envelope, outcome != Outcome::kBroken);
    } catch (const std::bad_alloc&) {
      if (begun) format.end(*envelope, false);
      outcome = Outcome::kFailed;
      *use_checked = false;
      *error = "out of memory";
    }
    return outcome;
  };
  std::string error;
  bool use_checked = false;
  if (twice) format.set_pass(Format::Pass::kMeasure);
  Outcome outcome = read(true, &error, &use_checked);
  if (twice) {
    if (begun && outcome != Outcome::kBroken && !unreadable) {
      format.set_pass(Format::Pass::kPrint);
      std::string second_error;
      bool second_checked = false;
      read(false, &second_error, &second_checked);
    }
    format.set_pass(Format::Pass::kWhole);
  }
  if (unreadable) {
    outcome = begun ? Outcome::kBroken : Outcome::kFailed;
    use_checked = false;
    error = "the temporary file that holds this large envelope cannot be read back";
  }
  decoded->outcome = outcome;
  if (outcome == Outcome::kDecoded || outcome == Outcome::kSkipped) return;
  decoded->problem = use_checked ? checked_problem : decoded->source + ": " + error;
}

// Says what an envelope left to say, in input order.
void conclude(Run& run, InputNotes& notes, Decoded& decoded) {
  using Outcome = EnvelopeDecoder::Outcome;
  decoded.warnings.settle_notes(&notes.reported);
  if (decoded.outcome == Outcome::kSkipped) return;  // another function id's: not shown, not said
  if (output_failed() || (decoded.outcome == Outcome::kDecoded && decoded.warnings.empty())) {
    return;
  }
  run.output.flush();
  run.progress.clear();
  if (decoded.outcome != Outcome::kDecoded) {
    run.ok = false;
    report(kDecodeCommand, decoded.problem);
  }
  if (decoded.warnings.flush(decoded.source, &run.output) > 0 && run.options.strict) {
    run.ok = false;
  }
}

void mark_function(Run& run, int functionid) {
  const auto function = run.functions_seen.find(functionid);
  if (function != run.functions_seen.end()) function->second = true;
}

// The calls that the envelopes of one job make of the run's Output,
// ChosenFields and conclusion, kept to be made, in input order, when the
// job is handed back: so that what they print and the state they change
// (the warnings' gate, the per-input notes, the fields of --fields, what
// is said once) are exactly those of one thread.
class Record final : public OutputSink {
 public:
  // `chosen`: --fields names fields, so ChosenFields takes each envelope.
  explicit Record(bool chosen) : chosen_(chosen) {}

  void write(std::string_view text) override {
    if (events_.empty() || events_.back().kind != Kind::kWrite) {
      events_.push_back(Event(Kind::kWrite, bytes_.size()));
    }
    bytes_.append(text.data(), text.size());
    events_.back().end = bytes_.size();
  }
  std::string& append_to() override {
    if (events_.empty() || events_.back().kind != Kind::kWrite) {
      events_.push_back(Event(Kind::kWrite, bytes_.size()));
    }
    return bytes_;
  }
  void appended() override { events_.back().end = bytes_.size(); }
  void warn(std::string_view source, const std::string& text, const std::string& like) override {
    Event event(Kind::kWarn);
    event.source.assign(source.data(), source.size());
    event.text = text;
    event.like = like;
    events_.push_back(std::move(event));
  }
  void error(const std::string& text) override {
    Event event(Kind::kError);
    event.text = text;
    events_.push_back(std::move(event));
  }
  void write_once(Once what, std::string_view first, std::string_view later) override {
    Event event(Kind::kWriteOnce);
    event.once = what;
    event.text.assign(first.data(), first.size());
    event.like.assign(later.data(), later.size());
    events_.push_back(std::move(event));
  }
  void error_once(Once what, const std::string& text) override {
    Event event(Kind::kErrorOnce);
    event.once = what;
    event.text = text;
    events_.push_back(std::move(event));
  }

  // An envelope as shown, before its format begins it. ChosenFields needs
  // its columns only when they are not those it took last.
  void take(const ShownEnvelope& envelope) {
    Event event(Kind::kTake);
    event.functionid = envelope.envelope->functionid;
    event.begin = kNone;
    if (chosen_ && envelope.columns_version != last_version_) {
      last_version_ = envelope.columns_version;
      ShownEnvelope columns;
      columns.source = envelope.source;
      columns.columns = envelope.columns;
      columns.columns_version = envelope.columns_version;
      event.begin = taken_.size();
      taken_.push_back(std::move(columns));
    }
    events_.push_back(std::move(event));
  }
  // The end of an envelope: what it leaves to say.
  void end(Decoded&& decoded) {
    events_.push_back(Event(Kind::kEnd, decoded_.size()));
    decoded_.push_back(std::move(decoded));
  }

  void replay(Run& run, InputNotes& notes) {
    for (std::size_t i = 0; i < events_.size(); ++i) {
      Event& event = events_[i];
      switch (event.kind) {
        case Kind::kWrite: {
          // The writes that follow one another in bytes_ go out as one.
          std::size_t end = event.end;
          while (i + 1 < events_.size() && events_[i + 1].kind == Kind::kWrite &&
                 events_[i + 1].begin == end) {
            end = events_[++i].end;
          }
          run.output.write(std::string_view(bytes_).substr(event.begin, end - event.begin));
          break;
        }
        case Kind::kWarn:
          run.output.warn(event.source, event.text, event.like);
          break;
        case Kind::kError:
          run.output.error(event.text);
          break;
        case Kind::kWriteOnce:
          run.output.write_once(event.once, event.text, event.like);
          break;
        case Kind::kErrorOnce:
          run.output.error_once(event.once, event.text);
          break;
        case Kind::kTake:
          mark_function(run, event.functionid);
          if (event.begin != kNone) run.chosen.take(taken_[event.begin], &run.output);
          break;
        case Kind::kEnd: {
          Decoded& decoded = decoded_[event.begin];
          run.rows += decoded.rows;
          run.progress.update(run.bytes, run.envelopes, run.rows);
          conclude(run, notes, decoded);
          run.progress.update(run.bytes, ++run.envelopes, run.rows);
          break;
        }
      }
    }
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  enum class Kind { kWrite, kWarn, kError, kWriteOnce, kErrorOnce, kTake, kEnd };
  struct Event {
    explicit Event(Kind of, std::size_t at = 0) : kind(of), begin(at) {}
    Kind kind;
    std::size_t begin = 0;  // kWrite: its bytes; kTake: its columns; kEnd: its Decoded
    std::size_t end = 0;
    std::string source;
    std::string text;  // kWriteOnce: what is written first
    std::string like;  // kWriteOnce: what is written later
    Once once = Once::kEnvelope;
    int functionid = 0;
  };
  const bool chosen_;
  std::size_t last_version_ = 0;
  std::string bytes_;
  std::vector<Event> events_;
  std::vector<ShownEnvelope> taken_;
  std::vector<Decoded> decoded_;
};

// One job of -j N: the envelopes that it decodes, and what it leaves for
// the run. The format is a fork of the run's, writing into the record.
struct Job {
  explicit Job(bool chosen) : record(chosen) {}
  // The envelopes' texts one after another, in one buffer: the thread that
  // reads makes one allocation a job, not one an envelope, and the pool's
  // thread frees one.
  std::string text_bytes;
  struct Text {
    std::size_t offset;
    std::size_t size;
    std::size_t line;
  };
  std::vector<Text> texts;  // each envelope's place in text_bytes, and its line
  std::size_t bytes = 0;    // of the input read when the job was given, for the progress line
  Record record;
  std::unique_ptr<Format> format;
};

// The decoders of an input's jobs, one per thread at a time; made as they
// are first needed.
class Decoders {
 public:
  explicit Decoders(const Run& run) : run_(run) {}
  EnvelopeDecoder* take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (idle_.empty()) {
      all_.push_back(std::make_unique<EnvelopeDecoder>(
          run_.schema, run_.options.untyped, run_.options.raw,
          run_.options.functions.empty() ? nullptr : &run_.options.functions));
      return all_.back().get();
    }
    EnvelopeDecoder* decoder = idle_.back();
    idle_.pop_back();
    return decoder;
  }
  void give_back(EnvelopeDecoder* decoder) {
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(decoder);
  }

 private:
  const Run& run_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<EnvelopeDecoder>> all_;
  std::vector<EnvelopeDecoder*> idle_;
};

// Decodes the envelopes of one job, on a thread of the pool. Whether an
// envelope's output fails is known only when it is replayed: every row is
// decoded.
void run_job(Job& job, Decoders& decoders, const std::string& label) {
  EnvelopeDecoder* decoder = decoders.take();
  struct GiveBack {
    Decoders& decoders;
    EnvelopeDecoder* decoder;
    ~GiveBack() { decoders.give_back(decoder); }
  } give_back{decoders, decoder};
  // The notes are settled when the job is replayed; none are kept here.
  InputNotes notes;
  Lane lane{*decoder, *job.format, &notes,
            [&job](const ShownEnvelope& envelope) { job.record.take(envelope); },
            [] { return true; }};
  const std::string_view bytes = job.text_bytes;
  for (const Job::Text& text : job.texts) {
    Decoded decoded;
    render(lane, label, bytes.substr(text.offset, text.size), text.line, &decoded);
    job.record.end(std::move(decoded));
  }
  // The texts go now, not when the job is handed back.
  std::string().swap(job.text_bytes);
  std::vector<Job::Text>().swap(job.texts);
}

// What the input's reading needs of the way its envelopes are decoded.
class Decoding {
 public:
  virtual ~Decoding() = default;
  // An envelope's text (left as it is) and its first line.
  virtual void envelope(std::string_view text, std::size_t line) = 0;
  // After the envelopes that a read of `got` bytes (of `asked`) completed.
  virtual void after_read(std::size_t got, std::size_t asked) = 0;
  // An envelope too large to hold, spilled (its first `size` bytes) and
  // checked as it streamed (see render_streamed); after the envelopes
  // before it.
  virtual void streamed(Spill& spill, std::uint64_t size, std::size_t line,
                        const StreamProblem& checked) = 0;
  // At the end of the input (or of its reading).
  virtual void finish() = 0;
};

// -j 1: each envelope decoded and printed as it is framed.
class InlineDecoding final : public Decoding {
 public:
  // `notes`: the input's.
  InlineDecoding(Run& run, const std::string& label, InputNotes& notes)
      : run_(run),
        label_(label),
        notes_(notes),
        decoder_(run.schema, run.options.untyped, run.options.raw,
                 run.options.functions.empty() ? nullptr : &run.options.functions),
        lane_{decoder_, run.format, &notes_,
              [&run](const ShownEnvelope& envelope) {
                mark_function(run, envelope.envelope->functionid);
                run.chosen.take(envelope, &run.output);
              },
              [&run] {
                run.progress.update(run.bytes, run.envelopes, ++run.rows);
                return !output_failed();  // nothing more to do once output fails
              }} {}

  void envelope(std::string_view text, std::size_t line) override {
    Decoded decoded;
    render(lane_, label_, text, line, &decoded);
    conclude(run_, notes_, decoded);
    run_.progress.update(run_.bytes, ++run_.envelopes, run_.rows);
  }
  void after_read(std::size_t got, std::size_t asked) override {
    (void)got;
    (void)asked;
    // What the chunk completed is shown now: live input (a pipe, a
    // terminal) gets each envelope's output as it arrives.
    run_.output.flush();
    (void)flush_output();
  }
  void streamed(Spill& spill, std::uint64_t size, std::size_t line,
                const StreamProblem& checked) override {
    Decoded decoded;
    render_streamed(lane_, label_, spill, size, line, checked, &decoded);
    conclude(run_, notes_, decoded);
    run_.progress.update(run_.bytes, ++run_.envelopes, run_.rows);
    run_.output.flush();
    (void)flush_output();
  }
  void finish() override {}

 private:
  Run& run_;
  const std::string& label_;
  InputNotes& notes_;
  EnvelopeDecoder decoder_;
  Lane lane_;
};

// -j N: the envelopes framed here, on the thread that reads, are decoded by
// a pool of threads in jobs of about job_bytes(), and each job's record is
// replayed here in input order. A large envelope is decoded here, once the
// jobs before it are printed, as -j 1 decodes it: a job holds its output
// until it is handed back, and the output of one envelope is not bounded.
class PooledDecoding final : public Decoding {
 public:
  PooledDecoding(Run& run, const std::string& label, unsigned threads)
      : run_(run),
        label_(label),
        chosen_(std::any_of(
            run.options.format.fields.begin(), run.options.format.fields.end(),
            [](const ChosenColumn& column) { return column.member == HeadMember::kNone; })),
        decoders_(run),
        inline_(run, label, notes_),
        pool_(threads, jobs_in_flight(threads),
              [this](std::shared_ptr<Job>& job) { hand_back(*job); }) {}
  // Jobs not handed back are dropped (the input's reading failed).
  ~PooledDecoding() override = default;

  void envelope(std::string_view text, std::size_t line) override {
    if (text.size() > kInlineBytes) {
      submit();
      pool_.drain();
      if (!stopped_) inline_.envelope(text, line);
      return;
    }
    if (!job_) {
      job_ = std::make_shared<Job>(chosen_);
      job_->text_bytes.reserve(job_bytes(run_.bytes) + kJobBytes);
    }
    job_->texts.push_back(Job::Text{job_->text_bytes.size(), text.size(), line});
    job_->text_bytes.append(text.data(), text.size());
  }
  void after_read(std::size_t got, std::size_t asked) override {
    if (job_ && job_->text_bytes.size() >= job_bytes(run_.bytes)) submit();
    // Live input: what has arrived is shown before the next read waits.
    if (got < asked) {
      submit();
      pool_.drain();
    }
  }
  void streamed(Spill& spill, std::uint64_t size, std::size_t line,
                const StreamProblem& checked) override {
    submit();
    pool_.drain();
    if (!stopped_) inline_.streamed(spill, size, line, checked);
  }
  void finish() override {
    submit();
    pool_.drain();
  }

 private:
  void submit() {
    if (stopped_) job_.reset();
    if (!job_) return;
    std::shared_ptr<Job> job = std::move(job_);
    job_.reset();
    job->bytes = run_.bytes;
    job->format = run_.format.fork(&job->record);
    pool_.submit([job, this] {
      run_job(*job, decoders_, label_);
      return job;
    });
    // Until the format is settled, each job starts from the state that the
    // one before it leaves.
    if (!run_.format.settled()) pool_.drain();
  }

  void hand_back(Job& job) {
    if (stopped_) return;
    run_.format.merge(*job.format);
    const std::size_t bytes = run_.bytes;
    run_.bytes = job.bytes;
    job.record.replay(run_, notes_);
    run_.bytes = bytes;
    run_.output.flush();
    (void)flush_output();
    // Nothing more is shown once output fails.
    if (output_failed()) stopped_ = true;
  }

  Run& run_;
  const std::string& label_;
  const bool chosen_;
  InputNotes notes_;
  bool stopped_ = false;
  std::shared_ptr<Job> job_;  // being filled
  Decoders decoders_;
  InlineDecoding inline_;                   // for a large envelope
  OrderedPool<std::shared_ptr<Job>> pool_;  // last: its threads end first
};

void decode_input(Run& run, const std::string& operand) {
  const std::string label = input_label(operand);
  run.progress.start(label);
  run.bytes = 0;
  run.envelopes = 0;
  run.rows = 0;
  std::string error;
  bool read = false;
  bool binary = false;  // binary or UTF-16: said once for the input, not read on
  // An envelope that meets exhausted memory in its decoding fails alone
  // (render); one that cannot even be held ends its input, whose held
  // text is freed before the report.
  try {
    const unsigned threads = jobs_for_input(run.options.jobs, operand);
    InputNotes notes;
    std::unique_ptr<Decoding> decoding;
    if (threads > 1) {
      decoding = std::make_unique<PooledDecoding>(run, label, threads);
    } else {
      decoding = std::make_unique<InlineDecoding>(run, label, notes);
    }
    EnvelopeFramer framer(
        [&decoding](std::string_view text, std::size_t line) { decoding->envelope(text, line); });
    // An envelope larger than the framer's look back is not held: it is
    // checked as it streams, which finds where it ends as the framer
    // would, and spilled to a temporary file, from which it is decoded
    // (check_streamed_text, render_streamed).
    framer.set_hold_limit(EnvelopeFramer::kLookBackBytes);
    bool streaming = false;
    std::string stream_start;  // its bytes so far, from the start of its first line
    std::size_t stream_line = 0;
    const auto frame = [&](const char* data, std::size_t size) {
      std::size_t used = 0;
      while (used < size) {
        used += framer.feed_some(data + used, size - used);
        if (!framer.over_limit()) continue;
        stream_start = framer.take_pending(&stream_line);
        stream_start.append(data + used, size - used);
        streaming = true;
        return;
      }
    };
    // -j N: the input is cut here into chunks at line feeds; the pool's
    // threads find which lines of each chunk close at their end (most
    // lines of JSON Lines), and each chunk is then framed here, in input
    // order, with those verdicts (LineChunks): the thread that reads looks
    // for line feeds, not at the lines' strings and brackets.
    std::unique_ptr<LineChunks> chunks;
    if (threads > 1) {
      chunks = std::make_unique<LineChunks>(threads, closes_at_end, [&](const std::string& bytes) {
        // Once an envelope streams, the chunks after it are its bytes.
        if (streaming) {
          stream_start += bytes;
          return;
        }
        frame(bytes.data(), bytes.size());
        decoding->after_read(bytes.size(), bytes.size());
      });
      framer.set_whole_test([&chunks](std::string_view line) {
        // A line put together from two chunks, or framed again, is tested here.
        const std::optional<bool> verdict = chunks->verdict(line);
        return verdict ? *verdict : closes_at_end(line);
      });
    }
    // Frames every byte read so far.
    const auto flush_chunks = [&] {
      if (chunks) chunks->flush();
    };
    // The input as it comes (gzip and zstd data decompressed as it
    // arrives): each read gives what the input has.
    InputReader reader;
    read = reader.open(operand, &error);
    std::vector<char> buffer(read ? std::size_t{1} << 16 : 0);
    std::string carry;         // bytes read past a streamed envelope, framed before reading on
    bool input_ended = false;  // a streamed envelope that could not be followed to its end
    while (read && !output_failed() && !binary && !input_ended) {
      std::string held;
      const char* data = buffer.data();
      std::size_t size = 0;
      std::size_t asked = buffer.size();
      bool at_end = false;
      if (!carry.empty()) {
        held = std::move(carry);
        carry.clear();
        data = held.data();
        size = asked = held.size();
      } else {
        const std::ptrdiff_t got = reader.read(buffer.data(), buffer.size());
        if (got < 0) {
          error = reader.error();
          read = false;
          break;
        }
        size = static_cast<std::size_t>(got);
        at_end = size == 0;
        JsonProblem start;
        if (run.bytes == 0 && !at_end && diagnose_start(std::string_view(data, size), &start) &&
            (start.fault == JsonFault::kBinary || start.fault == JsonFault::kUtf16)) {
          // Not text at all, or not in an encoding the library reads: said
          // once for the input, which is not read on (as check says it).
          binary = true;
          report(kDecodeCommand, format_problem(label, std::string_view(), start));
          break;
        }
        run.bytes += size;
      }
      if (!chunks) {
        if (at_end) break;
        run.progress.update(run.bytes, run.envelopes, run.rows);
        frame(data, size);
        decoding->after_read(size, asked);
      } else {
        chunks->add(data, size);
        // Live input, and the end: what has arrived is framed and printed
        // before the next read waits.
        if (size < asked) {
          flush_chunks();
          decoding->after_read(size, asked);
        }
        if (streaming) {
          // Every byte read so far from the envelope on is the envelope's.
          flush_chunks();
          chunks->restart_at_line();  // the input goes on at the start of a line
        }
      }
      if (!streaming) {
        if (at_end) break;
        continue;
      }
      streaming = false;
      Spill spill;
      bool spilled = true;
      std::size_t copied = 0;  // the bytes handed to the spill, those held before included
      const std::size_t start_size = stream_start.size();
      StreamedText text =
          check_streamed_text(std::move(stream_start), stream_line, &reader,
                              [&spill, &spilled, &copied](std::string_view bytes) {
                                copied += bytes.size();
                                if (spilled && !spill.write(bytes.data(), bytes.size())) {
                                  spilled = false;
                                }
                              });
      std::string().swap(stream_start);
      run.bytes += copied - start_size;
      if (text.read_failed) {
        error = text.read_error;
        read = false;
        break;
      }
      if (spilled) {
        decoding->streamed(spill, spill.size() - text.rest.size(), stream_line, text.problem);
      } else {
        decoding->finish();
        run.output.flush();
        run.progress.clear();
        report(kDecodeCommand, label + ":" + std::to_string(stream_line) +
                                   ": too large to hold, and the temporary file that would hold "
                                   "it cannot be written");
        run.ok = false;
      }
      if (text.next_line == 0) {
        input_ended = true;
        break;
      }
      framer.resume(text.next_line, text.broken);
      carry = std::move(text.rest);
    }
    if (read && !binary && !input_ended) {
      flush_chunks();
      framer.finish();
    }
    decoding->finish();
  } catch (const std::bad_alloc&) {
    read = false;
    error = "out of memory";
  }
  run.output.flush();
  run.progress.clear();
  if (!read) {
    report(kDecodeCommand, label + ": " + error);
    run.ok = false;
  }
  if (binary) run.ok = false;
  // What the input's warnings held back is said last.
  run.output.end_input(label);
}

bool parse_format(const std::string& text, FormatName* name) {
  static const struct {
    const char* text;
    FormatName name;
  } kFormats[] = {{"table", FormatName::kTable},
                  {"records", FormatName::kRecords},
                  {"json", FormatName::kJson},
                  {"rows", FormatName::kRows},
                  {"csv", FormatName::kCsv}};
  for (const auto& format : kFormats) {
    if (text == format.text) {
      *name = format.name;
      return true;
    }
  }
  return false;
}

// "a,b,c" -> its names; false for an empty name.
bool parse_names(const std::string& text, std::vector<std::string>* fields) {
  std::size_t begin = 0;
  for (;;) {
    const std::size_t comma = text.find(',', begin);
    const std::string name =
        text.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
    if (name.empty()) return false;
    fields->push_back(name);
    if (comma == std::string::npos) return true;
    begin = comma + 1;
  }
}

// "12345,-1" -> the function ids; false (and `*bad` the text at fault) for
// one that is not a decimal integer of the head's range.
bool parse_functions(const std::string& text, std::set<int>* functions, std::string* bad) {
  std::vector<std::string> names;
  if (!parse_names(text, &names)) {
    *bad = text;
    return false;
  }
  for (const std::string& name : names) {
    const std::size_t digits = name[0] == '-' ? 1 : 0;
    long long value = 0;
    bool ok = name.size() > digits && name.size() - digits <= 10;
    for (std::size_t i = digits; ok && i < name.size(); ++i) {
      ok = name[i] >= '0' && name[i] <= '9';
      value = value * 10 + (name[i] - '0');
    }
    if (digits == 1) value = -value;
    if (!ok || value < INT_MIN || value > INT_MAX) {
      *bad = name;
      return false;
    }
    functions->insert(static_cast<int>(value));
  }
  return true;
}

int run_decode(const std::vector<std::string>& args) {
  static const std::vector<OptionInfo> kOptions = {
      {"schema", true},   {"format", true},      {"fields", true}, {"raw", false},
      {"strict", false},  {"untyped", false},    {"log", false},   {"warnings", true},
      {"function", true}, {"no-builtin", false}, jobs_option()};
  CommandLine line;
  if (!parse_command_line(kDecodeCommand, args, kOptions, &line)) return line.status;
  const ParsedArgs& parsed = line.parsed;
  DecodeOptions options;
  const std::string format = parsed.last("format", "table");
  if (!parse_format(format, &options.format.name)) {
    return usage_error(kDecodeCommand,
                       "--format takes table, records, json, rows or csv, not '" + format + "'");
  }
  std::vector<std::string> fields;
  if (parsed.has("fields") && !parse_names(parsed.last("fields"), &fields)) {
    return usage_error(kDecodeCommand, "--fields takes names separated by commas");
  }
  // A name given twice would be a key given twice in the JSON formats.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (std::find(fields.begin(), fields.begin() + i, fields[i]) != fields.begin() + i) {
      return usage_error(kDecodeCommand, "--fields names " + escape_controls(fields[i]) + " twice");
    }
    ChosenColumn column;
    std::string error;
    if (!parse_chosen_column(fields[i], &column, &error)) return usage_error(kDecodeCommand, error);
    options.format.fields.push_back(std::move(column));
  }
  for (const std::string& text : parsed.all("function")) {
    std::string bad;
    if (!parse_functions(text, &options.functions, &bad)) {
      return usage_error(kDecodeCommand,
                         "--function takes function ids (integers) separated by commas, not '" +
                             escape_controls(bad) + "'");
    }
  }
  const std::string warnings = parsed.last("warnings", "summary");
  if (!parse_warning_mode(warnings, &options.warnings)) {
    return usage_error(kDecodeCommand,
                       "--warnings takes summary, all or none, not '" + warnings + "'");
  }
  std::string jobs_error;
  if (!parse_jobs(parsed, &options.jobs, &jobs_error)) {
    return usage_error(kDecodeCommand, jobs_error);
  }
  options.raw = parsed.has("raw");
  options.strict = parsed.has("strict");
  options.untyped = parsed.has("untyped");
  // The library logs each field that the schema lacks; the tool says the
  // same on standard error, so the daily log is written only when asked.
  if (!parsed.has("log")) rpjson::SetLogSink(&rpjson::DiscardLogRecord, nullptr);
  // A table wider than the terminal it is shown on becomes records.
  if (options.format.name == FormatName::kTable) {
    options.format.terminal_width = platform::terminal_columns(platform::StandardStream::kOutput);
  }

  SchemaSources sources;
  std::string error;
  if (!schema_sources(parsed, &sources, &error)) return usage_error(kDecodeCommand, error);
  LoadedSchema schema;
  if (!load_schema(sources, &schema, &error)) {
    report(kDecodeCommand, error);
    return kExitBadInput;
  }
  // What the schema's own documents leave undecodable is said once, before
  // any input, and counts as a warning for --strict.
  if (options.warnings != WarningMode::kNone) {
    for (const std::string& warning : schema.warnings) report(kDecodeCommand, warning);
  }

  Progress progress(platform::is_terminal(platform::StandardStream::kError),
                    platform::terminal_columns(platform::StandardStream::kError));
  // The progress line is taken off the terminal before output goes to it,
  // and before any warning, which goes where the progress line is.
  const bool output_on_terminal = platform::is_terminal(platform::StandardStream::kOutput);
  Output output(
      options.warnings,
      [&progress, output_on_terminal] {
        if (output_on_terminal) progress.clear();
      },
      [&progress] { progress.clear(); });
  const std::unique_ptr<Format> printer = make_format(options.format, &output);
  ChosenFields chosen(options.format.fields);
  Run run{schema, options, progress, output, *printer, chosen, {}};
  for (const int function : options.functions) run.functions_seen[function] = false;
  int status = for_each_input(line.inputs(), [&run](const std::string& input) {
    run.ok = true;
    decode_input(run, input);
    run.output.flush();
    return run.ok;
  });
  chosen.finish(&output);
  // A --function id that no envelope had: likely a slip.
  for (const auto& function : run.functions_seen) {
    if (!function.second) {
      output.warn(std::string_view(),
                  "--function names " + std::to_string(function.first) + ", which no envelope has");
    }
  }
  if (!printer->finish() && status == kExitOk) status = kExitBadInput;
  output.flush();
  if ((output.warnings() > 0 || !schema.warnings.empty()) && options.strict) return kExitBadInput;
  return status;
}

}  // namespace

const Command kDecodeCommand = {
    "decode",
    "rpjson decode [--schema FILE]... [--no-builtin] [--format table|records|json|rows|csv] "
    "[--fields A,B,...] [--function ID,...] "
    "[--untyped] [--strict] [--warnings summary|all|none] [--raw] [--log] [-j N] "
    "[FILE|-]...",
    "decode response envelopes into their head and typed rows",
    "Decodes response envelopes with the message schema and prints, for each,\n"
    "its head (source, function id and struct, type, user, timestamp, count,\n"
    "index, guid), error_no, error_info and the number of rows, then the rows\n"
    "as a table with one column per field in the order of \"fields\". An error\n"
    "response (a nonzero error_no without rows) is printed like any other.\n"
    "\n"
    "An input holds envelopes one after another, each starting on a line of\n"
    "its own: one per line (JSON Lines), envelopes over several lines (what\n"
    "jq . writes), or both; each is named FILE:LINE by the line where it\n"
    "starts. Lines are one envelope once they are one whole JSON value, so a\n"
    "valid envelope is never split. One that does not parse is one error: it\n"
    "ends before a line that starts with { or [ in its first column and is a\n"
    "whole value by itself (a line cut short in JSON Lines costs that line\n"
    "alone), and the lines that continue it (indented, or starting with } ] ,\n"
    ": or \") are skipped. An input of white space only, or an empty one, holds\n"
    "none and is no error. gzip and zstd input is read as the text it holds\n"
    "(where the tool was built with zlib and libzstd). Inputs are\n"
    "read as they come and rows printed as they are decoded, holding one row\n"
    "in memory; the table and records formats print an envelope when it ends\n"
    "(its head gives the number of rows, its columns fit the widest cell), so\n"
    "they hold the text of its cells until then. An envelope larger than\n"
    "4 MiB is not held: it is copied to a temporary file, removed when it is\n"
    "done, and decoded from there in a few megabytes of memory. With no\n"
    "FILE, or with -, standard input is read.\n"
    "\n"
    "Options:\n"
    "  --schema FILE     merge the schema document FILE into the built-in one,\n"
    "                    as the library's loads merge (it used to replace it);\n"
    "                    several are merged in the order given. A struct of no\n"
    "                    fields or a type name that decodes nothing in FILE\n"
    "                    is warned about, once, before any input\n"
    "  --no-builtin      leave the built-in schema out: only the documents of\n"
    "                    --schema count\n"
    "  --format table    the head and an aligned table (the default); on a\n"
    "                    terminal, a table wider than it is shown as records\n"
    "  --format records  the head and one block of \"field  value\" lines per row\n"
    "                    (in both, a name wider than 64 columns is shortened\n"
    "                    to 61 and \"...\"; a table pads a column to 64 at most)\n"
    "  --format json     one JSON object per envelope: its head, error_no,\n"
    "                    error_info and \"rows\", an array of typed objects\n"
    "  --format rows     one JSON object per row, with \"source\" and \"row\";\n"
    "                    a field named source or row is written as\n"
    "                    \"field:source\" or \"field:row\"\n"
    "  --format csv      RFC 4180 CSV in UTF-8: a header line of the fields,\n"
    "                    then one line per row. Without --fields, the first\n"
    "                    envelope with fields sets the columns; the rows of\n"
    "                    one with other field names are left out, it is\n"
    "                    said, and the exit status is 1\n"
    "  --fields A,B,...  show these fields, in this order, in any format (each\n"
    "                    name once); a name no envelope has is said at the\n"
    "                    end, with the nearest one that an envelope has.\n"
    "                    @NAME is a column of the head: @source, @functionid,\n"
    "                    @struct, @type, @user, @timestamp, @count, @index,\n"
    "                    @guid, @error_no, @error_info, or @row (the row's\n"
    "                    number in \"data\"); @@NAME is the field @NAME\n"
    "  --function ID,... decode only the envelopes of these function ids (the\n"
    "                    option may be repeated); the others are skipped\n"
    "                    unsaid, and an ID that no envelope has is said at\n"
    "                    the end\n"
    "  --untyped         show the rows as they arrived, without the schema\n"
    "  --strict          exit with status 1 on any warning, printed or not\n"
    "  --warnings summary\n"
    "                    print the first 5 warnings of each kind per input and\n"
    "                    then, at its end, how many more it had (the default);\n"
    "                    a kind is a text without its row and its values\n"
    "  --warnings all    print every warning\n"
    "  --warnings none   print no warning (errors are still printed)\n"
    "  --raw             print strings as they arrived; otherwise a string that\n"
    "                    is not valid UTF-8 is converted from code page 936\n"
    "  --log             also write the library's daily log (Log/ beside the\n"
    "                    library) for fields that the schema lacks, as a host\n"
    "                    does; without it the tool writes no log\n"
    "  -j N, --jobs N    decode with N threads (1 to 256), printing exactly what\n"
    "                    one prints, in the same order. The default: for a\n"
    "                    FILE that is a regular file, the number of processors,\n"
    "                    at most 8; for standard input, a pipe or a terminal, 1.\n"
    "                    Live input is shown as it arrives with any N. With\n"
    "                    --log, records of different envelopes may reach the\n"
    "                    log in another order\n"
    "\n"
    "What a decode loses is said on standard error, one line per kind of\n"
    "problem per envelope, naming the first row and the number of rows:\n"
    "\n"
    "  rpjson decode: f.json:1: row 2: field amount (long): 4294967303 does\n"
    "  not fit, stored as its low 32 bits: 7 (in 3 rows)\n"
    "\n"
    "Past the first 5 of a kind in an input (see --warnings), its end says\n"
    "how many more there were:\n"
    "\n"
    "  rpjson decode: f.json: 7 more warnings like \"field amount (long):\n"
    "  ... does not fit, stored as its low 32 bits\" (12 in all;\n"
    "  --warnings=all shows every one)\n"
    "\n"
    "Fields that the schema lacks are named once per input. A function id that\n"
    "is not in the schema is an error, and its envelope is shown untyped. On a\n"
    "terminal, an input that takes more than a second shows its progress on\n"
    "standard error.\n"
    "\n"
    "Exit status: 0 when every envelope decoded (and, with --strict, without a\n"
    "warning), 1 when one did not (the others are still decoded), when\n"
    "--format csv left rows out, or when the output cannot be written, 2 on a\n"
    "usage error.\n",
    run_decode};

}  // namespace rpjson::tool
