// A pool of threads that runs jobs and hands their results back in the
// order the jobs were given, on the thread that gives them: what `-j N`
// needs to decode envelopes in parallel and still print them exactly as one
// thread does. Results wait, in order, for the one before them; a bound on
// the jobs in flight (waiting, running or done and not yet handed back)
// bounds the memory, since submit() hands results back while the bound is
// reached.
#ifndef RPJSON_TOOLS_ORDERED_POOL_H_
#define RPJSON_TOOLS_ORDERED_POOL_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace rpjson::tool {

template <typename Result>
class OrderedPool {
 public:
  using Job = std::function<Result()>;
  using Deliver = std::function<void(Result&)>;

  // `threads` 0: no thread, each job runs in submit() and is handed back at
  // once. `max_in_flight` is at least 1. A thread that cannot be started
  // (the process is out of memory or threads) is done without: the pool
  // runs on those that started, or with none.
  OrderedPool(unsigned threads, std::size_t max_in_flight, Deliver deliver)
      : max_in_flight_(max_in_flight == 0 ? 1 : max_in_flight), deliver_(std::move(deliver)) {
    try {
      workers_.reserve(threads);
      for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
    } catch (const std::exception&) {
      // std::system_error, or std::bad_alloc
    }
  }

  // The threads that run the jobs.
  std::size_t threads() const { return workers_.size(); }
  // Waits for the jobs that are running; the others are not run, and no
  // result is handed back (call drain() first to have them all).
  ~OrderedPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      waiting_.clear();
    }
    work_ready_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }
  OrderedPool(const OrderedPool&) = delete;
  OrderedPool& operator=(const OrderedPool&) = delete;

  // Queues `job`, then hands back every result that is ready and, while the
  // jobs in flight are beyond the bound, the oldest as it completes. A job
  // that threw has its exception thrown by the call that would have handed
  // back its result (after the results before it); `job` is queued all the
  // same, and the jobs after the one that threw stay in flight.
  void submit(Job job) {
    if (workers_.empty()) {
      Result result = job();
      deliver_(result);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slots_.emplace_back();
      slots_.back().job = std::move(job);
      waiting_.push_back(&slots_.back());
    }
    work_ready_.notify_one();
    deliver_ready();
    while (in_flight() > max_in_flight_) deliver_next();
  }

  // Hands back every result that is ready, in order, without waiting.
  void deliver_ready() {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (slots_.empty() || !slots_.front().done) return;
      }
      deliver_next();
    }
  }

  // Waits for every job queued so far and hands back their results.
  void drain() {
    while (in_flight() > 0) deliver_next();
  }

 private:
  struct Slot {
    Job job;
    std::optional<Result> result;
    std::exception_ptr error;
    bool done = false;
  };

  std::size_t in_flight() {
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_.size();
  }

  // Waits for the oldest job and hands back its result (or throws its
  // exception). Only the submitting thread takes slots off the front; a
  // deque keeps the other slots where they are, so workers' pointers stay
  // good.
  void deliver_next() {
    std::optional<Result> result;
    std::exception_ptr error;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (slots_.empty()) return;
      job_done_.wait(lock, [this] { return slots_.front().done; });
      result = std::move(slots_.front().result);
      error = slots_.front().error;
      slots_.pop_front();
    }
    if (error) std::rethrow_exception(error);
    deliver_(*result);
  }

  void work() {
    for (;;) {
      Slot* slot = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_ready_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (waiting_.empty()) return;  // stopping, and nothing left to run
        slot = waiting_.front();
        waiting_.pop_front();
      }
      std::optional<Result> result;
      std::exception_ptr error;
      try {
        result.emplace(slot->job());
      } catch (...) {
        error = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot->result = std::move(result);
        slot->error = error;
        slot->job = nullptr;  // what the job captured goes now, not when handed back
        slot->done = true;
      }
      job_done_.notify_all();
    }
  }

  const std::size_t max_in_flight_;
  Deliver deliver_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable job_done_;
  std::deque<Slot> slots_;     // every job in flight, oldest first
  std::deque<Slot*> waiting_;  // those not started yet
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace rpjson::tool

#endif  // RPJSON_TOOLS_ORDERED_POOL_H_
