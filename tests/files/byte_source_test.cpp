// Byte sources: a file read through the small buffer gives its bytes exactly,
// across buffer boundaries, and a read error names its place.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "errors/run_failure.h"
#include "files/byte_source.h"
#include "nebulae/nebula_names.h"
#include "support/test_support.h"

namespace quorvex::testing {
namespace {

// Drains the source through peek and take. Each byte is peeked twice to show that peek leaves the
// position alone, and kEnd must come again once it has been reached.
std::string allBytes(ByteSource& source) {
  std::string bytes;
  for (int c = source.peek(); c != ByteSource::kEnd; c = source.peek()) {
    EXPECT_EQ(source.peek(), c) << "peek took a byte";
    bytes += static_cast<char>(c);
    source.take();
  }
  EXPECT_EQ(source.peek(), ByteSource::kEnd) << "bytes after the end";
  return bytes;
}

// A failed open is recorded but does not stop the test, so the caller still gets -1. The
// FileByteSource given the descriptor closes it.
int openForReading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ADD_FAILURE() << "cannot open " << path;
  return fd;
}

TEST(FileByteSource, GivesEveryByteOfFilesAroundTheBufferSize) {
  ScratchDirectory dir;
  PosixFileSystem fs;
  constexpr std::size_t kBuffer = FileByteSource::kBufferSize;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kBuffer - 1, kBuffer, kBuffer + 1, 3 * kBuffer + 17}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    // Since 131 is odd, the values run 7, 138, 13 and on through all 256 bytes before repeating,
    // NUL and FF included.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 256);
    writeFileBytes(dir.file("bytes"), bytes);
    FileByteSource source(fs, openForReading(dir.file("bytes")), "reading bytes");
    EXPECT_TRUE(allBytes(source) == bytes);
  }
}

TEST(FileByteSource, NamesAcrossBufferBoundariesMatchTheStringReading) {
  // Names of 100 bytes with every kind of line end, so that items, quotes and
  // two-byte line ends are split between reads.
  std::string file;
  const char* const lineEnds[] = {"\r\n", "\n", "\r", "\n\r"};
  // The remainders by 3 and by 4 repeat together only every 12 items, so quoted and plain names
  // each meet all four line ends.
  for (int i = 0; i < 150; ++i) {
    const std::string name = std::to_string(i) + std::string(97, static_cast<char>('a' + i % 26));
    file += (i % 3 == 0 ? "\"" + name + ", quoted\"" : name) + lineEnds[i % 4];
  }
  ScratchDirectory dir;
  writeFileBytes(dir.file("nebulae.txt"), file);
  PosixFileSystem fs;
  FileByteSource fromFile(fs, openForReading(dir.file("nebulae.txt")), "reading nebulae.txt");
  StringByteSource fromString(file);
  int items = 0;
  for (;;) {
    const std::optional<std::string> expected = readNameItem(fromString);
    // Both sides use the same item reader, so a difference comes from the byte source. The
    // comparison precedes the break, so both must also end together.
    ASSERT_EQ(readNameItem(fromFile), expected) << "item " << items;
    if (!expected) break;
    ++items;
  }
  // Catches both readings agreeing on a wrong split, such as at the comma inside a quoted name.
  EXPECT_EQ(items, 150);
}

TEST(FileByteSource, ReadErrorThrowsTheStandardTextAndPlace) {
  ScratchDirectory dir;
  // Reading a directory fails with EISDIR.
  PosixFileSystem fs;
  // A directory opens read-only without error, so the failure first shows when peek reads.
  FileByteSource source(fs, openForReading(dir.path()), "reading nebulae.txt");
  try {
    source.peek();
    ADD_FAILURE() << "reading a directory succeeded";
  } catch (const RunFailure& failure) {
    EXPECT_STREQ(failure.what(), "Path/File access error (reading nebulae.txt)");
  }
}

TEST(FileByteSource, ClosesItsFileWhenDestroyed) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("bytes"), "abc");
  const int fd = openForReading(dir.file("bytes"));
  PosixFileSystem fs;
  {
    FileByteSource source(fs, fd, "reading bytes");
    EXPECT_EQ(source.peek(), 'a');
  }
  // Cleared so that EBADF can only come from the fcntl probe of the closed descriptor.
  errno = 0;
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace quorvex::testing
