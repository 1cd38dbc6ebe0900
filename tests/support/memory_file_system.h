#pragma once
// A file system held in memory, for runs that must be fast and leave nothing
// on disk (the fuzz targets). One flat directory: names are taken relative to
// it, with any leading "./" ignored. There are no links; syncing costs nothing.

#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace quorvex::testing {

class MemoryFileSystem : public FileSystem {
 public:
  // The content of every file by name.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& [name, content] : files_) files[name] = *content;
    return files;
  }
  void putFile(const std::string& name, std::string_view content) {
    files_[normal(name)] = std::make_shared<std::string>(content);
  }
  // Makes `name` a directory, which no file operation may open.
  void putDirectory(const std::string& name) { directories_.insert(normal(name)); }
  bool hasFile(const std::string& name) const { return files_.count(normal(name)) != 0; }
  std::size_t openFiles() const { return open_.size(); }

  int fileInfo(const std::string& path, FileInfo& info) override {
    if (directories_.count(normal(path))) return EISDIR;
    const auto file = files_.find(normal(path));
    if (file == files_.end()) return ENOENT;
    info = FileInfo{};
    info.size = file->second->size();
    info.mode = 0644;
    return 0;
  }
  int readFile(const std::string& path, std::string& contents) override {
    if (directories_.count(normal(path))) return EISDIR;
    const auto file = files_.find(normal(path));
    if (file == files_.end()) return ENOENT;
    contents = *file->second;
    return 0;
  }
  int createIfMissing(const std::string& path, bool& created) override {
    created = false;
    if (directories_.count(normal(path))) return EISDIR;
    if (files_.count(normal(path))) return 0;
    files_[normal(path)] = std::make_shared<std::string>();
    created = true;
    return 0;
  }
  int removeFile(const std::string& path) override {
    if (directories_.count(normal(path))) return EISDIR;
    return files_.erase(normal(path)) != 0 ? 0 : ENOENT;
  }
  int resolvePath(const std::string& path, std::string& resolved) override {
    if (!files_.count(normal(path)) && !directories_.count(normal(path))) return ENOENT;
    resolved = normal(path);
    return 0;
  }
  int openForWriting(const std::string& path, int& fd) override {
    if (directories_.count(normal(path))) return EISDIR;
    const auto file = files_.find(normal(path));
    if (file == files_.end()) return ENOENT;
    fd = nextFd_++;
    open_[fd] = file->second;
    return 0;
  }
  int createTemporary(const std::string& directory, const std::string& stem, std::string& path, int& fd) override {
    if (directory != "." && !directory.empty()) return ENOENT;
    path = stem + std::to_string(nextTemporary_++);
    auto content = std::make_shared<std::string>();
    files_[path] = content;
    fd = nextFd_++;
    open_[fd] = content;
    return 0;
  }
  int writeAt(int fd, std::string_view bytes, std::uint64_t offset) override {
    const auto file = open_.find(fd);
    if (file == open_.end()) return EBADF;
    std::string& content = *file->second;
    if (content.size() < offset + bytes.size()) content.resize(offset + bytes.size(), '\0');
    content.replace(offset, bytes.size(), bytes);
    return 0;
  }
  int resize(int fd, std::uint64_t size) override {
    const auto file = open_.find(fd);
    if (file == open_.end()) return EBADF;
    file->second->resize(size, '\0');
    return 0;
  }
  int copyAttributes(int fd, const FileInfo&) override { return open_.count(fd) ? 0 : EBADF; }
  int syncFile(int fd) override { return open_.count(fd) ? 0 : EBADF; }
  int closeFile(int fd) override { return open_.erase(fd) != 0 ? 0 : EBADF; }
  int renameFile(const std::string& from, const std::string& to) override {
    if (directories_.count(normal(to))) return EISDIR;
    const auto file = files_.find(normal(from));
    if (file == files_.end()) return ENOENT;
    auto content = file->second;
    files_.erase(file);
    files_[normal(to)] = std::move(content);
    return 0;
  }
  int syncDirectory(const std::string& directory) override {
    return directory == "." || directory.empty() ? 0 : ENOENT;
  }

 private:
  static std::string normal(std::string_view path) {
    while (path.substr(0, 2) == "./") path.remove_prefix(2);
    return std::string(path);
  }

  std::map<std::string, std::shared_ptr<std::string>> files_;
  std::set<std::string> directories_;
  std::map<int, std::shared_ptr<std::string>> open_;
  int nextFd_ = 3;
  int nextTemporary_ = 0;
};

}  // namespace quorvex::testing
