// A temporary directory of a test's own: made fresh under the system's
// temporary folder with a name no other run uses, and removed with
// everything in it when the object goes.
//
//   rpjson_test::TempDir dir("rpjson_registry_");
//   registry.GetFromFile(dir.file("schema.json", text).c_str());
#ifndef RPJSON_TESTS_TEMP_DIR_H_
#define RPJSON_TESTS_TEMP_DIR_H_

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "rpjson/functions.h"

namespace rpjson_test {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "rpjson_test_")
      : root_(std::filesystem::temp_directory_path() / (prefix + GuidString())) {
    std::filesystem::create_directories(root_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // The path of `name` inside the directory; the directory itself for "".
  std::string path(const std::string& name) const { return (root_ / name).string(); }
  // Writes `bytes` to the file `name` inside the directory and returns its path.
  std::string file(const std::string& name, const std::string& bytes) const {
    const std::string file_path = path(name);
    std::ofstream(file_path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file_path;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace rpjson_test

#endif  // RPJSON_TESTS_TEMP_DIR_H_
