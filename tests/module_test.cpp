// The library finds its own module and file, never the executable's.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <climits>
#include <string>

#include "rpjson/functions.h"

namespace {

#ifdef _WIN32
std::string executable_path() {
  char buffer[MAX_PATH + 1] = {0};
  GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  return buffer;
}

TEST(Module, NamesTheLibraryNotTheExecutable) {
  // A full path in the Windows form: drive, colon, backslashes.
  const std::string path = MyGetModuleFileName();
  ASSERT_GT(path.size(), 3u);
  EXPECT_EQ(path.substr(1, 2), ":\\") << path;
  EXPECT_EQ(path.find('/'), std::string::npos) << path;
  EXPECT_NE(path, executable_path());
  EXPECT_EQ(path.substr(path.rfind('\\') + 1), "rpjson.dll") << path;
  EXPECT_EQ(_access(path.c_str(), 4), 0);
  // The handle is the one the system gives for that file.
  EXPECT_EQ(GetCurrentModule(), static_cast<void*>(GetModuleHandleA(path.c_str())));
  EXPECT_NE(GetCurrentModule(), static_cast<void*>(GetModuleHandleA(nullptr)));
}
#else
std::string executable_path() {
  char buffer[PATH_MAX] = {0};
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

TEST(Module, NamesTheLibraryNotTheExecutable) {
  const std::string path = MyGetModuleFileName();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_NE(path, executable_path());
  EXPECT_NE(path.find("librpjson.so"), std::string::npos) << path;
  EXPECT_EQ(access(path.c_str(), R_OK), 0);
}
#endif

TEST(Module, AnswersAreStableAndTheTwoNamesAgree) {
  EXPECT_EQ(MyGetModuleFileNameA(), MyGetModuleFileName());
  EXPECT_EQ(MyGetModuleFileName(), MyGetModuleFileName());
  void* handle = GetCurrentModule();
  EXPECT_NE(handle, nullptr);
  EXPECT_EQ(GetCurrentModule(), handle);
}

}  // namespace
