/*
 * Builds the states a disk may be in after a power cut, by replaying the recorded history of name
 * changes, attribute changes and syncs under the rules of a kind of file system. metadataChoices
 * tells how many values each independent choice can take, and diskState turns one index per choice
 * into names, attributes and contents. Both replay the same history, so they need the same cut and
 * kind for the indexes to agree. Files are known by their index in cut.nodes throughout. syncsOf
 * puts the syncs of that history into words.
 */
#include "support/disk_states.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace quorvex::testing {
namespace {

using Change = PowerCut::EntryChange;
using Names = std::map<std::string, std::size_t>;
using Attributes = std::vector<std::map<std::string, std::string>>;

// Rests on the order of the enumerators: a kind declared after kAttributeRemoved does not count as
// a change, so a new kind of change has to go before it.
bool isChange(const Change& change) { return change.kind <= Change::kAttributeRemoved; }

// Replays one step of the history in place. Kinds without a case, such as the syncs, leave both
// maps as they were, so syncsOf can pass every step through here.
void apply(const Change& change, Names& names, Attributes& attributes) {
  switch (change.kind) {
    case Change::kAttribute:
      attributes[change.node][change.name] = change.other;
      break;
    case Change::kAttributeRemoved:
      attributes[change.node].erase(change.name);
      break;
    case Change::kSet:
      names[change.name] = change.node;
      break;
    case Change::kErase:
      names.erase(change.name);
      break;
    case Change::kSwap:
      // operator[] would create a missing name with node 0, so both names must exist; applyAlone
      // handles a swap where one may be missing.
      std::swap(names[change.name], names[change.other]);
      break;
    case Change::kMove:
      names.erase(change.name);
      names[change.other] = change.node;
      break;
    default:
      break;
  }
}

Attributes initialAttributesOf(const PowerCut& cut) {
  Attributes attributes;
  for (const PowerCut::Node& node : cut.nodes) attributes.push_back(node.initialAttributes);
  return attributes;
}

// Each file's data as `choice` has it.
std::vector<std::string> contentsOf(const PowerCut& cut, const DiskChoice& choice) {
  std::vector<std::string> contents;
  // Counts only files whose durable and visible data differ: choice.data and choice.cutAt have no
  // entry for the others. Value 0 keeps the durable data.
  std::size_t unsynced = 0;
  for (const PowerCut::Node& node : cut.nodes) {
    std::string content = node.durable;
    if (node.durable != node.visible) {
      const int value = choice.data[unsynced];
      if (value == 1) content = node.visible;
      if (value == 2) {
        // New data up to the cut, old data after it. With durable "abcdef", visible "XY12" and a
        // cut at 2 this gives "XYcdef"; a cut at 9 is limited to 4 and gives "XY12ef". The size
        // test keeps substr from throwing when the old data is shorter.
        const std::size_t at = std::min(choice.cutAt[unsynced], node.visible.size());
        content = node.visible.substr(0, at) + (at < node.durable.size() ? node.durable.substr(at) : "");
      }
      ++unsynced;
    }
    contents.push_back(std::move(content));
  }
  return contents;
}

template <typename T>
void addValue(std::vector<T>& values, const T& value) {
  // Keeps the order of first appearance, so the value put in first stays at index 0 and a repeated
  // value adds no choice.
  if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(value);
}

// A change of names kept without those before it: a name it moves that is
// not there is not moved, a swap with one name missing moves the other.
void applyAlone(const Change& change, Names& names) {
  if (change.kind != Change::kSwap) {
    // Only changes of names may come here: an attribute change would index this empty vector.
    Attributes none;
    apply(change, names, none);
    return;
  }
  const auto a = names.find(change.name);
  const auto b = names.find(change.other);
  if (a != names.end() && b != names.end()) {
    std::swap(a->second, b->second);
  } else if (a != names.end()) {
    names[change.other] = a->second;
    names.erase(change.name);
  } else if (b != names.end()) {
    names[change.name] = b->second;
    names.erase(change.other);
  }
}

// Without a journal: each change of names since the directory was last
// synced kept or lost as a whole, and every value each file's link count
// and attribute had since it was last synced, the durable one first.
struct Unordered {
  Names durableNames;
  Attributes durableAttributes;
  std::vector<Change> entryChanges;
  std::vector<std::vector<bool>> linked;  // for each file: link count above 0
  std::map<std::pair<std::size_t, std::string>, std::vector<std::optional<std::string>>> attributes;

  explicit Unordered(const PowerCut& cut) {
    Names now = cut.initialNames;
    Attributes attributesNow = initialAttributesOf(cut);
    durableNames = now;
    durableAttributes = attributesNow;
    // Captures `now` by reference, so each call answers for the point the replay has reached.
    const auto isLinked = [&](std::size_t node) {
      return std::any_of(now.begin(), now.end(), [&](const auto& entry) { return entry.second == node; });
    };
    // A file made since has no inode on disk until it is synced.
    for (std::size_t n = 0; n < cut.nodes.size(); ++n) linked.push_back({isLinked(n)});
    for (const Change& change : cut.history) {
      // Settles the names only. The link counts and attributes still open stay open, so state()
      // may yet drop a name that was synced here.
      if (change.kind == Change::kDirectorySync) {
        durableNames = now;
        entryChanges.clear();
        continue;
      }
      // Settles this file's link count and attributes, but leaves entryChanges alone: the names
      // still wait for a sync of the directory.
      if (change.kind == Change::kFileSync) {
        linked[change.node] = {isLinked(change.node)};
        durableAttributes[change.node] = attributesNow[change.node];
        for (auto it = attributes.begin(); it != attributes.end();) {
          it = it->first.first == change.node ? attributes.erase(it) : std::next(it);
        }
        continue;
      }
      if (change.isAttribute()) {
        auto& values = attributes[{change.node, change.name}];
        // The first change since the last sync records the durable value before the new one, with
        // nullopt for an attribute that was absent. Durable "a", then set to "b", removed and set
        // to "a" again gives three values: "a", "b", nullopt.
        if (values.empty()) {
          const auto& durable = durableAttributes[change.node];
          const auto found = durable.find(change.name);
          values.push_back(found == durable.end() ? std::nullopt : std::optional<std::string>(found->second));
        }
        apply(change, now, attributesNow);
        addValue(values, change.kind == Change::kAttribute ? std::optional<std::string>(change.other)
                                                           : std::optional<std::string>());
        continue;
      }
      entryChanges.push_back(change);
      apply(change, now, attributesNow);
      // Checks all files, because a change can unlink one it does not mention, as when a name is
      // set that belonged to another file.
      for (std::size_t n = 0; n < cut.nodes.size(); ++n) addValue(linked[n], isLinked(n));
    }
  }

  // The order here is a contract with state(), which reads choice.metadata the same way: entry
  // changes, link counts, attributes. Two entry changes, three files of which the second has two
  // link values, and one attribute with three values give {2, 2, 1, 2, 1, 3}.
  std::vector<std::size_t> sizes() const {
    std::vector<std::size_t> sizes(entryChanges.size(), 2);
    for (const auto& values : linked) sizes.push_back(values.size());
    for (const auto& entry : attributes) sizes.push_back(entry.second.size());
    return sizes;
  }

  DiskState state(const PowerCut& cut, const DiskChoice& choice) const {
    std::size_t next = 0;
    Names chosen = durableNames;
    for (const Change& change : entryChanges) {
      // Changes are tried in their recorded order, but any of them may be left out, hence
      // applyAlone rather than apply.
      if (choice.metadata[next++] == 1) applyAlone(change, chosen);
    }
    std::vector<bool> onDisk;
    for (const auto& values : linked) onDisk.push_back(values[choice.metadata[next++]]);
    Attributes chosenAttributes = durableAttributes;
    for (const auto& [key, values] : attributes) {
      const std::optional<std::string>& value = values[choice.metadata[next++]];
      if (value) {
        chosenAttributes[key.first][key.second] = *value;
      } else {
        chosenAttributes[key.first].erase(key.second);
      }
    }
    // The checker: a name of an inode that is not in use goes.
    for (auto it = chosen.begin(); it != chosen.end();) it = onDisk[it->second] ? std::next(it) : chosen.erase(it);
    DiskState disk;
    std::vector<std::string> contents = contentsOf(cut, choice);
    for (std::size_t n = 0; n < cut.nodes.size(); ++n) {
      // Each file is listed, even one no name leads to, since the names refer to files by index.
      disk.nodes.push_back({cut.nodes[n].inode, std::move(contents[n]), chosenAttributes[n]});
    }
    disk.names = std::move(chosen);
    return disk;
  }
};

// Syncs are left out, to match how loggedState counts towards its commit.
std::size_t changeCount(const PowerCut& cut) {
  return static_cast<std::size_t>(std::count_if(cut.history.begin(), cut.history.end(), isChange));
}

// The nodes a change of names gives or takes a name, before it is applied.
std::vector<std::size_t> nodesNamedBy(const Change& change, const Names& names) {
  const auto nodeOf = [&](const std::string& name) {
    const auto found = names.find(name);
    return found == names.end() ? std::vector<std::size_t>{} : std::vector<std::size_t>{found->second};
  };
  switch (change.kind) {
    case Change::kSet:
    case Change::kMove:
      return {change.node};
    case Change::kErase:
      return nodeOf(change.name);
    case Change::kSwap: {
      std::vector<std::size_t> nodes = nodeOf(change.name);
      for (const std::size_t node : nodeOf(change.other)) nodes.push_back(node);
      return nodes;
    }
    default:
      return {};
  }
}

// Puts on `disk` the names `node` had when a change of its names was logged.
void putLoggedNames(std::size_t node, const Names& named, Names& disk) {
  // The old names go first, so a renamed file does not keep both: with A on node 2 on disk and B
  // on node 2 in the log, only B remains.
  for (auto it = disk.begin(); it != disk.end();) it = it->second == node ? disk.erase(it) : std::next(it);
  for (const auto& [name, of] : named) {
    if (of == node) disk[name] = node;
  }
}

// Log-structured: the whole state after the first `commit` changes, then
// what each later sync logged. A file synced since that commit is in the
// log, and so is every later change of its names (a rename, a link, an
// unlink, as btrfs logs them): those go to the disk with the next sync of
// any file or directory.
DiskState loggedState(const PowerCut& cut, const DiskChoice& choice) {
  const std::size_t commit = choice.metadata[0];
  Names now = cut.initialNames;
  Attributes attributesNow = initialAttributesOf(cut);
  // `now` follows what the running program saw, `disk` what survives; they part once the replay
  // passes the commit.
  Names disk = now;
  Attributes diskAttributes = attributesNow;
  std::size_t changes = 0;
  std::vector<bool> logged(cut.nodes.size(), false);
  std::vector<std::pair<std::size_t, Names>> pending;  // a logged node and its names then
  for (const Change& change : cut.history) {
    if (isChange(change)) {
      // Has to be read before apply, which removes the name an erase would be looked up by.
      const std::vector<std::size_t> named = nodesNamedBy(change, now);
      apply(change, now, attributesNow);
      // Counts each change, kept or not. With a commit of 2 the first two changes reach the disk
      // and the third does not.
      if (changes++ < commit) {
        apply(change, disk, diskAttributes);
        continue;
      }
      for (const std::size_t node : named) {
        if (logged[node]) pending.emplace_back(node, now);
      }
    } else if (change.kind == Change::kDirectorySync) {
      // The current names already include whatever was pending.
      disk = now;
      pending.clear();
    } else if (change.kind == Change::kFileSync) {
      // Oldest first, so the latest names logged for a file win.
      for (const auto& [node, named] : pending) putLoggedNames(node, named, disk);
      pending.clear();
      for (auto it = disk.begin(); it != disk.end();) {
        const auto found = now.find(it->first);
        // A name the disk still gives this file but the program no longer does. After a rename
        // from A to B, the sync removes A here and the loop below adds B.
        const bool stale = it->second == change.node && (found == now.end() || found->second != change.node);
        it = stale ? disk.erase(it) : std::next(it);
      }
      for (const auto& [name, node] : now) {
        if (node == change.node) disk[name] = node;
      }
      diskAttributes[change.node] = attributesNow[change.node];
      // With a commit of 2, a sync after one change does not mark the file as logged, but one
      // after the second change does.
      if (changes >= commit) logged[change.node] = true;
    }
  }
  // Whatever is still pending was followed by no sync and is lost.
  DiskState state;
  std::vector<std::string> contents = contentsOf(cut, choice);
  for (std::size_t n = 0; n < cut.nodes.size(); ++n) {
    state.nodes.push_back({cut.nodes[n].inode, std::move(contents[n]), diskAttributes[n]});
  }
  state.names = std::move(disk);
  return state;
}

}  // namespace

const char* diskKindName(DiskKind kind) {
  switch (kind) {
    case DiskKind::kJournal:
      return "Journal";
    case DiskKind::kKnownJournal:
      return "KnownJournal";
    case DiskKind::kNoJournal:
      return "NoJournal";
    case DiskKind::kLogStructured:
      return "LogStructured";
  }
  return "";
}

// Gives the number of values for each entry of choice.metadata; valid indexes run from 0 to one
// less. A count of changes has one value more than there are changes, as none may be kept: three
// changes give 0 to 3.
std::vector<std::size_t> metadataChoices(const PowerCut& cut, DiskKind kind) {
  switch (kind) {
    case DiskKind::kJournal:
    case DiskKind::kKnownJournal:
      return {cut.changes.size() + 1};
    case DiskKind::kNoJournal:
      return Unordered(cut).sizes();
    case DiskKind::kLogStructured:
      return {changeCount(cut) + 1};
  }
  return {};
}

// Expects choice.metadata to have the length and ranges metadataChoices gave for this cut and
// kind; the indexes are used unchecked.
DiskState diskState(const PowerCut& cut, DiskKind kind, const DiskChoice& choice) {
  switch (kind) {
    case DiskKind::kJournal:
    case DiskKind::kKnownJournal:
      return cut.state(choice.metadata[0], choice.data, choice.cutAt);
    case DiskKind::kNoJournal:
      return Unordered(cut).state(cut, choice);
    case DiskKind::kLogStructured:
      return loggedState(cut, choice);
  }
  return {};
}

std::vector<std::string> syncsOf(const PowerCut& cut) {
  std::vector<std::string> syncs;
  Names now = cut.initialNames;
  Attributes attributes = initialAttributesOf(cut);
  for (std::size_t i = 0; i < cut.history.size(); ++i) {
    const Change& change = cut.history[i];
    apply(change, now, attributes);
    if (change.kind == Change::kDirectorySync) syncs.emplace_back("the directory");
    if (change.kind != Change::kFileSync) continue;
    std::string names;
    for (const auto& [name, node] : now) {
      if (node == change.node) names += (names.empty() ? "" : ", ") + name;
    }
    // Runs only for a file without a name at its sync, and stops at the first later kSet that
    // names it, giving for example "file A (named later)".
    for (std::size_t later = i + 1; names.empty() && later < cut.history.size(); ++later) {
      const Change& naming = cut.history[later];
      if (naming.kind == Change::kSet && naming.node == change.node) names = naming.name + " (named later)";
    }
    syncs.push_back("file " + (names.empty() ? std::string("without a name") : names));
  }
  return syncs;
}

}  // namespace quorvex::testing
