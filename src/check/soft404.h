#pragma once
// Soft dead links (check --soft404, Option.Soft404): a valid answer that is most likely a
// page that has gone. Three signs, looked at in this order: the final host belongs to a
// domain-parking service; redirects ended on a front page (another site's, or the same
// site's from a deep path); the host answers a random path with a page like the
// shortcut's. The rules are pure functions; the probe supplies the page fetches.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "model/urlinfo.h"

namespace zv {

// The part of a body that a page comparison reads.
inline constexpr size_t MaxPageBytes = 64 * 1024;

// A page as a GET fetched it, redirects followed.
struct TPage {
    bool Answered = false;  // a status line arrived
    int32_t Status = 0;
    std::string FinalURL;  // the address of the last request: the URL itself without redirects
    bool Redirected = false;
    std::string Body;  // at most MaxPageBytes, transfer coding removed
};

// What a comparison keeps of a page: the random path's look stays for the whole check, so
// it holds a small sketch of the body rather than the body.
struct TPageLook {
    bool Answered = false;
    int32_t Status = 0;
    std::string FinalURL;
    bool Redirected = false;
    std::string Title;
    size_t Length = 0;
    // The smallest hashes of the body's 16-byte windows (bottom-k), sorted.
    std::vector<uint64_t> Sketch;
};
TPageLook LookOf(const TPage& page);

// The text of the first <title> element, entities left as written, blanks trimmed and
// runs of blanks made one; "" when there is none.
std::string PageTitle(std::string_view body);

// The random path's page and the shortcut's look alike: both 2xx, and the same final
// address (both sent there; a shortcut that is that address itself is the page the site
// gives every unknown path, and not like it), the same (non-empty) title, or bodies of
// near-equal length (within a tenth) and content (nine tenths of their windows shared).
bool LooksAlike(const TPageLook& random, const TPageLook& own);

// url's redirects (finalURL, "" for none) ended on a front page (path "/" or empty, no
// query) of another site, or of the same site from a deep path. A site is a host name
// with any "www." in front left out, so http://a.test/ going to https://www.a.test/ is not.
bool EndsOnFrontPage(const std::string& url, const std::string& finalURL);
// The URL's path is "/" or empty and it has no query.
bool IsFrontPage(const std::string& url);

// Host suffixes of parking services: one per line, blanks trimmed, "#" to the line's end
// a comment, lower case.
std::vector<std::string> ParseParkingHosts(std::string_view text);
// The program's list (parking-hosts.txt beside the executable, else in
// ../share/zorvane/ from it) and the user's (parking-hosts.txt in the config folder).
std::vector<std::string> LoadParkingHosts();
inline constexpr const char* ParkingHostsFile = "parking-hosts.txt";
// The host of url is one of the suffixes or a name below one ("x.sedoparking.com").
bool IsParkedURL(const std::string& url, const std::vector<std::string>& suffixes);

// The address of a random path ("/" and 32 hex digits) on url's origin, credentials kept;
// "" when url is no http(s) URL.
std::string RandomPathURL(const std::string& url, std::mt19937_64& random);
// scheme://host:port of url in lower case, the key of the per-host cache; "" when none.
std::string OriginOf(const std::string& url);

// The random path's look per origin, for one check: the first probe of a host fetches it,
// probes of the same host meanwhile wait for that one, the rest read it. Any thread.
class TSoft404Cache {
public:
    TSoft404Cache();

    // The look of a random path on url's origin, fetched with fetch (given the random URL)
    // by the first caller; null when a wait for another caller's fetch was given up
    // (giveUp said so: a stop, the deadline).
    std::shared_ptr<const TPageLook> RandomLook(
        const std::string& url, const std::function<TPage(const std::string&)>& fetch,
        const std::function<bool()>& giveUp);
    // Random paths fetched so far.
    size_t Probes() const;

private:
    struct TSlot {
        bool Done = false;
        std::shared_ptr<const TPageLook> Look;
    };
    mutable std::mutex lock_;
    std::condition_variable done_;
    std::map<std::string, TSlot> slots_;
    std::mt19937_64 random_;
    size_t probes_ = 0;
};

// Everything a verdict needs beside the URLs.
struct TSoft404Context {
    TSoft404Cache* Cache = nullptr;
    const std::vector<std::string>* ParkingHosts = nullptr;
    // A GET of the address with the probe's session, its redirects followed.
    std::function<TPage(const std::string& url)> Fetch;
    // The probe was stopped or its deadline has passed: no more waiting.
    std::function<bool()> GiveUp;
};

// The sign of a soft dead link for a valid answer of url, whose redirects ended at
// finalURL ("" for none); SuspectNone when there is none. Fetches only for the any-path
// sign: the random path once per origin, then, when that answered 2xx and the addresses
// alone do not decide, the shortcut's own page.
TSuspect SoftDeadSign(const std::string& url, const std::string& finalURL,
                      const TSoft404Context& context);

// The reason as the window shows it ("トップページへ転送されています"); "" for none.
const char* SuspectText(TSuspect suspect);

// Reads a response body after its head: Content-Length, chunked or to the close, keeping
// at most MaxPageBytes of the content.
class TBodyReader {
public:
    // contentLength: the header's value, -1 for none; chunked: Transfer-Encoding ends in
    // "chunked".
    TBodyReader(int64_t contentLength, bool chunked);
    // Raw bytes from the connection; true once the body is complete or MaxPageBytes long.
    bool Feed(std::string_view data);
    bool Done() const { return done_; }
    const std::string& Body() const { return body_; }

private:
    void Keep(std::string_view data);
    int64_t left_;  // of Content-Length; -1 without
    bool chunked_;
    bool done_ = false;
    // Chunked: the state between chunks.
    enum class TChunk { Size, Data, DataEnd } state_ = TChunk::Size;
    std::string line_;
    uint64_t chunkLeft_ = 0;
    std::string body_;
};

}  // namespace zv
