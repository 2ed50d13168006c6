#pragma once
// File contents: a whole-file read and an atomic replace. The core calls only these; the
// POSIX implementation is in platform/posix/files.cpp.

#include <string>

namespace zv {

// Reads a whole regular file; false when it cannot be opened or read, or is not a regular
// file (a FIFO or device is never opened for reading, so it cannot block). errno tells why
// (ENOENT or ENOTDIR: the file is missing). Short reads are continued to the end.
bool ReadFileBytes(const std::string& path, std::string& out);

// Replaces the file's content atomically: a temporary file in the same folder, flushed
// to disk and renamed over the original, keeping the original's owner, group, mode,
// extended attributes and ACLs. The file is rewritten in place instead (same inode) where
// the folder is closed to new files but the file itself is writable, where the file
// belongs to another user (and the caller is not root), where it has more than one hard
// link, or where its owner, group or attributes cannot be given to the new file. A full
// disk is never a reason to rewrite in place: the write fails. A missing file is created.
// False on failure, with the original untouched. A symbolic link is followed: its target
// is replaced, the link stays; a link whose target is missing is refused. A file the user
// may not write is refused, as the rename would otherwise replace it.
bool WriteFileAtomic(const std::string& path, const std::string& bytes);

}  // namespace zv
