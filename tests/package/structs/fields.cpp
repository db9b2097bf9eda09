// Prints the fields of the struct "fill" as the generated header has them.
#include <cstdio>

#include "host.h"

int main() {
  for (const char* name : host::fill::kFieldNames) std::printf("%s\n", name);
  return 0;
}
