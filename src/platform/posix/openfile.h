#pragma once
// Small helpers shared by the POSIX file services.

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>

#include "platform/filefaults.h"
#include "platform/files.h"  // MaxFileBytes

namespace zv {

// An open file descriptor, closed when it goes out of scope (errno kept).
class TFd {
public:
    explicit TFd(int fd = -1) : fd_(fd) {}
    ~TFd() {
        if (fd_ >= 0) {
            const int err = errno;
            ::close(fd_);
            errno = err;
        }
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    TFd(TFd&& o) noexcept : fd_(o.Release()) {}
    TFd& operator=(TFd&& o) noexcept {
        if (this != &o) {
            TFd old(fd_);
            fd_ = o.Release();
        }
        return *this;
    }
    explicit operator bool() const { return fd_ >= 0; }
    int Get() const { return fd_; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Writes every byte, continuing a short write and one cut short by a signal (EINTR). False,
// errno set, on an error (EIO for a write that took nothing).
inline bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

inline bool WriteAll(int fd, const std::string& bytes) {
    return WriteAll(fd, bytes.data(), bytes.size());
}

// Reads an open file from its current offset to its end; size is what fstat said, so
// that an unchanged file takes one read call: a read that stops at exactly that size is
// the end (the file as fstat saw it). Other short reads (some file systems return less
// than asked) are continued until read returns 0. False, out empty and errno set, on an
// error; EFBIG, with nothing read, when the file is larger than MaxFileBytes, and when it
// grows beyond that while it is read.
inline bool ReadOpenFile(int fd, off_t size, std::string& out) {
    out.clear();
    if (size > static_cast<off_t>(MaxFileBytes)) {
        errno = EFBIG;
        return false;
    }
    size_t have = 0;
    out.resize(static_cast<size_t>(size > 0 ? size : 0) + 1);
    for (;;) {
        if (have == out.size()) {
            if (have > MaxFileBytes) {
                out.clear();
                errno = EFBIG;
                return false;
            }
            out.resize(std::min(out.size() * 2, MaxFileBytes + 1));
        }
        size_t want = out.size() - have;
        if (const size_t most = FileFaults().MaxRead.load(std::memory_order_relaxed))
            want = std::min(want, most);
        const ssize_t n = ::read(fd, out.data() + have, want);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            out.clear();
            errno = err;
            return false;
        }
        have += static_cast<size_t>(n);
        if (size > 0 && have == static_cast<size_t>(size)) break;
    }
    out.resize(have);
    return true;
}

}  // namespace zv
