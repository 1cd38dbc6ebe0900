#pragma once
// What a power cut may leave on three kinds of disk, drawn from the history
// the in-memory file system keeps (support/memory_file_system.h):
// - kJournal: the durable names and attributes with any prefix of the later
//   changes, in order (ext4, XFS);
// - kKnownJournal: the same on a file system that says it keeps its changes
//   in order (support/memory_file_system.h keepsOrder), where the commit
//   leaves out the syncs that only order;
// - kNoJournal: every metadata change not yet synced lost or kept on its own:
//   each change of names since the directory was last synced (a rename as
//   one), a file's link count and each attribute any value they had since
//   the file was last synced; then the checker clears each name whose
//   file's link count on disk is 0 and drops each file left without a name
//   (ext2, ext4 without a journal);
// - kLogStructured: the state at any moment since the file system was made
//   (its last whole commit), then what each later sync logged: a synced
//   file's names and attributes, a synced directory's names; nothing of
//   the other changes (btrfs).
// On every kind a file's data is as last synced, or, where it was written
// since, old, new, or new only up to some byte.

#include <cstddef>
#include <string>
#include <vector>

#include "support/memory_file_system.h"

namespace quorvex::testing {

enum class DiskKind { kJournal, kKnownJournal, kNoJournal, kLogStructured };

const char* diskKindName(DiskKind kind);

// One disk state: a value for each metadata choice, and for each file whose
// data is not all durable 0 (old), 1 (new) or 2 (new up to byte `cutAt`,
// the old data after it).
struct DiskChoice {
  std::vector<std::size_t> metadata;
  std::vector<int> data;
  std::vector<std::size_t> cutAt;
};

// The number of values of each metadata choice the cut leaves open.
std::vector<std::size_t> metadataChoices(const PowerCut& cut, DiskKind kind);

// The files on the disk after the cut and, where the kind has one, the checker.
DiskState diskState(const PowerCut& cut, DiskKind kind, const DiskChoice& choice);

// Each sync of the cut's history in turn: "the directory", or the file by
// its names then (or, for one not yet named, the first it gets later).
std::vector<std::string> syncsOf(const PowerCut& cut);

}  // namespace quorvex::testing
