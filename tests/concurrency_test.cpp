// What the library lets several threads do at once, run hard enough for
// ThreadSanitizer to see a race: decoding distinct responses against the one
// loaded process-wide registry, copies of a ResponseField that share rows
// destroyed on different threads, simultaneous log records, GUIDs, and the
// reentrant free functions on distinct objects. (The race on the first
// GetCDT call needs a fresh process: concurrency_first_use_test.cpp.)
//
// The process-wide registry is loaded with the built-in schema once, before
// any thread starts, as the host must do.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <boost/any.hpp>

#include "log_file.h"
#include "rpjson/rpjson.h"

namespace {

constexpr int kThreads = 8;

// The interface's classes have virtual functions but no virtual destructor,
// so one is never deleted through a pointer to its own type (clang's
// -Wdelete-non-abstract-non-virtual-dtor): the heap holds this final class.
struct OwnedResponseField final : ResponseField {
  OwnedResponseField() = default;
  explicit OwnedResponseField(const ResponseField& other) : ResponseField(other) {}
};

// Runs body(i) on kThreads threads that start together.
template <typename Body>
void run_together(Body body, int threads = kThreads) {
  std::atomic<int> ready{0};
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(threads));
  for (int i = 0; i < threads; ++i) {
    pool.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < threads) std::this_thread::yield();
      body(i);
    });
  }
  for (std::thread& t : pool) t.join();
}

class ConcurrencyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ClassDataType* registry = GetCDT();
    ASSERT_EQ(0, registry->GetFromString(GetJsonDataFile().c_str()));
  }
};

std::string stock_capital_text(int thread, int n) {
  return "{\"message\":{\"head\":{\"type\":1,\"functionid\":50001,\"user\":\"u" +
         std::to_string(thread) + "\",\"timestamp\":\"t\",\"count\":" + std::to_string(n) +
         ",\"index\":" + std::to_string(thread) +
         ",\"guid\":\"g\"},\"body\":{\"error_no\":0,"
         "\"error_info\":\"\",\"fields\":[\"investunit_id\",\"enable_balance_t0\",\"currency_"
         "code\"],"
         "\"data\":[[" +
         std::to_string(thread * 100000 + n) + ",1.234567,\"CNY" + std::to_string(n) + "\"],[" +
         std::to_string(-n) + ",2,\"x\"]]}}}";
}

TEST_F(ConcurrencyTest, ThreadsDecodeDistinctResponsesAgainstTheSharedRegistry) {
  constexpr int kPerThread = 400;
  std::atomic<int> failures{0};
  run_together([&](int thread) {
    for (int n = 0; n < kPerThread; ++n) {
      ResponseField response;
      std::string text = stock_capital_text(thread, n);
      if (response.ParseJson(text) != 0 || response.GetValue() != 0 || response.rows.size() != 2 ||
          response.index != thread || response.count != n ||
          boost::any_cast<int>(response.rows[0]->at("investunit_id")) != thread * 100000 + n ||
          boost::any_cast<double>(response.rows[0]->at("enable_balance_t0")) != 1.23457 ||
          boost::any_cast<std::string>(response.rows[0]->at("currency_code")) !=
              "CNY" + std::to_string(n) ||
          boost::any_cast<double>(response.rows[1]->at("enable_balance_t0")) != 2.0) {
        failures.fetch_add(1);
      }
      // Lookups read the registry at the same time as GetValue does.
      if (GetCDT()->GetOMS(60001).size() != 33 ||
          GetCDT()->GetClassType(30010, "match_volume") != "unsigned_int") {
        failures.fetch_add(1);
      }
    }
  });
  EXPECT_EQ(0, failures.load());
}

TEST_F(ConcurrencyTest, CopiesSharingRowsAreDestroyedOnDifferentThreads) {
  constexpr int kRounds = 50;
  for (int round = 0; round < kRounds; ++round) {
    auto original = std::make_unique<OwnedResponseField>();
    std::string text = stock_capital_text(round, round);
    ASSERT_EQ(0, original->ParseJson(text));
    ASSERT_EQ(0, original->GetValue());
    const boost::shared_ptr<ValueRow> watched = original->rows[0];

    std::vector<std::unique_ptr<OwnedResponseField>> copies;
    for (int i = 0; i < kThreads; ++i)
      copies.push_back(std::make_unique<OwnedResponseField>(*original));
    std::atomic<int> failures{0};
    run_together(
        [&](int i) {
          // Each thread reads its copy's shared rows, copies the copy, then
          // destroys both; one more thread destroys the original meanwhile.
          if (i == kThreads) {
            original.reset();
            return;
          }
          ResponseField second(*copies[static_cast<std::size_t>(i)]);
          if (boost::any_cast<std::string>(second.rows[0]->at("currency_code")) !=
              "CNY" + std::to_string(round)) {
            failures.fetch_add(1);
          }
          copies[static_cast<std::size_t>(i)].reset();
        },
        kThreads + 1);
    EXPECT_EQ(0, failures.load());
    // Every holder is gone but this test's own pointer.
    EXPECT_EQ(1, watched.use_count());
  }
}

TEST_F(ConcurrencyTest, SimultaneousLogRecordsStayWhole) {
  constexpr int kPerThread = 200;
  std::string tag = "concurrency-" + GuidString().substr(1, 36);
  // Long enough that a record split by another thread's write would show.
  const std::string padding(3000, 'p');
  rpjson_test::LogWatch main_log;
  rpjson_test::LogWatch second_log("-s");
  run_together([&](int thread) {
    for (int n = 0; n < kPerThread; ++n) {
      const std::string message =
          tag + ":" + std::to_string(thread) + ":" + std::to_string(n) + ":" + padding + ":end";
      if (thread % 2 == 0) {
        write_log(message.c_str());
      } else {
        write_log_s(message.c_str());
      }
    }
  });

  // Each record must be "\n[yy-mm-dd HH:MM:SS ]:" + message + "\n", whole.
  const std::string stamp_shape = "\n[00-00-00 00:00:00 ]:";
  auto is_stamp = [&](const std::string& text, std::size_t at) {
    for (std::size_t i = 0; i < stamp_shape.size(); ++i) {
      const char want = stamp_shape[i];
      const char got = text[at + i];
      if (want == '0' ? (got < '0' || got > '9') : got != want) return false;
    }
    return true;
  };
  for (int log = 0; log < 2; ++log) {
    SCOPED_TRACE(log == 0 ? "write_log" : "write_log_s");
    const std::string appended = log == 0 ? main_log.Appended() : second_log.Appended();
    std::set<std::pair<int, int>> seen;
    std::size_t pieces = 0;
    for (std::size_t at = appended.find(tag); at != std::string::npos;
         at = appended.find(tag, at + 1)) {
      ++pieces;
      ASSERT_GE(at, stamp_shape.size());
      EXPECT_TRUE(is_stamp(appended, at - stamp_shape.size())) << "record " << pieces;
      int thread = -1;
      int n = -1;
      char colon = 0;
      const std::size_t numbers = at + tag.size();
      std::istringstream head(appended.substr(numbers, 24));
      head >> colon >> thread >> colon >> n >> colon;
      const std::string expected_tail =
          ":" + std::to_string(thread) + ":" + std::to_string(n) + ":" + padding + ":end\n";
      EXPECT_EQ(expected_tail, appended.substr(numbers, expected_tail.size()))
          << "record " << pieces;
      EXPECT_EQ(log, thread % 2) << "a record in the other log";
      seen.insert({thread, n});
    }
    // Every record is there once, whole; no piece of one is left over.
    EXPECT_EQ(static_cast<std::size_t>(kThreads / 2 * kPerThread), seen.size());
    EXPECT_EQ(seen.size(), pieces);
  }
}

TEST_F(ConcurrencyTest, GuidsFromManyThreadsAreDistinct) {
  constexpr int kTotal = 100000;
  std::vector<std::vector<std::string>> made(kThreads);
  run_together([&](int thread) {
    auto& mine = made[static_cast<std::size_t>(thread)];
    mine.reserve(kTotal / kThreads);
    for (int n = 0; n < kTotal / kThreads; ++n) mine.push_back(GuidString());
  });
  const std::regex format("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
  std::unordered_set<std::string> all;
  for (const auto& mine : made) {
    for (const std::string& guid : mine) {
      ASSERT_TRUE(std::regex_match(guid, format)) << guid;
      all.insert(guid);
    }
  }
  EXPECT_EQ(static_cast<std::size_t>(kTotal), all.size());
}

// The functions that keep no state, each on its own objects on every
// thread: a hidden shared buffer, descriptor or locale would show as a race
// or as a wrong result.
TEST_F(ConcurrencyTest, ReentrantFunctionsOnDistinctObjects) {
  constexpr int kPerThread = 300;
  std::atomic<int> failures{0};
  run_together([&](int thread) {
    for (int n = 0; n < kPerThread; ++n) {
      const std::string id = std::to_string(thread) + "-" + std::to_string(n);
      RPJsonRequest request;
      request.user = "\xD6\xD0" + id;
      request.timestamp = "t";
      request.guid = "g";
      request.type = thread;
      request.functionid = n;
      request.fields = {"f"};
      request.data = {{"\xCE\xC4\\\"" + id}};
      const std::string wire = request.PackJson();
      if (is_string_parse_ok(wire.c_str()) != 0 ||
          wire.find("\xE4\xB8\xAD" + id) == std::string::npos ||
          utf8_to_gb2312(gb2312_to_utf8(request.data[0][0])) != request.data[0][0]) {
        failures.fetch_add(1);
      }
      CMD5Checksum md5(id);
      CMD5Checksum split;
      split.update(id.data(), 1);
      split.update(id.substr(1));
      if (md5.toString() != split.toString()) failures.fetch_add(1);
      if (Round(1.005, 2) != 1.01 || round(2.5, 0) != 3.0) failures.fetch_add(1);
      if (get_current_time().size() != 10 || get_macro_time("Jun  5 2018") != "2018-06-05") {
        failures.fetch_add(1);
      }
      ClassDataType own;
      if (own.GetFromString(
              ("{\"functionid\":[" + std::to_string(n) +
               "],\"struct_name\":[\"s\"],\"s\":{\"fields\":[\"a\"],\"type\":[\"int\"]}}")
                  .c_str()) != 0 ||
          own.GetClassType(n, "a") != "int") {
        failures.fetch_add(1);
      }
    }
  });
  EXPECT_EQ(0, failures.load());
}

// JsonBase objects of one class, written and read on every thread at once.
class Point : public JsonBase {
 public:
  int x = 0;
  std::string name;
  void ToWrite(Writer& writer) override {
    writer.StartObject();
    ToWriteEvery(writer, const_cast<char*>("x"));
    ToWriteEvery(writer, x);
    ToWriteEvery(writer, const_cast<char*>("name"));
    ToWriteEvery(writer, name);
    writer.EndObject();
  }
  void ParseJson(const Value& value) override {
    if (!value.IsObject()) return;
    const auto x_member = value.FindMember("x");
    if (x_member != value.MemberEnd() && x_member->value.IsInt()) ToParseEvery(x_member->value, x);
    const auto name_member = value.FindMember("name");
    if (name_member != value.MemberEnd() && name_member->value.IsString()) {
      ToParseEvery(name_member->value, name);
    }
  }
};

TEST_F(ConcurrencyTest, ObjectsWriteAndReadThemselvesOnEveryThread) {
  std::atomic<int> failures{0};
  run_together([&](int thread) {
    for (int n = 0; n < 500; ++n) {
      Point out;
      out.x = thread * 1000 + n;
      out.name = "p" + std::to_string(n);
      Point in;
      JsonBase::FromJson(&in, out.ToJson());
      if (in.x != out.x || in.name != out.name) failures.fetch_add(1);
    }
  });
  EXPECT_EQ(0, failures.load());
}

}  // namespace
