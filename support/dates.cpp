// get_macro_time and get_current_time: dates as "YYYY-MM-DD" text.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "platform/platform.h"
#include "rpjson/functions.h"

namespace {

constexpr char kMonthTable[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

// "%Y-%m-%d" of the local calendar time `seconds`; "" when the platform
// cannot convert it.
std::string format_local_date(std::int64_t seconds) {
  std::tm local{};
  if (!rpjson::platform::local_time(seconds, &local)) return std::string();
  char buffer[80] = {};
  const std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &local);
  return std::string(buffer, length);
}

}  // namespace

std::string get_macro_time(const char* text) {
  char month_word[5] = {};
  int day = 0;
  int year = 0;
  // At most four characters of the month word fit its buffer.
  if (std::sscanf(text, "%4s %d %d", month_word, &day, &year) != 3) return std::string();
  const char* match = std::strstr(kMonthTable, month_word);
  if (match == nullptr) return std::string();
  const long long tm_year = static_cast<long long>(year) - 1900;
  if (tm_year < std::numeric_limits<int>::min()) return std::string();

  std::tm date{};
  date.tm_mday = day;
  date.tm_mon = static_cast<int>((match - kMonthTable) / 3);
  date.tm_year = static_cast<int>(tm_year);
  date.tm_isdst = -1;
  // Converting to calendar time and back normalises the fields: Feb 30 is
  // Mar 2 and day 0 the last day of the month before.
  const std::int64_t seconds = rpjson::platform::make_local_time(&date);
  if (seconds == -1) return std::string();
  return format_local_date(seconds);
}

std::string get_current_time() { return format_local_date(rpjson::platform::current_time()); }
