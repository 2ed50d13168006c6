#pragma once
// A file written through a temporary file beside it, which replaces the target
// only once every byte is on disk, written as a stream: a failed export leaves an earlier
// file as it was. The POSIX implementation is in platform/posix/outfile.cpp.

#include <memory>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>

namespace zv {

struct TReplaceTarget;

class TOutFile {
public:
    TOutFile();
    ~TOutFile();  // an uncommitted temporary file is removed
    TOutFile(const TOutFile&) = delete;
    TOutFile& operator=(const TOutFile&) = delete;

    // Creates the temporary file for path (unnamed where the file system allows, as
    // WriteFileAtomic's). False (errno set) when the target is not a regular file, may not
    // be written, or the folder takes no new file and there is no file to rewrite. A
    // symbolic link is followed: its target is replaced and the link stays. Where
    // WriteFileAtomic would rewrite the file in place (another user's file, hard links, a
    // folder that refuses new files), the stream goes into memory instead.
    bool Open(const std::string& path);
    std::ostream& Stream() { return *stream_; }
    // Flushes, syncs and renames over the target, which keeps its owner, group, mode,
    // extended attributes and ACLs (a new file gets 0666 less the umask); or writes the
    // file in place, under WriteFileAtomic's rules but for any size (an export is nobody's
    // only copy). False on any write error, the target untouched by a rename.
    bool Commit();

private:
    class TBuffer;
    void Discard();

    std::unique_ptr<TReplaceTarget> target_;
    std::string temp_;  // empty while the file has no name
    int fd_ = -1;
    std::unique_ptr<TBuffer> buffer_;
    std::unique_ptr<std::stringbuf> memory_;  // in place: the whole export, written at Commit
    std::unique_ptr<std::ostream> stream_;
};

}  // namespace zv
