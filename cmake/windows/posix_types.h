#pragma once
// Included ahead of every source of the Windows build of the layers without
// I/O. Two POSIX names reach them through headers of platform/ that they
// share with the POSIX layer: the owner and link-count types of FileStatus
// (platform/file_system.h, through platform/byte_source.h) and EDQUOT
// (platform/run_failure.cpp). MinGW has neither. The Windows platform layer
// will give those headers its own definitions; until then these stand in,
// and nothing built here uses them.
#include <sys/types.h>
#include <cerrno>
#include <cstdint>

using uid_t = std::uint32_t;
using gid_t = std::uint32_t;
using nlink_t = std::uint32_t;
#ifndef EDQUOT
#define EDQUOT 1122  // a number no MinGW error has (they end at 140)
#endif
