#pragma once
// The HTTP/1.1 side of a probe, without any I/O: the request head, the response head parser
// and the conversion of header values into result fields.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zv {

// Longest header value a result field takes (the 1024-byte query buffer, NUL included);
// a longer value leaves the field as the reset left it.
inline constexpr size_t MaxFieldText = 1023;
// A response head larger than this is cut off there, keeping what was parsed.
inline constexpr size_t MaxHeadBytes = 256 * 1024;

// The request target from a URL's path and query as written (a query, even an empty one,
// follows a "?"; "/" for an empty path). No %xx is decoded. Bytes that may not appear on a
// request line (controls, blank, bytes above 0x7e) are percent-encoded, nothing else is
// touched.
std::string RequestTarget(std::string_view path, const std::optional<std::string>& query);

struct THttpRequest {
    std::string Method;
    std::string Target;  // origin form "/p?q", or absolute form through a proxy
    std::string Host;    // Host header value
    std::string UserAgent;
    std::string Authorization;  // empty: none
    // "Pragma: no-cache" and "Cache-Control: no-cache", for requests through a proxy: a
    // caching proxy then asks the origin server rather than answering from its cache.
    bool NoCache = false;
};
std::string BuildRequestHead(const THttpRequest& request);

// What one response head gave. Values are trimmed, first occurrence wins.
struct THttpHead {
    bool HasStatus = false;  // a status line "HTTP/..." was received
    std::string Version;     // "HTTP/1.1" as written
    std::string StatusCode;  // the code as written
    std::string StatusText;  // the reason phrase
    std::optional<std::string> Server, ContentLength, LastModified, Location, RetryAfter;
    std::optional<std::string> TransferEncoding;
    // Tokens of every Connection header.
    bool ConnectionClose = false;
    bool ConnectionKeepAlive = false;
};

// The server keeps the connection open after this head: HTTP/1.1 (or a later 1.x) without
// "Connection: close", or HTTP/1.0 with "Connection: keep-alive". Never after 101.
bool KeepsConnection(const THttpHead& head);

// A 1xx head other than 101: an interim answer, which is never the response.
bool IsInterim(const THttpHead& head);

// Feeds the bytes of a response, stopping at the end of the final head: interim (1xx)
// heads are skipped, and nothing after the head (the body) is looked at. Head() is empty
// again after each interim head; while one is still being read it is that head.
class THeadParser {
public:
    // Returns true once the final head is complete (or cut off at MaxHeadBytes).
    bool Feed(std::string_view data);
    // The bytes have ended (closed connection, error, time-out): a last line without its
    // line break is taken as it is. Nothing is fed after this.
    void Finish();
    bool Done() const { return done_; }
    // The head ended at its blank line (not cut off at MaxHeadBytes, not by Finish), and
    // no byte after it was fed: the connection holds nothing of this answer any more.
    bool EndedCleanly() const { return ended_ && !unread_; }
    // The head ended at its blank line: the last bytes fed, this many, come after it.
    bool Ended() const { return ended_; }
    size_t Unread() const { return rest_; }
    // The first line did not start with "HTTP/": not an HTTP response.
    bool NotHttp() const { return notHttp_; }
    const THttpHead& Head() const { return head_; }

private:
    void Line(std::string_view line);

    THttpHead head_;
    std::string line_;
    std::string* lastValue_ = nullptr;  // for continuation lines
    bool inHead_ = false;
    bool done_ = false;
    bool ended_ = false;
    bool unread_ = false;
    bool notHttp_ = false;
    size_t total_ = 0;
    size_t rest_ = 0;
};

// Where the body of a response ends, for reading it to the end and dropping it so that the
// connection can take the next request: by Content-Length, or chunk by chunk. Only for a
// body whose end is known and that is no larger than limit, counting the chunks' framing.
class TBodyDrain {
public:
    // For the answer to a request with that method: None when no body follows (HEAD, 204,
    // 304), Unknown when its end is known only when the server closes, or it is too large.
    enum TKind { None, Known, Unknown };
    static TKind KindOf(const THttpHead& head, const std::string& method, size_t limit);

    TBodyDrain(const THttpHead& head, size_t limit);
    // Takes the next bytes; true once the body has ended. A byte after its end, a broken
    // chunk, or more than the limit makes it Failed: the connection holds something else.
    bool Feed(std::string_view data);
    bool Done() const { return state_ == TState::Done; }
    bool Failed() const { return state_ == TState::Failed; }

private:
    enum class TState {
        Length,
        Size,
        Extension,
        SizeEnd,
        Data,
        DataEnd,
        DataEndLf,
        Trailer,
        TrailerText,
        Done,
        Failed
    };
    TState state_ = TState::Length;
    uint64_t left_ = 0;  // bytes of the body, or of the chunk, still to come
    size_t limit_;
    size_t total_ = 0;
    bool digits_ = false;  // a digit of the chunk size came
};

inline constexpr size_t MaxDrainBytes = 64 * 1024;

// A Retry-After value (seconds, or an HTTP date) as seconds from nowUnix on; a date in the
// past is 0; -1 when it is neither.
int64_t RetryAfterSeconds(std::string_view text, int64_t nowUnix);
// Status code text to number: all decimal digits and within 32 bits, else 0.
int32_t ParseStatusCode(std::string_view text);
// Content-Length text to number: all decimal digits and at most 2^31-1, else -1.
int32_t ParseContentLength(std::string_view text);
// HTTP date (RFC 1123, RFC 850 or asctime form, in GMT) to seconds since 1970-01-01 UTC;
// only dates and times that exist (no February 30, no 24:00, no leap second), from 1601.
bool ParseHttpDate(std::string_view text, int64_t& unixSeconds);
// Seconds since 1970 to 100 ns units since 1601-01-01 UTC.
uint64_t FileTimeFromUnix(int64_t unixSeconds);
// The instant in local time as "%4d/%2d/%2d %02d:%02d:%02d"; false when it cannot be.
bool FormatLocalDate(int64_t unixSeconds, std::string& text);

std::string Base64(std::string_view data);

}  // namespace zv
