#include "platform/windows/windows_file_system.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/windows/utf16.h"
#include "platform/windows/windows_error.h"

namespace quorvex {
namespace {

// Readers let others read and write the file and let a commit rename or
// remove it; a writer lets nobody else write it, and a new file (the
// commit's temporaries, the record) is nobody else's to open until it has
// its name and content.
constexpr DWORD kShareForReading = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kShareForWriting = FILE_SHARE_READ | FILE_SHARE_DELETE;
constexpr DWORD kShareNewFile = FILE_SHARE_DELETE;
// A directory is named by its path here (Windows names files by path), so
// nobody may rename or remove it while the run holds it open; which also
// keeps every folder above it from being renamed.
constexpr DWORD kShareDirectory = FILE_SHARE_READ | FILE_SHARE_WRITE;
// How many runs may hold a directory's shared lock at once.
constexpr LONG kLockReaders = 1024;

struct OpenEntry {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::wstring path;  // full, without a "\\?\" prefix
  bool directory = false;
  // How a file was opened, to open it again (renameFile).
  DWORD access = 0;
  DWORD share = 0;
  DWORD flags = 0;
  int fileLock = 0;  // 1: a shared lock, 2: the exclusive one
  // A directory's lock: a named semaphore of kLockReaders counts; a shared
  // lock takes one, the exclusive lock all.
  HANDLE lock = nullptr;
  LONG lockCounts = 0;
};

// Every open file and directory, for renameOverOwnHandles to find the
// program's own handles on a file; each handle points at its record.
std::mutex openMutex;
std::vector<OpenEntry*> openEntries;

// The record of an open handle; null for one that is closed or no handle
// of this layer (a test's file system in memory), as EBADF says on POSIX.
OpenEntry* entryOf(FileHandle fd) {
  auto* entry = reinterpret_cast<OpenEntry*>(fd.native);
  const std::lock_guard<std::mutex> guard(openMutex);
  return std::find(openEntries.begin(), openEntries.end(), entry) != openEntries.end() ? entry : nullptr;
}

FileHandle addEntry(std::unique_ptr<OpenEntry> entry) {
  const std::lock_guard<std::mutex> guard(openMutex);
  openEntries.push_back(entry.get());
  return FileHandle{reinterpret_cast<std::intptr_t>(entry.release())};
}

std::unique_ptr<OpenEntry> takeEntry(FileHandle fd) {
  auto* entry = reinterpret_cast<OpenEntry*>(fd.native);
  const std::lock_guard<std::mutex> guard(openMutex);
  const auto found = std::find(openEntries.begin(), openEntries.end(), entry);
  if (found == openEntries.end()) return nullptr;
  openEntries.erase(found);
  return std::unique_ptr<OpenEntry>(entry);
}

HANDLE handleOf(FileHandle fd) {
  const OpenEntry* entry = entryOf(fd);
  return entry != nullptr ? entry->handle : INVALID_HANDLE_VALUE;
}

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// "C:\x", "\\server\share", "\x": not relative to the directory given.
bool isAbsolute(const std::wstring& path) {
  return (!path.empty() && isSeparator(path[0])) || (path.size() >= 2 && path[1] == L':');
}

std::wstring currentDirectory() {
  const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
  std::wstring path(size, L'\0');
  const DWORD length = ::GetCurrentDirectoryW(size, path.data());
  path.resize(length < size ? length : 0);
  return path;
}

// The path as the API takes it: one longer than the old limit of 260
// characters gets the prefix that lifts the limit.
std::wstring apiPath(const std::wstring& path) {
  if (path.size() < 240 || path.rfind(L"\\\\?\\", 0) == 0) return path;
  if (path.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + path.substr(2);
  return L"\\\\?\\" + path;
}

std::wstring fullPath(const std::wstring& path) {
  const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  full.resize(length < size ? length : 0);
  return full.empty() ? path : full;
}

// The names Windows keeps for devices in every directory (NUL, CON, COM1,
// ...), with or without an extension.
bool isDeviceName(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == ':')) stem.pop_back();
  for (char& c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" || stem == "CONOUT$") {
    return true;
  }
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
         stem[3] <= '9';
}

struct ReparseHeader {
  DWORD tag;
  WORD dataLength;
  WORD reserved;
  WORD substituteOffset;
  WORD substituteLength;
  WORD printOffset;
  WORD printLength;
};

// The reparse tag of an open file, 0 when it is no reparse point.
DWORD reparseTagOf(HANDLE handle, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return 0;
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) return 0;
  return info.ReparseTag;
}

// A symbolic link or a junction is a link the program follows by hand; any
// other reparse point (a file held in the cloud, a deduplicated one) is the
// file the system shows.
bool isLinkTag(DWORD tag) { return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT; }

int fillStatus(HANDLE handle, FileStatus& status) {
  status = FileStatus{};
  const DWORD kind = ::GetFileType(handle);
  if (kind == FILE_TYPE_CHAR || kind == FILE_TYPE_PIPE) {
    status.type = kind == FILE_TYPE_CHAR ? S_IFCHR : S_IFIFO;
    status.mode = 0666;
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return lastWindowsError();
  status.device = info.dwVolumeSerialNumber;
  status.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  status.links = info.nNumberOfLinks;
  status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  status.owner = status.group = effectiveUserId();
  const bool readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (isLinkTag(reparseTagOf(handle, info.dwFileAttributes))) {
    status.type = S_IFLNK;
    status.mode = 0777;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    status.type = S_IFDIR;
    status.mode = 0777;
  } else {
    status.type = S_IFREG;
    status.mode = readOnly ? 0444 : 0666;
  }
  return 0;
}

// Opens the file `path` itself (never what a link leads to) for its status.
HANDLE openForStatus(const std::wstring& path) {
  return ::CreateFileW(apiPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareForReading, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Where a call acts: the full path of `name` in `at`, or the error.
int pathFor(FileHandle at, const std::string& name, std::wstring& path) {
  path = windowsPathIn(at, name);
  if (!path.empty()) return 0;
  std::wstring ignored;
  return toUtf16(name, ignored) ? EBADF : EILSEQ;
}

int openHandle(FileHandle at, const std::string& name, DWORD access, DWORD share, DWORD disposition, DWORD flags,
               bool directory, FileHandle& fd) {
  fd = FileHandle{};
  std::wstring path;
  if (const int error = pathFor(at, name, path)) return error;
  HANDLE handle = ::CreateFileW(apiPath(path).c_str(), access, share, nullptr, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastWindowsError();
  auto entry = std::make_unique<OpenEntry>();
  entry->handle = handle;
  entry->path = directory ? fullPath(path) : path;
  entry->directory = directory;
  entry->access = access;
  entry->share = share;
  entry->flags = flags;
  fd = addEntry(std::move(entry));
  return 0;
}

OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED place{};
  place.Offset = static_cast<DWORD>(offset & 0xffffffffu);
  place.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return place;
}

// One byte far past any end of file: Windows' locks keep others from
// reading and writing the bytes they cover, and these none.
constexpr std::uint64_t kLockOffset = 0x7ffffffffffffffeULL;

DWORD lockOpenFile(HANDLE handle, bool exclusive) {
  OVERLAPPED place = at(kLockOffset);
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  return ::LockFileEx(handle, flags, 0, 1, 0, &place) ? ERROR_SUCCESS : ::GetLastError();
}

// Whether the open handle is on the file `status` names.
bool isOn(HANDLE handle, const FileStatus& status) {
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileInformationByHandle(handle, &info) && info.dwVolumeSerialNumber == status.device &&
         ((static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow) == status.inode;
}

// Windows replaces no file that is open, even where every handle allows
// it: the program's own handles on `target` (obdata.dat, read and locked
// since the start) are closed for the rename and then opened again on the
// new file at that name, with their locks taken again. The directory's
// lock keeps other runs out meanwhile. Returns the rename's error.
DWORD renameOverOwnHandles(const std::wstring& source, const std::wstring& target) {
  HANDLE probe = openForStatus(target);
  if (probe == INVALID_HANDLE_VALUE) return ERROR_ACCESS_DENIED;
  FileStatus status;
  const int statusError = fillStatus(probe, status);
  ::CloseHandle(probe);
  if (statusError != 0 || status.type != S_IFREG) return ERROR_ACCESS_DENIED;
  const std::lock_guard<std::mutex> guard(openMutex);
  std::vector<OpenEntry*> own;
  for (OpenEntry* entry : openEntries) {
    if (!entry->directory && entry->handle != INVALID_HANDLE_VALUE && isOn(entry->handle, status)) {
      own.push_back(entry);
    }
  }
  if (own.empty()) return ERROR_ACCESS_DENIED;
  for (OpenEntry* entry : own) {
    ::CloseHandle(entry->handle);
    entry->handle = INVALID_HANDLE_VALUE;
  }
  const BOOL moved = ::MoveFileExW(apiPath(source).c_str(), apiPath(target).c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  const DWORD result = moved ? ERROR_SUCCESS : ::GetLastError();
  for (OpenEntry* entry : own) {
    // After a failed rename the old file is still there: it is opened again.
    entry->handle = ::CreateFileW(apiPath(entry->path).c_str(), entry->access, entry->share, nullptr, OPEN_EXISTING,
                                  entry->flags, nullptr);
    if (entry->handle != INVALID_HANDLE_VALUE && entry->fileLock != 0) {
      lockOpenFile(entry->handle, entry->fileLock == 2);
    }
  }
  return result;
}

// Gives back what a directory's lock holds.
void unlockDirectory(OpenEntry& entry) {
  if (entry.lock == nullptr) return;
  if (entry.lockCounts > 0) ::ReleaseSemaphore(entry.lock, entry.lockCounts, nullptr);
  ::CloseHandle(entry.lock);
  entry.lock = nullptr;
  entry.lockCounts = 0;
}

}  // namespace

std::wstring windowsPathIn(FileHandle at, const std::string& name) {
  std::wstring wide;
  if (!toUtf16(name, wide)) return std::wstring();
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  if (isAbsolute(wide)) return wide;
  std::wstring base;
  if (at == FileHandle::currentDirectory()) {
    base = currentDirectory();
  } else if (const OpenEntry* entry = entryOf(at)) {
    base = entry->path;
  }
  if (base.empty()) return std::wstring();
  if (wide.empty() || wide == L".") return base;
  if (!isSeparator(base.back())) base += L'\\';
  return base + wide;
}

int WindowsFileSystem::openDirectory(FileHandle at, const std::string& path, FileHandle& fd, bool& readable) {
  readable = true;
  const int error = openHandle(at, path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareDirectory, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, true, fd);
  if (error != 0) return error;
  FileStatus status;
  const int statusError = fillStatus(handleOf(fd), status);
  if (statusError == 0 && status.type == S_IFDIR) return 0;
  release(fd);
  fd = FileHandle{};
  return statusError != 0 ? statusError : ENOTDIR;
}

int WindowsFileSystem::openFile(FileHandle at, const std::string& name, int flags, FileHandle& fd) {
  if (isDeviceName(name)) return ENXIO;
  const int mode = flags & (O_RDONLY | O_WRONLY | O_RDWR);
  const DWORD access = mode == O_RDONLY   ? GENERIC_READ
                       : mode == O_WRONLY ? GENERIC_WRITE
                                          : GENERIC_READ | GENERIC_WRITE;
  const DWORD share = mode == O_RDONLY ? kShareForReading : kShareForWriting;
  if (const int error = openHandle(at, name, access, share, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, false, fd)) {
    return error;
  }
  // Only files on a disk: a device or a pipe is refused by the callers,
  // which look at the status first.
  if (::GetFileType(handleOf(fd)) == FILE_TYPE_DISK) return 0;
  release(fd);
  fd = FileHandle{};
  return ENXIO;
}

int WindowsFileSystem::clearNonBlocking(FileHandle /*fd*/) { return 0; }  // Windows opens nothing non-blocking

int WindowsFileSystem::statAt(FileHandle at, const std::string& name, FileStatus& status) {
  if (isDeviceName(name)) {
    status = FileStatus{};
    status.type = S_IFCHR;
    return 0;
  }
  std::wstring path;
  if (const int error = pathFor(at, name, path)) return error;
  HANDLE handle = openForStatus(path);
  if (handle == INVALID_HANDLE_VALUE) return lastWindowsError();
  const int error = fillStatus(handle, status);
  ::CloseHandle(handle);
  return error;
}

int WindowsFileSystem::statOpen(FileHandle fd, FileStatus& status) {
  HANDLE handle = handleOf(fd);
  return handle == INVALID_HANDLE_VALUE ? EBADF : fillStatus(handle, status);
}

int WindowsFileSystem::readLink(FileHandle at, const std::string& name, std::string& target) {
  std::wstring path;
  if (const int error = pathFor(at, name, path)) return error;
  HANDLE handle = openForStatus(path);
  if (handle == INVALID_HANDLE_VALUE) return lastWindowsError();
  std::vector<unsigned char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD got = 0;
  const BOOL read = ::DeviceIoControl(handle, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                                      static_cast<DWORD>(buffer.size()), &got, nullptr);
  const int error = read ? 0 : lastWindowsError();
  ::CloseHandle(handle);
  if (error != 0) return error;
  ReparseHeader header{};
  if (got < sizeof header) return EINVAL;
  std::memcpy(&header, buffer.data(), sizeof header);
  // A symbolic link has a word of flags before its names; a junction none.
  std::size_t names = sizeof header;
  if (header.tag == IO_REPARSE_TAG_SYMLINK) {
    names += sizeof(DWORD);
  } else if (header.tag != IO_REPARSE_TAG_MOUNT_POINT) {
    return EINVAL;
  }
  const bool usePrint = header.printLength > 0;
  const std::size_t offset = names + (usePrint ? header.printOffset : header.substituteOffset);
  const std::size_t length = usePrint ? header.printLength : header.substituteLength;
  if (offset + length > got) return EINVAL;
  std::wstring wide(length / sizeof(wchar_t), L'\0');
  std::memcpy(wide.data(), buffer.data() + offset, wide.size() * sizeof(wchar_t));
  if (wide.rfind(L"\\??\\", 0) == 0) wide.erase(0, 4);  // the NT form of "C:\..."
  target = toUtf8(wide);
  for (char& c : target) {
    if (c == '\\') c = '/';  // as the path walk expects its parts
  }
  return 0;
}

int WindowsFileSystem::readAt(FileHandle fd, char* buffer, std::size_t size, std::uint64_t offset, std::size_t& got) {
  HANDLE handle = handleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return EBADF;
  OVERLAPPED place = at(offset);
  DWORD read = 0;
  const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
  got = 0;
  if (!::ReadFile(handle, buffer, chunk, &read, &place)) {
    if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
    return lastWindowsError();
  }
  got = read;
  return 0;
}

int WindowsFileSystem::lockFile(FileHandle fd, bool exclusive) {
  OpenEntry* entry = entryOf(fd);
  if (entry == nullptr) return EBADF;
  if (!entry->directory) {
    const DWORD code = lockOpenFile(entry->handle, exclusive);
    if (code == ERROR_SUCCESS) entry->fileLock = exclusive ? 2 : 1;
    if (code == ERROR_SUCCESS) return 0;
    return code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING ? EWOULDBLOCK : errorNumberOf(code);
  }
  // A directory takes no lock of its own: a semaphore named after it (its
  // volume and file index) stands in, which the system frees with the last
  // process that holds it.
  if (entry->lock != nullptr) return 0;
  FileStatus status;
  if (const int error = fillStatus(entry->handle, status)) return error;
  const std::wstring name =
      L"Local\\quorvex-lock-" + std::to_wstring(status.device) + L"-" + std::to_wstring(status.inode);
  HANDLE lock = ::CreateSemaphoreW(nullptr, kLockReaders, kLockReaders, name.c_str());
  if (lock == nullptr) return lastWindowsError();
  LONG taken = 0;
  const LONG wanted = exclusive ? kLockReaders : 1;
  while (taken < wanted && ::WaitForSingleObject(lock, 0) == WAIT_OBJECT_0) ++taken;
  entry->lock = lock;
  entry->lockCounts = taken;
  if (taken == wanted) return 0;
  unlockDirectory(*entry);
  return EWOULDBLOCK;
}

int WindowsFileSystem::listDirectory(FileHandle at, std::vector<std::string>& names) {
  std::wstring path;
  if (const int error = pathFor(at, "*", path)) return error;
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileExW(apiPath(path).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  names.clear();
  if (search == INVALID_HANDLE_VALUE) {
    return ::GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : lastWindowsError();
  }
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(toUtf8(name));
  } while (::FindNextFileW(search, &found));
  const DWORD code = ::GetLastError();
  ::FindClose(search);
  return code == ERROR_NO_MORE_FILES ? 0 : errorNumberOf(code);
}

int WindowsFileSystem::lockHolder(FileHandle fd, LockHolder& holder) {
  holder = LockHolder{};
  OpenEntry* entry = entryOf(fd);
  if (entry == nullptr) return EBADF;
  // A directory's lock is a semaphore of this program's own name, whose
  // holder Windows does not tell; a file's lock may be any program's.
  if (!entry->directory) return ENOTSUP;
  holder.sameProgram = true;
  return 0;
}

int WindowsFileSystem::createUnnamed(FileHandle /*at*/, FileHandle& fd) {
  fd = FileHandle{};
  return EOPNOTSUPP;  // every new file has a name from the start
}

int WindowsFileSystem::createNamed(FileHandle at, const std::string& name, FileHandle& fd) {
  if (isDeviceName(name)) return EEXIST;
  const int error =
      openHandle(at, name, GENERIC_READ | GENERIC_WRITE, kShareNewFile, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, false, fd);
  return error;
}

int WindowsFileSystem::nameUnnamed(FileHandle /*fd*/, FileHandle /*at*/, const std::string& /*name*/) {
  return EOPNOTSUPP;
}

int WindowsFileSystem::linkFile(FileHandle at, const std::string& from, const std::string& to) {
  std::wstring source;
  std::wstring link;
  if (const int error = pathFor(at, from, source)) return error;
  if (const int error = pathFor(at, to, link)) return error;
  return ::CreateHardLinkW(apiPath(link).c_str(), apiPath(source).c_str(), nullptr) ? 0 : lastWindowsError();
}

int WindowsFileSystem::renameFile(FileHandle at, const std::string& from, const std::string& to) {
  std::wstring source;
  std::wstring target;
  if (const int error = pathFor(at, from, source)) return error;
  if (const int error = pathFor(at, to, target)) return error;
  // A read-only file is one that nobody may change on Windows (some
  // versions replace it all the same): it is not replaced.
  const DWORD attributes = ::GetFileAttributesW(apiPath(target).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return EACCES;
  // Returns only once the new name is on the disk.
  if (::MoveFileExW(apiPath(source).c_str(), apiPath(target).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return 0;
  }
  DWORD code = ::GetLastError();
  if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION) code = renameOverOwnHandles(source, target);
  return code == ERROR_SUCCESS ? 0 : errorNumberOf(code);
}

int WindowsFileSystem::exchangeFiles(FileHandle /*at*/, const std::string& /*a*/, const std::string& /*b*/) {
  return EINVAL;  // Windows cannot swap two names in one step
}

int WindowsFileSystem::removeFile(FileHandle at, const std::string& name) {
  std::wstring path;
  if (const int error = pathFor(at, name, path)) return error;
  const std::wstring api = apiPath(path);
  if (::DeleteFileW(api.c_str())) return 0;
  const DWORD code = ::GetLastError();
  if (code != ERROR_ACCESS_DENIED) return errorNumberOf(code);
  // A read-only file goes as it would on POSIX, where only the directory's
  // permission counts. The attribute belongs to the file, not the name: it
  // is taken off for the removal and put back, for the file's other names.
  HANDLE handle = ::CreateFileW(api.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareForReading,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return errorNumberOf(code);
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0) {
    ::CloseHandle(handle);
    return errorNumberOf(code);
  }
  FILE_BASIC_INFO writable = basic;
  writable.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (writable.FileAttributes == 0) writable.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  int error = 0;
  FILE_DISPOSITION_INFO remove{};
  remove.DeleteFile = TRUE;
  if (!::SetFileInformationByHandle(handle, FileBasicInfo, &writable, sizeof writable) ||
      !::SetFileInformationByHandle(handle, FileDispositionInfo, &remove, sizeof remove)) {
    error = lastWindowsError();
  }
  ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
  if (!::CloseHandle(handle) && error == 0) error = lastWindowsError();
  return error;
}

int WindowsFileSystem::freeSpace(FileHandle fd, std::uint64_t& bytes) {
  const OpenEntry* entry = entryOf(fd);
  if (entry == nullptr) return EBADF;
  std::wstring directory = entry->path;
  if (!entry->directory) {
    const std::size_t slash = directory.find_last_of(L"\\/");
    if (slash != std::wstring::npos) directory.resize(slash + 1);
  }
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW(apiPath(directory).c_str(), &available, nullptr, nullptr)) return lastWindowsError();
  bytes = available.QuadPart;
  return 0;
}

int WindowsFileSystem::writeAt(FileHandle fd, std::string_view bytes, std::uint64_t offset) {
  HANDLE handle = handleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return EBADF;
  while (!bytes.empty()) {
    OVERLAPPED place = at(offset);
    const DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data(), chunk, &written, &place)) return lastWindowsError();
    if (written == 0) return ENOSPC;
    bytes.remove_prefix(written);
    offset += written;
  }
  return 0;
}

int WindowsFileSystem::resize(FileHandle fd, std::uint64_t size) {
  HANDLE handle = handleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return EBADF;
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end) ? 0 : lastWindowsError();
}

int WindowsFileSystem::copyAttributes(FileHandle fd, const FileStatus& like) {
  // Windows files carry no owner of this kind; the permission bits come
  // down to the read-only attribute. (The ACL is the directory's, as for
  // every new file there.)
  if ((like.mode & 0222) != 0) return 0;
  HANDLE handle = handleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return EBADF;
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return lastWindowsError();
  basic.FileAttributes |= FILE_ATTRIBUTE_READONLY;
  return ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) ? 0 : lastWindowsError();
}

int WindowsFileSystem::copyExtendedAttributes(FileHandle /*fd*/, FileHandle /*at*/, const std::string& /*name*/,
                                              FileHandle /*old*/) {
  return 0;
}

// No attributes kept in order with the renames: the commit record is
// written as data and flushed.
int WindowsFileSystem::setAttribute(FileHandle /*fd*/, const std::string& /*key*/, std::string_view /*value*/) {
  return ENOTSUP;
}

int WindowsFileSystem::readAttribute(FileHandle /*fd*/, const std::string& /*key*/, std::string& /*value*/) {
  return ENOENT;
}

int WindowsFileSystem::removeAttribute(FileHandle /*fd*/, const std::string& /*key*/) { return 0; }

// FlushFileBuffers writes and waits in one; there is nothing to start early.
int WindowsFileSystem::startWriteBack(FileHandle fd) { return handleOf(fd) == INVALID_HANDLE_VALUE ? EBADF : 0; }

int WindowsFileSystem::syncFile(FileHandle fd) {
  HANDLE handle = handleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return EBADF;
  return ::FlushFileBuffers(handle) ? 0 : lastWindowsError();
}

// A directory cannot be flushed through a handle on Windows; its names
// reach the disk with each rename, which is written through.
int WindowsFileSystem::syncDirectory(FileHandle /*at*/) { return 0; }

int WindowsFileSystem::closeFile(FileHandle fd) {
  std::unique_ptr<OpenEntry> entry = takeEntry(fd);
  if (!entry) return EBADF;
  unlockDirectory(*entry);
  return ::CloseHandle(entry->handle) ? 0 : lastWindowsError();
}

void WindowsFileSystem::release(FileHandle fd) {
  if (!fd.valid()) return;
  bestEffort(closeFile(fd));
}

FileMode defaultFileMode() { return 0666; }

OwnerId effectiveUserId() { return 1; }  // any id but root's: the one every file has here

std::string describeUser(OwnerId id) { return "user " + std::to_string(id); }

bool othersMayWrite(const FileStatus& /*status*/) { return false; }

}  // namespace quorvex
