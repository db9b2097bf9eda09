// -j N on JSON Lines: the input, read on one thread, is cut into chunks at
// line feeds; the threads of a pool run a test on every whole line of a
// chunk (what framing most JSON Lines costs), and each chunk is handed
// back, in input order, to be framed on the thread that reads, which asks
// for those verdicts instead of testing the lines again. So the thread that
// reads only looks for line feeds. `decode` tests whether a line closes at
// its end, `check --lines` whether the library accepts it.
#ifndef RPJSON_TOOLS_LINE_CHUNKS_H_
#define RPJSON_TOOLS_LINE_CHUNKS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs.h"
#include "ordered_pool.h"

namespace rpjson::tool {

class LineChunks {
 public:
  // Whether a whole line (without its line feed) passes.
  using LineTest = bool (*)(std::string_view line);
  // Frames a chunk's bytes, in input order; verdict() answers for the
  // chunk's lines meanwhile.
  using Frame = std::function<void(const std::string& bytes)>;

  // A chunk is cut at the last line feed once job_bytes() are pending (at
  // most `most_bytes`), or without one once four times that are (a long
  // line goes on in the next). A caller that takes the chunks in flight
  // into one text of its own (check, once a text streams) keeps them small.
  LineChunks(unsigned threads, LineTest test, Frame frame, std::size_t most_bytes = kMaxJobBytes);
  LineChunks(const LineChunks&) = delete;
  LineChunks& operator=(const LineChunks&) = delete;

  // Takes bytes read; frames the chunks that are ready while the jobs in
  // flight are at their bound.
  void add(const char* data, std::size_t size);
  // Cuts every byte taken so far into chunks and frames them all.
  void flush();
  // After flush(): the bytes taken next start a line (the input goes on
  // after a text that was not framed from chunks).
  void restart_at_line() { starts_line_ = true; }

  // For a line of the chunk being framed (a view into its bytes), whether
  // it passed; nothing for any other line (one put together from two
  // chunks, or framed again), which the caller tests itself.
  std::optional<bool> verdict(std::string_view line);

 private:
  std::size_t chunk_bytes() const { return std::min(job_bytes(taken_), most_bytes_); }

  struct Chunk {
    std::string bytes;
    bool starts_line = true;  // bytes[0] starts a line (the chunk before ended with a line feed)
    // The offsets in `bytes` of the whole lines (ended by a line feed in
    // the chunk) that passed, in order.
    std::vector<std::size_t> passed;
  };
  static void test_lines(Chunk& chunk, LineTest test);
  void cut(std::size_t size);
  void frame(Chunk& chunk);

  LineTest test_;
  Frame frame_;
  std::string pending_;      // bytes taken and not yet in a chunk
  std::uint64_t taken_ = 0;  // bytes taken in all
  const std::size_t most_bytes_;
  bool starts_line_ = true;
  const Chunk* framing_ = nullptr;            // the chunk being framed
  std::size_t next_ = 0;                      // the next of framing_->passed that may be asked for
  OrderedPool<std::shared_ptr<Chunk>> pool_;  // last: its threads end first
};

}  // namespace rpjson::tool

#endif  // RPJSON_TOOLS_LINE_CHUNKS_H_
