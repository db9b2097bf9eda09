// The daily logs beside the library: record format, the two files, null
// messages, whole records under many threads and when the file cannot
// grow. Other test processes may append to the same logs meanwhile, so each
// test picks out its own records by a marker unique to the run.
#include <gtest/gtest.h>

#ifndef _WIN32
#  include <signal.h>
#  include <sys/resource.h>
#  include <sys/wait.h>
#  include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "log_file.h"
#include "rpjson/functions.h"
#include "rpjson/log.h"

namespace {

using rpjson_test::count_of;
using rpjson_test::count_records;
using rpjson_test::LogWatch;

// A marker no other run or test writes: a fresh GUID without its braces.
std::string marker(const char* test) {
  return std::string(test) + "-" + GuidString().substr(1, 36);
}

TEST(Log, LogLivesBesideTheLibrary) {
  const std::string module = MyGetModuleFileName();
  ASSERT_FALSE(module.empty());
  write_log(marker("location").c_str());
  EXPECT_TRUE(std::filesystem::is_directory(rpjson_test::log_directory()));
  EXPECT_TRUE(std::filesystem::is_regular_file(rpjson_test::log_path()));
  EXPECT_EQ(std::filesystem::path(rpjson_test::log_directory()).parent_path().parent_path(),
            std::filesystem::path(module).parent_path());
}

TEST(Log, RecordsHaveTheExactFormat) {
  const LogWatch log;
  const std::string first = marker("first");
  const std::string second = marker("second");
  const std::time_t before = std::time(nullptr);
  write_log(first.c_str());
  write_log(second.c_str());
  const std::time_t after = std::time(nullptr);
  const std::string appended = log.Appended();

  const std::regex record("\n(" + std::string(rpjson_test::stamp_pattern()) + ")" + first + "\n\n" +
                          rpjson_test::stamp_pattern() + second + "\n");
  std::smatch match;
  // The two records follow each other unless another process wrote between
  // them; either way each is whole, once.
  if (!std::regex_search(appended, match, record)) {
    EXPECT_EQ(count_records(appended, first), 1u) << appended;
    EXPECT_EQ(count_records(appended, second), 1u) << appended;
    EXPECT_LT(appended.find(first), appended.find(second));
    return;
  }
  // The stamp is the local time of the call.
  char earliest[32];
  char latest[32];
  std::strftime(earliest, sizeof earliest, "[%y-%m-%d %H:%M:%S ]:", std::localtime(&before));
  std::strftime(latest, sizeof latest, "[%y-%m-%d %H:%M:%S ]:", std::localtime(&after));
  const std::string stamp = match[1];
  EXPECT_EQ(stamp.size(), 21u);
  EXPECT_TRUE(stamp == earliest || stamp == latest || (stamp > earliest && stamp < latest))
      << stamp;
}

TEST(Log, MessagesAreStoredUnaltered) {
  const LogWatch log;
  const std::string id = marker("unaltered");
  const std::string message = id + "\nsecond line\r\n\t\"quoted\" \\ \xd6\xd0\xff";
  write_log(message.c_str());
  write_log("");
  const std::string appended = log.Appended();
  EXPECT_EQ(count_records(appended, message), 1u) << appended;
  EXPECT_GE(count_records(appended, ""), 1u);
}

TEST(Log, LineFeedsAreStoredAsThePlatformsLineEnds) {
  const LogWatch log;
  const std::string id = marker("line-ends");
  write_log((id + "\nnext\r\nlast").c_str());
  const std::string bytes = log.AppendedBytes();
#ifdef _WIN32
  // Text mode: a CR before every line feed, the one already there included.
  const std::string stored = id + "\r\nnext\r\r\nlast\r\n";
  for (std::size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1)) {
    ASSERT_TRUE(at > 0 && bytes[at - 1] == '\r') << "a bare line feed at " << at;
  }
#else
  const std::string stored = id + "\nnext\r\nlast\n";
#endif
  EXPECT_EQ(count_of(bytes, stored), 1u) << bytes;
}

TEST(Log, SecondLogIsSeparateAndNullIsIgnored) {
  // Only this test writes to the second log.
  const LogWatch main_log;
  const LogWatch second_log("-s");
  write_log_s(nullptr);
  write_log(nullptr);
  const std::string to_second = marker("to-second");
  const std::string to_main = marker("to-main");
  write_log_s(to_second.c_str());
  write_log(to_main.c_str());
  const std::string main_text = main_log.Appended();
  const std::string second_text = second_log.Appended();
  EXPECT_EQ(count_records(second_text, to_second), 1u);
  EXPECT_EQ(count_of(second_text, to_main), 0u);
  EXPECT_EQ(count_records(main_text, to_main), 1u);
  EXPECT_EQ(count_of(main_text, to_second), 0u);
  // Nothing but the one record reached the second log.
  EXPECT_EQ(second_text.size(), 1 + 21 + to_second.size() + 1);
  EXPECT_EQ(rpjson_test::log_path("-s").substr(rpjson_test::log_directory().size()).size(),
            std::string("[yy-mm-dd]-s.log").size());
}

// A host's sink takes every record in place of the files, with the log it
// was for; the discarding sink drops them; a null sink gives the files back.
TEST(Log, RecordsGoToTheHostsSinkOrNowhere) {
  struct Seen {
    std::vector<std::pair<std::string, rpjson::LogFile>> records;
  } seen;
  const auto collect = [](const char* message, rpjson::LogFile log, void* context) {
    static_cast<Seen*>(context)->records.emplace_back(message, log);
  };
  const LogWatch main_log;
  const LogWatch second_log("-s");
  const std::string to_sink = marker("to-sink");
  const std::string dropped = marker("dropped");
  const std::string to_file = marker("to-file");

  rpjson::SetLogSink(collect, &seen);
  write_log(to_sink.c_str());
  write_log_s(to_sink.c_str());
  write_log(nullptr);  // still nothing at all
  rpjson::SetLogSink(&rpjson::DiscardLogRecord, nullptr);
  write_log(dropped.c_str());
  write_log_s(dropped.c_str());
  rpjson::SetLogSink(nullptr, nullptr);
  write_log(to_file.c_str());

  ASSERT_EQ(seen.records.size(), 2u);
  EXPECT_EQ(seen.records[0].first, to_sink);
  EXPECT_EQ(seen.records[0].second, rpjson::LogFile::kMain);
  EXPECT_EQ(seen.records[1].first, to_sink);
  EXPECT_EQ(seen.records[1].second, rpjson::LogFile::kSecond);
  const std::string main_text = main_log.Appended();
  const std::string second_text = second_log.Appended();
  EXPECT_EQ(count_of(main_text, to_sink) + count_of(second_text, to_sink), 0u);
  EXPECT_EQ(count_of(main_text, dropped) + count_of(second_text, dropped), 0u);
  EXPECT_EQ(count_records(main_text, to_file), 1u);
}

TEST(Log, SimultaneousRecordsStayWhole) {
  constexpr int kThreads = 8;
  constexpr int kRecords = 500;
  const LogWatch log;
  const std::string id = marker("threads");
  // A long message, so that a torn write would show.
  const std::string padding(300, 'p');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRecords; ++i) {
        const std::string message =
            id + " " + std::to_string(t) + " " + std::to_string(i) + " " + padding;
        write_log(message.c_str());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  const std::string appended = log.Appended();
  const std::regex record("\n" + std::string(rpjson_test::stamp_pattern()) + id +
                          " (\\d+) (\\d+) " + padding + "\n");
  std::vector<int> seen(kThreads * kRecords, 0);
  std::size_t whole = 0;
  for (auto it = std::sregex_iterator(appended.begin(), appended.end(), record);
       it != std::sregex_iterator(); ++it) {
    const int t = std::stoi((*it)[1]);
    const int i = std::stoi((*it)[2]);
    ASSERT_TRUE(t < kThreads && i < kRecords);
    ++seen[t * kRecords + i];
    ++whole;
  }
  EXPECT_EQ(whole, static_cast<std::size_t>(kThreads * kRecords));
  // Every record once, and no piece of one anywhere else.
  for (int n : seen) ASSERT_EQ(n, 1);
  EXPECT_EQ(count_of(appended, id), static_cast<std::size_t>(kThreads * kRecords));
}

#ifndef _WIN32
// Forks a child that takes a file size limit of `limit` bytes, with SIGXFSZ
// ignored as a host would ignore it, and writes `records` log records of
// `message`; the child's id, or -1.
pid_t write_under_size_limit(rlim_t limit, const std::string& message, int records) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    (void)signal(SIGXFSZ, SIG_IGN);
    const struct rlimit rl = {limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(2);
    for (int i = 0; i < records; ++i) write_log(message.c_str());
    _exit(0);
  }
  return child;
}

// A log that cannot take a whole record (here a file size limit, as a full
// disk would) keeps none of it: the file holds only whole records, and the
// next record once there is room again starts on a line of its own. A child
// process takes the limit, with SIGXFSZ ignored as a host would ignore it,
// and writes more records than fit. The limit falls at each kind of place
// in the record that does not fit.
TEST(Log, RecordsThatDoNotFitAreLostWhole) {
  struct Case {
    const char* where;
    std::size_t room_in_third;  // bytes of the third record that would fit
  };
  constexpr std::size_t kLength = 1 + 21 + 50 + 3000 + 1;  // see `message`
  const Case cases[] = {
      {"at a record's end: the next write fails with EFBIG", 0},
      {"inside the stamp", 5},
      {"inside the message", kLength / 2},
      {"before the line end", kLength - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const LogWatch log;
    const std::string id = marker("no-room");
    const std::string message = id + " " + std::string(kLength - 1 - 21 - id.size() - 1 - 1, 'f');
    ASSERT_EQ(1 + 21 + message.size() + 1, kLength);
    const std::string after = marker("room-again");
    write_log("");  // the file exists, so that its size below is the real one
    const std::uintmax_t size = std::filesystem::file_size(rpjson_test::log_path());
    const auto limit = static_cast<rlim_t>(size + 2 * kLength + c.room_in_third);
    constexpr int kRecords = 5;

    const pid_t child = write_under_size_limit(limit, message, kRecords);
    ASSERT_NE(child, -1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    write_log(after.c_str());

    const std::string appended = log.Appended();
    const std::size_t whole = count_records(appended, message);
    // At most two records fit; every piece of one that is there belongs to
    // a whole one.
    EXPECT_LE(whole, 2u);
    EXPECT_EQ(count_of(appended, id), whole) << "a cut record";
    // The next record follows a whole record's line end, or starts the text.
    ASSERT_EQ(count_records(appended, after), 1u);
    const std::size_t at = appended.find(after) - 1 - 21;
    ASSERT_EQ(appended[at], '\n');
    EXPECT_TRUE(at == 0 || appended[at - 1] == '\n')
        << "the record after the limit follows: "
        << appended.substr(at < 40 ? 0 : at - 40, at < 40 ? at : 40);
  }
}

// Taking back a cut record must not take or split another writer's record:
// a child whose file size limit cuts each of its long records, and so takes
// each back, writes them in a loop while this process appends short ones.
// Every short record is there once and whole, on a line of its own.
TEST(Log, RecordsOfOtherWritersSurviveACutRecordTakenBack) {
  const LogWatch log;
  const std::string cut_id = marker("cut");
  const std::string cut(cut_id + " " + std::string(96 * 1024, 'c'));
  const std::string id = marker("beside-cut");
  write_log("");
  const std::uintmax_t size = std::filesystem::file_size(rpjson_test::log_path());
  // Room for every short record and for part of one long one.
  constexpr int kShort = 400;
  const auto limit = static_cast<rlim_t>(size + 64 * 1024);

  const pid_t child = write_under_size_limit(limit, cut, 3000);
  ASSERT_NE(child, -1);
  int written = 0;
  int status = 0;
  pid_t done = 0;
  while (done == 0 && written < kShort) {
    write_log((id + " " + std::to_string(written++)).c_str());
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    done = waitpid(child, &status, WNOHANG);
  }
  if (done == 0) done = waitpid(child, &status, 0);
  ASSERT_EQ(done, child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  ASSERT_EQ(WEXITSTATUS(status), 0);

  const std::string appended = log.Appended();
  EXPECT_EQ(count_of(appended, cut_id), 0u) << "a cut record stayed";
  for (int i = 0; i < written; ++i) {
    ASSERT_EQ(count_records(appended, id + " " + std::to_string(i)), 1u)
        << "record " << i << " of " << written;
  }
}
#endif

}  // namespace
