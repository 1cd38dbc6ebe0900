#pragma once
// Bytes read on demand, one at a time, from a string or an open file, so that
// a reader takes only as much of its input as it needs.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_system.h"

namespace quorvex {

class ByteSource {
 public:
  static constexpr int kEnd = -1;

  virtual ~ByteSource() = default;
  // The next byte (0..255) without taking it, or kEnd when the input is over.
  // Throws RunFailure when the input cannot be read.
  virtual int peek() = 0;
  // Takes the byte that peek() shows.
  // REQUIRES: peek() has returned a byte, not kEnd, since the last take().
  virtual void take() = 0;
  // True once peek() has shown kEnd at a bound on how much is read, with
  // more of the input behind it.
  virtual bool stoppedAtLimit() const { return false; }
  // Once stoppedAtLimit(), the first byte behind the bound (0..255): a reader
  // can tell from it whether the bound cut its item or fell just after it.
  virtual int byteAtLimit() const { return kEnd; }
};

// The bytes of a string.
class StringByteSource : public ByteSource {
 public:
  explicit StringByteSource(std::string bytes) : bytes_(std::move(bytes)) {}
  int peek() override;
  void take() override { ++taken_; }
  // How many bytes have been taken so far.
  std::size_t taken() const { return taken_; }

 private:
  std::string bytes_;
  std::size_t taken_ = 0;
};

// The bytes of a file opened through `fs`, read through a small buffer, so
// that a huge file costs no more memory than a small one; its bytes from
// `limit` on count as its end, so that it costs no more time either.
class FileByteSource : public ByteSource {
 public:
  static constexpr std::size_t kBufferSize = 4096;

  // Takes over `fd` and releases it through `fs` when destroyed. A read error
  // throws the RunFailure with the error's standard text and `place`.
  FileByteSource(FileSystem& fs, int fd, std::string place, std::uint64_t limit = UINT64_MAX)
      : fs_(fs), fd_(fd), place_(std::move(place)), limit_(limit) {}
  ~FileByteSource() override;
  FileByteSource(const FileByteSource&) = delete;
  FileByteSource& operator=(const FileByteSource&) = delete;

  int peek() override;
  void take() override { ++begin_; }
  bool stoppedAtLimit() const override { return stoppedAtLimit_; }
  int byteAtLimit() const override { return byteAtLimit_; }

 private:
  // Reads up to `size` bytes at `offset_` into the buffer; how many came.
  std::size_t readAtOffset(std::size_t size);

  FileSystem& fs_;
  int fd_;
  std::string place_;
  std::uint64_t limit_;
  bool stoppedAtLimit_ = false;
  int byteAtLimit_ = kEnd;
  std::uint64_t offset_ = 0;  // of the byte after the buffer's last
  std::array<unsigned char, kBufferSize> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
};

}  // namespace quorvex
