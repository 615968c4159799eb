/*
 * Checks that tasks handed over by other threads run one at a time on the main thread. A call from
 * another thread blocks until run() has executed its task, and an exception of the task comes out
 * of that call. quit() ends the loop, and later calls from other threads are refused.
 */
#include "platform/MainThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using plat::MainThreadClosed;
using plat::MainThreadExecutor;

TEST(MainThread, TasksOfOtherThreadsRunOnTheMainThreadInTurnAndPassTheirFailuresBack) {
  MainThreadExecutor loop;
  std::atomic<int> inside{0}, overlaps{0}, elsewhere{0}, failures{0}, done{0};
  std::vector<int> order;  // touched on the main thread only
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k)
    threads.emplace_back([&, k] {
      for (int i = 0; i < 100; ++i) {
        try {
          loop.call([&] {
            if (++inside > 1) ++overlaps;
            if (!loop.onMainThread()) ++elsewhere;
            order.push_back(k * 1000 + i);
            --inside;
            // Thrown last, after the push and the decrement, so a failing task still counts in
            // order and leaves inside balanced. Ten of each thread's 100 tasks fail, 40 in all.
            if (i % 10 == 9) throw std::runtime_error("task failed");
          });
        } catch (const std::runtime_error& e) {
          if (std::string(e.what()) == "task failed") ++failures;
        }
      }
      // Only the last thread to finish quits, when every call has returned; an earlier quit would
      // refuse the others' tasks.
      if (++done == 4) loop.quit();
    });
  loop.run();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(elsewhere, 0);
  EXPECT_EQ(failures, 40);
  EXPECT_EQ(order.size(), 400u);
  EXPECT_EQ(loop.tasksRun(), 400u);
  // Each thread's tasks ran in the order it handed them over.
  std::vector<int> last(4, -1);
  for (int v : order) {
    // An entry of 2057 is task 57 of thread 2.
    EXPECT_GT(v % 1000, last[static_cast<std::size_t>(v / 1000)]);
    last[static_cast<std::size_t>(v / 1000)] = v % 1000;
  }
}

TEST(MainThread, ATaskOfTheMainThreadRunsAtOnceAndQueuedTasksWaitForTheLoop) {
  MainThreadExecutor loop;
  int ran = 0;
  loop.call([&] { ++ran; });  // no loop runs: the main thread would wait for itself
  EXPECT_EQ(ran, 1);
  std::atomic<bool> finished{false};
  std::thread early([&] {
    loop.call([&] { ++ran; });  // handed over before the loop runs
    finished = true;
    loop.quit();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(finished);
  loop.run();
  early.join();
  EXPECT_EQ(ran, 2);
}

TEST(MainThread, AfterQuitTasksAreRefused) {
  MainThreadExecutor loop;
  loop.quit();
  loop.run();  // returns at once
  std::thread late([&] { EXPECT_THROW(loop.call([] {}), MainThreadClosed); });
  late.join();
}
