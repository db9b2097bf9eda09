// The console services of the platform layer: what a command-line program
// needs of its standard streams and its terminal, and the library does not.
// They are built as a component of their own (rpjson_console, which
// tools/CMakeLists.txt defines), beside the library's platform.h services;
// platform/linux/ and platform/windows/ implement them, and CMake compiles
// exactly one of the two.
#ifndef RPJSON_PLATFORM_CONSOLE_H_
#define RPJSON_PLATFORM_CONSOLE_H_

#include <cstddef>
#include <cstdio>

namespace rpjson::platform {

// ---- Standard streams (_setmode) -------------------------------------------

// Switches standard input and standard output to binary mode, so that their
// bytes pass unchanged: no CR LF to LF translation and no end of input at a
// 0x1A byte. Nothing to do where streams have no text mode. Call it before
// the first read or write of either stream.
void set_binary_stdio();
// Makes a write past the process's file-size limit (ulimit -f) fail with an
// error instead of ending the process by a signal (SIGXFSZ): a log record
// that does not fit is then lost, as the log promises, and output that does
// not fit is a write error that the tool reports. Nothing to do where there
// is no such signal.
void ignore_file_size_signal();
// Reads what standard input has, up to `size` bytes, waiting only until
// there is at least one (a pipe or a terminal does not wait for `size`):
// the number of bytes read, 0 at the end of the input, -1 on an error.
// Interrupted reads are retried. (So that live input is decoded as it
// arrives.)
std::ptrdiff_t read_standard_input(char* buffer, std::size_t size);

// ---- The heap (mallopt) -----------------------------------------------------

// Keeps the memory that the program frees for its next allocations, up to
// blocks of 32 MiB, instead of giving each large block back to the system
// as it is freed: a program that takes and frees buffers of a few hundred
// KiB over and over on several threads (decode -j N) otherwise has each one
// mapped afresh, a page fault a page, and unmapped again, which interrupts
// every processor that runs one of its threads. The program's peak memory
// stays what it was; its memory is given back when it ends. Nothing to do
// where the C library's heap keeps freed memory already (Windows). Call it
// before the threads start.
void keep_freed_memory();

// ---- Temporary files (mkstemp, GetTempFileNameW) ---------------------------

// A new, empty temporary file, open for reading and writing in binary, that
// no other user can open and that goes when it is closed (or when the
// program ends): for the bytes of an input too large to hold in memory. In
// $TMPDIR (else /tmp) on Linux, in the user's temporary folder on Windows.
// Null when none can be made.
std::FILE* open_spill_file();

// ---- Terminals (GetConsoleMode, GetConsoleScreenBufferInfo) ----------------

enum class StandardStream { kOutput, kError };

// Whether the standard stream is a terminal (a console on Windows).
bool is_terminal(StandardStream stream);
// The width of the terminal in columns; 0 when the stream is no terminal or
// its width is unknown.
std::size_t terminal_columns(StandardStream stream);

// ---- Interrupts (sigaction, SetConsoleCtrlHandler) ----------------------

// The most bytes set_interrupt_text() keeps.
constexpr std::size_t kInterruptTextMax = 1024;
// Sets the text written to standard error when the user interrupts the
// program (Ctrl-C), right before it ends as an interrupted program ends: to
// take a progress line off the terminal. An empty text writes nothing; a
// longer one than kInterruptTextMax is cut. The first call installs the
// handler, unless the program was started with interrupts ignored (a
// background job of a shell), which then stay ignored. Call it from one
// thread.
void set_interrupt_text(const char* text, std::size_t size);

}  // namespace rpjson::platform

#endif  // RPJSON_PLATFORM_CONSOLE_H_
