/*
 * Lets a reader look at the next byte of a string or a file without taking it, with kEnd after the
 * last one.
 */
#include "platform/byte_source.h"

#include "platform/run_failure.h"

namespace quorvex {

int StringByteSource::peek() { return taken_ < bytes_.size() ? static_cast<unsigned char>(bytes_[taken_]) : kEnd; }

FileByteSource::~FileByteSource() { fs_.release(fd_); }

int FileByteSource::peek() {
  if (begin_ == end_ && !ended_) {
    std::size_t got = 0;
    if (const int error = fs_.readAt(fd_, reinterpret_cast<char*>(buffer_.data()), buffer_.size(), offset_, got)) {
      failWithError(error, place_);
    }
    offset_ += got;
    begin_ = 0;
    end_ = got;
    // A read that brings no bytes marks the end, and the file is not read again after it.
    ended_ = got == 0;
  }
  return begin_ < end_ ? buffer_[begin_] : kEnd;
}

}  // namespace quorvex
