// Files named by CP932 paths: existence, length, deletion, replacement and
// cutting, as the database needs them. Opening is openFile() of host.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/encoding.h"

namespace mox::platform {

// True when the host opens a file by this path as it is written: no part of
// it would be cut or refused for its length. POSIX: the path in the host's
// encoding shorter than PATH_MAX and no component longer than NAME_MAX.
// Windows: the full path shorter than MAX_PATH, or than the long-path limit
// (32767 UTF-16 units) where the process has long paths on or the path is
// in the \\?\ form, and no component longer than 255 units.
bool pathFits(std::string_view cp932Path);

bool fileExists(std::string_view cp932Path);
bool directoryExists(std::string_view cp932Path);
// The length in bytes, or nullopt when it is no file (missing, a directory)
// or cannot be examined.
std::optional<std::uint64_t> fileLength(std::string_view cp932Path);
bool removeFile(std::string_view cp932Path);
// Puts `from` in the place of `to` in one step: there is never a moment in
// which neither exists.
bool replaceFile(std::string_view fromCp932, std::string_view toCp932);
// Cuts a file to `length` bytes.
bool truncateFile(std::string_view cp932Path, std::uint64_t length);
// Cuts an open file to `length` bytes (flushes it first).
bool truncateFile(std::FILE* file, std::uint64_t length);

// Puts what was written to an open file on the disk itself (the stream's
// buffer, then the system's): false when it could not be.
bool syncFile(std::FILE* file);
// The same for a file by name (opened for it), and for the directory that
// holds a file, so that a file made, renamed or deleted there stays so
// after a loss of power. A file that does not exist is nothing to sync.
bool syncPath(std::string_view cp932Path);
// syncPath for several files at once: the writing of all of them is started
// before the first is waited for.
bool syncPaths(const std::vector<std::string>& cp932Paths);
bool syncDirectoryOf(std::string_view cp932Path);
// The same two by the host's own path (a disk image's, which may hold
// characters that CP932 has not).
bool syncHostFile(const HostPath& path);
bool syncHostDirectoryOf(const HostPath& path);

// Crash points: every open, read, write, flush, sync, rename, truncation
// and deletion of the catalogue's files passes one. A test stops the process
// at the n-th (as if it were killed there), or makes the n-th call fail with
// a host error (EIO, ENOSPC, EACCES), to see that the next start finds the
// catalogue whole and the command said what happened; the programs never set
// one, and a crash point then only counts.
// 0 to go on; else the error (errno) with which the call must fail.
int crashPoint();
// The n-th crash point from now ends the process with kCrashStatus (0: none).
void stopAtCrashPoint(unsigned long n);
// The n-th crash point from now returns `error` (once; 0: none).
void failAtCrashPoint(unsigned long n, int error);
unsigned long crashPointsPassed();
constexpr int kCrashStatus = 99;

// A new empty file with a name of its own in the host's temporary directory
// ($TMPDIR or /tmp on POSIX, GetTempPath on Windows), open for writing; its
// CP932 path goes to `cp932Path`. nullptr when none can be made, or when the
// directory's name has no CP932 form (the file could not be named again).
std::FILE* createTemporaryFile(std::string& cp932Path);

}  // namespace mox::platform
