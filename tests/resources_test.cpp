// The platform layer's module and resource services, and the diagnostics of
// the built-in schema lookup. Linked statically, so the module that holds
// the library code is this test executable.
#include <gtest/gtest.h>

#ifdef _WIN32
#  include <windows.h>
#endif

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "rpjson/functions.h"
#include "schema/builtin_schema.h"

namespace {

namespace platform = rpjson::platform;

TEST(Resources, FoundInTheModuleThatHoldsTheLibrary) {
  void* module = platform::module_from_path(MyGetModuleFileName().c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module, GetCurrentModule());
  const platform::Resource* resource = platform::find_resource(module, 101, "NT");
  ASSERT_NE(resource, nullptr);
  const std::size_t size = platform::resource_size(module, resource);
  EXPECT_GT(size, 1000u);
  EXPECT_NE(platform::load_resource(module, resource), nullptr);
  EXPECT_EQ(GetJsonDataFile().size(), size);
}

TEST(Resources, MissingResourcesWriteOneDiagnosticLine) {
  struct Case {
    const char* name;
    int id;
    const char* type;
    std::uint32_t error;
  };
  const Case cases[] = {
      {"unknown id", 102, "NT", 1814},
      {"unknown type", 101, "RCDATA", 1813},
  };
  void* module = GetCurrentModule();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    EXPECT_EQ(rpjson::detail::load_resource_text(module, c.id, c.type), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\n---------------FindResource---null----------" + std::to_string(c.error) + "\n");
  }
}

#ifdef _WIN32
TEST(Resources, OtherModulesHoldNone) {
  // kernel32 is loaded in every process and carries no resources of ours.
  // (A runtime function such as strlen is reached through a stub in the
  // calling module, so its address would name this executable.)
  const HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
  ASSERT_NE(kernel32, nullptr);
  void* system = platform::module_from_address(
      reinterpret_cast<const void*>(GetProcAddress(kernel32, "GetACP")));
  ASSERT_EQ(system, static_cast<void*>(kernel32));
  ASSERT_NE(system, GetCurrentModule());
  EXPECT_EQ(platform::find_resource(system, 101, "NT"), nullptr);
  EXPECT_NE(platform::last_error(), 0u);
  EXPECT_EQ(platform::resource_size(system, nullptr), 0u);
  EXPECT_EQ(platform::load_resource(system, nullptr), nullptr);
  EXPECT_EQ(platform::module_from_path("C:\\no\\such\\module.dll"), nullptr);
}
#else
TEST(Resources, OtherModulesHoldNone) {
  // libc is loaded in every process and carries no resources of ours.
  void* libc = platform::module_from_address(reinterpret_cast<const void*>(&std::strlen));
  ASSERT_NE(libc, nullptr);
  ASSERT_NE(libc, GetCurrentModule());
  EXPECT_EQ(platform::find_resource(libc, 101, "NT"), nullptr);
  EXPECT_EQ(platform::resource_size(libc, nullptr), 0u);
  EXPECT_EQ(platform::load_resource(libc, nullptr), nullptr);
  EXPECT_EQ(platform::module_from_path("/no/such/module.so"), nullptr);
}
#endif

TEST(Resources, ModulePathIsCutShortAndTerminated) {
  char buffer[9];
  std::memset(buffer, 'x', sizeof buffer);
  ASSERT_TRUE(platform::module_file_name(GetCurrentModule(), buffer, 8));
  EXPECT_EQ(std::strlen(buffer), 7u);
  EXPECT_EQ(buffer[8], 'x');  // nothing written past the given size
  EXPECT_EQ(std::string(buffer), MyGetModuleFileName().substr(0, 7));
}

}  // namespace
