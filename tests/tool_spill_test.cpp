// The tool's spill (tools/io.h): the bytes of an envelope too large to hold,
// written once to a temporary file and read back whole, as often as asked,
// with nothing left behind in the temporary folder.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/console.h"
#include "temp_dir.h"
#include "tools/io.h"

namespace {

using rpjson::tool::Spill;

// Reads `spill` back from its start, `piece` bytes at a time.
std::string read_back(Spill& spill, std::uint64_t size, std::size_t piece) {
  EXPECT_TRUE(spill.rewind(size));
  std::string text;
  std::vector<char> buffer(piece);
  for (;;) {
    const std::ptrdiff_t got = spill.read(buffer.data(), buffer.size());
    EXPECT_GE(got, 0);
    if (got <= 0) return text;
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

TEST(SpillTest, ReadsBackWhatWasWrittenAsOftenAsAsked) {
  // Bytes of every value, NUL and line ends among them, in writes of
  // uneven sizes; more than a stdio buffer holds.
  std::string text;
  for (std::size_t i = 0; i < 300000; ++i) text.push_back(static_cast<char>((i * 7919) % 256));
  Spill spill;
  std::size_t at = 0;
  for (std::size_t size = 1; at < text.size(); size = size * 3 + 1) {
    const std::size_t n = std::min(size, text.size() - at);
    ASSERT_TRUE(spill.write(text.data() + at, n));
    at += n;
  }
  EXPECT_EQ(spill.size(), text.size());
  EXPECT_EQ(read_back(spill, text.size(), 65536), text);
  EXPECT_EQ(read_back(spill, text.size(), 1000), text);
  // The first bytes only: what the text of a streamed envelope is, before
  // the bytes read past it.
  EXPECT_EQ(read_back(spill, 12345, 4096), text.substr(0, 12345));
  // No more than was written, whatever is asked.
  EXPECT_EQ(read_back(spill, text.size() + 10, 4096), text);
}

TEST(SpillTest, AnEmptySpillReadsBackNothing) {
  Spill spill;
  EXPECT_EQ(spill.size(), 0u);
  EXPECT_EQ(read_back(spill, 100, 16), "");
}

// The temporary folder of this process, for the spill files it makes.
void set_temporary_folder(const std::string& path) {
#if defined(_WIN32)
  ASSERT_EQ(_putenv_s("TMP", path.c_str()), 0);
#else
  ASSERT_EQ(setenv("TMPDIR", path.c_str(), 1), 0);
#endif
}

bool holds_nothing(const std::filesystem::path& folder) {
  return std::filesystem::directory_iterator(folder) == std::filesystem::directory_iterator();
}

TEST(SpillTest, TheTemporaryFileIsInTheTemporaryFolderAndGoesWhenClosed) {
  rpjson_test::TempDir folder("rpjson_spill_");
  set_temporary_folder(folder.root().string());
  std::FILE* file = rpjson::platform::open_spill_file();
  ASSERT_NE(file, nullptr) << "no temporary file could be made in " << folder.path("");
  const char bytes[] = "abc";
  ASSERT_EQ(std::fwrite(bytes, 1, 3, file), 3u);
  ASSERT_EQ(std::fseek(file, 0, SEEK_SET), 0);
  char back[4] = {};
  ASSERT_EQ(std::fread(back, 1, 3, file), 3u);
  EXPECT_EQ(std::string(back), "abc");
  EXPECT_EQ(std::fclose(file), 0);
  EXPECT_TRUE(holds_nothing(folder.root())) << "a spill file stayed in " << folder.path("");
  // A Spill made there uses such a file, and leaves nothing behind either.
  {
    Spill spill;
    ASSERT_TRUE(spill.write("xyz", 3));
    EXPECT_EQ(read_back(spill, 3, 16), "xyz");
  }
  EXPECT_TRUE(holds_nothing(folder.root()));
}

}  // namespace
