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

#ifdef _WIN32
#  include <io.h>
#else
#  include <unistd.h>
#endif

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// The input being run, for the report of a crash; and the end of the
// crash report, " while running <input>\n", prepared before each input so
// that the signal handler only copies bytes and calls write(2), which is
// safe in a signal handler (fprintf is not).
char g_current[4096] = "";
char g_crash_tail[4096 + 32] = "";
volatile std::sig_atomic_t g_crash_tail_length = 0;

void write_error(const char* bytes, std::size_t length) {
  while (length > 0) {
#ifdef _WIN32
    const int written = _write(2, bytes, static_cast<unsigned>(length));
#else
    const ssize_t written = write(2, bytes, length);
#endif
    if (written <= 0) return;
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

extern "C" void report_crash(int signal_number) {
  static const char kHead[] = "\nfuzz replay: signal ";
  write_error(kHead, sizeof kHead - 1);
  // The signal's number in decimal, without the C library.
  char digits[16];
  std::size_t count = 0;
  unsigned int value = signal_number < 0 ? 0u : static_cast<unsigned int>(signal_number);
  do {
    digits[sizeof digits - 1 - count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && count < sizeof digits);
  write_error(digits + sizeof digits - count, count);
  write_error(g_crash_tail, static_cast<std::size_t>(g_crash_tail_length));
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void set_current(const std::string& name) {
  std::snprintf(g_current, sizeof g_current, "%s", name.c_str());
  g_crash_tail_length = 0;
  const int length =
      std::snprintf(g_crash_tail, sizeof g_crash_tail, " while running %s\n", g_current);
  if (length > 0) {
    g_crash_tail_length = static_cast<std::sig_atomic_t>(
        std::min<std::size_t>(static_cast<std::size_t>(length), sizeof g_crash_tail - 1));
  }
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
