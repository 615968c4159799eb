// The main-thread executor that stands for the Windows message loop of a
// program's main thread: other threads hand it a task and wait until the
// main thread has run it; the main thread runs the tasks one at a time, in
// the order in which they were handed over, from its loop (`run`).
//
// A task that raises passes its exception back to the thread that handed it
// over. A task handed over on the main thread itself runs at once (the loop
// is that thread, so queueing it would wait for ever). Tasks handed over
// before the loop runs wait in the queue until it does; once the loop has
// been told to quit, waiting and later tasks are refused with
// MainThreadClosed.
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <stdexcept>
#include <thread>

namespace plat {

// The loop has ended (or is ending): the task did not run.
class MainThreadClosed : public std::runtime_error {
public:
  MainThreadClosed() : std::runtime_error("the server is shutting down") {}
};

class MainThreadExecutor {
public:
  // The thread that makes the executor is its main thread.
  MainThreadExecutor();
  MainThreadExecutor(const MainThreadExecutor&) = delete;
  MainThreadExecutor& operator=(const MainThreadExecutor&) = delete;

  // Runs the task on the main thread and waits for its end; rethrows what
  // it raised.
  void call(const std::function<void()>& task);

  // The loop: runs queued tasks until `quit`; refuses what is still queued
  // then and returns. Must run on the main thread.
  void run();
  // Ends the loop after the task that runs now (callable from any thread,
  // also before `run`: the loop then returns at once).
  void quit();
  bool onMainThread() const { return std::this_thread::get_id() == main_; }
  // Tasks run so far (for the load figures of the tests and benchmarks).
  unsigned long long tasksRun() const;

private:
  // One handed-over task; its caller waits on `finished`, which the loop
  // releases once `error` is set (so the loop takes no lock for it).
  struct Pending {
    const std::function<void()>* task = nullptr;
    std::exception_ptr error;
    std::binary_semaphore finished{0};
  };

  std::thread::id main_;
  mutable std::mutex m_;
  std::condition_variable queued_;  // the loop waits here for tasks
  std::deque<Pending*> queue_;  // each waited for by its caller, which owns it
  bool quit_ = false;                   // guarded by m_
  std::atomic<bool> quitting_{false};   // quit_, for the loop between the tasks of a batch
  std::atomic<unsigned long long> tasksRun_{0};
};

// The process's executor, made by the first call; the program's start-up
// calls it first on its main thread.
MainThreadExecutor& mainThread();

} // namespace plat
