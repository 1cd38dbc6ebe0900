#include "platform/byte_source.h"

#include <unistd.h>

#include <cerrno>

#include "platform/run_failure.h"

namespace quorvex {

int StringByteSource::peek() { return taken_ < bytes_.size() ? static_cast<unsigned char>(bytes_[taken_]) : kEnd; }

FileByteSource::~FileByteSource() { ::close(fd_); }

int FileByteSource::peek() {
  while (begin_ == end_ && !ended_) {
    const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      failWithError(errno, place_);
    }
    begin_ = 0;
    end_ = static_cast<std::size_t>(got);
    ended_ = got == 0;
  }
  return begin_ < end_ ? buffer_[begin_] : kEnd;
}

}  // namespace quorvex
