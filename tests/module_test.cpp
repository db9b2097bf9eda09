// The library finds its own module and file, never the executable's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <string>

#include "rpjson/functions.h"

namespace {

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

TEST(Module, AnswersAreStableAndTheTwoNamesAgree) {
  EXPECT_EQ(MyGetModuleFileNameA(), MyGetModuleFileName());
  EXPECT_EQ(MyGetModuleFileName(), MyGetModuleFileName());
  void* handle = GetCurrentModule();
  EXPECT_NE(handle, nullptr);
  EXPECT_EQ(GetCurrentModule(), handle);
}

}  // namespace
