/*
 * Exercises the pool through its three promises: an accepted item runs, wait() returns only when
 * nothing is pending, and wait() from inside an item returns -1 instead of blocking. Items are a
 * function and a bare pointer, so each context has to stay alive until its items have run. The
 * tests ensure this with wait() or by declaring the context outside the pool's scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "utils/threading/threadpool.h"

namespace {

struct counter_ctx {
  std::atomic<int> runs{0};
  int sleep_ms = 0;
};

void count_run(void* args) {
  auto* c = static_cast<counter_ctx*>(args);
  // Sleeping before the increment makes a wait() that returns too early visible as a low count.
  if (c->sleep_ms) std::this_thread::sleep_for(std::chrono::milliseconds(c->sleep_ms));
  c->runs.fetch_add(1);
}

TEST(ThreadPool, WaitReturnsOnceEveryItemHasRun) {
  ThreadPool pool(3);
  counter_ctx c;
  c.sleep_ms = 1;
  for (int i = 0; i < 40; ++i) ASSERT_GE(pool.run({count_run, &c}), 0);
  EXPECT_EQ(pool.wait(), 0);
  EXPECT_EQ(c.runs.load(), 40);
  EXPECT_EQ(pool.wait(), 0);  // idle already
}

TEST(ThreadPool, DestructorRunsEverythingAccepted) {
  counter_ctx c;
  c.sleep_ms = 2;
  {
    // The inner scope destroys the pool before the count is read. One thread at 2 ms an item still
    // has a queue by then, so the destructor has to drain it.
    ThreadPool pool(1);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(pool.run({count_run, &c}), 0);
  }
  EXPECT_EQ(c.runs.load(), 10);
}

TEST(ThreadPool, AWorkerCannotWaitForItself) {
  ThreadPool pool(2);
  struct ctx_t {
    ThreadPool* pool;
    // 99 is neither 0 nor -1, so the final value must come from the item.
    std::atomic<int> result{99};
  } ctx{&pool};
  ASSERT_EQ(pool.run({[](void* a) {
                        auto* c = static_cast<ctx_t*>(a);
                        c->result = c->pool->wait();
                      },
                      &ctx}),
            0);
  ASSERT_EQ(pool.wait(), 0);
  EXPECT_EQ(ctx.result.load(), -1);
}

TEST(ThreadPool, APoolWithoutThreadsRefusesWork) {
  ThreadPool pool(0);
  counter_ctx c;
  EXPECT_LT(pool.run({count_run, &c}), 0);
  EXPECT_EQ(pool.wait(), 0);
  EXPECT_EQ(c.runs.load(), 0);
}

// A caller-thread pool runs each item on the submitting thread before run()
// returns; inside it, the pool's own wait() refuses (it would wait for the
// running item) and an item it submits runs at once too.
TEST(ThreadPool, ACallerThreadPoolRunsItemsInsideRun) {
  ThreadPool pool(ThreadPool::caller_thread);
  EXPECT_EQ(pool.num_threads(), 0u);
  EXPECT_FALSE(pool.on_worker_thread());
  struct ctx_t {
    ThreadPool* pool = nullptr;
    std::thread::id ran_on;
    int wait_inside = 99;
    bool worker_inside = false;
    counter_ctx nested;
  } ctx;
  ctx.pool = &pool;
  ASSERT_EQ(pool.run({[](void* a) {
                        auto* c = static_cast<ctx_t*>(a);
                        c->ran_on = std::this_thread::get_id();
                        c->wait_inside = c->pool->wait();
                        c->worker_inside = c->pool->on_worker_thread();
                        EXPECT_EQ(c->pool->run({count_run, &c->nested}), 0);
                        EXPECT_EQ(c->nested.runs.load(), 1);
                      },
                      &ctx}),
            0);
  EXPECT_EQ(ctx.ran_on, std::this_thread::get_id());
  EXPECT_EQ(ctx.wait_inside, -1);
  EXPECT_TRUE(ctx.worker_inside);
  EXPECT_FALSE(pool.on_worker_thread());
  EXPECT_EQ(pool.wait(), 0);
}

}  // namespace
