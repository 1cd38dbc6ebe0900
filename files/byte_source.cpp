/*
 * Serves bytes one at a time from memory or from a file; the file version refills its buffer in
 * peek(), and only once take() has used it up.
 */
#include "files/byte_source.h"

#include "platform/system_error.h"

namespace quorvex {

int StringByteSource::peek() { return taken_ < bytes_.size() ? static_cast<unsigned char>(bytes_[taken_]) : kEnd; }

FileByteSource::~FileByteSource() { fs_.release(fd_); }

std::size_t FileByteSource::readAtOffset(std::size_t size) {
  std::size_t got = 0;
  if (const int error = fs_.readAt(fd_, reinterpret_cast<char*>(buffer_.data()), size, offset_, got)) {
    failWithError(error, place_);
  }
  return got;
}

int FileByteSource::peek() {
  if (begin_ == end_ && !ended_) {
    // offset_ never passes limit_, so this cannot wrap. With a limit of 5000, refills met in full
    // bring 4096 and then 904 bytes, and the next peek() probes for one more.
    const std::uint64_t allowed = limit_ - offset_;
    begin_ = 0;
    if (allowed == 0) {
      // At the bound: one byte more tells whether it cut the file short, and
      // what came next.
      stoppedAtLimit_ = readAtOffset(1) > 0;
      if (stoppedAtLimit_) byteAtLimit_ = buffer_[0];
      end_ = 0;
    } else {
      end_ = readAtOffset(allowed < buffer_.size() ? static_cast<std::size_t>(allowed) : buffer_.size());
      offset_ += end_;
    }
    ended_ = end_ == 0;
  }
  return begin_ < end_ ? buffer_[begin_] : kEnd;
}

}  // namespace quorvex
