#include "line_chunks.h"

#include <utility>

namespace rpjson::tool {

LineChunks::LineChunks(unsigned threads, LineTest test, Frame frame, std::size_t most_bytes)
    : test_(test),
      frame_(std::move(frame)),
      most_bytes_(most_bytes),
      pool_(threads, jobs_in_flight(threads),
            [this](std::shared_ptr<Chunk>& handed) { this->frame(*handed); }) {}

void LineChunks::test_lines(Chunk& chunk, LineTest test) {
  const std::string_view bytes = chunk.bytes;
  std::size_t at = 0;
  if (!chunk.starts_line) {
    at = bytes.find('\n');
    at = at == std::string_view::npos ? bytes.size() : at + 1;
  }
  while (at < bytes.size()) {
    const std::size_t newline = bytes.find('\n', at);
    if (newline == std::string_view::npos) break;  // the line goes on in the next chunk
    if (test(bytes.substr(at, newline - at))) chunk.passed.push_back(at);
    at = newline + 1;
  }
}

void LineChunks::cut(std::size_t size) {
  auto chunk = std::make_shared<Chunk>();
  chunk->starts_line = starts_line_;
  starts_line_ = pending_[size - 1] == '\n';
  // The chunk takes the pending bytes' buffer, and only the bytes after the
  // cut (the start of a line) are copied, to a buffer with room for the
  // next read: the bytes read are not copied a second time.
  std::string rest;
  // Room for the next chunk and one read beyond it (reads are of 64 KiB at
  // most), so that the buffer is not grown twofold on the read that fills it.
  rest.reserve(pending_.size() - size + chunk_bytes() + kJobBytes);
  rest.assign(pending_, size, std::string::npos);
  pending_.resize(size);
  chunk->bytes = std::move(pending_);
  pending_ = std::move(rest);
  const LineTest test = test_;
  pool_.submit([chunk, test] {
    test_lines(*chunk, test);
    return chunk;
  });
}

void LineChunks::frame(Chunk& chunk) {
  // Not the chunk being framed once framing is over, however it ends.
  struct Framing {
    LineChunks& chunks;
    ~Framing() { chunks.framing_ = nullptr; }
  } framing{*this};
  framing_ = &chunk;
  next_ = 0;
  frame_(chunk.bytes);
}

void LineChunks::add(const char* data, std::size_t size) {
  pending_.append(data, size);
  taken_ += size;
  const std::size_t bytes = chunk_bytes();
  if (pending_.size() < bytes) return;
  const std::size_t newline = pending_.rfind('\n');
  if (newline != std::string::npos) {
    cut(newline + 1);
  } else if (pending_.size() >= 4 * bytes) {
    cut(pending_.size());
  }
}

void LineChunks::flush() {
  if (!pending_.empty()) cut(pending_.size());
  pool_.drain();
}

std::optional<bool> LineChunks::verdict(std::string_view line) {
  const Chunk* chunk = framing_;
  const std::less<const char*> before;
  if (chunk == nullptr || before(line.data(), chunk->bytes.data()) ||
      !before(line.data(), chunk->bytes.data() + chunk->bytes.size())) {
    return std::nullopt;
  }
  const auto offset = static_cast<std::size_t>(line.data() - chunk->bytes.data());
  while (next_ < chunk->passed.size() && chunk->passed[next_] < offset) ++next_;
  return next_ < chunk->passed.size() && chunk->passed[next_] == offset;
}

}  // namespace rpjson::tool
