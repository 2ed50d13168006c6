#pragma once
// Connections that a probe may use again: each is a libcurl multi handle with the one
// CONNECT_ONLY easy handle whose connection it keeps (libcurl finds that connection in its
// own multi handle only, so the two travel together). The session holds the idle ones.

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>

namespace zv {

struct TConnection {
    CURLM* Multi = nullptr;
    CURL* Easy = nullptr;  // connected, or null
    curl_socket_t Socket = CURL_SOCKET_BAD;
    bool Reused = false;  // taken from the idle pool

    explicit operator bool() const { return Multi != nullptr; }
};

// Closes the connection and frees both handles; nothing happens to an empty one.
void CloseConnection(TConnection& connection);

// Idle connections by key (scheme, host, port and proxy), few per key and few in all; the
// oldest go first when there are more. Any thread; closed with the session.
class TConnectionPool {
public:
    static constexpr size_t MaxPerKey = 6;
    static constexpr size_t MaxIdle = 64;  // each holds a socket and the multi's wake pair

    TConnectionPool() = default;
    ~TConnectionPool() { Close(); }
    TConnectionPool(const TConnectionPool&) = delete;
    TConnectionPool& operator=(const TConnectionPool&) = delete;

    // An idle connection for the key that is still open and has nothing unread (the server
    // has neither closed it nor sent anything since), most recently used first; empty when
    // there is none. Connections that fail the test are closed.
    TConnection Take(const std::string& key);
    // Keeps the connection for the key, or closes it once the pool is closed.
    void Put(const std::string& key, TConnection connection);
    // Closes every idle connection; later ones are closed at once.
    void Close();

    size_t IdleCount() const;

private:
    struct TIdle {
        std::string Key;
        TConnection Connection;
    };
    mutable std::mutex lock_;
    std::list<TIdle> idle_;  // oldest first
    bool closed_ = false;
};

}  // namespace zv
