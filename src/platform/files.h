#pragma once
// File contents: a whole-file read and an atomic replace. The core calls only these; the
// POSIX implementation is in platform/posix/files.cpp.

#include <cstddef>
#include <cstdint>
#include <string>

namespace zv {

// The largest file a whole-file read takes: far above any shortcut (under 4 KiB) or
// options file. A larger one (a sparse file of gigabytes, say) is refused before any byte
// is read, so it is never parsed and, since every write of ours reads the file first,
// never written.
inline constexpr size_t MaxFileBytes = size_t{1} << 20;

// Reads a whole regular file; false when it cannot be opened or read, or is not a regular
// file (a FIFO or device is never opened for reading, so it cannot block). errno tells why
// (ENOENT or ENOTDIR: the file is missing; EFBIG: larger than MaxFileBytes). Short reads
// are continued to the end.
bool ReadFileBytes(const std::string& path, std::string& out);

// A file's bytes with what tells that very file apart: which file it is (device, inode),
// its size, times, owner, group and mode when it was read. Another program may change or
// replace the file at any moment; a replace that takes this only replaces the file read.
struct TFileVersion {
    uint64_t Device = 0, Inode = 0;
    int64_t Size = -1;
    int64_t ModifiedNs = 0, ChangedNs = 0;  // st_mtim, st_ctim
    uint32_t Mode = 0, Owner = 0, Group = 0;
    std::string Bytes;
};
// ReadFileBytes with the version: false and errno as ReadFileBytes.
bool ReadFileVersion(const std::string& path, TFileVersion& out);

enum class TReplaceOutcome {
    Replaced,
    Changed,  // the file is no longer the one read (changed, replaced, locked for writing)
    Gone,     // nothing at the path (or a link to nothing): nothing was written or created
    Failed,   // errno tells why
};

// Replaces the file read as version with bytes, exactly as WriteFileAtomic does, but only
// if it is still the file read with the bytes read, and never creates one. By a rename,
// the new file is exchanged in atomically (renameat2 RENAME_EXCHANGE) and what came out
// is compared with the version (device, inode, size, modification time, owner, group,
// mode, bytes); anything else is exchanged back (Changed). Where the file system has no
// exchange, the same comparison runs just before a plain rename; the in-place rewrite
// makes it on the file it opened, just before its write. The caller reads again on
// Changed. Steps of the fault seam as WriteFileAtomic's, with 7 (the old file, under the
// temporary name after the exchange, removed) after 6 (exchanged).
TReplaceOutcome ReplaceFileVersion(const std::string& path, const TFileVersion& version,
                                   const std::string& bytes);

// A run of many ReplaceFileVersion calls (a check's saves). While one is open, the old file
// that an exchange takes out, once it is surely ours alone (the one read, unchanged, one
// link, and open nowhere else: a write lease can be had on it), is kept under its
// temporary name, locked, as the temporary file of the next replace in its folder, instead
// of being removed: a file system then neither makes an inode for each new file nor frees
// one (on an ext4 without a journal each new inode is searched past every inode freed in
// the last minutes). The file taken is truncated and given the target's owner, group,
// mode and attributes before a byte is written. The end of the run removes the kept files;
// a kill leaves them to the clean-up. Runs nest; outside one every old file is removed.
void BeginReplaceRun();
void EndReplaceRun();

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
//
// No kill leaves a file that reads as neither the old nor the new text: the in-place
// rewrite changes only bytes within one page of the file in one write (a larger change
// is refused, errno EFBIG), and the temporary file of a rename is unnamed where the file
// system allows (O_TMPFILE) and named ".zv-XXXXXX" only just before the rename. The first
// save of a run into a folder removes the stale temporary files of ours found there.
// Steps, for the fault seam (platform/filefaults.h): by rename 1 temporary file made,
// 2 owner, mode and attributes given, 3 written, 4 flushed, 5 named, 6 renamed; in place
// 1 space reserved, 2 written, 3 truncated, 4 flushed.
bool WriteFileAtomic(const std::string& path, const std::string& bytes);

}  // namespace zv
