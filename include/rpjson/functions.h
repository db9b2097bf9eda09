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
// last component is a file name and is never created). Failures are ignored.
// Throws std::out_of_range, creating nothing, when the directory part is too
// short to hold a root (a file directly in the root, or an empty path).
// REQUIRES: path is not null.
RPJSON_EXPORT void CreateDir(const char* path);
// Creates the file's directories (CreateDir, whose exception it passes on),
// then creates or truncates the file and writes `text` up to its first NUL.
// Reports nothing when the file cannot be opened.
RPJSON_EXPORT void WriteJsonFile(std::string path, std::string text);

// ---- Diagnostic log --------------------------------------------------------

// Appends one record "\n[yy-mm-dd HH:MM:SS ]:" + message + "\n" to the day's
// log Log/[yy-mm-dd].log beside the library's file. A null message is
// ignored. Never throws for I/O failure and reports nothing; each record is
// written with one append, so simultaneous records stay whole.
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
// round away too: Round(1.005, 2) == 1.01.
RPJSON_EXPORT double Round(double x, short n);
// x rounded to n decimals by printing ("%.*lf", halves away from zero) and
// reading back: round(1.005, 2) == 1.0. Not the standard one-argument round.
RPJSON_EXPORT double round(double x, short n);
// A build-date text such as "Jun  5 2018" as "2018-06-05"; out-of-range days
// normalise (Feb 30 -> Mar 2).
// REQUIRES: text is not null.
RPJSON_EXPORT std::string get_macro_time(const char* text);
// Today's local date as "YYYY-MM-DD".
RPJSON_EXPORT std::string get_current_time();
// A new GUID as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (38 characters).
RPJSON_EXPORT std::string GuidString();
// 0 if `text` is one complete JSON document (white space around it allowed),
// -1 otherwise, also for nesting or exponents beyond the library's bounds.
// REQUIRES: text is not null.
RPJSON_EXPORT int is_string_parse_ok(const char* text);

#endif  // RPJSON_FUNCTIONS_H_
