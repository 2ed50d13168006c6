#pragma once
// A file written through a temporary file beside it, which replaces the target
// only once every byte is on disk, written as a stream: a failed export leaves an earlier
// file as it was. The POSIX implementation is in platform/posix/outfile.cpp.

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace zv {

class TOutFile {
public:
    TOutFile();
    ~TOutFile();  // an uncommitted temporary file is removed
    TOutFile(const TOutFile&) = delete;
    TOutFile& operator=(const TOutFile&) = delete;

    // Creates the temporary file for path (unnamed where the file system allows, as
    // WriteFileAtomic's). False (errno set) when the target is not a
    // regular file, may not be written, or the folder takes no new file. A symbolic link
    // is followed: its target is replaced and the link stays.
    bool Open(const std::string& path);
    std::ostream& Stream() { return *stream_; }
    // Flushes, syncs and renames over the target, which keeps its permission bits (a new
    // file gets 0666 less the umask). False, the target untouched, on any write error.
    bool Commit();

private:
    class TBuffer;
    void Discard();

    std::string target_, dir_, temp_;  // temp_ is empty while the file has no name
    int mode_ = -1;                    // the replaced file's permission bits; -1 for a new file
    int fd_ = -1;
    std::unique_ptr<TBuffer> buffer_;
    std::unique_ptr<std::ostream> stream_;
};

}  // namespace zv
