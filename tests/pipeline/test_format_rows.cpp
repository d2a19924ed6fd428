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

const op_case OPS[] = {
    {row_op::copy, "copy", 1, 1, [](const uint8_t* s, int x) { return s[x]; }},
    {row_op::every2, "every2", 2, 1, [](const uint8_t* s, int x) { return s[2 * x]; }},
    {row_op::every3, "every3", 3, 1, [](const uint8_t* s, int x) { return s[3 * x]; }},
    {row_op::every4, "every4", 4, 1, [](const uint8_t* s, int x) { return s[4 * x]; }},
    {row_op::swap_pairs, "swap_pairs", 1, 1, [](const uint8_t* s, int x) { return s[x ^ 1]; }},
    {row_op::high10, "high10", 2, 2,
     [](const uint8_t* s, int x) { return reduced(word(s + 2 * x) >> 6); }},
    {row_op::low10, "low10", 2, 2,
     [](const uint8_t* s, int x) { return reduced(word(s + 2 * x) & 0x3FF); }},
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

TEST_P(FormatRows, EachOpGivesItsFormulaAndReadsOnlyItsRow) {
  lumora_test::kernel_set_scope scope(GetParam());
  if (!scope.ok()) GTEST_SKIP() << "this processor cannot run the " << GetParam() << " set";
  const Lumora::row_read_fp read = Lumora::active_format_row_kernels().read_row;
  std::mt19937 rng(7);
  for (const op_case& c : OPS)
    for (int n : widths()) {
      if (c.op == row_op::swap_pairs && n % 2 != 0) continue;  // pairs of bytes only
      // The bytes between the samples' end and the page: none up to three,
      // so the row starts at every address modulo 4.
      for (int tail = 0; tail < 4; ++tail) {
        SCOPED_TRACE(::testing::Message() << c.name << " n " << n << " tail " << tail);
        const size_t bytes = static_cast<size_t>(c.step) * (n - 1) + c.span + tail;
        page_end_row src(bytes);
        for (size_t i = 0; i < bytes; ++i) src.data()[i] = static_cast<uint8_t>(rng());
        std::vector<uint8_t> dst(static_cast<size_t>(n) + 160, 0xA5);
        read(c.op, src.data(), dst.data(), n);
        int wrong = 0;
        for (int x = 0; x < n && wrong < 3; ++x)
          if (dst[x] != c.sample(src.data(), x)) {
            ADD_FAILURE() << "sample " << x << ": " << int{dst[x]} << ", not "
                          << int{c.sample(src.data(), x)};
            ++wrong;
          }
        EXPECT_TRUE(std::all_of(dst.begin() + n, dst.end(), [](uint8_t b) { return b == 0xA5; }))
            << "written past the row's " << n << " samples";
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, FormatRows, ::testing::ValuesIn(every_set()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
