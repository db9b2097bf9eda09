// The platform layer: the only code that calls the operating system.
//
// Each function stands for one platform service that the library needs; the
// comment names the Windows service it corresponds to. platform/linux/
// implements them for Linux; a Windows implementation sits beside it, and
// CMake compiles exactly one of the two.
#ifndef RPJSON_PLATFORM_PLATFORM_H_
#define RPJSON_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <locale>
#include <string>

namespace rpjson::platform {

// ---- Modules (GetModuleHandleExA, GetModuleFileNameA, GetModuleHandleA) ----

// The longest module path, in bytes, that module_file_name gives.
extern const std::size_t kMaxModulePath;

// The handle of the loaded module that contains `address`; null if none.
void* module_from_address(const void* address);
// Writes the full path of `module`'s file into buffer (capacity `size`,
// including the terminator), cut short and always NUL-terminated when it
// does not fit; a null module names the process's executable. Leaves the
// buffer untouched and returns false when the platform gives no path.
bool module_file_name(void* module, char* buffer, std::size_t size);
// The handle of the loaded module whose file has the full path `path`, as
// module_file_name gives it; null if there is none.
void* module_from_path(const char* path);

// ---- Resources (FindResourceA, SizeofResource, LoadResource/LockResource,
// GetLastError) ---------------------------------------------------------------

struct Resource;  // opaque

// The resource of type `type` and integer id `id` in `module`; null if the
// module holds none (the last error is then set). A null module searches the
// process's executable.
const Resource* find_resource(void* module, int id, const char* type);
// The size of the resource's data in bytes; 0 on failure (last error set).
std::size_t resource_size(void* module, const Resource* resource);
// The address of the resource's bytes, valid while the module stays loaded;
// null on failure.
const void* load_resource(void* module, const Resource* resource);
// The calling thread's last error code of this layer.
std::uint32_t last_error();

// ---- Files (_access, _mkdir, append-mode streams, locale "chs") ------------

// The path separator this platform's file paths use.
extern const char kPathSeparator;

// Whether anything exists at `path` (_access(path, 0) != -1).
bool path_exists(const char* path);
// Creates one directory level; failure is not reported (_mkdir).
void make_directory(const char* path);

// Where the walk that creates the directories on the way to a file starts.
struct DirectoryRoot {
  std::string root;       // never tested; the first component is appended to it
  std::size_t begin = 0;  // where the first component starts in the path
  std::size_t end = 0;    // where the directory part ends in the path
};
// Splits the file path `path` for that walk: its directory part and the root
// of it. Returns false when there is no directory to create (on Linux, a path
// without a separator names a file in the current directory; on Windows the
// whole path is then the directory part, and the root is always its first
// two characters, the drive, and a backslash). Throws std::out_of_range when
// the directory part is too short to hold a root (an empty path, a file
// directly in the root).
bool directory_root(const std::string& path, DirectoryRoot* out);
// Appends `size` bytes to the file at `path` (created if missing) with one
// write on a file opened for appending, so that simultaneous appends from
// threads or processes never interleave. Text-mode platforms store each line
// feed as their line end. All or nothing: a write cut short (a full disk, a
// file size limit) is never continued, and the part written is cut off the
// file again when the file ends with it, that is, when no other writer
// appended meanwhile (a writer appending in the instant of the cut loses
// its bytes with it). Returns false unless all the bytes were written.
bool append_to_file(const char* path, const char* data, std::size_t size);
// The locale given to the library's file streams: "chs" where the platform
// knows it, the classic locale otherwise. Never throws.
std::locale file_stream_locale();

// ---- Local time (_time64, _localtime64_s, _mktime64) -----------------------

// The current calendar time in seconds.
std::int64_t current_time();
// Converts a calendar time to local broken-down time; false on failure.
bool local_time(std::int64_t seconds, std::tm* out);
// Converts local broken-down time to calendar time, normalising its fields
// in place; -1 when the platform cannot represent it.
std::int64_t make_local_time(std::tm* value);

// ---- Arithmetic (pow) ------------------------------------------------------

// pow(10.0, exponent) for an integral exponent: the double nearest to that
// power of ten, infinity past the largest double, zero below the smallest.
// (MinGW's own pow is a few units in the last place off for negative
// exponents.)
double power_of_ten(double exponent);

// ---- Identifiers (CoCreateGuid) --------------------------------------------

struct Guid {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];
};
// A new, random GUID; false if the platform could not make one.
bool create_guid(Guid* out);

// ---- Code pages (MultiByteToWideChar, WideCharToMultiByte) -----------------

enum class CodePage {
  kAnsi,  // the process's narrow code page (CP_ACP); code page 936 here
  kUtf8,  // CP_UTF8
};
// Converts `length` bytes of `text` from one code page to the other. Never
// fails on bad input: a sequence that cannot be decoded, or a character the
// target cannot hold, is replaced (U+FFFD in UTF-8, '?' in the narrow page;
// on Windows, as the system's code page tables decide) and the rest is
// converted. The result holds no NUL byte unless the input did. Reentrant.
std::string convert_code_page(const char* text, std::size_t length, CodePage from, CodePage to);

}  // namespace rpjson::platform

#endif  // RPJSON_PLATFORM_PLATFORM_H_
