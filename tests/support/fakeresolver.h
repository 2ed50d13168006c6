#pragma once
// Test host names without DNS: the test program links its own getaddrinfo, which answers
// the names registered here and hands every other name to the system's resolver.

#include <chrono>
#include <string>

namespace zv::test {

// While it lives, name (as the resolver is asked for it, e.g. "xn--bcher-kva.test")
// resolves to the numeric address.
class TLoopbackName {
public:
    explicit TLoopbackName(std::string name, std::string address = "127.0.0.1");
    ~TLoopbackName();
    TLoopbackName(const TLoopbackName&) = delete;
    TLoopbackName& operator=(const TLoopbackName&) = delete;

private:
    std::string name_;
};

// While it lives, resolving name blocks; when it goes, the blocked lookups fail.
class TStalledName {
public:
    explicit TStalledName(std::string name);
    ~TStalledName();
    TStalledName(const TStalledName&) = delete;
    TStalledName& operator=(const TStalledName&) = delete;

    // Waits until a lookup of the name is blocked; false when the time ran out.
    bool WaitUntilAsked(std::chrono::milliseconds timeout) const;

private:
    std::string name_;
};

}  // namespace zv::test
