#include "platform/outfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/openfile.h"
#include "platform/posix/tempfile.h"

namespace zv {

// A stream buffer on a file descriptor; a failed write makes the stream fail.
class TOutFile::TBuffer final : public std::streambuf {
public:
    explicit TBuffer(int fd) : fd_(fd), buf_(1 << 16) {
        setp(buf_.data(), buf_.data() + buf_.size());
    }

protected:
    int_type overflow(int_type c) override {
        if (!Drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return Drain() ? 0 : -1; }

private:
    bool Drain() {
        if (!WriteAll(fd_, pbase(), static_cast<size_t>(pptr() - pbase()))) return false;
        setp(buf_.data(), buf_.data() + buf_.size());
        return true;
    }

    int fd_;
    std::vector<char> buf_;
};

TOutFile::TOutFile() = default;

TOutFile::~TOutFile() {
    Discard();
}

void TOutFile::Discard() {
    stream_.reset();
    buffer_.reset();
    memory_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

bool TOutFile::Open(const std::string& path) {
    Discard();
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    target_ = std::make_unique<TReplaceTarget>();
    switch (FindReplaceTarget(path, *target_)) {
        case TFound::File:
            // The rename could replace a file the user may not write; it stays as it is.
            if (::access(target_->Path.c_str(), W_OK) != 0) return false;
            break;
        case TFound::Missing:
            break;
        case TFound::Dangling:  // not written through
            errno = ENOENT;
            return false;
        case TFound::Failed:
            return false;
    }
    // Where a rename would change what the file is, or the folder takes no new file, the
    // export goes into memory and then into the file itself.
    bool inPlace = RewritesInPlace(*target_);
    if (!inPlace) {
        fd_ = CreateTempIn(target_->Dir, temp_);
        if (fd_ < 0) {
            temp_.clear();
            if (!target_->Exists || !RefusesNewFiles(errno)) return false;
            inPlace = true;
        }
    }
    if (inPlace) {
        memory_ = std::make_unique<std::stringbuf>(std::ios::out | std::ios::binary);
        stream_ = std::make_unique<std::ostream>(memory_.get());
        return true;
    }
    buffer_ = std::make_unique<TBuffer>(fd_);
    stream_ = std::make_unique<std::ostream>(buffer_.get());
    return true;
}

bool TOutFile::Commit() {
    if (!stream_ || !target_) return false;
    bool ok = !stream_->flush().fail();
    if (memory_) {
        ok = ok && OverwriteInPlace(*target_, memory_->str());
        Discard();
        return ok;
    }
    if (fd_ < 0) return false;
    if (ok) {
        switch (GiveAttributes(fd_, *target_)) {
            case TGiven::Yes:
                break;
            case TGiven::CannotKeep: {
                // The file's owner or attributes would not survive a rename: what was
                // written goes into the file itself.
                struct stat st {};
                std::string bytes;
                ok = ::fstat(fd_, &st) == 0 && ::lseek(fd_, 0, SEEK_SET) == 0 &&
                     ReadOpenFile(fd_, st.st_size, bytes) && OverwriteInPlace(*target_, bytes);
                Discard();
                return ok;
            }
            case TGiven::Failed:
                ok = false;
                break;
        }
    }
    ok = ok && ::fsync(fd_) == 0;
    // An unnamed file gets its name just before the rename; closing it unnamed removes it.
    ok = ok && (!temp_.empty() || NameTemp(fd_, target_->Dir, temp_));
    ok = ok && ::rename(temp_.c_str(), target_->Path.c_str()) == 0;
    if (ok) temp_.clear();
    ok = (::close(fd_) == 0) && ok;
    fd_ = -1;
    Discard();
    return ok;
}

}  // namespace zv
