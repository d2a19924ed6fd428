#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "pipeline/pipeline.h"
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

namespace {

TEST(ThreadPool, CopiesQueuedAtOnceRunOnceEach) {
  ThreadPool pool(4);
  counter_ctx c;
  ASSERT_EQ(pool.run({count_run, &c}, 25), 0);
  ASSERT_EQ(pool.wait(), 0);
  EXPECT_EQ(c.runs.load(), 25);
  ThreadPool inline_pool(ThreadPool::caller_thread);
  ASSERT_EQ(inline_pool.run({count_run, &c}, 3), 0);
  EXPECT_EQ(c.runs.load(), 28);  // run before run returned
  ThreadPool none(0);
  EXPECT_EQ(none.run({count_run, &c}, 2), -1);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// With the address space nearly spent, the system refuses most threads' stacks:
// the pool keeps the threads it got (none: it refuses work), and a frame asked
// to run on several threads still gives its bytes or says it is out of memory.
TEST(ThreadPool, ThreadsTheSystemRefusesAreLeftOut) {
#if LUMORA_TESTS_EMULATED
  GTEST_SKIP() << "user-mode emulation keeps an address-space limit from binding the guest, so "
                  "every thread starts";
#endif
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(60);  // a pool that hangs on a refused thread ends the child
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    const rlimit tight{now + (24u << 20), now + (24u << 20)};
    if (pages == 0 || setrlimit(RLIMIT_AS, &tight) != 0) _exit(2);
    {
      ThreadPool pool(64);
      if (pool.num_threads() >= 64) _exit(3);  // the limit did not bite
      counter_ctx c;
      const int accepted = pool.run({count_run, &c}, 10);
      if (accepted != (pool.num_threads() > 0 ? 0 : -1)) _exit(4);
      if (pool.wait() != 0 || c.runs.load() != (accepted == 0 ? 10 : 0)) _exit(5);
    }
    std::vector<uint8_t> frame(64 * 48 * 3, 77);
    auto* out = static_cast<uint8_t*>(std::aligned_alloc(128, 128 * 40 * 3));
    if (out == nullptr) _exit(7);
    Lumora::pipeline_settings s;
    s.out_width = 40;
    s.out_height = 30;
    s.threads = 64;
    Lumora::FramePipeline p;
    const Lumora::pipeline_result r =
        p.run(Lumora::rgb888_view(frame.data(), 64, 48, 64 * 3), s, out);
    if (!r.ok()) std::fprintf(stderr, "%d %s\n", static_cast<int>(r.status), r.reason.c_str());
    _exit(r.ok() || r.status == Lumora::pipeline_status::no_memory ? 0 : 6);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child crashed";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace
