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

// Keeps the memory the program frees for the rest of the process instead
// of handing it back to the system: a run frees its large buffers just
// before it ends, where giving them back costs a system call and a flush of
// the processor's address translations for nothing, as the system takes
// every page back at exit. Large buffers then come from the heap as well.
// Call once, before the program allocates anything large.
void keepFreedMemory();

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

// A default-initialised T whose pages were made ahead: for a large object
// whose every part the program writes before it reads it, so that no pass
// zeroes it first.
template <typename T>
FilledAheadPtr<T> makeAheadForOverwrite() {
  void* storage = ::operator new(sizeof(T));
  makePagesAhead(storage, sizeof(T));
  try {
    return FilledAheadPtr<T>(new (storage) T);
  } catch (...) {
    ::operator delete(storage);
    throw;
  }
}

}  // namespace quorvex
