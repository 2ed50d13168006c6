#pragma once
// A small file system of a test's own, to see what a full disk or a read-only mount does:
// body runs in a child process, in a mount namespace of its own, with a tmpfs mounted at
// mnt.

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

namespace zv::test {

// Code of a child that could not set up what the test needs.
inline constexpr int CannotRunHere = 77;

// Runs body in a child process, which exits with body's code; -1 when it did not exit.
inline int InChild(const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// options: the tmpfs mount options ("size=64k,mode=0700"). CannotRunHere when the
// system lets no unprivileged user mount one.
inline int InSmallFileSystem(const std::string& mnt, const std::string& options,
                             const std::function<int()>& body) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    return InChild([&] {
        if (uid == 0) {
            if (::unshare(CLONE_NEWNS) != 0) return CannotRunHere;
        } else {
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return CannotRunHere;
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1";
            std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1";
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("zv-test", mnt.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return CannotRunHere;
        return body();
    });
}

// Inside InSmallFileSystem's body: the file system at mnt becomes read-only, as a
// read-only mount of the user's favorites. False when the system refuses.
inline bool RemountReadOnly(const std::string& mnt) {
    return ::mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

}  // namespace zv::test
