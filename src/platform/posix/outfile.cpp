#include "platform/outfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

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
        const char* p = pbase();
        while (p < pptr()) {
            const ssize_t n = ::write(fd_, p, static_cast<size_t>(pptr() - p));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            p += n;
        }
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
    target_ = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real) return false;  // a dangling link is not written through
        target_ = real;
        std::free(real);
    }
    if (::stat(target_.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            return false;
        }
        // The rename could replace a file the user may not write; it stays as it is.
        if (::access(target_.c_str(), W_OK) != 0) return false;
        mode_ = static_cast<int>(st.st_mode & 07777);
    } else if (errno == ENOENT) {
        mode_ = -1;
    } else {
        return false;
    }
    const size_t slash = target_.rfind('/');
    dir_ = slash == std::string::npos ? "." : target_.substr(0, slash + 1);
    fd_ = CreateTempIn(dir_, temp_);
    if (fd_ < 0) {
        temp_.clear();
        return false;
    }
    buffer_ = std::make_unique<TBuffer>(fd_);
    stream_ = std::make_unique<std::ostream>(buffer_.get());
    return true;
}

bool TOutFile::Commit() {
    if (fd_ < 0 || !stream_) return false;
    bool ok = !stream_->flush().fail();
    const mode_t mode = mode_ < 0 ? NewFileMode() : static_cast<mode_t>(mode_);
    ok = ok && ::fchmod(fd_, mode) == 0;
    ok = ok && ::fsync(fd_) == 0;
    // An unnamed file gets its name just before the rename; closing it unnamed removes it.
    ok = ok && (!temp_.empty() || NameTemp(fd_, dir_, temp_));
    ok = ok && ::rename(temp_.c_str(), target_.c_str()) == 0;
    if (ok) temp_.clear();
    ok = (::close(fd_) == 0) && ok;
    fd_ = -1;
    Discard();
    return ok;
}

}  // namespace zv
