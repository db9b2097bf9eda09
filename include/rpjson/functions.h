// rpjson free functions: the built-in schema, the library's own location,
// directories and files, the daily diagnostic log, code page 936 <-> UTF-8,
// rounding, dates, GUID text and a JSON syntax check.
//
//   ClassDataType* registry = GetCDT();
//   registry->GetFromString(GetJsonDataFile().c_str());
//   write_log("strategy started");                 // Log/[yy-mm-dd].log
//   std::string wire = gb2312_to_utf8(narrow_text);
//   double price = Round(10.123456, 5);            // 10.12346
//
// All functions may be called from any thread; none keeps state between
// calls.
#ifndef RPJSON_FUNCTIONS_H_
#define RPJSON_FUNCTIONS_H_

#include <string>

#include "rpjson/common.h"

// ---- Built-in schema -------------------------------------------------------

// The schema document built into the library (42 function ids), exactly as
// many bytes as the embedded resource holds, ready for GetFromString. On a
// lookup failure it writes one diagnostic line to std::cerr and returns "".
RPJSON_EXPORT std::string GetJsonDataFile();

// ---- The library's location ------------------------------------------------

// The handle of the module that holds the library's code (never the host
// executable's); null if the platform cannot tell. Asked afresh every call.
RPJSON_EXPORT void* GetCurrentModule();
// The absolute path of the library's file; "" if the platform gives none. A
// path longer than the platform's limit is cut short.
RPJSON_EXPORT std::string MyGetModuleFileName();
// The same operation as MyGetModuleFileName.
RPJSON_EXPORT std::string MyGetModuleFileNameA();

// ---- Directories and files -------------------------------------------------

// Creates every missing directory on the way to the file `path` names (its
// last component is a file name and is never created), parents first. The
// directory part is the text before the last separator ('/' on Linux, the
// only one recognised); a path without one names a file in the current
// directory and nothing is created. Levels that cannot be created are
// passed over; nothing is reported. Throws std::out_of_range, creating
// nothing, when the directory part is too short to hold a root (a file
// directly in the root such as "/data.json", or an empty path).
// REQUIRES: path is not null.
RPJSON_EXPORT void CreateDir(const char* path);
// Creates the file's directories (CreateDir, whose exception it passes on),
// then creates or truncates the file and writes `text` up to its first NUL,
// byte for byte. Reports nothing when the file cannot be opened or written.
RPJSON_EXPORT void WriteJsonFile(std::string path, std::string text);

// ---- Diagnostic log --------------------------------------------------------

// Appends one record "\n[yy-mm-dd HH:MM:SS ]:" + message + "\n" (local
// time; the message up to its first NUL, unaltered) to the day's log
// Log/[yy-mm-dd].log in the directory of the library's file, creating the
// directory when missing. A null message is ignored: nothing is created.
// Never throws for I/O failure and reports nothing: a record that cannot be
// stored is lost. Each record is written with one append, so records of
// simultaneous calls, from threads or processes, stay whole. A record the
// file takes only in part (a full disk, a file size limit) is cut off the
// file again, so the log holds whole records only. Only another writer
// appending at that very moment defeats this: the piece may then stay, or
// that writer's record go with it. The library leaves signal dispositions alone: under a
// file size limit (ulimit -f), a write to a log that has reached the limit
// raises SIGXFSZ, which ends the process unless the host ignores it.
// rpjson/log.h sends the records to a function of the host's instead.
RPJSON_EXPORT void write_log(const char* message);
// The same, into the second daily log Log/[yy-mm-dd]-s.log.
RPJSON_EXPORT void write_log_s(const char* message);

// ---- Code page conversion --------------------------------------------------

// UTF-8 -> narrow text (code page 936), up to the first NUL. Never fails:
// what cannot be decoded or represented is replaced and the rest converted.
RPJSON_EXPORT std::string utf8_to_gb2312(const std::string& text);
// Narrow text (code page 936) -> UTF-8, up to the first NUL. Never fails.
RPJSON_EXPORT std::string gb2312_to_utf8(const std::string& text);

// ---- Numbers, dates, identifiers -------------------------------------------

// x rounded to n decimals (n may be negative) by arithmetic, halves away
// from zero, with a nudge of 1e-7 units so that values just short of a half
// round away too: Round(1.005, 2) == 1.01. That is
// floor((5 / 10^(n+1) + x) * 10^n + e) / 10^n, e = 1e-7 with the sign of x,
// bit for bit, except that a finite x is returned unchanged when 10^n is
// finite (n <= 308) and x * 10^n is not finite or |x| * 10^n >= 2^52: such a
// number has no fraction left to round, and a finite x never comes back
// infinite (Round(1e305, 5) == 1e305, Round(2.0, 308) == 2.0). Every other
// result is the formula's: more than 308 decimals give NaN, whatever x is.
RPJSON_EXPORT double Round(double x, short n);
// x rounded to n decimals by printing ("%.*lf", halves away from zero) and
// reading back: round(1.005, 2) == 1.0, round(-0.001, 2) == -0.0. A negative
// n prints 6 decimals. When the text would need more than 19 characters
// (round(1e20, 0), round(1.0, 20)) x is returned unchanged. Not the standard
// one-argument round.
RPJSON_EXPORT double round(double x, short n);
// A build-date text such as "Jun  5 2018" (month word of at most 4
// characters, found case-sensitively in "JanFeb...Dec", so "Ju" is June) as
// "2018-06-05"; out-of-range days normalise (Feb 30 -> Mar 2, Jan 0 -> the
// Dec 31 before). Returns "" when the month word is not found, a field is
// missing, or the platform cannot represent the date.
// REQUIRES: text is not null.
RPJSON_EXPORT std::string get_macro_time(const char* text);
// Today's local date as "YYYY-MM-DD"; "" if the platform cannot convert the
// clock.
RPJSON_EXPORT std::string get_current_time();
// A new random GUID as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (38
// characters, upper-case hexadecimal). Should the platform fail to make one,
// the all-zero GUID text "{00000000-0000-0000-0000-000000000000}".
RPJSON_EXPORT std::string GuidString();
// 0 if `text` is one complete JSON document (white space around it allowed),
// -1 otherwise, also for nesting or exponents beyond the library's bounds
// and for a null text. Builds no document: memory for one string at a time;
// running out of memory raises std::bad_alloc.
RPJSON_EXPORT int is_string_parse_ok(const char* text);

#endif  // RPJSON_FUNCTIONS_H_
