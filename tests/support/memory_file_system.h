#pragma once
// A file system held in memory, for runs that must be fast and leave nothing
// on disk (the fuzz targets). One flat directory, opened as "."; there are no
// symbolic links; syncing costs nothing.
//
// Beside what a run sees it keeps what a power cut would leave: a file's
// data becomes durable only when the file is synced, a change of the
// directory's entries (create, link, rename, unlink) and of a file's
// extended attributes only when the directory (or, for the attributes, the
// file) is synced. powerCut() takes that state at any moment; its disk
// states are those a journaling file system may show after the cut: the
// durable entries and attributes with any prefix of the later changes, in
// order, and each unsynced file's data old, new, or new only up to some byte.
// It also keeps every change and every sync since it was made (history), from
// which tests/support/disk_states.h draws what other disks may leave.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace quorvex::testing {

// The files one power cut may leave: `names` maps each name to a node of `nodes`.
struct DiskState {
  struct File {
    FileId inode = 0;
    std::string content;
    std::map<std::string, std::string> attributes;
  };
  std::vector<File> nodes;
  std::map<std::string, std::size_t> names;
};

// What is durable and what is not at the moment of a power cut.
struct PowerCut {
  struct Node {
    FileId inode = 0;
    std::string durable;                                   // the data last synced
    std::string visible;                                   // the data as written since
    std::map<std::string, std::string> attributes;         // those last synced
    std::map<std::string, std::string> initialAttributes;  // those it had when the file system was made
  };
  struct EntryChange {
    // kAttribute: the attribute `name` of `node` set to `other`;
    // kAttributeRemoved: that attribute removed. In the history only:
    // kFileSync, the file `node` synced; kDirectorySync.
    enum Kind { kSet, kErase, kSwap, kMove, kAttribute, kAttributeRemoved, kFileSync, kDirectorySync } kind = kSet;
    bool isAttribute() const { return kind == kAttribute || kind == kAttributeRemoved; }
    std::string name, other;
    std::size_t node = 0;
  };
  std::vector<Node> nodes;
  std::map<std::string, std::size_t> durableNames;
  std::vector<EntryChange> changes;  // not yet synced, in order
  // Every name as the file system was made, then every change and sync since.
  std::map<std::string, std::size_t> initialNames;
  std::vector<EntryChange> history;

  // Files whose data is not all durable.
  std::size_t unsyncedFiles() const {
    std::size_t count = 0;
    for (const Node& node : nodes) count += node.durable != node.visible ? 1 : 0;
    return count;
  }
  // The node of the `n`th file whose data is not all durable.
  std::size_t unsyncedIndex(std::size_t n) const {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (nodes[i].durable != nodes[i].visible && n-- == 0) return i;
    }
    return nodes.size();
  }
  // The number of disk states where each unsynced file is one of `choices`
  // (old, new, cut at some bytes); capped at `cap`.
  std::uint64_t stateCount(std::uint64_t choices, std::uint64_t cap) const {
    std::uint64_t count = changes.size() + 1;
    for (std::size_t i = 0; i < unsyncedFiles() && count < cap; ++i) count *= choices;
    return std::min(count, cap);
  }
  // The state with the first `prefix` entry changes and, for each unsynced
  // file in turn, choice 0 (old), 1 (new) or 2 (new up to byte `cut`, the
  // old data after it).
  DiskState state(std::size_t prefix, const std::vector<int>& choices, const std::vector<std::size_t>& cuts) const {
    std::map<std::string, std::size_t> names = durableNames;
    std::vector<std::map<std::string, std::string>> attributes;
    for (const Node& node : nodes) attributes.push_back(node.attributes);
    for (std::size_t i = 0; i < prefix; ++i) {
      const EntryChange& change = changes[i];
      if (change.kind == EntryChange::kAttribute) attributes[change.node][change.name] = change.other;
      if (change.kind == EntryChange::kAttributeRemoved) attributes[change.node].erase(change.name);
      if (change.kind == EntryChange::kSet) names[change.name] = change.node;
      if (change.kind == EntryChange::kErase) names.erase(change.name);
      if (change.kind == EntryChange::kSwap) std::swap(names[change.name], names[change.other]);
      if (change.kind == EntryChange::kMove) {
        names.erase(change.name);
        names[change.other] = change.node;
      }
    }
    DiskState disk;
    std::size_t unsynced = 0;
    for (std::size_t n = 0; n < nodes.size(); ++n) {
      const Node& node = nodes[n];
      std::string content = node.durable;
      if (node.durable != node.visible) {
        const int choice = choices[unsynced];
        if (choice == 1) content = node.visible;
        if (choice == 2) {
          const std::size_t cut = std::min(cuts[unsynced], node.visible.size());
          content = node.visible.substr(0, cut) + (cut < node.durable.size() ? node.durable.substr(cut) : "");
        }
        ++unsynced;
      }
      disk.nodes.push_back({node.inode, content, attributes[n]});
    }
    disk.names = std::move(names);
    return disk;
  }
};

class MemoryFileSystem : public FileSystem {
 public:
  MemoryFileSystem() = default;
  // The file system a power cut left: everything in it is durable.
  explicit MemoryFileSystem(const DiskState& disk) {
    std::vector<std::shared_ptr<Node>> nodes;
    for (const DiskState::File& file : disk.nodes) {
      auto node = std::make_shared<Node>();
      node->content = node->durable = file.content;
      node->attributes = node->durableAttributes = node->initialAttributes = file.attributes;
      node->inode = file.inode;
      nextInode_ = std::max(nextInode_, file.inode + 1);
      nodes.push_back(node);
    }
    for (const auto& [name, index] : disk.names) names_[name] = nodes[index];
    durableNames_ = initialNames_ = names_;
  }

  // Called before every call that changes a file or the directory, or
  // makes a change durable.
  std::function<void()> beforeChange;
  // Operations left out or changed, to prove that the power-cut test sees
  // what they guard: a sync that does nothing.
  bool skipFileSyncs = false;
  bool skipDirectorySyncs = false;
  // The sync (of a file or a directory, counted from 0) that does nothing.
  int skipSyncNumber = -1;
  // A file system that keeps no extended attributes.
  bool refuseAttributes = false;
  // A file system known to keep its changes in order, as a journal does: a
  // sync of any file puts every earlier change of names and attributes on
  // the disk too, so the commit leaves out the syncs that only order.
  bool keepsOrder = false;
  bool keepsChangesInOrder(FileHandle /*at*/) override { return keepsOrder; }

  PowerCut powerCut() const {
    PowerCut cut;
    std::map<const Node*, std::size_t> index;
    const auto indexOf = [&](const std::shared_ptr<Node>& node) {
      const auto found = index.find(node.get());
      if (found != index.end()) return found->second;
      index[node.get()] = cut.nodes.size();
      cut.nodes.push_back(
          {node->inode, node->durable, node->content, node->durableAttributes, node->initialAttributes});
      return cut.nodes.size() - 1;
    };
    const auto entryOf = [&](const Change& change) {
      return PowerCut::EntryChange{change.kind, change.name, change.other, change.node ? indexOf(change.node) : 0};
    };
    for (const auto& [name, node] : durableNames_) cut.durableNames[name] = indexOf(node);
    for (const auto& [name, node] : initialNames_) cut.initialNames[name] = indexOf(node);
    for (const Change& change : changes_) cut.changes.push_back(entryOf(change));
    for (const Change& change : history_) cut.history.push_back(entryOf(change));
    return cut;
  }

  // The content of every file by name.
  // Every file's content, and each of Quorvex's own attributes (its commit
  // record) under "NAME attribute KEY".
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& [name, node] : names_) {
      files[name] = node->content;
      for (const auto& [key, value] : node->attributes) {
        if (key.rfind(kOwnAttributePrefix, 0) == 0) files[name + " attribute " + key] = value;
      }
    }
    return files;
  }
  // A file that is there, durably, before the run.
  void putFile(const std::string& name, std::string_view content) {
    auto node = std::make_shared<Node>();
    node->content = content;
    node->durable = node->content;
    node->inode = nextInode_++;
    names_[name] = node;
    durableNames_[name] = node;
    initialNames_[name] = node;
  }
  // A second durable name for a file.
  void putLink(const std::string& from, const std::string& to) {
    names_[to] = names_.at(from);
    durableNames_[to] = names_[to];
    initialNames_[to] = names_[to];
  }
  bool hasFile(const std::string& name) const { return names_.count(name) != 0; }
  std::size_t openFiles() const { return open_.size(); }

  int openDirectory(FileHandle /*at*/, const std::string& path, FileHandle& fd, bool& readable) override {
    if (path != ".") return ENOENT;
    fd = FileHandle{nextFd_++};
    open_[fd.native] = nullptr;
    readable = true;
    return 0;
  }
  int openFile(FileHandle at, const std::string& name, int /*flags*/, FileHandle& fd) override {
    if (!isDirectory(at)) return EBADF;
    const auto file = names_.find(name);
    if (file == names_.end()) return ENOENT;
    fd = FileHandle{nextFd_++};
    open_[fd.native] = file->second;
    return 0;
  }
  int clearNonBlocking(FileHandle fd) override { return open_.count(fd.native) ? 0 : EBADF; }
  int statAt(FileHandle at, const std::string& name, FileStatus& status) override {
    if (!isDirectory(at)) return EBADF;
    if (name == ".") return directoryStatus(status);
    const auto file = names_.find(name);
    if (file == names_.end()) return ENOENT;
    return nodeStatus(*file->second, status);
  }
  int statOpen(FileHandle fd, FileStatus& status) override {
    const auto file = open_.find(fd.native);
    if (file == open_.end()) return EBADF;
    return file->second ? nodeStatus(*file->second, status) : directoryStatus(status);
  }
  int readLink(FileHandle, const std::string&, std::string&) override { return EINVAL; }
  int readAt(FileHandle fd, char* buffer, std::size_t size, std::uint64_t offset, std::size_t& got) override {
    Node* node = fileOf(fd);
    if (node == nullptr) return EBADF;
    got = offset >= node->content.size() ? 0 : std::min<std::size_t>(size, node->content.size() - offset);
    if (got > 0) std::memcpy(buffer, node->content.data() + offset, got);
    return 0;
  }
  int lockFile(FileHandle fd, bool) override { return open_.count(fd.native) ? 0 : EBADF; }
  int listDirectory(FileHandle at, std::vector<std::string>& names) override {
    if (!isDirectory(at)) return EBADF;
    names.clear();
    for (const auto& entry : names_) names.push_back(entry.first);
    return 0;
  }
  int createUnnamed(FileHandle at, FileHandle& fd) override {
    if (!isDirectory(at)) return EBADF;
    changing();
    auto node = std::make_shared<Node>();
    node->inode = nextInode_++;
    fd = FileHandle{nextFd_++};
    open_[fd.native] = node;
    return 0;
  }
  int createNamed(FileHandle at, const std::string& name, FileHandle& fd) override {
    if (!isDirectory(at)) return EBADF;
    if (names_.count(name)) return EEXIST;
    changing();
    auto node = std::make_shared<Node>();
    node->inode = nextInode_++;
    setName(name, node);
    fd = FileHandle{nextFd_++};
    open_[fd.native] = node;
    return 0;
  }
  int nameUnnamed(FileHandle fd, FileHandle at, const std::string& name) override {
    const auto file = open_.find(fd.native);
    if (file == open_.end() || !file->second || !isDirectory(at)) return EBADF;
    if (names_.count(name)) return EEXIST;
    changing();
    setName(name, file->second);
    return 0;
  }
  int linkFile(FileHandle at, const std::string& from, const std::string& to) override {
    if (!isDirectory(at)) return EBADF;
    if (!names_.count(from)) return ENOENT;
    if (names_.count(to)) return EEXIST;
    changing();
    setName(to, names_[from]);
    return 0;
  }
  int renameFile(FileHandle at, const std::string& from, const std::string& to) override {
    if (!isDirectory(at)) return EBADF;
    const auto file = names_.find(from);
    if (file == names_.end()) return ENOENT;
    changing();
    auto node = file->second;
    const auto target = names_.find(to);
    if (target != names_.end() && target->second == node) return 0;  // two names of one file: nothing
    names_.erase(file);
    names_[to] = node;
    record({PowerCut::EntryChange::kMove, from, to, node});  // in one step
    return 0;
  }
  int exchangeFiles(FileHandle at, const std::string& a, const std::string& b) override {
    if (!isDirectory(at)) return EBADF;
    if (!names_.count(a) || !names_.count(b)) return ENOENT;
    changing();
    std::swap(names_[a], names_[b]);
    record({PowerCut::EntryChange::kSwap, a, b, nullptr});
    return 0;
  }
  int removeFile(FileHandle at, const std::string& name) override {
    if (!isDirectory(at)) return EBADF;
    if (!names_.count(name)) return ENOENT;
    changing();
    names_.erase(name);
    record({PowerCut::EntryChange::kErase, name, "", nullptr});
    return 0;
  }
  int freeSpace(FileHandle fd, std::uint64_t& bytes) override {
    bytes = UINT64_MAX / 2;
    return open_.count(fd.native) ? 0 : EBADF;
  }
  int writeAt(FileHandle fd, std::string_view bytes, std::uint64_t offset) override {
    Node* node = fileOf(fd);
    if (node == nullptr) return EBADF;
    changing();
    if (node->content.size() < offset + bytes.size()) node->content.resize(offset + bytes.size(), '\0');
    node->content.replace(offset, bytes.size(), bytes);
    return 0;
  }
  int resize(FileHandle fd, std::uint64_t size) override {
    Node* node = fileOf(fd);
    if (node == nullptr) return EBADF;
    changing();
    node->content.resize(size, '\0');
    return 0;
  }
  int copyAttributes(FileHandle fd, const FileStatus&) override { return open_.count(fd.native) ? 0 : EBADF; }
  int copyExtendedAttributes(FileHandle fd, FileHandle, const std::string&, FileHandle) override {
    return open_.count(fd.native) ? 0 : EBADF;
  }
  int setAttribute(FileHandle fd, const std::string& key, std::string_view value) override {
    const auto file = open_.find(fd.native);
    if (file == open_.end() || !file->second) return EBADF;
    if (refuseAttributes) return ENOTSUP;
    changing();
    file->second->attributes[key] = value;
    record({PowerCut::EntryChange::kAttribute, key, std::string(value), file->second});
    return 0;
  }
  int readAttribute(FileHandle fd, const std::string& key, std::string& value) override {
    Node* node = fileOf(fd);
    if (node == nullptr) return EBADF;
    const auto found = node->attributes.find(key);
    if (found == node->attributes.end()) return ENOENT;
    value = found->second;
    return 0;
  }
  int removeAttribute(FileHandle fd, const std::string& key) override {
    const auto file = open_.find(fd.native);
    if (file == open_.end() || !file->second) return EBADF;
    if (file->second->attributes.count(key) == 0) return 0;
    changing();
    file->second->attributes.erase(key);
    record({PowerCut::EntryChange::kAttributeRemoved, key, "", file->second});
    return 0;
  }
  int startWriteBack(FileHandle fd) override { return open_.count(fd.native) ? 0 : EBADF; }
  int syncFile(FileHandle fd) override {
    Node* node = fileOf(fd);
    if (node == nullptr) return EBADF;
    changing();
    if (skipFileSyncs || skipped()) return 0;
    history_.push_back({PowerCut::EntryChange::kFileSync, "", "", open_.at(fd.native)});
    node->durable = node->content;
    node->durableAttributes = node->attributes;
    // Its attribute changes are on disk now, whatever the cut keeps of the others.
    changes_.erase(std::remove_if(changes_.begin(), changes_.end(),
                                  [&](const Change& change) {
                                    return (change.kind == PowerCut::EntryChange::kAttribute ||
                                            change.kind == PowerCut::EntryChange::kAttributeRemoved) &&
                                           change.node.get() == node;
                                  }),
                   changes_.end());
    if (keepsOrder) commitEverything();
    return 0;
  }
  int syncDirectory(FileHandle at) override {
    if (!isDirectory(at)) return EBADF;
    changing();
    if (skipDirectorySyncs || skipped()) return 0;
    commitEverything();
    return 0;
  }
  int closeFile(FileHandle fd) override { return open_.erase(fd.native) != 0 ? 0 : EBADF; }
  void release(FileHandle fd) override { open_.erase(fd.native); }

 private:
  struct Node {
    std::string content;
    std::string durable;
    std::map<std::string, std::string> attributes;
    std::map<std::string, std::string> durableAttributes;
    std::map<std::string, std::string> initialAttributes;
    FileId inode = 0;
  };
  struct Change {
    PowerCut::EntryChange::Kind kind;
    std::string name, other;
    std::shared_ptr<Node> node;
  };

  void changing() {
    if (beforeChange) beforeChange();
  }
  void setName(const std::string& name, const std::shared_ptr<Node>& node) {
    names_[name] = node;
    record({PowerCut::EntryChange::kSet, name, "", node});
  }
  // Every change of names and attributes made so far on the disk.
  void commitEverything() {
    history_.push_back({PowerCut::EntryChange::kDirectorySync, "", "", nullptr});
    durableNames_ = names_;
    for (const Change& change : changes_) {
      if (change.kind == PowerCut::EntryChange::kAttribute || change.kind == PowerCut::EntryChange::kAttributeRemoved) {
        change.node->durableAttributes = change.node->attributes;
      }
    }
    changes_.clear();
  }
  void record(const Change& change) {
    changes_.push_back(change);
    history_.push_back(change);
  }
  // Counts a sync: true for the one to leave out.
  bool skipped() { return syncNumber_++ == skipSyncNumber; }

  bool isDirectory(FileHandle fd) const {
    const auto file = open_.find(fd.native);
    return file != open_.end() && !file->second;
  }
  Node* fileOf(FileHandle fd) const {
    const auto file = open_.find(fd.native);
    return file == open_.end() ? nullptr : file->second.get();
  }
  int nodeStatus(const Node& node, FileStatus& status) const {
    status = FileStatus{};
    status.inode = node.inode;
    status.type = S_IFREG;
    status.mode = 0644;
    status.owner = status.group = effectiveUserId();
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
  std::map<std::string, std::shared_ptr<Node>> durableNames_;
  std::vector<Change> changes_;  // to the directory since it was last synced
  std::map<std::string, std::shared_ptr<Node>> initialNames_;
  std::vector<Change> history_;  // every change and sync since the file system was made
  int syncNumber_ = 0;
  std::map<std::intptr_t, std::shared_ptr<Node>> open_;  // null for the directory
  std::intptr_t nextFd_ = 3;
  FileId nextInode_ = 1;
};

}  // namespace quorvex::testing
