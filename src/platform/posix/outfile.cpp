#include "platform/outfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace zv {

// A stream buffer on a file descriptor; a failed write makes the stream fail.
class TOutFile::TBuffer final : public std::streambuf {
public:
    explicit TBuffer(int fd) : fd_(fd), buf_(1 << 16) { setp(buf_.data(), buf_.data() + buf_.size()); }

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

namespace {

// Like mkostemp, but made with the mode 0666 that the umask then narrows, as any new file.
int MakeTempFile(const std::string& folder, std::string& name) {
    static const char digits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (::getentropy(random, sizeof random) != 0) return -1;
        // Hidden and without the .url ending, so that a folder scan never lists it.
        name = folder + ".zv-";
        for (unsigned char r : random) name += digits[r % (sizeof digits - 1)];
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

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
    fd_ = MakeTempFile(slash == std::string::npos ? std::string() : target_.substr(0, slash + 1),
                       temp_);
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
    ok = ok && (mode_ < 0 || ::fchmod(fd_, static_cast<mode_t>(mode_)) == 0);
    ok = ok && ::fsync(fd_) == 0;
    ok = (::close(fd_) == 0) && ok;
    fd_ = -1;
    ok = ok && ::rename(temp_.c_str(), target_.c_str()) == 0;
    if (ok) temp_.clear();
    Discard();
    return ok;
}

}  // namespace zv
