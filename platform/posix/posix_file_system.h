/*
 * Declares the POSIX implementation of the FileSystem interface, which system.h picks as
 * SystemFileSystem on builds that are not for Windows. The class has no data members, so it keeps
 * no record of what is open: a handle that one call hands out through a reference parameter is the
 * caller's to pass to later ones. Results leave through reference parameters, which keeps the
 * returned int free for the outcome. Every method overrides one of the base class, so a signature
 * changed here alone no longer compiles.
 */
#pragma once
// The file system of a POSIX system, through the calls of file_system.h.

#include "platform/file_system.h"

namespace quorvex {

// The real file system.
class PosixFileSystem : public FileSystem {
 public:
  int openDirectory(FileHandle at, const std::string& path, FileHandle& fd, bool& readable) override;
  int openFile(FileHandle at, const std::string& name, int flags, FileHandle& fd) override;
  int clearNonBlocking(FileHandle fd) override;
  int statAt(FileHandle at, const std::string& name, FileStatus& status) override;
  int statOpen(FileHandle fd, FileStatus& status) override;
  int readLink(FileHandle at, const std::string& name, std::string& target) override;
  // The position is an argument, so the caller names it in each call; the count read comes back in
  // `got`, apart from the returned int.
  int readAt(FileHandle fd, char* buffer, std::size_t size, std::uint64_t offset, std::size_t& got) override;
  int lockFile(FileHandle fd, bool exclusive) override;
  int listDirectory(FileHandle at, std::vector<std::string>& names) override;
  int createUnnamed(FileHandle at, FileHandle& fd) override;
  int createNamed(FileHandle at, const std::string& name, FileHandle& fd) override;
  int nameUnnamed(FileHandle fd, FileHandle at, const std::string& name) override;
  int linkFile(FileHandle at, const std::string& from, const std::string& to) override;
  int renameFile(FileHandle at, const std::string& from, const std::string& to) override;
  int exchangeFiles(FileHandle at, const std::string& a, const std::string& b) override;
  int removeFile(FileHandle at, const std::string& name) override;
  int freeSpace(FileHandle fd, std::uint64_t& bytes) override;
  int writeAt(FileHandle fd, std::string_view bytes, std::uint64_t offset) override;
  int resize(FileHandle fd, std::uint64_t size) override;
  int copyAttributes(FileHandle fd, const FileStatus& like) override;
  int copyExtendedAttributes(FileHandle fd, FileHandle at, const std::string& name, FileHandle old) override;
  int setAttribute(FileHandle fd, const std::string& key, std::string_view value) override;
  int readAttribute(FileHandle fd, const std::string& key, std::string& value) override;
  int removeAttribute(FileHandle fd, const std::string& key) override;
  int startWriteBack(FileHandle fd) override;
  int syncFile(FileHandle fd) override;
  int syncDirectory(FileHandle at) override;
  // The bool has no room for an error number: the caller gets a yes or a no.
  bool keepsChangesInOrder(FileHandle at) override;
  int closeFile(FileHandle fd) override;
  // Returns nothing, so unlike with closeFile the caller cannot learn of a failure here.
  void release(FileHandle fd) override;
  int directoryPath(FileHandle fd, std::string& path) override;
  int lockHolder(FileHandle fd, LockHolder& holder) override;
};

}  // namespace quorvex
