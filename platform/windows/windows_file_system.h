#pragma once
// The file system of Windows, through the calls of file_system.h. Names are
// UTF-8 above and UTF-16 below (CreateFileW and its kin). A descriptor is a
// number the layer gives out for a handle and the full path it was opened
// by, since Windows names files by path, not relative to a handle.

#include <string>

#include "platform/file_system.h"

namespace quorvex {

class WindowsFileSystem : public FileSystem {
 public:
  int openDirectory(int at, const std::string& path, int& fd, bool& readable) override;
  int openFile(int at, const std::string& name, int flags, int& fd) override;
  int clearNonBlocking(int fd) override;
  int statAt(int at, const std::string& name, FileStatus& status) override;
  int statOpen(int fd, FileStatus& status) override;
  int readLink(int at, const std::string& name, std::string& target) override;
  int readAt(int fd, char* buffer, std::size_t size, std::uint64_t offset, std::size_t& got) override;
  int lockFile(int fd, bool exclusive) override;
  int listDirectory(int at, std::vector<std::string>& names) override;
  int createUnnamed(int at, int& fd) override;
  int createNamed(int at, const std::string& name, int& fd) override;
  int nameUnnamed(int fd, int at, const std::string& name) override;
  int linkFile(int at, const std::string& from, const std::string& to) override;
  int renameFile(int at, const std::string& from, const std::string& to) override;
  int exchangeFiles(int at, const std::string& a, const std::string& b) override;
  int removeFile(int at, const std::string& name) override;
  int freeSpace(int fd, std::uint64_t& bytes) override;
  int writeAt(int fd, std::string_view bytes, std::uint64_t offset) override;
  int resize(int fd, std::uint64_t size) override;
  int copyAttributes(int fd, const FileStatus& like) override;
  int copyExtendedAttributes(int fd, int at, const std::string& name) override;
  int setAttribute(int fd, const std::string& key, std::string_view value) override;
  int readAttribute(int fd, const std::string& key, std::string& value) override;
  int startWriteBack(int fd) override;
  int syncFile(int fd) override;
  int syncDirectory(int at) override;
  int closeFile(int fd) override;
  void release(int fd) override;
  int lockHolder(int fd, LockHolder& holder) override;
};

// The full path of `name` in the directory `at` (kCurrentDirectoryAt or one
// that WindowsFileSystem opened), as Windows takes it; empty when `at` is
// no open directory or the name is no valid UTF-8.
std::wstring windowsPathIn(int at, const std::string& name);

}  // namespace quorvex
