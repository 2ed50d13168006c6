/*
 * Defines getaddrinfo in the test program itself, so that lookups made in the process come here
 * before the system's version. The objects of the two name classes add and remove entries in one
 * locked registry, and getaddrinfo reads it: a name with an address is answered from it, one
 * without blocks until its entry is erased, and an unknown one goes to the system.
 */
#include "support/fakeresolver.h"

#include <dlfcn.h>
#include <netdb.h>

#include <condition_variable>
#include <map>
#include <mutex>

namespace zv::test {
namespace {

struct TName {
    std::string Address;  // empty: stalled
    size_t Waiting = 0;   // lookups blocked on a stalled name
};

struct TRegistry {
    std::mutex Lock;
    std::condition_variable Changed;
    std::map<std::string, TName> Names;
};

// Never destroyed: resolver threads left behind by a cancelled transfer may still ask.
TRegistry& Registry() {
    static TRegistry* registry = new TRegistry;
    return *registry;
}

using TGetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

TGetAddrInfo SystemGetAddrInfo() {
    // RTLD_NEXT skips the definition below and finds the next one in the search order; a plain
    // call would recurse.
    static const auto real = reinterpret_cast<TGetAddrInfo>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return real;
}

void Remove(const std::string& name) {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    r.Names.erase(name);
    // Wakes the lookups stalled on this name, which wait for its entry to be gone.
    r.Changed.notify_all();
}

}  // namespace

TLoopbackName::TLoopbackName(std::string name, std::string address) : name_(std::move(name)) {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    r.Names[name_] = TName{std::move(address), 0};
}

TLoopbackName::~TLoopbackName() {
    Remove(name_);
}

TStalledName::TStalledName(std::string name) : name_(std::move(name)) {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    r.Names[name_] = TName{};
}

TStalledName::~TStalledName() {
    Remove(name_);
}

bool TStalledName::WaitUntilAsked(std::chrono::milliseconds timeout) const {
    TRegistry& r = Registry();
    std::unique_lock<std::mutex> guard(r.Lock);
    // Waiting is not lowered while the entry lives, so once a lookup has blocked, later calls
    // return true at once.
    return r.Changed.wait_for(guard, timeout, [&] {
        auto it = r.Names.find(name_);
        return it != r.Names.end() && it->second.Waiting > 0;
    });
}

}  // namespace zv::test

using zv::test::Registry;

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) {
    const zv::test::TGetAddrInfo system = zv::test::SystemGetAddrInfo();
    if (!system) return EAI_SYSTEM;
    if (!node) return system(node, service, hints, result);
    std::string address;
    {
        auto& r = Registry();
        std::unique_lock<std::mutex> guard(r.Lock);
        auto it = r.Names.find(node);
        if (it == r.Names.end()) {
            // The lock is dropped first, so a slow system lookup does not hold up the registry.
            guard.unlock();
            return system(node, service, hints, result);
        }
        if (it->second.Address.empty()) {
            ++it->second.Waiting;
            r.Changed.notify_all();
            // The wait gives up the lock and the entry is erased meanwhile, so the predicate
            // searches by name again and the iterator must not be used afterwards.
            r.Changed.wait(guard, [&] { return r.Names.find(node) == r.Names.end(); });
            return EAI_NONAME;
        }
        // Copied because the entry may be erased as soon as the lock is released.
        address = it->second.Address;
    }
    addrinfo numeric{};
    if (hints) numeric = *hints;
    // The address is parsed as a number, so no DNS query can result.
    numeric.ai_flags |= AI_NUMERICHOST;
    return system(address.c_str(), service, &numeric, result);
}
