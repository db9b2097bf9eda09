// What only the Windows platform layer does: the process runs in code page
// 936, the built-in schema is resource "NT"/101 in language 2052, paths are
// drive-rooted with backslashes, and appends are written in text mode.
// Linked statically, so the module that holds the library code is this test
// executable.
#include <gtest/gtest.h>

#include <direct.h>
#include <io.h>
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "rpjson/functions.h"

namespace {

namespace platform = rpjson::platform;

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A new, empty folder under the system's temporary folder (C:\...), removed
// with what it holds when the test ends.
class TempDir {
 public:
  TempDir() {
    char base[MAX_PATH + 1] = {};
    GetTempPathA(MAX_PATH, base);
    path_ = std::string(base) + "rpjson_win_" + GuidString();
    EXPECT_EQ(_mkdir(path_.c_str()), 0) << path_;
  }
  ~TempDir() { remove_tree(path_); }
  const std::string& path() const { return path_; }

 private:
  static void remove_tree(const std::string& dir) {
    WIN32_FIND_DATAA entry;
    const HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        const std::string child = dir + "\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          remove_tree(child);
        } else {
          DeleteFileA(child.c_str());
        }
      } while (FindNextFileA(find, &entry));
      FindClose(find);
    }
    RemoveDirectoryA(dir.c_str());
  }
  std::string path_;
};

bool is_directory(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(WindowsPlatform, RunsInCodePage936) {
  // The suite runs where the library is meant to: the ANSI code page is
  // simplified Chinese, so narrow text is code page 936.
  EXPECT_EQ(GetACP(), 936u);
  EXPECT_EQ(gb2312_to_utf8("\xD6\xD0\xCE\xC4"), "\xE4\xB8\xAD\xE6\x96\x87");
  EXPECT_EQ(utf8_to_gb2312("\xE4\xB8\xAD\xE6\x96\x87"), "\xD6\xD0\xCE\xC4");
}

TEST(WindowsPlatform, LimitsAndSeparator) {
  EXPECT_EQ(platform::kMaxModulePath, static_cast<std::size_t>(MAX_PATH));
  EXPECT_EQ(platform::kMaxModulePath, 260u);
  EXPECT_EQ(platform::kPathSeparator, '\\');
}

BOOL CALLBACK collect_language(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR languages) {
  reinterpret_cast<std::vector<WORD>*>(languages)->push_back(language);
  return TRUE;
}

TEST(WindowsPlatform, SchemaIsResourceNt101InSimplifiedChinese) {
  ASSERT_EQ(MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), 2052);
  // In this executable (through rpjson_internal) and in the DLL itself,
  // which sits beside it.
  const std::string exe = MyGetModuleFileName();
  const std::string dll = exe.substr(0, exe.rfind('\\') + 1) + "rpjson.dll";
  const HMODULE dll_data = LoadLibraryExA(dll.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(dll_data, nullptr) << dll;
  const HMODULE modules[] = {static_cast<HMODULE>(GetCurrentModule()), dll_data};
  for (HMODULE module : modules) {
    std::vector<WORD> languages;
    EXPECT_TRUE(EnumResourceLanguagesA(module, "NT", MAKEINTRESOURCEA(101), collect_language,
                                       reinterpret_cast<LONG_PTR>(&languages)));
    EXPECT_EQ(languages, std::vector<WORD>{2052});
  }
  FreeLibrary(dll_data);

  // The bytes are the document's file, CR LF line ends included.
  const std::string file = read_bytes(RPJSON_TEST_DATA_DIR "/../../schema/builtin_schema.json");
  ASSERT_FALSE(file.empty());
  EXPECT_NE(file.find("\r\n"), std::string::npos);
  EXPECT_EQ(GetJsonDataFile(), file);
}

TEST(WindowsPlatform, DirectoryWalkStartsAtTheDrive) {
  struct Case {
    const char* name;
    std::string path;
    std::size_t end;  // where the directory part ends; 0: out of range
  };
  const Case cases[] = {
      {"file two levels down", "C:\\data\\a\\f.txt", 9},
      {"trailing backslash: all directories", "C:\\data\\a\\", 9},
      {"no backslash: the whole path", "C:/data/f.txt", 13},
      {"third character skipped unseen", "C:xdata\\f", 7},
      {"directory part of exactly three characters", "C:x\\f", 3},
      {"file in the drive's root", "C:\\data.json", 0},
      {"empty path", "", 0},
      {"two characters", "C:", 0},
      {"one character before the backslash", "C\\f.txt", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::DirectoryRoot walk;
    if (c.end == 0) {
      EXPECT_THROW(platform::directory_root(c.path, &walk), std::out_of_range);
      continue;
    }
    ASSERT_TRUE(platform::directory_root(c.path, &walk));
    EXPECT_EQ(walk.root, c.path.substr(0, 2) + "\\");
    EXPECT_EQ(walk.begin, 3u);
    EXPECT_EQ(walk.end, c.end);
  }
}

TEST(WindowsPlatform, CreateDirOnDrivePaths) {
  TempDir temp;
  const std::string base = temp.path();
  ASSERT_EQ(base.substr(1, 2), ":\\");

  CreateDir((base + "\\a\\b\\f.txt").c_str());
  EXPECT_TRUE(is_directory(base + "\\a"));
  EXPECT_TRUE(is_directory(base + "\\a\\b"));
  EXPECT_FALSE(is_directory(base + "\\a\\b\\f.txt"));

  CreateDir((base + "\\c").c_str());  // c is a file name
  EXPECT_FALSE(is_directory(base + "\\c"));
  CreateDir((base + "\\d\\\\e\\").c_str());  // an empty component names d again
  EXPECT_TRUE(is_directory(base + "\\d\\e"));

  // Forward slashes are no separators: after the drive, the rest is one
  // component, handed to _mkdir as it stands. With its parent there, the
  // system makes the last level, f.txt, a directory.
  std::string slashed = base;
  for (char& ch : slashed) {
    if (ch == '\\') ch = '/';
  }
  ASSERT_EQ(_mkdir((base + "\\s").c_str()), 0);
  CreateDir((slashed + "/s/f.txt").c_str());
  EXPECT_TRUE(is_directory(base + "\\s\\f.txt"));
}

TEST(WindowsPlatform, AppendsInTextMode) {
  TempDir temp;
  const std::string path = temp.path() + "\\log.txt";
  const std::string first("a\nb\r\nc\x1A", 7);
  ASSERT_TRUE(platform::append_to_file(path.c_str(), first.data(), first.size()));
  // As text mode stores it: every line feed after a carriage return, one
  // already there or not; other bytes unchanged.
  EXPECT_EQ(read_bytes(path), std::string("a\r\nb\r\r\nc\x1A", 9));
  ASSERT_TRUE(platform::append_to_file(path.c_str(), "\n", 1));
  ASSERT_TRUE(platform::append_to_file(path.c_str(), "", 0));
  EXPECT_EQ(read_bytes(path), std::string("a\r\nb\r\r\nc\x1A\r\n", 11));

  EXPECT_FALSE(platform::append_to_file((temp.path() + "\\missing\\x.txt").c_str(), "x", 1));
  EXPECT_FALSE(platform::append_to_file(temp.path().c_str(), "x", 1));  // a directory
}

TEST(WindowsPlatform, SimultaneousAppendsStayWhole) {
  // Records longer than the runtime's text-mode chunks, with line feeds
  // inside, from several threads at once: each lands whole and apart.
  TempDir temp;
  const std::string path = temp.path() + "\\log.txt";
  constexpr int kThreads = 8;
  constexpr int kRecords = 50;
  auto record = [](int thread, int index) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "%c%06d", 'A' + thread, index);
    std::string text = "\n" + std::string(tag);
    for (int line = 0; line < 40; ++line) text += "\n" + std::string(99, 'a' + thread);
    return text + "\n";
  };
  const std::size_t stored_size = record(0, 0).size() + 42;  // one CR per LF
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRecords; ++i) {
        const std::string text = record(t, i);
        platform::append_to_file(path.c_str(), text.data(), text.size());
      }
    });
  }
  for (std::thread& t : threads) t.join();

  const std::string bytes = read_bytes(path);
  ASSERT_EQ(bytes.size(), stored_size * kThreads * kRecords);
  std::set<std::string> tags;
  for (std::size_t at = 0; at < bytes.size(); at += stored_size) {
    const std::string tag = bytes.substr(at + 2, 7);
    std::string expected;
    for (char ch : record(tag[0] - 'A', std::stoi(tag.substr(1)))) {
      if (ch == '\n') expected += '\r';
      expected += ch;
    }
    ASSERT_EQ(bytes.compare(at, stored_size, expected), 0) << "at " << at;
    tags.insert(tag);
  }
  EXPECT_EQ(tags.size(), static_cast<std::size_t>(kThreads * kRecords));
}

TEST(WindowsPlatform, StreamLocaleFallsBackWithoutThrowing) {
  // The system knows "chs"; MinGW's C++ library does not and throws for it.
  std::locale chosen = std::locale::classic();
  ASSERT_NO_THROW(chosen = platform::file_stream_locale());
  EXPECT_EQ(chosen, std::locale::classic());
  TempDir temp;
  const std::string path = temp.path() + "\\out.txt";
  {
    std::ofstream out(path);
    out.imbue(chosen);
    out << "\xD6\xD0\n1234567.5";
  }
  EXPECT_EQ(read_bytes(path), "\xD6\xD0\r\n1234567.5");
}

TEST(WindowsPlatform, ConversionKeepsEveryPieceBetweenNuls) {
  // The system services stop at a NUL; the layer converts the pieces
  // between NUL bytes and keeps the NULs.
  const std::string narrow("\xD6\xD0\0a\0\0\xCE\xC4\0", 9);
  const std::string utf8("\xE4\xB8\xAD\0a\0\0\xE6\x96\x87\0", 11);
  EXPECT_EQ(platform::convert_code_page(narrow.data(), narrow.size(), platform::CodePage::kAnsi,
                                        platform::CodePage::kUtf8),
            utf8);
  EXPECT_EQ(platform::convert_code_page(utf8.data(), utf8.size(), platform::CodePage::kUtf8,
                                        platform::CodePage::kAnsi),
            narrow);
}

TEST(WindowsPlatform, CalendarRunsFrom1970ToTheYear3000) {
  // The runtime's 64-bit calendar conversion takes the times from 1970 to
  // the end of the year 3000 (UTC) and no others; get_macro_time gives ""
  // outside them. The dates are chosen to hold in every time zone.
  EXPECT_EQ(get_macro_time("Jun  5 2018"), "2018-06-05");
  EXPECT_EQ(get_macro_time("Dec 30 3000"), "3000-12-30");
  EXPECT_EQ(get_macro_time("Jan  2 3001"), "");
  EXPECT_EQ(get_macro_time("Dec 30 1969"), "");
  std::tm local{};
  EXPECT_FALSE(platform::local_time(-1, &local));
  EXPECT_TRUE(platform::local_time(0, &local));
}

TEST(WindowsPlatform, PowersOfTenAreTheNearestDoubles) {
  // The decimal literal "1e<n>" is the nearest double by the compiler's own
  // conversion.
  EXPECT_EQ(platform::power_of_ten(-2), 0.01);
  EXPECT_EQ(platform::power_of_ten(-6), 1e-6);
  EXPECT_EQ(platform::power_of_ten(5), 1e5);
  EXPECT_EQ(platform::power_of_ten(-23), 1e-23);
  EXPECT_EQ(platform::power_of_ten(308), 1e308);
  EXPECT_EQ(platform::power_of_ten(-323), 1e-323);
  EXPECT_EQ(platform::power_of_ten(309), HUGE_VAL);
  EXPECT_EQ(platform::power_of_ten(-400), 0.0);
  EXPECT_EQ(platform::power_of_ten(30000), HUGE_VAL);
  for (int n = -330; n <= 330; ++n) {
    char text[16];
    std::snprintf(text, sizeof text, "1e%d", n);
    ASSERT_EQ(platform::power_of_ten(n), std::strtod(text, nullptr)) << n;
  }
  EXPECT_EQ(Round(1234.5, -2), 1200.0);
}

}  // namespace
