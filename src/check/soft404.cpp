/*
 * Looks for signs that a link with a good answer is dead all the same. SoftDeadSign drives it: it
 * first tests the addresses alone, against the parking list and for a landing on a front page, and
 * goes on to fetch pages when neither matches. That last test compares the link's own page with
 * the one the site gives a random path, each reduced by LookOf to title, length and a sketch of
 * hashes. TSoft404Cache lets threads share one random look per origin, so its state is guarded by
 * a lock. TBodyReader separately cuts a body out of the response bytes as they arrive, plain or
 * chunked.
 */
#include "check/soft404.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>

#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace zv {
namespace {

// Windows of the body sketch: long enough that a shared one is shared text, short enough
// that a date or a token changes only the few around it.
constexpr size_t WindowBytes = 16;
// Hashes kept of a body: 2 KiB per look, and an estimate of the shared part within a few
// hundredths.
constexpr size_t SketchSize = 256;

struct TUrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using TUrlPtr = std::unique_ptr<CURLU, TUrlFree>;

// Null when the text does not parse. Spaces are accepted, and the path stays as written: "/a/../b"
// is not shortened to "/b".
TUrlPtr ParseUrl(const std::string& text) {
    TUrlPtr url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(),
                             CURLU_ALLOW_SPACE | CURLU_PATH_AS_IS) != CURLUE_OK)
        return nullptr;
    return url;
}

// Copies the part out so that libcurl's buffer can be freed here. A part the URL lacks gives
// nullopt, which PartsOf uses to tell whether there is a query; curl_free accepts the null left by
// a failed call.
std::optional<std::string> Part(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    std::optional<std::string> value;
    if (curl_url_get(url, part, &text, flags) == CURLUE_OK && text) value.emplace(text);
    curl_free(text);
    return value;
}

// The parts the rules look at; Valid false when the text is no URL with a host.
struct TParts {
    bool Valid = false;
    std::string Scheme, Host, Port, Path;
    bool HasQuery = false;
};

// Makes spellings of one host compare equal: "Example.COM." becomes "example.com". One final dot
// is dropped.
std::string LowerHost(std::string host) {
    host = LowerASCII(host);
    if (!host.empty() && host.back() == '.') host.pop_back();
    return host;
}

TParts PartsOf(const std::string& text) {
    TParts parts;
    TUrlPtr url = ParseUrl(text);
    if (!url) return parts;
    auto host = Part(url.get(), CURLUPART_HOST);
    auto scheme = Part(url.get(), CURLUPART_SCHEME);
    if (!host || !scheme) return parts;
    parts.Valid = true;
    parts.Scheme = LowerASCII(*scheme);
    parts.Host = LowerHost(*host);
    parts.Port = Part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
    parts.Path = Part(url.get(), CURLUPART_PATH).value_or("");
    parts.HasQuery = Part(url.get(), CURLUPART_QUERY).has_value();
    return parts;
}

bool FrontPath(const TParts& parts) {
    return (parts.Path.empty() || parts.Path == "/") && !parts.HasQuery;
}

// A site's front page under another name: "/index.html", "/default.asp" and the like.
bool IndexFile(const TParts& parts) {
    // Searching for a slash from position 1 limits this to files directly under the root:
    // "/index.html" counts, "/docs/index.html" does not.
    if (parts.HasQuery || parts.Path.size() < 2 || parts.Path.find('/', 1) != std::string::npos)
        return false;
    const std::string name = LowerASCII(parts.Path.substr(1));
    return name.rfind("index.", 0) == 0 || name.rfind("default.", 0) == 0;
}

std::string SiteOf(const TParts& parts) {
    return parts.Host.rfind("www.", 0) == 0 ? parts.Host.substr(4) : parts.Host;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// The position of needle in text, ASCII letter case ignored; npos when absent.
size_t FindNoCase(std::string_view text, std::string_view needle, size_t from = 0) {
    if (needle.size() > text.size()) return std::string_view::npos;
    for (size_t i = from; i + needle.size() <= text.size(); ++i)
        if (EqualsNoCaseASCII(text.substr(i, needle.size()), needle)) return i;
    return std::string_view::npos;
}

// SketchOf keeps the smallest hashes, so their order must not follow the text. Each step can be
// undone, so different inputs keep different results.
uint64_t Mix(uint64_t x) {
    // splitmix64's finaliser: every input bit reaches every output bit.
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Hashes the window starting at each byte and keeps the smallest distinct values, in ascending
// order. A body of 100 bytes has 85 windows; one of 5 bytes has a single window of 5, and an empty
// one has none.
std::vector<uint64_t> SketchOf(std::string_view body) {
    std::vector<uint64_t> hashes;
    if (body.empty()) return hashes;
    const size_t window = std::min(WindowBytes, body.size());
    hashes.reserve(body.size() - window + 1);
    for (size_t i = 0; i + window <= body.size(); ++i) {
        uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a
        for (size_t j = i; j < i + window; ++j) {
            h ^= static_cast<unsigned char>(body[j]);
            h *= 0x100000001b3ULL;
        }
        hashes.push_back(Mix(h));
    }
    std::sort(hashes.begin(), hashes.end());
    // Repeated text counts once. The merge in SharedPart also needs strictly ascending lists, or a
    // duplicate would be taken as a separate member of the union.
    hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
    if (hashes.size() > SketchSize) hashes.resize(SketchSize);
    return hashes;
}

// The share of windows the two bodies have in common (Jaccard), estimated from the
// smallest hashes of their union.
double SharedPart(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
    // Two empty sketches count as equal; without this line taken would stay 0 and the division
    // below would be 0/0.
    if (a.empty() && b.empty()) return 1;
    size_t i = 0, j = 0, taken = 0, both = 0;
    // Merges both lists in ascending order. With {1,3,5} and {3,5,9} the union is 1, 3, 5, 9, of
    // which two are shared: 0.5. It stops at SketchSize because beyond that many values a cut-off
    // sketch may lack hashes its body does have.
    while (taken < SketchSize && (i < a.size() || j < b.size())) {
        // The end tests come before the comparisons, so neither list is read past its end once the
        // other still has values.
        if (j == b.size() || (i < a.size() && a[i] < b[j])) {
            ++i;
        } else if (i == a.size() || b[j] < a[i]) {
            ++j;
        } else {
            ++both;
            ++i;
            ++j;
        }
        ++taken;
    }
    return static_cast<double>(both) / static_cast<double>(taken);
}

bool Success(int32_t status) {
    return status >= 200 && status < 300;
}

}  // namespace

// The text of the first title element, with runs of blanks made one space. Character references
// stay as written, which is enough for comparing two pages. Without a closing tag the rest of the
// body is taken.
std::string PageTitle(std::string_view body) {
    size_t open = 0;
    for (;;) {
        open = FindNoCase(body, "<title", open);
        if (open == std::string_view::npos) return {};
        const size_t after = open + 6;
        if (after < body.size() && (body[after] == '>' || IsBlank(body[after]))) break;
        open = after;  // <titlebar> and the like
    }
    const size_t start = body.find('>', open);
    if (start == std::string_view::npos) return {};
    size_t end = FindNoCase(body, "</title", start + 1);
    if (end == std::string_view::npos) end = body.size();
    std::string title;
    bool blank = false;
    for (char c : body.substr(start + 1, end - start - 1)) {
        if (IsBlank(c)) {
            // A blank is only remembered here and written before the next visible character, so
            // none appears at either end: "  Not \n found " becomes "Not found".
            blank = !title.empty();
            continue;
        }
        if (blank) title += ' ';
        blank = false;
        title += c;
    }
    return title;
}

TPageLook LookOf(const TPage& page) {
    TPageLook look;
    look.Answered = page.Answered;
    look.Status = page.Status;
    look.FinalURL = page.FinalURL;
    look.Redirected = page.Redirected;
    // The cut bounds the hashing work, and two pages that both exceed the limit get equal lengths
    // in LooksAlike.
    const std::string_view body =
        std::string_view(page.Body).substr(0, std::min(page.Body.size(), MaxPageBytes));
    look.Title = PageTitle(body);
    look.Length = body.size();
    look.Sketch = SketchOf(body);
    return look;
}

// Both pages must have answered 2xx: a site that refuses the random path does tell unknown paths
// apart. Then the cheap signs are tried before the sketches.
bool LooksAlike(const TPageLook& random, const TPageLook& own) {
    if (!random.Answered || !own.Answered || !Success(random.Status) || !Success(own.Status))
        return false;
    // Sent to the same address: the same page, unless the shortcut is that address itself
    // (the page the site gives every unknown path).
    if (!random.FinalURL.empty() && random.FinalURL == own.FinalURL) return own.Redirected;
    if (!random.Title.empty() && random.Title == own.Title) return true;
    const size_t longer = std::max(random.Length, own.Length);
    const size_t shorter = std::min(random.Length, own.Length);
    // Lengths may differ by a tenth of the longer one, in integers: 1000 and 900 pass (1000 > 1000
    // is false), 1000 and 899 do not (1010 > 1000). Two empty bodies pass here and count as alike.
    if ((longer - shorter) * 10 > longer) return false;
    return SharedPart(random.Sketch, own.Sketch) >= 0.9;
}

bool IsFrontPage(const std::string& url) {
    const TParts parts = PartsOf(url);
    return parts.Valid && FrontPath(parts);
}

// A front page of another site is a sign wherever the link began. Within one site it is one only
// when the link pointed deeper, so "/index.html" to "/", or a change from http to https on the
// front page, is none.
bool EndsOnFrontPage(const std::string& url, const std::string& finalURL) {
    if (finalURL.empty()) return false;
    const TParts from = PartsOf(url), to = PartsOf(finalURL);
    if (!from.Valid || !to.Valid || !FrontPath(to)) return false;
    if (SiteOf(from) != SiteOf(to)) return true;
    return !FrontPath(from) && !IndexFile(from);
}

// One host per line; "#" starts a comment, and blanks and leading dots go: " .Example.com # note"
// gives "example.com". Lines left empty are skipped, since an empty suffix names no host.
std::vector<std::string> ParseParkingHosts(std::string_view text) {
    std::vector<std::string> hosts;
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        // The last line may lack its newline; end + 1 would then lie past the text, and
        // remove_prefix must not go beyond it.
        text.remove_prefix(std::min(end + 1, text.size()));
        line = line.substr(0, std::min(line.find('#'), line.size()));
        while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
        while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
        while (!line.empty() && line.front() == '.') line.remove_prefix(1);
        if (!line.empty()) hosts.push_back(LowerHost(std::string(line)));
    }
    return hosts;
}

std::vector<std::string> LoadParkingHosts() {
    std::vector<std::string> places;
    const std::string exeDir = ExecutableDir();
    if (!exeDir.empty()) {
        places.push_back(PathJoin(exeDir, ParkingHostsFile));
        places.push_back(
            PathJoin(PathJoin(ParentFolder(exeDir), "share/zorvane"), ParkingHostsFile));
    }
    std::vector<std::string> hosts;
    // Returns true once a file was read, even one without hosts, and this ends the search through
    // places below.
    auto add = [&hosts](const std::string& path) {
        std::string bytes;
        if (!PathExists(path) || !ReadFileBytes(path, bytes)) return false;
        for (std::string& host : ParseParkingHosts(bytes)) hosts.push_back(std::move(host));
        return true;
    };
    // The program's own list (a build's beside it, an installed one in its data folder),
    // then the user's additions.
    for (const std::string& place : places)
        if (add(place)) break;
    add(PathJoin(UserConfigDir(), ParkingHostsFile));
    return hosts;
}

// Matches whole labels: "park.example" covers itself and "a.park.example" but not
// "carpark.example". The suffixes must be lower case, as ParseParkingHosts makes them, because the
// comparison is exact.
bool IsParkedURL(const std::string& url, const std::vector<std::string>& suffixes) {
    const TParts parts = PartsOf(url);
    if (!parts.Valid || parts.Host.empty()) return false;
    const std::string& host = parts.Host;
    for (const std::string& suffix : suffixes) {
        if (suffix.empty() || suffix.size() > host.size()) continue;
        if (host == suffix) return true;
        if (host.size() > suffix.size() &&
            host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            host[host.size() - suffix.size() - 1] == '.')
            return true;
    }
    return false;
}

// Keeps scheme, host and port, and replaces the path by 32 hex digits from two 64-bit numbers,
// which no real page is likely to have. Query and fragment are cleared; an address that does not
// parse gives "".
std::string RandomPathURL(const std::string& url, std::mt19937_64& random) {
    TUrlPtr parsed = ParseUrl(url);
    if (!parsed) return {};
    static const char hex[] = "0123456789abcdef";
    std::string path = "/";
    for (int i = 0; i < 2; ++i) {
        const uint64_t bits = random();
        for (int k = 0; k < 16; ++k) path += hex[(bits >> (4 * k)) & 15];
    }
    curl_url_set(parsed.get(), CURLUPART_PATH, path.c_str(), 0);
    curl_url_set(parsed.get(), CURLUPART_QUERY, nullptr, 0);
    curl_url_set(parsed.get(), CURLUPART_FRAGMENT, nullptr, 0);
    return Part(parsed.get(), CURLUPART_URL).value_or("");
}

std::string OriginOf(const std::string& url) {
    const TParts parts = PartsOf(url);
    if (!parts.Valid) return {};
    return parts.Scheme + "://" + parts.Host + ":" + parts.Port;
}

TSoft404Cache::TSoft404Cache() : random_(std::random_device{}()) {}

// The first caller for an origin fetches; later ones wait for its result or take the finished one.
// Null means that giveUp ended the wait, not that the site failed to answer.
std::shared_ptr<const TPageLook> TSoft404Cache::RandomLook(
    const std::string& url, const std::function<TPage(const std::string&)>& fetch,
    const std::function<bool()>& giveUp) {
    const std::string key = OriginOf(url);
    std::unique_lock<std::mutex> lock(lock_);
    auto [slot, first] = slots_.try_emplace(key);
    if (first) {
        const std::string address = RandomPathURL(url, random_);
        ++probes_;
        // The generator and the counter are used before this point, under the lock. The fetch runs
        // without it, so a slow host holds up no caller for another origin.
        lock.unlock();
        std::shared_ptr<const TPageLook> look;
        try {
            look = std::make_shared<const TPageLook>(LookOf(fetch(address)));
        } catch (...) {
            look = std::make_shared<const TPageLook>();  // the others go on without it
            lock.lock();
            // Done has to be set before the exception leaves, or the threads waiting for this
            // origin would find it unfinished for good. The failed look stays, so the origin is
            // not fetched again.
            slot->second = {true, look};
            done_.notify_all();
            throw;
        }
        lock.lock();
        slot->second = {true, look};  // map nodes stay where they are
        done_.notify_all();
        return look;
    }
    // One condition serves every origin, so a wake may concern another one and Done is tested
    // again. The 50 ms limit is there because giveUp is polled. It runs with the lock held and
    // must not call into this cache.
    while (!slot->second.Done) {
        if (giveUp && giveUp()) return nullptr;
        done_.wait_for(lock, std::chrono::milliseconds(50));
    }
    return slot->second.Look;
}

size_t TSoft404Cache::Probes() const {
    std::lock_guard<std::mutex> guard(lock_);
    return probes_;
}

// Returns the first sign found, in order of cost. An empty finalURL means the link's own address
// was the last one.
TSuspect SoftDeadSign(const std::string& url, const std::string& finalURL,
                      const TSoft404Context& context) {
    const std::string& last = finalURL.empty() ? url : finalURL;
    if (context.ParkingHosts && IsParkedURL(last, *context.ParkingHosts)) return SuspectParked;
    if (EndsOnFrontPage(url, finalURL)) return SuspectFrontPage;
    // A front page answers for itself, whatever the site gives unknown paths.
    if (!context.Cache || !context.Fetch || IsFrontPage(url) || IsFrontPage(last))
        return SuspectNone;
    const auto random = context.Cache->RandomLook(url, context.Fetch, context.GiveUp);
    // Leaving here saves the second fetch for sites that refuse unknown paths; the link's own page
    // is requested only when the random one succeeded.
    if (!random || !random->Answered || !Success(random->Status)) return SuspectNone;
    const TPage own = context.Fetch(url);
    return LooksAlike(*random, LookOf(own)) ? SuspectAnyPath : SuspectNone;
}

const char* SuspectText(TSuspect suspect) {
    switch (suspect) {
        case SuspectFrontPage:
            return "トップページへ転送されています";
        case SuspectAnyPath:
            return "どのパスにも同じページを返します";
        case SuspectParked:
            return "駐車ドメインです";
        case SuspectNone:
            break;
    }
    return "";
}

// Chunked framing overrides a content length. A negative length means unknown: Feed then reads on
// until the size limit. A length of 0 is complete before any data comes.
TBodyReader::TBodyReader(int64_t contentLength, bool chunked)
    : left_(chunked ? -1 : contentLength), chunked_(chunked) {
    done_ = left_ == 0;
}

void TBodyReader::Keep(std::string_view data) {
    // body_ never grows past MaxPageBytes, so the subtraction cannot wrap.
    body_.append(data.substr(0, std::min(data.size(), MaxPageBytes - body_.size())));
    if (body_.size() >= MaxPageBytes) done_ = true;
}

// Takes the body in pieces cut anywhere and returns true once it is complete or the limit is
// reached. Between calls state_, line_ and chunkLeft_ hold the position: "5\r\nhel" leaves 2 bytes
// due, and "lo\r\n0\r\n" then completes "hello".
bool TBodyReader::Feed(std::string_view data) {
    if (!chunked_) {
        if (left_ >= 0) {
            // Bytes beyond the announced length do not belong to this body and are dropped.
            data = data.substr(0, static_cast<size_t>(
                                      std::min<int64_t>(left_, static_cast<int64_t>(data.size()))));
            left_ -= static_cast<int64_t>(data.size());
        }
        Keep(data);
        if (left_ == 0) done_ = true;
        return done_;
    }
    while (!done_ && !data.empty()) {
        if (state_ == TChunk::Data) {
            const size_t take = static_cast<size_t>(std::min<uint64_t>(chunkLeft_, data.size()));
            Keep(data.substr(0, take));
            data.remove_prefix(take);
            chunkLeft_ -= take;
            if (chunkLeft_ == 0) state_ = TChunk::DataEnd;
            continue;
        }
        // A size line, or the line break after a chunk's data.
        const size_t newline = data.find('\n');
        if (newline == std::string_view::npos) {
            // The line goes on in the next piece, so its start is kept. The limit stops a line
            // that never ends from filling memory.
            if (line_.size() < 1024) line_.append(data);
            break;
        }
        line_.append(data.substr(0, newline));
        data.remove_prefix(newline + 1);
        if (state_ == TChunk::DataEnd) {
            state_ = TChunk::Size;
            line_.clear();
            continue;
        }
        uint64_t size = 0;
        size_t digits = 0;
        // Reading stops at the first character that is no hex digit, such as "\r" or the ";" of an
        // extension: "1a;x=1" gives 26. Fifteen digits are 60 bits, so size cannot overflow.
        for (char c : line_) {
            const int v = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (v < 0 || digits == 15) break;
            size = size * 16 + static_cast<uint64_t>(v);
            ++digits;
        }
        line_.clear();
        // The last chunk, or a size line that is none: the body ends (trailers unread).
        if (size == 0) {
            done_ = true;
            break;
        }
        chunkLeft_ = size;
        state_ = TChunk::Data;
    }
    return done_;
}

}  // namespace zv
