// A small host: loads the built-in schema into the process-wide registry and
// prints what it holds.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "rpjson/rpjson.h"

// Returns 1 when the schema fails to load, otherwise prints one row per function id and then the
// totals.
int main() {
  ClassDataType* registry = GetCDT();
  const std::string schema = GetJsonDataFile();
  if (registry->GetFromString(schema.c_str()) != 0) {
    std::fprintf(stderr, "built-in schema did not load\n");
    return 1;
  }
  // The ids are copied out and sorted so the listing ascends whatever order the registry iterates
  // in.
  std::vector<int> ids;
  for (const auto& entry : registry->functionStructNames) ids.push_back(entry.first);
  std::sort(ids.begin(), ids.end());
  std::printf("%-10s %-32s %s\n", "id", "struct", "fields");
  for (int id : ids) {
    // Each id came from functionStructNames itself, so this lookup adds no entry.
    std::printf("%-10d %-32s %zu\n", id, registry->functionStructNames[id].c_str(),
                registry->GetOMS(id).size());
  }
  std::printf("%zu function ids, %zu structs\n", registry->functionStructNames.size(),
              registry->structFieldTypes.size());
  return 0;
}
