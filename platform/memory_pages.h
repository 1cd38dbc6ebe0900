#pragma once
// Memory the program is about to fill: its pages made in one system call
// rather than with a page fault each, which costs more on a virtual machine.

#include <cstddef>
#include <memory>
#include <new>

namespace quorvex {

// Asks for every page that [data, data + size) touches to be made now,
// writable, the partial pages at its ends included. Only a hint: where the
// system does not take it, the pages come one by one as they are first
// written. REQUIRES: the range is writable memory of this process.
void makePagesAhead(void* data, std::size_t size);

// Frees what makeFilledAhead made.
template <typename T>
struct FilledAheadDelete {
  void operator()(T* object) const {
    object->~T();
    ::operator delete(object);
  }
};

template <typename T>
using FilledAheadPtr = std::unique_ptr<T, FilledAheadDelete<T>>;

// A value-initialised T whose pages were made ahead: for a large object
// whose every part the program writes.
template <typename T>
FilledAheadPtr<T> makeFilledAhead() {
  void* storage = ::operator new(sizeof(T));
  makePagesAhead(storage, sizeof(T));
  try {
    return FilledAheadPtr<T>(new (storage) T());
  } catch (...) {
    ::operator delete(storage);
    throw;
  }
}

}  // namespace quorvex
