// rpjson check: is each input one JSON text that the library accepts, or
// with --lines, is each text of the stream it holds one?
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <rapidjson/error/error.h>

#include "args.h"
#include "command_line.h"
#include "command_list.h"
#include "decode_framing.h"
#include "io.h"
#include "jobs.h"
#include "json_diagnosis.h"
#include "line_chunks.h"
#include "ordered_pool.h"
#include "rpjson/json_text.h"
#include "stream_check.h"

namespace rpjson::tool {

namespace {

// Whether the library's parse accepts `text` (CheckJson is
// is_string_parse_ok on a text of known length). The library reads a text
// up to its first NUL, so a NUL is looked for first: the bytes after it
// would otherwise go unchecked.
bool library_accepts(std::string_view text) {
  return text.find('\0') == std::string_view::npos && rpjson::CheckJson(text).ok();
}

// Why the library refused `text`, which starts on `first_line`.
std::string refusal(const std::string& label, std::string_view text, std::size_t first_line) {
  const JsonProblem problem = diagnose_json(text);
  if (problem.found) return format_problem(label, text, problem, first_line);
  return label + ": rejected by the library's parse";
}

// What the texts of one job of -j N are found to be, said in input order
// when it is handed back.
struct CheckJob {
  std::vector<std::pair<std::string, std::size_t>> texts;  // each text and its first line
  std::size_t text_bytes = 0;
  bool several_lines = false;
  std::vector<std::string> refusals;
};

// check --lines -j N: the texts framed on the thread that reads are checked
// by a pool of threads, in jobs of about job_bytes(); what they find is said
// here, in input order.
class PooledChecks {
 public:
  PooledChecks(const std::string& label, unsigned threads, std::size_t* texts, bool* several_lines,
               bool* ok)
      : label_(label),
        texts_(texts),
        several_lines_(several_lines),
        ok_(ok),
        pool_(threads, jobs_in_flight(threads),
              [this](std::shared_ptr<CheckJob>& job) { hand_back(*job); }) {}

  void add(std::string_view text, std::size_t first_line) {
    if (!job_) job_ = std::make_shared<CheckJob>();
    job_->texts.emplace_back(text, first_line);
    job_->text_bytes += text.size();
    added_ += text.size();
    ++*texts_;
  }
  void submit(bool whole_only) {
    if (!job_ || (whole_only && job_->text_bytes < job_bytes(added_))) return;
    std::shared_ptr<CheckJob> job = std::move(job_);
    job_.reset();
    const std::string& label = label_;
    pool_.submit([job, &label] {
      for (const auto& [text, first_line] : job->texts) {
        if (text.find('\n') != std::string::npos) job->several_lines = true;
        if (!library_accepts(text)) job->refusals.push_back(refusal(label, text, first_line));
      }
      std::vector<std::pair<std::string, std::size_t>>().swap(job->texts);
      return job;
    });
  }
  // Says what every text so far was found to be.
  void drain() {
    submit(false);
    pool_.drain();
  }

 private:
  void hand_back(const CheckJob& job) {
    if (job.several_lines) *several_lines_ = true;
    for (const std::string& message : job.refusals) {
      report(kCheckCommand, message);
      *ok_ = false;
    }
  }

  const std::string& label_;
  std::size_t* const texts_;
  bool* const several_lines_;
  bool* const ok_;
  std::shared_ptr<CheckJob> job_;
  std::uint64_t added_ = 0;                      // bytes of the texts added so far
  OrderedPool<std::shared_ptr<CheckJob>> pool_;  // last: its threads end first
};

// check --lines -j N: the test that the pool's threads run on each whole
// line of a chunk. Only a line that starts with '{' or '[' (after blanks)
// can be a whole value to the framer; others are framed line by line.
bool accepted_by_itself(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t\r");
  return first != std::string_view::npos && opens_value(line[first]) && library_accepts(line);
}

// The hint for several texts one after another, as in JSON Lines: the
// fault is a second value that starts a line of its own.
std::string with_hint(const StreamProblem& problem) {
  if (problem.column == 1 &&
      problem.message == syntax_message(rapidjson::kParseErrorDocumentRootNotSingular, false)) {
    return problem.message +
           " A stream of texts, one after another as in JSON Lines? --lines checks each one.";
  }
  return problem.message;
}

// One text: the input read as it comes, holding none of its values.
bool check_whole(const std::string& operand) {
  const std::string label = input_label(operand);
  InputReader reader;
  std::string error;
  StreamProblem problem;
  if (!reader.open(operand, &error) || !check_whole_stream(&reader, &problem, &error)) {
    report(kCheckCommand, label + ": " + error);
    return false;
  }
  if (problem.found) {
    report(kCheckCommand, label + ":" + std::to_string(problem.line) + ":" +
                              std::to_string(problem.column) + ": " + with_hint(problem));
    return false;
  }
  write_out(label + ": ok\n");
  return true;
}

// A stream of texts, framed as decode frames envelopes: JSON Lines, texts
// over several lines one after another, or both. A text is held while it is
// framed, up to the framer's look back bound; a larger one is checked as it
// streams. UTF-16 and binary input are named once, by the input's first
// bytes, not text by text.
bool check_lines(const std::string& operand, unsigned jobs) {
  const std::string label = input_label(operand);
  std::size_t texts = 0;
  bool several_lines = false;
  bool ok = true;
  const unsigned threads = jobs_for_input(jobs, operand);
  // -j N: the texts that the framer hands over (texts over several lines,
  // and lines that the library does not accept by themselves) are checked
  // by a pool of their own, made when the first one comes: JSON Lines
  // rarely needs it.
  std::unique_ptr<PooledChecks> pooled;
  EnvelopeFramer framer([&](std::string_view text, std::size_t first_line) {
    // A large text is checked here, once those before it are said.
    if (threads > 1 && text.size() <= kInlineBytes) {
      if (!pooled) {
        pooled = std::make_unique<PooledChecks>(label, threads, &texts, &several_lines, &ok);
      }
      pooled->add(text, first_line);
      return;
    }
    if (pooled) pooled->drain();
    ++texts;
    if (text.find('\n') != std::string_view::npos) several_lines = true;
    if (!library_accepts(text)) {
      report(kCheckCommand, refusal(label, text, first_line));
      ok = false;
    }
  });
  framer.set_hold_limit(EnvelopeFramer::kLookBackBytes);
  // A line that the library takes by itself is one whole text: checked once,
  // without following its syntax. With -j N, the chunk being framed has
  // the verdicts of its lines already (LineChunks); a line that is not one
  // of its own (one that went on from the chunk before, or that is framed
  // again) is checked here.
  std::unique_ptr<LineChunks> chunks;
  framer.set_quick_test([&](std::string_view line) {
    const std::optional<bool> verdict = chunks ? chunks->verdict(line) : std::nullopt;
    if (!(verdict ? *verdict : library_accepts(line))) return false;
    ++texts;
    return true;
  });
  InputReader reader;
  std::string error;
  if (!reader.open(operand, &error)) {
    report(kCheckCommand, label + ": " + error);
    return false;
  }
  // A text beyond the framer's hold limit: its bytes so far, from the start
  // of its first line, and that line; it is checked as it streams.
  bool streaming = false;
  std::string stream_start;
  std::size_t stream_line = 0;
  const auto frame = [&](std::string_view data) {
    std::size_t used = 0;
    while (used < data.size()) {
      used += framer.feed_some(data.data() + used, data.size() - used);
      if (!framer.over_limit()) continue;
      stream_start = framer.take_pending(&stream_line);
      stream_start.append(data.data() + used, data.size() - used);
      streaming = true;
      return;
    }
  };
  // -j N: the chunks whose lines the pool tests, framed as they are handed
  // back; once a text streams, the chunks after it are the text's bytes.
  if (threads > 1) {
    chunks = std::make_unique<LineChunks>(
        threads, accepted_by_itself,
        [&](const std::string& bytes) {
          if (streaming) {
            stream_start += bytes;
            return;
          }
          frame(bytes);
          if (pooled) pooled->submit(true);
        },
        // Once a text streams, the chunks in flight are taken into it.
        kJobBytes);
  }
  const auto flush_chunks = [&] {
    if (chunks) chunks->flush();
  };
  // Says what the pools found so far, before anything after it is said.
  const auto settle = [&] {
    flush_chunks();
    if (pooled) pooled->drain();
  };
  std::vector<char> buffer(std::size_t{1} << 16);
  std::string carry;  // bytes read past a streamed text, framed before reading on
  bool first = true;
  bool input_ended = false;  // a streamed text that could not be followed to its end
  bool live = false;         // the last read gave less than it could
  while (!input_ended) {
    std::string_view data;
    std::string held;
    bool at_end = false;
    if (!carry.empty()) {
      held = std::move(carry);
      carry.clear();
      data = held;
    } else {
      const std::ptrdiff_t got = reader.read(buffer.data(), buffer.size());
      if (got < 0) {
        settle();
        report(kCheckCommand, label + ": " + reader.error());
        return false;
      }
      at_end = got == 0;
      data = std::string_view(buffer.data(), static_cast<std::size_t>(got));
      // Live input: what has arrived is checked before the next read waits.
      live = static_cast<std::size_t>(got) < buffer.size();
    }
    if (first && !at_end) {
      first = false;
      JsonProblem start;
      if (diagnose_start(data, &start) &&
          (start.fault == JsonFault::kUtf16 || start.fault == JsonFault::kBinary)) {
        report(kCheckCommand, format_problem(label, std::string_view(), start));
        return false;
      }
    }
    if (!chunks) {
      frame(data);
    } else if (!at_end) {
      chunks->add(data.data(), data.size());
    }
    if (live || at_end) flush_chunks();
    if (streaming) {
      // Every byte read so far from the text on is the text's.
      flush_chunks();
      if (chunks) chunks->restart_at_line();  // the input goes on at the start of a line
      if (pooled) pooled->drain();
      streaming = false;
      StreamedText text = check_streamed_text(std::move(stream_start), stream_line, &reader);
      stream_start.clear();
      if (text.read_failed) {
        report(kCheckCommand, label + ": " + text.read_error);
        return false;
      }
      ++texts;
      if (text.several_lines) several_lines = true;
      if (text.problem.found) {
        report(kCheckCommand, label + ":" + std::to_string(text.problem.line) + ":" +
                                  std::to_string(text.problem.column) + ": " +
                                  text.problem.message);
        ok = false;
      }
      if (text.next_line == 0) {
        input_ended = true;
        break;
      }
      framer.resume(text.next_line, text.broken);
      carry = std::move(text.rest);
      continue;
    }
    if (at_end) break;
    if (live && pooled) pooled->drain();
  }
  if (!input_ended) framer.finish();
  settle();
  if (texts == 0) {
    report(kCheckCommand, label + ": no JSON text: every line is blank");
    return false;
  }
  if (!ok) return false;
  write_out(label + ": ok, " + std::to_string(texts) +
            (several_lines ? (texts == 1 ? " text\n" : " texts\n")
                           : (texts == 1 ? " line\n" : " lines\n")));
  return true;
}

// Checks one input. Memory that runs out (the input's text, or the parse's
// stack for its longest string) fails that input alone, named like an
// input that cannot be read; the text is freed before the report.
bool check_input(const std::string& operand, bool lines, unsigned jobs) {
  try {
    return lines ? check_lines(operand, jobs) : check_whole(operand);
  } catch (const std::bad_alloc&) {
    report(kCheckCommand, input_label(operand) + ": out of memory");
    return false;
  }
}

int run_check(const std::vector<std::string>& args) {
  static const std::vector<OptionInfo> kOptions = {{"lines", false}, jobs_option()};
  CommandLine line;
  if (!parse_command_line(kCheckCommand, args, kOptions, &line)) return line.status;
  const bool lines = line.parsed.has("lines");
  unsigned jobs = 0;
  std::string error;
  if (!parse_jobs(line.parsed, &jobs, &error)) return usage_error(kCheckCommand, error);
  if (jobs != 0 && !lines) return usage_error(kCheckCommand, "-j goes with --lines");
  return for_each_input(line.inputs(), [lines, jobs](const std::string& input) {
    return check_input(input, lines, jobs);
  });
}

}  // namespace

const Command kCheckCommand = {
    "check", "rpjson check [--lines] [-j N] [FILE|-]...",
    "check that each input is one JSON text the library accepts",
    "Checks that each input is one complete JSON text that the library's parse\n"
    "accepts (is_string_parse_ok) and prints \"NAME: ok\". Otherwise it names\n"
    "the line, the byte column and the fault on standard error, for example\n"
    "\n"
    "  rpjson check: input.json:3:17: Missing a comma or '}' after an object member.\n"
    "\n"
    "A text that is valid JSON but beyond the library's bounds (nesting depth,\n"
    "a number's exponent or fraction digits) is reported as such, and so are a\n"
    "UTF-8 byte-order mark, UTF-16 text, binary input (gzip or zstd data where\n"
    "the tool cannot decompress it, or a NUL byte first), a NUL byte and a text\n"
    "that ends early; a second text that starts a line gets a hint of --lines.\n"
    "The input is read as it comes, holding none of its values: memory stays\n"
    "bounded by its longest string, whatever its size. gzip and zstd input is\n"
    "read as the text it holds (where the tool was built with zlib and\n"
    "libzstd). With no FILE, or with -, standard input is read.\n"
    "\n"
    "Options:\n"
    "  --lines   a stream of texts, framed as decode frames envelopes (JSON\n"
    "            Lines, texts over several lines one after another, or both):\n"
    "            each must be one JSON text; a bad one is named once, however\n"
    "            many lines it has, and \"NAME: ok, N lines\" (\"N texts\" when\n"
    "            one spans several lines) is printed when all are good\n"
    "  -j N, --jobs N\n"
    "            with --lines: check the texts with N threads (1 to 256),\n"
    "            saying exactly what one says; by default, for a FILE that is\n"
    "            a regular file, the number of processors, at most 8, and 1\n"
    "            for standard input, a pipe or a terminal\n"
    "\n"
    "Exit status: 0 when every input passed, 1 when one did not or when the\n"
    "output cannot be written, 2 on a usage error.\n",
    run_check};

}  // namespace rpjson::tool
