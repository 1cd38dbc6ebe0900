/*
 * Lets a test stand between its caller and a file system and make chosen calls fail. A call
 * arrives through the FileSystem interface, passes the one virtual hook under its method's own
 * name, and reaches the target only when the hook gives 0; any other value goes straight back to
 * the caller. The target is a single pointer fixed at construction, aimed either at a member of
 * the object itself or at a file system the caller owns. Two methods have no error to return and
 * skip the hook.
 */
#pragma once
// A file system that hands every operation to another one, by default the
// real file system. A test layer derives from it and overrides only what it
// changes: each operation that can fail first asks `refusal`, so a layer
// that makes calls fail needs to override that one function.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/system.h"

namespace quorvex::testing {

// Holds no record of open files or of earlier calls: handles are the target's own and pass through
// unchanged. A layer that fails, say, only the third sync must keep its own count.
class ForwardingFileSystem : public FileSystem {
 public:
  // Taking the address of `real_` before it is constructed is fine, since the pointer is only
  // stored here and first used by a later call.
  ForwardingFileSystem() : inner_(&real_) {}
  // The target is borrowed, so it must outlive this object. To stack one layer on another, pass
  // the lower one as a FileSystem&: an argument whose static type is a forwarding class selects
  // the deleted copy constructor instead.
  explicit ForwardingFileSystem(FileSystem& inner) : inner_(&inner) {}
  // A copied `inner_` could point at the `real_` of the source object and dangle once that is
  // gone.
  ForwardingFileSystem(const ForwardingFileSystem&) = delete;
  ForwardingFileSystem& operator=(const ForwardingFileSystem&) = delete;

  int openDirectory(FileHandle at, const std::string& path, FileHandle& fd, bool& readable) override {
    // A refusal returns before the target is called, so `fd` and `readable` keep whatever the
    // caller had in them.
    if (const int error = refusal("openDirectory")) return error;
    return inner_->openDirectory(at, path, fd, readable);
  }
  int openFile(FileHandle at, const std::string& name, int flags, FileHandle& fd) override {
    if (const int error = refusal("openFile")) return error;
    return inner_->openFile(at, name, flags, fd);
  }
  int clearNonBlocking(FileHandle fd) override {
    if (const int error = refusal("clearNonBlocking")) return error;
    return inner_->clearNonBlocking(fd);
  }
  int statAt(FileHandle at, const std::string& name, FileStatus& status) override {
    if (const int error = refusal("statAt")) return error;
    return inner_->statAt(at, name, status);
  }
  int statOpen(FileHandle fd, FileStatus& status) override {
    if (const int error = refusal("statOpen")) return error;
    return inner_->statOpen(fd, status);
  }
  int readLink(FileHandle at, const std::string& name, std::string& target) override {
    if (const int error = refusal("readLink")) return error;
    return inner_->readLink(at, name, target);
  }
  int readAt(FileHandle fd, char* buffer, std::size_t size, std::uint64_t offset, std::size_t& got) override {
    if (const int error = refusal("readAt")) return error;
    return inner_->readAt(fd, buffer, size, offset, got);
  }
  int lockFile(FileHandle fd, bool exclusive) override {
    if (const int error = refusal("lockFile")) return error;
    return inner_->lockFile(fd, exclusive);
  }
  int listDirectory(FileHandle at, std::vector<std::string>& names) override {
    if (const int error = refusal("listDirectory")) return error;
    return inner_->listDirectory(at, names);
  }
  int createUnnamed(FileHandle at, FileHandle& fd) override {
    // Asked under a different name than createNamed, so a layer can refuse one way of creating a
    // file and let the other through.
    if (const int error = refusal("createUnnamed")) return error;
    return inner_->createUnnamed(at, fd);
  }
  int createNamed(FileHandle at, const std::string& name, FileHandle& fd) override {
    if (const int error = refusal("createNamed")) return error;
    return inner_->createNamed(at, name, fd);
  }
  int nameUnnamed(FileHandle fd, FileHandle at, const std::string& name) override {
    if (const int error = refusal("nameUnnamed")) return error;
    return inner_->nameUnnamed(fd, at, name);
  }
  int linkFile(FileHandle at, const std::string& from, const std::string& to) override {
    if (const int error = refusal("linkFile")) return error;
    return inner_->linkFile(at, from, to);
  }
  int renameFile(FileHandle at, const std::string& from, const std::string& to) override {
    if (const int error = refusal("renameFile")) return error;
    return inner_->renameFile(at, from, to);
  }
  int exchangeFiles(FileHandle at, const std::string& a, const std::string& b) override {
    if (const int error = refusal("exchangeFiles")) return error;
    return inner_->exchangeFiles(at, a, b);
  }
  int removeFile(FileHandle at, const std::string& name) override {
    if (const int error = refusal("removeFile")) return error;
    return inner_->removeFile(at, name);
  }
  int freeSpace(FileHandle fd, std::uint64_t& bytes) override {
    if (const int error = refusal("freeSpace")) return error;
    return inner_->freeSpace(fd, bytes);
  }
  int writeAt(FileHandle fd, std::string_view bytes, std::uint64_t offset) override {
    // A refusal here means no byte was written. To imitate a write that stops halfway, override
    // writeAt itself and pass a shortened `bytes` to inner().
    if (const int error = refusal("writeAt")) return error;
    return inner_->writeAt(fd, bytes, offset);
  }
  int resize(FileHandle fd, std::uint64_t size) override {
    if (const int error = refusal("resize")) return error;
    return inner_->resize(fd, size);
  }
  int copyAttributes(FileHandle fd, const FileStatus& like) override {
    if (const int error = refusal("copyAttributes")) return error;
    return inner_->copyAttributes(fd, like);
  }
  int copyExtendedAttributes(FileHandle fd, FileHandle at, const std::string& name, FileHandle old) override {
    if (const int error = refusal("copyExtendedAttributes")) return error;
    return inner_->copyExtendedAttributes(fd, at, name, old);
  }
  int setAttribute(FileHandle fd, const std::string& key, std::string_view value) override {
    if (const int error = refusal("setAttribute")) return error;
    return inner_->setAttribute(fd, key, value);
  }
  int readAttribute(FileHandle fd, const std::string& key, std::string& value) override {
    if (const int error = refusal("readAttribute")) return error;
    return inner_->readAttribute(fd, key, value);
  }
  int removeAttribute(FileHandle fd, const std::string& key) override {
    if (const int error = refusal("removeAttribute")) return error;
    return inner_->removeAttribute(fd, key);
  }
  int startWriteBack(FileHandle fd) override {
    if (const int error = refusal("startWriteBack")) return error;
    return inner_->startWriteBack(fd);
  }
  int syncFile(FileHandle fd) override {
    // A refused sync never reaches the target, so a MemoryFileSystem below does not count it: if
    // the first sync is refused, the next one let through is its number 0 for `skipSyncNumber`.
    if (const int error = refusal("syncFile")) return error;
    return inner_->syncFile(fd);
  }
  int syncDirectory(FileHandle at) override {
    if (const int error = refusal("syncDirectory")) return error;
    return inner_->syncDirectory(at);
  }
  // The bool is an answer and not an error code, so a refusal could not be told from true; the
  // target's answer stands.
  bool keepsChangesInOrder(FileHandle at) override { return inner_->keepsChangesInOrder(at); }
  int closeFile(FileHandle fd) override {
    // When this is refused the target still holds the handle open; a MemoryFileSystem below goes
    // on counting it in openFiles().
    if (const int error = refusal("closeFile")) return error;
    return inner_->closeFile(fd);
  }
  // Returns nothing, so it cannot report a refusal and goes straight to the target.
  void release(FileHandle fd) override { inner_->release(fd); }
  int lockHolder(FileHandle fd, LockHolder& holder) override {
    if (const int error = refusal("lockHolder")) return error;
    return inner_->lockHolder(fd, holder);
  }
  int directoryPath(FileHandle fd, std::string& path) override {
    if (const int error = refusal("directoryPath")) return error;
    return inner_->directoryPath(fd, path);
  }

 protected:
  // The error the operation named `operation` gives instead of being made;
  // 0 to make it.
  virtual int refusal(const char* /*operation*/) { return 0; }
  // For overrides in a layer: a call made through it bypasses both `refusal` and the layer's own
  // overrides.
  FileSystem& inner() { return *inner_; }

 private:
  // Constructed even when another target was given; then no call reaches it.
  SystemFileSystem real_;
  // Never null: both constructors set it, and nothing here changes it afterwards.
  FileSystem* inner_;
};

}  // namespace quorvex::testing
