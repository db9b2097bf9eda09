// The tool's ordered pool: results in the order of the jobs whatever order
// they finish in, the bound on jobs in flight, exceptions in their turn.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tools/ordered_pool.h"

namespace {

using rpjson::tool::OrderedPool;

// Jobs that take random times, so that later ones often finish first.
TEST(OrderedPoolTest, HandsResultsBackInTheOrderOfTheJobs) {
  for (unsigned threads : {0u, 1u, 4u}) {
    std::vector<int> delivered;
    std::mt19937 rng(threads);
    OrderedPool<int> pool(threads, 8, [&delivered](int& value) { delivered.push_back(value); });
    for (int i = 0; i < 300; ++i) {
      const auto pause = std::chrono::microseconds(rng() % 200);
      pool.submit([i, pause] {
        std::this_thread::sleep_for(pause);
        return i;
      });
      // Without threads each result is handed back inside submit().
      if (threads == 0) {
        ASSERT_EQ(delivered.size(), static_cast<std::size_t>(i + 1));
      }
    }
    pool.drain();
    ASSERT_EQ(delivered.size(), 300u) << threads << " threads";
    for (int i = 0; i < 300; ++i) ASSERT_EQ(delivered[static_cast<std::size_t>(i)], i);
  }
}

TEST(OrderedPoolTest, KeepsNoMoreJobsInFlightThanItsBound) {
  std::atomic<int> in_flight{0};
  int most = 0;
  int delivered = 0;
  OrderedPool<std::unique_ptr<std::string>> pool(4, 3, [&](std::unique_ptr<std::string>& text) {
    ASSERT_EQ(*text, std::to_string(delivered));
    ++delivered;
    --in_flight;
  });
  for (int i = 0; i < 100; ++i) {
    const int now = ++in_flight;
    most = std::max(most, now);
    pool.submit([i] {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      return std::make_unique<std::string>(std::to_string(i));
    });
  }
  pool.drain();
  EXPECT_EQ(delivered, 100);
  EXPECT_LE(most, 4);  // the 3 in flight and the one being submitted
  EXPECT_EQ(in_flight.load(), 0);
}

TEST(OrderedPoolTest, ThrowsAJobsExceptionInItsTurnAndGoesOn) {
  for (unsigned threads : {0u, 3u}) {
    std::vector<int> delivered;
    OrderedPool<int> pool(threads, 4, [&delivered](int& value) { delivered.push_back(value); });
    int thrown = 0;
    // Whichever call meets job 4's exception (a later submit or the drain),
    // the results before it have been handed back, and no job is lost.
    const auto call = [&](const std::function<void()>& f) {
      try {
        f();
      } catch (const std::runtime_error& error) {
        ++thrown;
        EXPECT_STREQ(error.what(), "job 4");
        EXPECT_EQ(delivered, (std::vector<int>{0, 1, 2, 3}));
      }
    };
    for (int i = 0; i < 10; ++i) {
      call([&pool, i] {
        pool.submit([i]() -> int {
          if (i == 4) throw std::runtime_error("job 4");
          std::this_thread::sleep_for(std::chrono::microseconds(100 * (i % 3)));
          return i;
        });
      });
    }
    call([&pool] { pool.drain(); });
    EXPECT_EQ(thrown, 1) << threads << " threads";
    EXPECT_EQ(delivered, (std::vector<int>{0, 1, 2, 3, 5, 6, 7, 8, 9})) << threads << " threads";
  }
}

// A pool that is given up (an error ends the input) stops without handing
// anything back and without running what has not started.
TEST(OrderedPoolTest, StopsWithJobsStillInFlight) {
  std::atomic<int> ran{0};
  int delivered = 0;
  int delivered_before = 0;  // by submit(), which hands back what is ready
  {
    OrderedPool<int> pool(2, 64, [&delivered](int&) { ++delivered; });
    for (int i = 0; i < 50; ++i) {
      pool.submit([&ran] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return ++ran;
      });
    }
    delivered_before = delivered;
  }
  EXPECT_EQ(delivered, delivered_before);
  EXPECT_LT(ran.load(), 50);
}

}  // namespace
