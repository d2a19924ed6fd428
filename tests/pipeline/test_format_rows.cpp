// The row ops of the format table on every kernel set against their
// formulas, each source row ending at an inaccessible page right after the
// bytes its samples span (a read past them faults), at many addresses and
// widths: short rows, rows around the 32-sample pieces, long rows. The
// staged row must hold exactly n results, the bytes after them untouched.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pipeline/format_rows.h"
#include "support/kernel_sets.h"

namespace {

using Lumora::row_op;

// `bytes` readable bytes ending at an inaccessible page.
class page_end_row {
 public:
  explicit page_end_row(size_t bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    m_body = (bytes + page - 1) / page * page;
    m_size = m_body + page;
    void* p = mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    m_map = static_cast<uint8_t*>(p);
    mprotect(m_map + m_body, page, PROT_NONE);
    m_data = m_map + m_body - bytes;
  }
  page_end_row(const page_end_row&) = delete;
  page_end_row& operator=(const page_end_row&) = delete;
  ~page_end_row() { munmap(m_map, m_size); }
  uint8_t* data() { return m_data; }

 private:
  size_t m_body = 0, m_size = 0;
  uint8_t* m_map = nullptr;
  uint8_t* m_data = nullptr;
};

struct op_case {
  row_op op;
  const char* name;
  int step;  // bytes from one sample to the next
  int span;  // bytes of one sample (the row ends after the last one's)
  uint8_t (*sample)(const uint8_t* src, int x);
};

uint8_t reduced(unsigned v10) { return static_cast<uint8_t>(std::min(255u, (v10 + 2) >> 2)); }
unsigned word(const uint8_t* p) { return p[0] | unsigned{p[1]} << 8; }

// The ops that make one row.
const op_case OPS[] = {
    {row_op::copy, "copy", 1, 1, [](const uint8_t* s, int x) { return s[x]; }},
    {row_op::swap_pairs, "swap_pairs", 1, 1, [](const uint8_t* s, int x) { return s[x ^ 1]; }},
    {row_op::high10, "high10", 2, 2,
     [](const uint8_t* s, int x) { return reduced(word(s + 2 * x) >> 6); }},
    {row_op::low10, "low10", 2, 2,
     [](const uint8_t* s, int x) { return reduced(word(s + 2 * x) & 0x3FF); }},
};

// The every-S ops: up to three rows from one pass, at the offsets the
// formats use and others.
struct pick_case {
  row_op op;
  int step;
  int count;
  uint8_t offsets[3];
};

const pick_case PICKS[] = {
    {row_op::every2, 2, 1, {0}},       {row_op::every2, 2, 1, {1}},
    {row_op::every2, 2, 2, {1, 0}},    {row_op::every3, 3, 3, {0, 1, 2}},
    {row_op::every3, 3, 3, {2, 1, 0}}, {row_op::every3, 3, 1, {1}},
    {row_op::every4, 4, 3, {1, 2, 3}}, {row_op::every4, 4, 3, {3, 2, 1}},
    {row_op::every4, 4, 2, {1, 3}},    {row_op::every4, 4, 2, {0, 2}},
    {row_op::every4, 4, 1, {3}},       {row_op::every4, 4, 3, {2, 1, 0}},
};

std::vector<int> widths() {
  std::vector<int> w = {1, 2, 3, 8, 30, 31, 32, 33, 34, 63, 64, 65, 66, 95, 96, 97, 127, 128, 129};
  std::mt19937 rng(20270104);
  for (int i = 0; i < 6; ++i) w.push_back(2 + 2 * static_cast<int>(rng() % 1200));
  w.push_back(1920);
  w.push_back(3840);
  return w;
}

std::vector<std::string> every_set() {
  std::vector<std::string> sets{"portable"};
  for (const std::string& s : lumora_test::built_fast_kernel_sets()) sets.push_back(s);
  return sets;
}

class FormatRows : public ::testing::TestWithParam<std::string> {};

// The bytes from n on still hold the marker.
::testing::AssertionResult untouched_after(const std::vector<uint8_t>& dst, int n) {
  if (std::all_of(dst.begin() + n, dst.end(), [](uint8_t b) { return b == 0xA5; }))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "written past the row's " << n << " samples";
}

TEST_P(FormatRows, EachOpGivesItsFormulaAndReadsOnlyItsRow) {
  lumora_test::kernel_set_scope scope(GetParam());
  if (!scope.ok()) GTEST_SKIP() << "this processor cannot run the " << GetParam() << " set";
  const Lumora::row_read_fp read = Lumora::active_format_row_kernels().read_row;
  std::mt19937 rng(7);
  const uint8_t at_start[3] = {};
  for (const op_case& c : OPS)
    for (int n : widths()) {
      if (c.op == row_op::swap_pairs && n % 2 != 0) continue;  // pairs of bytes only
      // The row ends `tail` bytes before the page, none up to three: it
      // starts at every address modulo 4.
      for (int tail = 0; tail < 4; ++tail) {
        SCOPED_TRACE(::testing::Message() << c.name << " n " << n << " tail " << tail);
        const size_t bytes = static_cast<size_t>(c.step) * (n - 1) + c.span + tail;
        page_end_row src(bytes);
        for (size_t i = 0; i < bytes; ++i) src.data()[i] = static_cast<uint8_t>(rng());
        std::vector<uint8_t> dst(static_cast<size_t>(n) + 160, 0xA5);
        uint8_t* const rows[1] = {dst.data()};
        read(c.op, src.data(), at_start, 1, rows, n);
        int wrong = 0;
        for (int x = 0; x < n && wrong < 3; ++x)
          if (dst[x] != c.sample(src.data(), x)) {
            ADD_FAILURE() << "sample " << x << ": " << int{dst[x]} << ", not "
                          << int{c.sample(src.data(), x)};
            ++wrong;
          }
        EXPECT_TRUE(untouched_after(dst, n));
      }
    }
}

TEST_P(FormatRows, PicksOfOnePassGiveEachOffsetsSamples) {
  lumora_test::kernel_set_scope scope(GetParam());
  if (!scope.ok()) GTEST_SKIP() << "this processor cannot run the " << GetParam() << " set";
  const Lumora::row_read_fp read = Lumora::active_format_row_kernels().read_row;
  std::mt19937 rng(11);
  for (const pick_case& c : PICKS)
    for (int n : widths())
      for (int tail = 0; tail < 4; ++tail) {
        SCOPED_TRACE(::testing::Message() << "every" << c.step << " x" << c.count << " offsets "
                                          << int{c.offsets[0]} << "," << int{c.offsets[1]} << ","
                                          << int{c.offsets[2]} << " n " << n << " tail " << tail);
        // The row holds S n bytes: whole groups of S.
        const size_t bytes = static_cast<size_t>(c.step) * n + tail;
        page_end_row src(bytes);
        for (size_t i = 0; i < bytes; ++i) src.data()[i] = static_cast<uint8_t>(rng());
        std::vector<std::vector<uint8_t>> dst(3, std::vector<uint8_t>(n + 160, 0xA5));
        uint8_t* const rows[3] = {dst[0].data(), dst[1].data(), dst[2].data()};
        read(c.op, src.data(), c.offsets, c.count, rows, n);
        for (int k = 0; k < 3; ++k) {
          if (k >= c.count) {
            EXPECT_TRUE(untouched_after(dst[k], 0)) << "row " << k << " is not asked for";
            continue;
          }
          int wrong = 0;
          for (int x = 0; x < n && wrong < 3; ++x) {
            const uint8_t want = src.data()[static_cast<size_t>(c.step) * x + c.offsets[k]];
            if (dst[k][x] != want) {
              ADD_FAILURE() << "row " << k << " sample " << x << ": " << int{dst[k][x]} << ", not "
                            << int{want};
              ++wrong;
            }
          }
          EXPECT_TRUE(untouched_after(dst[k], n)) << "row " << k;
        }
      }
}

INSTANTIATE_TEST_SUITE_P(Sets, FormatRows, ::testing::ValuesIn(every_set()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
