#include "platform/MainThread.h"

namespace plat {

MainThreadExecutor::MainThreadExecutor() : main_(std::this_thread::get_id()) {}

void MainThreadExecutor::call(const std::function<void()>& task) {
  if (onMainThread()) {
    task();
    return;
  }
  auto p = std::make_shared<Pending>();
  p->task = &task;
  std::unique_lock<std::mutex> lock(m_);
  if (quit_) throw MainThreadClosed();
  queue_.push_back(p);
  queued_.notify_one();
  p->finished.wait(lock, [&] { return p->done; });
  if (p->error) std::rethrow_exception(p->error);
}

void MainThreadExecutor::run() {
  std::unique_lock<std::mutex> lock(m_);
  while (true) {
    queued_.wait(lock, [&] { return quit_ || !queue_.empty(); });
    if (quit_) break;
    const std::shared_ptr<Pending> p = queue_.front();
    queue_.pop_front();
    lock.unlock();
    std::exception_ptr error;
    try {
      (*p->task)();
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    ++tasksRun_;
    p->error = error;
    p->done = true;
    // The caller wakes after the lock is free, so it does not block on it
    // at once.
    lock.unlock();
    p->finished.notify_one();
    lock.lock();
  }
  // Refuse what is still queued: its callers wake with MainThreadClosed.
  for (const std::shared_ptr<Pending>& p : queue_) {
    p->error = std::make_exception_ptr(MainThreadClosed());
    p->done = true;
    p->finished.notify_one();
  }
  queue_.clear();
}

void MainThreadExecutor::quit() {
  std::lock_guard<std::mutex> lock(m_);
  quit_ = true;
  queued_.notify_all();
}

unsigned long long MainThreadExecutor::tasksRun() const {
  std::lock_guard<std::mutex> lock(m_);
  return tasksRun_;
}

MainThreadExecutor& mainThread() {
  static MainThreadExecutor executor;
  return executor;
}

} // namespace plat
