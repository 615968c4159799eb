#include "platform/MainThread.h"

namespace plat {

MainThreadExecutor::MainThreadExecutor() : main_(std::this_thread::get_id()) {}

void MainThreadExecutor::call(const std::function<void()>& task) {
  if (onMainThread()) {
    task();
    return;
  }
  Pending p;
  p.task = &task;
  {
    std::lock_guard<std::mutex> lock(m_);
    if (quit_) throw MainThreadClosed();
    queue_.push_back(&p);
  }
  queued_.notify_one();
  p.finished.acquire();
  if (p.error) std::rethrow_exception(p.error);
}

void MainThreadExecutor::run() {
  std::deque<Pending*> batch;
  std::unique_lock<std::mutex> lock(m_);
  while (true) {
    queued_.wait(lock, [&] { return quit_ || !queue_.empty(); });
    if (quit_) break;
    // All that waits now, taken at once: the callers that queue meanwhile
    // need not wait for the lock the loop would take for each task.
    batch.swap(queue_);
    lock.unlock();
    while (!batch.empty()) {
      Pending* p = batch.front();
      batch.pop_front();
      try {
        (*p->task)();
      } catch (...) {
        p->error = std::current_exception();
      }
      ++tasksRun_;
      p->finished.release();  // the caller may end p from here on
      if (quitting_) {
        // Refuse the rest of the batch too; the queue is refused below.
        for (Pending* rest : batch) {
          rest->error = std::make_exception_ptr(MainThreadClosed());
          rest->finished.release();
        }
        batch.clear();
      }
    }
    lock.lock();
  }
  // Refuse what is still queued: its callers wake with MainThreadClosed.
  for (Pending* p : queue_) {
    p->error = std::make_exception_ptr(MainThreadClosed());
    p->finished.release();
  }
  queue_.clear();
}

void MainThreadExecutor::quit() {
  std::lock_guard<std::mutex> lock(m_);
  quit_ = true;
  quitting_ = true;
  queued_.notify_all();
}

unsigned long long MainThreadExecutor::tasksRun() const { return tasksRun_; }

MainThreadExecutor& mainThread() {
  static MainThreadExecutor executor;
  return executor;
}

} // namespace plat
