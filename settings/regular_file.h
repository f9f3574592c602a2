// The settings file and the status page lie at fixed paths, in a folder
// where something else may stand in their place: a pipe that no one
// writes, a link to a device, a folder, a file of any size, a link to
// someone else's file. The refresh runs inside the audio callback, so it
// opens a path only when a regular file is there, never waits on it, reads
// a bounded start of it and writes it with one call.
#pragma once

#include <cstddef>

namespace vambrix {

// Reads the start of the regular file at `path`, at most `capacity` bytes,
// in one read; returns the count, or -1 when no regular file can be read
// there (nothing, a folder, a pipe, a device, no permission). A link is
// followed to what it names. An empty path names no file.
std::ptrdiff_t readRegularFile(const char* path, char* bytes, size_t capacity);

// Whether readRegularFile would find a regular file to read at `path`.
bool canReadRegularFile(const char* path);

// Makes `bytes` the whole content of the file at `path`: written at its
// start with one write, then the file is cut to that length, so it is never
// truncated to empty first. Where nothing is, the file is created. Only a
// regular file is written; on POSIX systems a link is followed only when
// the link and the regular file it names both belong to the user running
// the process, and on Windows a link is not followed. Returns whether the
// file now holds exactly these bytes.
bool rewriteRegularFile(const char* path, const char* bytes, size_t size);

}  // namespace vambrix
