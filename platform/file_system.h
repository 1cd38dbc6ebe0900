#pragma once
// The file operations a run needs, behind a small interface so that tests can
// make any one of them fail. Every operation returns 0 or an errno value.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvex {

struct FileInfo {
  std::uint64_t size = 0;
  mode_t mode = 0;  // permission bits only
  uid_t owner = 0;
  gid_t group = 0;
  nlink_t links = 1;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Information on the file at `path`, following symbolic links.
  virtual int fileInfo(const std::string& path, FileInfo& info) = 0;
  // The whole content of the file at `path`.
  virtual int readFile(const std::string& path, std::string& contents) = 0;
  // Creates an empty file at `path` unless one exists; `created` tells which.
  virtual int createIfMissing(const std::string& path, bool& created) = 0;
  virtual int removeFile(const std::string& path) = 0;
  // The path with every symbolic link resolved.
  virtual int resolvePath(const std::string& path, std::string& resolved) = 0;

  // Opens an existing file for writing, without truncating it.
  virtual int openForWriting(const std::string& path, int& fd) = 0;
  // Creates a new, uniquely named file in `directory` whose name begins with
  // `stem`, open for writing.
  virtual int createTemporary(const std::string& directory, const std::string& stem, std::string& path, int& fd) = 0;
  virtual int writeAt(int fd, std::string_view bytes, std::uint64_t offset) = 0;
  virtual int resize(int fd, std::uint64_t size) = 0;
  // Gives the open file the permission bits and, where allowed, the owner of `like`.
  virtual int copyAttributes(int fd, const FileInfo& like) = 0;
  virtual int syncFile(int fd) = 0;
  virtual int closeFile(int fd) = 0;
  virtual int renameFile(const std::string& from, const std::string& to) = 0;
  virtual int syncDirectory(const std::string& directory) = 0;
};

// The real file system, relative paths against the current directory.
class PosixFileSystem : public FileSystem {
 public:
  int fileInfo(const std::string& path, FileInfo& info) override;
  int readFile(const std::string& path, std::string& contents) override;
  int createIfMissing(const std::string& path, bool& created) override;
  int removeFile(const std::string& path) override;
  int resolvePath(const std::string& path, std::string& resolved) override;
  int openForWriting(const std::string& path, int& fd) override;
  int createTemporary(const std::string& directory, const std::string& stem, std::string& path, int& fd) override;
  int writeAt(int fd, std::string_view bytes, std::uint64_t offset) override;
  int resize(int fd, std::uint64_t size) override;
  int copyAttributes(int fd, const FileInfo& like) override;
  int syncFile(int fd) override;
  int closeFile(int fd) override;
  int renameFile(const std::string& from, const std::string& to) override;
  int syncDirectory(const std::string& directory) override;
};

// The permission bits a newly created file gets under the process's umask.
mode_t defaultFileMode();

}  // namespace quorvex
