#pragma once
// A file system held in memory, for runs that must be fast and leave nothing
// on disk (the fuzz targets). One flat directory, opened as "."; there are no
// symbolic links; syncing costs nothing.

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace quorvex::testing {

class MemoryFileSystem : public FileSystem {
 public:
  // The content of every file by name.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& [name, node] : names_) files[name] = node->content;
    return files;
  }
  void putFile(const std::string& name, std::string_view content) {
    auto node = std::make_shared<Node>();
    node->content = content;
    node->inode = nextInode_++;
    names_[name] = node;
  }
  bool hasFile(const std::string& name) const { return names_.count(name) != 0; }
  std::size_t openFiles() const { return open_.size(); }

  int openDirectory(int /*at*/, const std::string& path, int& fd, bool& readable) override {
    if (path != ".") return ENOENT;
    fd = nextFd_++;
    open_[fd] = nullptr;
    readable = true;
    return 0;
  }
  int openFile(int at, const std::string& name, int /*flags*/, int& fd) override {
    if (!isDirectory(at)) return EBADF;
    const auto file = names_.find(name);
    if (file == names_.end()) return ENOENT;
    fd = nextFd_++;
    open_[fd] = file->second;
    return 0;
  }
  int clearNonBlocking(int fd) override { return open_.count(fd) ? 0 : EBADF; }
  int statAt(int at, const std::string& name, FileStatus& status) override {
    if (!isDirectory(at)) return EBADF;
    if (name == ".") return directoryStatus(status);
    const auto file = names_.find(name);
    if (file == names_.end()) return ENOENT;
    return nodeStatus(*file->second, status);
  }
  int statOpen(int fd, FileStatus& status) override {
    const auto file = open_.find(fd);
    if (file == open_.end()) return EBADF;
    return file->second ? nodeStatus(*file->second, status) : directoryStatus(status);
  }
  int readLink(int, const std::string&, std::string&) override { return EINVAL; }
  int readAt(int fd, char* buffer, std::size_t size, std::uint64_t offset, std::size_t& got) override {
    Node* node = fileOf(fd);
    if (node == nullptr) return EBADF;
    got = offset >= node->content.size() ? 0 : std::min<std::size_t>(size, node->content.size() - offset);
    if (got > 0) std::memcpy(buffer, node->content.data() + offset, got);
    return 0;
  }
  int lockFile(int fd, bool) override { return open_.count(fd) ? 0 : EBADF; }
  int listDirectory(int at, std::vector<std::string>& names) override {
    if (!isDirectory(at)) return EBADF;
    names.clear();
    for (const auto& entry : names_) names.push_back(entry.first);
    return 0;
  }
  int createUnnamed(int at, int& fd) override {
    if (!isDirectory(at)) return EBADF;
    auto node = std::make_shared<Node>();
    node->inode = nextInode_++;
    fd = nextFd_++;
    open_[fd] = node;
    return 0;
  }
  int createNamed(int at, const std::string& name, int& fd) override {
    if (!isDirectory(at)) return EBADF;
    if (names_.count(name)) return EEXIST;
    putFile(name, "");
    fd = nextFd_++;
    open_[fd] = names_[name];
    return 0;
  }
  int nameUnnamed(int fd, int at, const std::string& name) override {
    const auto file = open_.find(fd);
    if (file == open_.end() || !file->second || !isDirectory(at)) return EBADF;
    if (names_.count(name)) return EEXIST;
    names_[name] = file->second;
    return 0;
  }
  int linkFile(int at, const std::string& from, const std::string& to) override {
    if (!isDirectory(at)) return EBADF;
    if (!names_.count(from)) return ENOENT;
    if (names_.count(to)) return EEXIST;
    names_[to] = names_[from];
    return 0;
  }
  int renameFile(int at, const std::string& from, const std::string& to) override {
    if (!isDirectory(at)) return EBADF;
    const auto file = names_.find(from);
    if (file == names_.end()) return ENOENT;
    auto node = file->second;
    names_.erase(file);
    names_[to] = std::move(node);
    return 0;
  }
  int exchangeFiles(int at, const std::string& a, const std::string& b) override {
    if (!isDirectory(at)) return EBADF;
    if (!names_.count(a) || !names_.count(b)) return ENOENT;
    std::swap(names_[a], names_[b]);
    return 0;
  }
  int removeFile(int at, const std::string& name) override {
    if (!isDirectory(at)) return EBADF;
    return names_.erase(name) != 0 ? 0 : ENOENT;
  }
  int freeSpace(int fd, std::uint64_t& bytes) override {
    bytes = UINT64_MAX / 2;
    return open_.count(fd) ? 0 : EBADF;
  }
  int writeAt(int fd, std::string_view bytes, std::uint64_t offset) override {
    Node* node = fileOf(fd);
    if (node == nullptr) return EBADF;
    if (node->content.size() < offset + bytes.size()) node->content.resize(offset + bytes.size(), '\0');
    node->content.replace(offset, bytes.size(), bytes);
    return 0;
  }
  int resize(int fd, std::uint64_t size) override {
    Node* node = fileOf(fd);
    if (node == nullptr) return EBADF;
    node->content.resize(size, '\0');
    return 0;
  }
  int copyAttributes(int fd, const FileStatus&) override { return open_.count(fd) ? 0 : EBADF; }
  int syncFile(int fd) override { return open_.count(fd) ? 0 : EBADF; }
  int syncDirectory(int at) override { return isDirectory(at) ? 0 : EBADF; }
  int closeFile(int fd) override { return open_.erase(fd) != 0 ? 0 : EBADF; }
  void release(int fd) override { open_.erase(fd); }

 private:
  struct Node {
    std::string content;
    ino_t inode = 0;
  };

  bool isDirectory(int fd) const {
    const auto file = open_.find(fd);
    return file != open_.end() && !file->second;
  }
  Node* fileOf(int fd) const {
    const auto file = open_.find(fd);
    return file == open_.end() ? nullptr : file->second.get();
  }
  int nodeStatus(const Node& node, FileStatus& status) const {
    status = FileStatus{};
    status.inode = node.inode;
    status.type = S_IFREG;
    status.mode = 0644;
    status.size = node.content.size();
    status.links = 0;
    for (const auto& entry : names_) status.links += entry.second.get() == &node ? 1 : 0;
    return 0;
  }
  static int directoryStatus(FileStatus& status) {
    status = FileStatus{};
    status.type = S_IFDIR;
    status.mode = 0755;
    return 0;
  }

  std::map<std::string, std::shared_ptr<Node>> names_;
  std::map<int, std::shared_ptr<Node>> open_;  // null for the directory
  int nextFd_ = 3;
  ino_t nextInode_ = 1;
};

}  // namespace quorvex::testing
