/*
 * Writes a commit record as one short checksummed line where it can, and reads it back. The short
 * form leaves out paths, side names and the directory's device and inode, which expand rebuilds
 * from fixed names, a shared suffix and the directory given by the caller. Encoding runs that same
 * expansion first and falls back to the full form when the result differs, while decoding tells
 * the two forms apart by the leading header. A change to expand therefore changes both what may be
 * shortened and what stored short lines mean.
 */
#include "commit/carried_record.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace quorvex {
namespace {

constexpr const char* kShortHeader = "q1";
constexpr std::size_t kSuffixLength = 6;
constexpr std::size_t kCheckLength = 8;

std::string hex(std::uint64_t number) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%llx", static_cast<unsigned long long>(number));
  return digits;
}

std::string checkOf(const std::string& bytes) {
  char digits[16];
  // Keeps the low 32 bits, zero-padded to eight digits, because the decoder finds the check and
  // the suffix by counting back from the end.
  std::snprintf(digits, sizeof digits, "%08llx",
                static_cast<unsigned long long>(commitRecordChecksum(bytes) & 0xffffffffULL));
  return digits;
}

// Reads lowercase hexadecimal, no leading zero but in "0", up to `stop`.
bool readHex(const std::string& bytes, std::size_t& at, char stop, std::uint64_t& value) {
  const std::size_t end = bytes.find(stop, at);
  // Sixteen digits fill 64 bits exactly, so the value cannot overflow. Refusing leading zeros
  // leaves each number one spelling, the one hex writes.
  if (end == std::string::npos || end == at || end - at > 16 || (bytes[at] == '0' && end - at > 1)) return false;
  value = 0;
  for (std::size_t i = at; i < end; ++i) {
    const char c = bytes[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    value = value * 16 + static_cast<std::uint64_t>(digit);
  }
  // Moves past the stop character, and only on success: reading "1a." from 0 gives 26 and leaves
  // `at` at 3.
  at = end + 1;
  return true;
}

std::string sideName(const std::string& name, const char* tag, const std::string& suffix) {
  return "." + name + tag + suffix;
}

// The record the short form with these parts stands for.
CommitRecord expand(RecordStage stage, const std::vector<CommitStep>& parts, const std::string& suffix,
                    const FileStatus& directory) {
  CommitRecord record;
  record.stage = stage;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    CommitStep step = parts[i];
    // The last step is the carrier and one before it the companion, so a single step is the
    // carrier's. The order of steps thus carries their paths.
    const bool carrier = i + 1 == parts.size();
    step.path = carrier ? kRecordCarrierName : kCarriedCompanionName;
    step.temporary = carrier ? std::string(kRecordCarrierTemporary) : sideName(step.path, kTemporaryTag, suffix);
    // Only a replace step that had an old file gets a backup name; inode 0 means there was no old
    // file.
    step.backup = step.kind == StepKind::kReplace && step.oldInode != 0 ? sideName(step.path, kBackupTag, suffix) : "";
    step.oldDevice = step.oldInode != 0 ? directory.device : 0;
    step.directoryDevice = directory.device;
    step.directoryInode = directory.inode;
    record.steps.push_back(std::move(step));
  }
  return record;
}

bool sameSteps(const CommitRecord& a, const CommitRecord& b) {
  if (a.stage != b.stage || a.steps.size() != b.steps.size()) return false;
  for (std::size_t i = 0; i < a.steps.size(); ++i) {
    const CommitStep& x = a.steps[i];
    const CommitStep& y = b.steps[i];
    if (x.kind != y.kind || x.path != y.path || x.temporary != y.temporary || x.backup != y.backup ||
        x.newInode != y.newInode || x.oldDevice != y.oldDevice || x.oldInode != y.oldInode ||
        x.directoryDevice != y.directoryDevice || x.directoryInode != y.directoryInode) {
      return false;
    }
  }
  return true;
}

// The suffix every side name of `record` shares, or nothing.
std::optional<std::string> sharedSuffix(const CommitRecord& record) {
  std::optional<std::string> suffix;
  for (const CommitStep& step : record.steps) {
    for (const std::string* name : {&step.temporary, &step.backup}) {
      // The carrier's temporary has a fixed name without the suffix. A lone carrier step with no
      // backup therefore yields no suffix, and its record is written in full.
      if (name->empty() || *name == kRecordCarrierTemporary) continue;
      if (name->size() < kSuffixLength) return std::nullopt;
      const std::string own = name->substr(name->size() - kSuffixLength);
      if (suffix && *suffix != own) return std::nullopt;
      suffix = own;
    }
  }
  return suffix;
}

}  // namespace

std::string encodeCarriedRecord(const CommitRecord& record) {
  const std::optional<std::string> suffix = sharedSuffix(record);
  const bool stageFits = record.stage == RecordStage::kFinish || record.stage == RecordStage::kUndo;
  // The short form has letters for two stages only, and expand knows just two paths.
  if (!suffix || !stageFits || record.steps.empty() || record.steps.size() > 2) return encodeCommitRecord(record);
  FileStatus directory;
  directory.device = record.steps.front().directoryDevice;
  directory.inode = record.steps.front().directoryInode;
  // Only a record the short form gives back exactly is kept in it.
  if (!sameSteps(expand(record.stage, record.steps, *suffix, directory), record)) return encodeCommitRecord(record);
  std::string bytes = kShortHeader;
  bytes += record.stage == RecordStage::kFinish ? 'f' : 'u';
  for (const CommitStep& step : record.steps) {
    bytes += ' ';
    // The enumerator's own value is the letter stored, so the values of StepKind are part of the
    // format.
    bytes += static_cast<char>(step.kind);
    bytes += hex(step.newInode) + '.' + hex(step.oldInode);
  }
  bytes += ' ' + *suffix + ' ';
  return bytes + checkOf(bytes);
}

std::optional<CommitRecord> decodeCarriedRecord(const std::string& bytes, const FileStatus& directory,
                                                std::string* damage) {
  const std::string header = kShortHeader;
  // Without the short header, even when empty, the bytes go to the full form's decoder.
  if (bytes.compare(0, header.size(), header) != 0) return decodeCommitRecord(bytes, damage);
  // A line cut short or damaged fails its check, as the full form's does.
  if (bytes.size() < header.size() + kCheckLength + 1) return std::nullopt;
  const std::size_t checkAt = bytes.size() - kCheckLength;
  if (bytes.compare(checkAt, kCheckLength, checkOf(bytes.substr(0, checkAt))) != 0) return std::nullopt;
  // Gives a reason only for a line whose check held; a short or mismatched line returns nothing
  // and leaves `damage` untouched.
  const auto damaged = [&](const char* what) -> std::optional<CommitRecord> {
    if (damage != nullptr) *damage = what;
    return std::nullopt;
  };
  std::size_t at = header.size();
  const char stageLetter = bytes[at++];
  if (stageLetter != 'f' && stageLetter != 'u') return damaged("it says neither finish nor undo");
  const RecordStage stage = stageLetter == 'f' ? RecordStage::kFinish : RecordStage::kUndo;
  // Each step " KIND NEW.OLD" up to " SUFFIX CHECK".
  if (checkAt < at + kSuffixLength + 2) return damaged("a temporary or old name that is not one Quorvex gives");
  // In "q1f R1a.2b SUFFIX CHECK", with six and eight characters for the last two, checkAt is 18
  // and suffixAt 10, the space after "2b". The test above keeps this subtraction from wrapping.
  const std::size_t suffixAt = checkAt - kSuffixLength - 2;
  if (bytes[suffixAt] != ' ' || bytes[checkAt - 1] != ' ') {
    return damaged("a temporary or old name that is not one Quorvex gives");
  }
  const std::string suffix = bytes.substr(suffixAt + 1, kSuffixLength);
  // Tests the suffix through a companion name, even when the record has only the carrier's step.
  if (!isCommitSideName(sideName(kCarriedCompanionName, kTemporaryTag, suffix), kCarriedCompanionName, kTemporaryTag)) {
    return damaged("a temporary or old name that is not one Quorvex gives");
  }
  std::vector<CommitStep> parts;
  while (at < suffixAt) {
    if (bytes[at] != ' ' || (bytes[at + 1] != 'R' && bytes[at + 1] != 'X') || parts.size() == 2) {
      return damaged("a step of an unknown kind");
    }
    CommitStep step;
    step.kind = static_cast<StepKind>(bytes[at + 1]);
    at += 2;
    // The old number must end at or before the space at suffixAt, so `at` may reach suffixAt + 1
    // but no further; beyond that it would have read into the suffix.
    if (!readHex(bytes, at, '.', step.newInode) || !readHex(bytes, at, ' ', step.oldInode) || at > suffixAt + 1) {
      return damaged("a step whose numbers are unreadable");
    }
    --at;  // the space belongs to what follows
    if (step.newInode == 0) return damaged("a new file without its identity");
    if (step.kind == StepKind::kExchange && step.oldInode == 0) return damaged("a swap with no old file");
    parts.push_back(step);
  }
  if (parts.empty()) return damaged("a record of no step");
  return expand(stage, parts, suffix, directory);
}

}  // namespace quorvex
