// A small main for the fuzz entry points when they are built without
// libFuzzer: it runs LLVMFuzzerTestOneInput once on every file it is given
// (directories are walked, in sorted order), then on the entry point's
// synthetic inputs, which stand for the very large cases that are not
// committed.
//
//   fuzz_response [--no-synthetic] [-v] PATH...
//
// A violated property aborts inside the entry point; the name of the input
// being run is printed first so that the failure can be reproduced.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// The input being run, for the report of a crash.
char g_current[4096] = "";

extern "C" void report_crash(int signal_number) {
  std::fprintf(stderr, "\nfuzz replay: signal %d while running %s\n", signal_number, g_current);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void set_current(const std::string& name) {
  std::snprintf(g_current, sizeof g_current, "%s", name.c_str());
}

bool read_whole_file(const std::filesystem::path& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

void run_one(const std::string& bytes) {
  // A copy of exactly the input's size, so that ASan sees a read past it.
  std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
  LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGABRT, report_crash);
  std::signal(SIGSEGV, report_crash);
  std::signal(SIGILL, report_crash);
  std::signal(SIGFPE, report_crash);

  bool synthetic = true;
  bool verbose = false;
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--no-synthetic") {
      synthetic = false;
      continue;
    }
    if (arg == "-v") {
      verbose = true;
      continue;
    }
    if (!arg.empty() && arg[0] == '-') continue;  // libFuzzer flags mean nothing here
    const std::filesystem::path path(arg);
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
      std::vector<std::filesystem::path> found;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
        if (entry.is_regular_file()) found.push_back(entry.path());
      }
      std::sort(found.begin(), found.end());
      files.insert(files.end(), found.begin(), found.end());
    } else if (std::filesystem::is_regular_file(path, error)) {
      files.push_back(path);
    } else {
      std::fprintf(stderr, "fuzz replay: no such file or directory: %s\n", arg.c_str());
      return 2;
    }
  }

  std::size_t replayed = 0;
  for (const auto& file : files) {
    std::string bytes;
    if (!read_whole_file(file, &bytes)) {
      std::fprintf(stderr, "fuzz replay: cannot read %s\n", file.string().c_str());
      return 2;
    }
    set_current(file.string());
    if (verbose) std::fprintf(stderr, "running %s (%zu bytes)\n", g_current, bytes.size());
    run_one(bytes);
    ++replayed;
  }

  std::size_t generated = 0;
  if (synthetic) {
    const std::vector<std::string> inputs = rpjson::fuzz::synthetic_inputs();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      set_current("synthetic input #" + std::to_string(i) + " (" +
                  std::to_string(inputs[i].size()) + " bytes)");
      if (verbose) std::fprintf(stderr, "running %s\n", g_current);
      run_one(inputs[i]);
      ++generated;
    }
  }
  std::printf("%s: replayed %zu corpus inputs and %zu synthetic inputs, all properties held\n",
              argc > 0 ? argv[0] : "fuzz", replayed, generated);
  return 0;
}
