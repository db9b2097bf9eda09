// CreateDir's walk down a path and WriteJsonFile, on a fresh temporary
// directory per test. On Windows paths are written with backslashes under a
// drive (the temporary folder is on C:) and files are stored in text mode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "rpjson/functions.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.emplace("rpjson_files_");
    root_ = dir_->root();
    ASSERT_TRUE(fs::is_directory(root_));
  }
  void TearDown() override {
    std::error_code ignored;
    fs::current_path(start_, ignored);
    dir_.reset();
  }

#ifdef _WIN32
  // Written with '/' in the tests, with the only separator Windows paths
  // have here.
  std::string Path(std::string relative) const {
    for (char& c : relative) {
      if (c == '/') c = '\\';
    }
    return root_.string() + "\\" + relative;
  }
  // What a text-mode file holds for `text`: each line feed as CR LF.
  static std::string Stored(const std::string& text) {
    std::string bytes;
    for (char c : text) {
      if (c == '\n') bytes += '\r';
      bytes += c;
    }
    return bytes;
  }
#else
  std::string Path(const std::string& relative) const { return root_.string() + "/" + relative; }
  static std::string Stored(const std::string& text) { return text; }
#endif
  bool IsDir(const std::string& relative) const { return fs::is_directory(Path(relative)); }
  bool Exists(const std::string& relative) const { return fs::exists(Path(relative)); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The number of entries below the root, at any depth.
  std::size_t EntryCount() const {
    std::size_t n = 0;
    for (auto it = fs::recursive_directory_iterator(root_);
         it != fs::recursive_directory_iterator(); ++it) {
      ++n;
    }
    return n;
  }

  fs::path start_ = fs::current_path();
  std::optional<rpjson_test::TempDir> dir_;
  fs::path root_;
};

TEST_F(FilesTest, CreatesEveryMissingLevelButNotTheFile) {
  CreateDir(Path("a/b/c/f.txt").c_str());
  EXPECT_TRUE(IsDir("a"));
  EXPECT_TRUE(IsDir("a/b"));
  EXPECT_TRUE(IsDir("a/b/c"));
  EXPECT_FALSE(Exists("a/b/c/f.txt"));
  EXPECT_EQ(EntryCount(), 3u);
  // Again: everything exists, nothing changes.
  CreateDir(Path("a/b/c/f.txt").c_str());
  EXPECT_EQ(EntryCount(), 3u);
  // Below what exists only the missing level is made.
  CreateDir(Path("a/b/d/g.json").c_str());
  EXPECT_TRUE(IsDir("a/b/d"));
  EXPECT_EQ(EntryCount(), 4u);
}

TEST_F(FilesTest, LastComponentIsAFileName) {
  CreateDir(Path("data/a").c_str());
  EXPECT_TRUE(IsDir("data"));
  EXPECT_FALSE(Exists("data/a"));
  // A trailing separator leaves an empty file name: every component is a
  // directory.
  CreateDir(Path("data/b/").c_str());
  EXPECT_TRUE(IsDir("data/b"));
}

TEST_F(FilesTest, EmptyComponentsNameTheSameDirectory) {
  CreateDir(Path("x//y///f.txt").c_str());
  EXPECT_TRUE(IsDir("x"));
  EXPECT_TRUE(IsDir("x/y"));
  EXPECT_EQ(EntryCount(), 2u);
}

#ifdef _WIN32
TEST_F(FilesTest, RelativePathsTakeTheirFirstTwoCharactersForADrive) {
  // Whatever a path starts with, its first two characters are the drive and
  // the third is skipped: a relative path works only below a two-character
  // first component, as "rr" here.
  fs::current_path(root_);
  fs::create_directory("rr");
  CreateDir("rr\\s\\t\\f.txt");
  EXPECT_TRUE(IsDir("rr/s/t"));
  CreateDir("xy\\s\\f.txt");  // "xy\\s" cannot be made without "xy"
  EXPECT_FALSE(Exists("xy"));
  EXPECT_EQ(EntryCount(), 3u);
  // No backslash: the whole path is the directory part, tested as
  // "pl\\in.json" (the drive, a backslash, the rest after the third
  // character).
  fs::create_directory("pl");
  CreateDir("plain.json");
  EXPECT_TRUE(IsDir("pl/in.json"));
}

TEST_F(FilesTest, FileInTheRootOrEmptyPathThrowsAndCreatesNothing) {
  // The exception crosses from the DLL into this program.
  fs::current_path(root_);
  const std::string drive = root_.string().substr(0, 2);
  ASSERT_EQ(drive[1], ':');
  EXPECT_THROW(CreateDir((drive + "\\data.json").c_str()), std::out_of_range);
  EXPECT_THROW(CreateDir(""), std::out_of_range);
  EXPECT_THROW(CreateDir(drive.c_str()), std::out_of_range);
  EXPECT_THROW(CreateDir("a\\f.txt"), std::out_of_range);
  EXPECT_THROW(WriteJsonFile(drive + "\\rpjson_never_written.json", "{}"), std::out_of_range);
  EXPECT_THROW(WriteJsonFile("", "{}"), std::out_of_range);
  EXPECT_FALSE(fs::exists(drive + "\\rpjson_never_written.json"));
  EXPECT_EQ(EntryCount(), 0u);
}
#else
TEST_F(FilesTest, RelativePathsStartAtTheCurrentDirectory) {
  fs::current_path(root_);
  CreateDir("r/s/f.txt");
  EXPECT_TRUE(IsDir("r/s"));
  // No separator: a file in the current directory, nothing to create.
  CreateDir("plain.json");
  CreateDir("dir_like");
  EXPECT_EQ(EntryCount(), 2u);
}

TEST_F(FilesTest, FileInTheRootOrEmptyPathThrowsAndCreatesNothing) {
  fs::current_path(root_);
  EXPECT_THROW(CreateDir("/data.json"), std::out_of_range);
  EXPECT_THROW(CreateDir(""), std::out_of_range);
  EXPECT_THROW(WriteJsonFile("/rpjson_never_written.json", "{}"), std::out_of_range);
  EXPECT_THROW(WriteJsonFile("", "{}"), std::out_of_range);
  EXPECT_FALSE(fs::exists("/rpjson_never_written.json"));
  EXPECT_EQ(EntryCount(), 0u);
}
#endif

TEST_F(FilesTest, LevelsThatCannotBeMadeArePassedOver) {
  std::ofstream(Path("blocker")) << "a file in the way";
  EXPECT_NO_THROW(CreateDir(Path("blocker/a/b/f.txt").c_str()));
  EXPECT_FALSE(IsDir("blocker"));
  EXPECT_NO_THROW(WriteJsonFile(Path("blocker/a/f.json"), "{}"));
  EXPECT_EQ(Read(Path("blocker")), "a file in the way");
}

TEST_F(FilesTest, WriteJsonFileWritesTheTextUpToItsFirstNul) {
  const struct Case {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"JSON", R"({"a":[1,2]})", R"({"a":[1,2]})"},
      {"empty", "", ""},
      {"embedded NUL", std::string("ab\0cd", 5), "ab"},
      {"line feeds and raw bytes", "a\nb\r\n\xd6\xd0\xff", "a\nb\r\n\xd6\xd0\xff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(std::string("out/") + c.name + "/f.json");
    WriteJsonFile(path, c.text);
    EXPECT_EQ(Read(path), Stored(c.expected));
    EXPECT_EQ(fs::file_size(path), Stored(c.expected).size());
  }
}

TEST_F(FilesTest, WriteJsonFileTruncatesAnExistingFile) {
  const std::string path = Path("f.json");
  WriteJsonFile(path, std::string(1000, 'x'));
  WriteJsonFile(path, "[1]");
  EXPECT_EQ(Read(path), "[1]");
  WriteJsonFile(path, "");
  EXPECT_EQ(fs::file_size(path), 0u);
}

TEST_F(FilesTest, WriteJsonFileThatCannotOpenReportsNothing) {
  fs::create_directory(Path("a_directory"));
  EXPECT_NO_THROW(WriteJsonFile(Path("a_directory"), "{}"));
  EXPECT_TRUE(IsDir("a_directory"));
  EXPECT_NO_THROW(WriteJsonFile(Path("missing/"), "{}"));
  EXPECT_TRUE(IsDir("missing"));
}

}  // namespace
