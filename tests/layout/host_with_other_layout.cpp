// A host translation unit compiled with a rapidjson configuration other than
// the library's: including the interface must stop its build with rpjson's
// message (tests/CMakeLists.txt compiles it with
// -DRAPIDJSON_48BITPOINTER_OPTIMIZATION=0 on x86-64).
#include "rpjson/response.h"

int main() {
  ResponseField response;
  return response.functionid == -1 ? 0 : 1;
}
