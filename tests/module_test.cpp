// The library finds its own module and file, never the executable's.
#include <gtest/gtest.h>

#ifdef _WIN32
#  include <io.h>
#  include <windows.h>
#else
#  include <unistd.h>
#endif

#include <climits>
#include <string>
#include <vector>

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

std::wstring long_form(const std::string& path) {
  // The \\?\ form lifts the 260-character limit of the file functions.
  return L"\\\\?\\" + std::wstring(path.begin(), path.end());
}

// A copy of the DLL in a folder whose path is longer than the 260 bytes the
// library asks the system for: the copy names itself, cut short and
// terminated.
TEST(Module, PathLongerThanTheBufferIsCutShort) {
  char temp[MAX_PATH + 1] = {};
  ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
  std::vector<std::string> folders{std::string(temp) + "rpjson_long_" + GuidString()};
  while (folders.back().size() < 300) {
    folders.push_back(folders.back() + "\\" + std::string(90, 'd'));
  }
  for (const std::string& folder : folders) {
    ASSERT_TRUE(CreateDirectoryW(long_form(folder).c_str(), nullptr)) << folder;
  }
  const std::string copy = folders.back() + "\\rpjson.dll";
  ASSERT_GT(copy.size(), 310u);
  ASSERT_TRUE(CopyFileW(long_form(MyGetModuleFileName()).c_str(), long_form(copy).c_str(), TRUE));

  const HMODULE module = LoadLibraryW(long_form(copy).c_str());
  ASSERT_NE(module, nullptr) << GetLastError();
  using PathFunction = std::string (*)();
  using HandleFunction = void* (*)();
  const auto copy_path = reinterpret_cast<PathFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, "_Z19MyGetModuleFileNameB5cxx11v")));
  const auto copy_handle = reinterpret_cast<HandleFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, "_Z16GetCurrentModulev")));
  ASSERT_NE(copy_path, nullptr);
  ASSERT_NE(copy_handle, nullptr);
  EXPECT_EQ(copy_handle(), static_cast<void*>(module));
  EXPECT_NE(copy_handle(), GetCurrentModule());

  char full[1024] = {};
  ASSERT_GT(GetModuleFileNameA(module, full, sizeof full), 300u);
  const std::string path = copy_path();
  // The system fills the 260 bytes with 259 characters and the terminator.
  EXPECT_EQ(path.size(), 259u);
  EXPECT_EQ(path, std::string(full).substr(0, path.size()));
  EXPECT_EQ(path.find('\0'), std::string::npos);

  // Asking for its module and path took no lasting reference: one
  // FreeLibrary unloads the copy.
  ASSERT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetModuleHandleW(long_form(copy).c_str()), nullptr);
  DeleteFileW(long_form(copy).c_str());
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    RemoveDirectoryW(long_form(*it).c_str());
  }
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
