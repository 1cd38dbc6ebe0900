// Pages made ahead: every page an object touches is made in the one call,
// the partial pages at its ends too, and the bytes already on them are kept.

#include "platform/memory_pages.h"

#include <gtest/gtest.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

namespace quorvex {
namespace {

// Four fresh pages of anonymous memory, none of them present yet.
class FreshPages : public ::testing::Test {
 protected:
  void SetUp() override {
    page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* mapped = ::mmap(nullptr, 4 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    base_ = static_cast<char*>(mapped);
    ASSERT_EQ(presentPages(), "....") << "a fresh mapping already has pages";
  }
  void TearDown() override {
    if (base_ != nullptr) ::munmap(base_, 4 * page_);
  }

  // One character a page: '#' present, '.' not yet made.
  std::string presentPages() const {
    std::vector<unsigned char> present(4);
    if (::mincore(base_, 4 * page_, present.data()) != 0) return "mincore failed";
    std::string shown;
    for (const unsigned char flags : present) shown += (flags & 1U) != 0 ? '#' : '.';
    return shown;
  }

  std::size_t page_ = 0;
  char* base_ = nullptr;
};

TEST_F(FreshPages, EveryPageTheRangeTouchesIsMadeAndNoOther) {
  // Where the system cannot make pages ahead, the hint does nothing, as it says.
  if (::madvise(base_ + 3 * page_, page_, MADV_POPULATE_WRITE) != 0 && errno == EINVAL) {
    GTEST_SKIP() << "the system makes no pages ahead";
  }
  struct Case {
    const char* what;
    std::size_t offset;
    std::size_t size;
    const char* present;
  };
  const std::size_t p = page_;
  const Case cases[] = {
      {"whole pages", p, 2 * p, ".##."},         {"partial pages at both ends", 100, 2 * p, "###."},
      {"within one page", p + 100, 200, ".#.."}, {"ending on a page boundary", 100, 2 * p - 100, "##.."},
      {"nothing", p + 100, 0, "...."},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(::madvise(base_, 4 * p, MADV_DONTNEED), 0);
    ASSERT_EQ(presentPages(), "....") << c.what;
    makePagesAhead(base_ + c.offset, c.size);
    EXPECT_EQ(presentPages(), c.present) << c.what;
  }
}

TEST_F(FreshPages, BytesAlreadyWrittenOnAPartialPageAreKept) {
  base_[50] = 'a';  // a neighbour's data on the page where the range begins
  base_[2 * page_ + 200] = 'z';
  makePagesAhead(base_ + 100, 2 * page_);
  EXPECT_EQ(base_[50], 'a');
  EXPECT_EQ(base_[2 * page_ + 200], 'z');
  EXPECT_EQ(base_[100], '\0');
}

#if defined(__GLIBC__)
// A block far above the allocator's usual threshold for mapping memory of
// its own comes from the heap, and the heap keeps it once it is freed.
TEST(KeepFreedMemory, ALargeBlockComesFromTheHeapAndStaysWithItWhenFreed) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator replaces the system's";
#endif
  keepFreedMemory();
  const struct mallinfo2 before = ::mallinfo2();
  void* block = std::malloc(std::size_t{4} << 20);
  ASSERT_NE(block, nullptr);
  static_cast<volatile char*>(block)[0] = 1;
  const struct mallinfo2 held = ::mallinfo2();
  EXPECT_EQ(held.hblks, before.hblks) << "the block was mapped on its own, so freeing it unmaps it";
  EXPECT_GE(held.arena, before.arena + (std::size_t{4} << 20));
  std::free(block);
  EXPECT_EQ(::mallinfo2().arena, held.arena) << "the freed block went back to the system";
}
#endif

}  // namespace
}  // namespace quorvex
