// Many threads racing on the very first GetCDT call of a process. This file
// is a test executable of its own so that nothing has created the
// process-wide registry before the race: it must stay its only test, and
// nothing here may call GetCDT before the threads do.
#include <atomic>
#include <cstddef>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "rpjson/registry.h"

namespace {

TEST(FirstUseTest, ThreadsRacingOnTheFirstGetCdtAllGetTheSameRegistry) {
  constexpr int kThreads = 32;
  std::atomic<int> ready{0};
  std::vector<ClassDataType*> got(kThreads, nullptr);
  std::vector<std::thread> pool;
  for (int i = 0; i < kThreads; ++i) {
    pool.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      ClassDataType* registry = GetCDT();
      // Use what was returned at once: a pointer published before the
      // registry was built would show here (and to ThreadSanitizer).
      (void)registry->GetOMS(50001).size();
      got[static_cast<std::size_t>(i)] = registry;
    });
  }
  for (std::thread& t : pool) t.join();

  const std::set<ClassDataType*> distinct(got.begin(), got.end());
  ASSERT_EQ(1u, distinct.size());
  ASSERT_NE(nullptr, *distinct.begin());
  EXPECT_EQ(*distinct.begin(), GetCDT());
  EXPECT_TRUE((*distinct.begin())->functionStructNames.empty()) << "created empty";
}

}  // namespace
