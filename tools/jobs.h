// The number of threads that `decode` and `check --lines` decode with:
// -j N (--jobs N). By default, for an input that is a regular file, the
// number of processors, at most kMaxDefaultJobs; one for any other input
// (standard input, a pipe, a terminal), whose envelopes are then decoded on
// the thread that reads them, each as it arrives. With -j N, live input
// still shows each envelope as it arrives: a read that returns less than a
// full buffer waits for the envelopes read so far to be decoded and
// printed before the next read.
#ifndef RPJSON_TOOLS_JOBS_H_
#define RPJSON_TOOLS_JOBS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "args.h"

namespace rpjson::tool {

constexpr unsigned kMaxDefaultJobs = 8;
// The most that -j takes.
constexpr unsigned kMaxJobs = 256;

// The option's entry for a command's option table.
inline OptionInfo jobs_option() { return {"jobs", true, 'j'}; }

// The -j given (the last one), or 0 when none was: false, with a usage
// message in `error`, for a value that is not a whole number from 1 to
// kMaxJobs.
bool parse_jobs(const ParsedArgs& parsed, unsigned* jobs, std::string* error);

// The threads for the input `operand`: `given` when it is not 0, else the
// default above.
unsigned jobs_for_input(unsigned given, const std::string& operand);

// The jobs in flight (queued, decoding or waiting to be printed) for
// `threads` threads: what bounds the memory.
inline std::size_t jobs_in_flight(unsigned threads) { return std::size_t{4} * threads; }

// How many bytes of envelopes one job holds at most, once it has one:
// large enough that handing a job over costs little beside decoding it.
// The first jobs of an input hold kJobBytes, so that a short input is still
// shared among the threads; later ones grow with the bytes read, to
// kMaxJobBytes at 2 MiB read. Each job handed over wakes a thread, which
// on a virtual machine costs the reading thread tens of microseconds (an
// interrupt sent to another processor): with jobs of 64 KiB that was a
// fifth of its time, and the reading thread is what bounds -j N.
constexpr std::size_t kJobBytes = std::size_t{64} << 10;
constexpr std::size_t kMaxJobBytes = std::size_t{256} << 10;
inline std::size_t job_bytes(std::uint64_t bytes_read) {
  const std::uint64_t grown = bytes_read / 8;
  return grown < kJobBytes      ? kJobBytes
         : grown > kMaxJobBytes ? kMaxJobBytes
                                : static_cast<std::size_t>(grown);
}
// A text larger than this is dealt with on the thread that reads, after
// those before it: a job holds what it prints until it is handed back,
// which this bounds.
constexpr std::size_t kInlineBytes = std::size_t{512} << 10;

}  // namespace rpjson::tool

#endif  // RPJSON_TOOLS_JOBS_H_
