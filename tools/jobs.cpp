/*
 * Turns the -j option into a thread count in two steps: parse_jobs gives the number or 0 for none,
 * and jobs_for_input resolves that 0 by the kind of input.
 */
#include "jobs.h"

#include <algorithm>
#include <thread>

#include "io.h"
#include "text.h"

namespace rpjson::tool {

bool parse_jobs(const ParsedArgs& parsed, unsigned* jobs, std::string* error) {
  *jobs = 0;
  if (!parsed.has("jobs")) return true;
  const std::string text = parsed.last("jobs");
  int value = 0;
  if (!parse_int32(text, &value) || value < 1 || static_cast<unsigned>(value) > kMaxJobs) {
    *error = "-j takes a number of jobs from 1 to " + std::to_string(kMaxJobs) + ", not '" +
             escape_controls(text) + "'";
    return false;
  }
  *jobs = static_cast<unsigned>(value);
  return true;
}

unsigned jobs_for_input(unsigned given, const std::string& operand) {
  if (given != 0) return given;
  if (!is_regular_file(operand)) return 1;
  const unsigned processors = std::thread::hardware_concurrency();
  // hardware_concurrency() may return 0 when the count is unknown: that becomes 1, and 12 becomes
  // 8.
  return std::clamp(processors, 1u, kMaxDefaultJobs);
}

}  // namespace rpjson::tool
