/*
 * Builds the text of an HTTP/1.1 request and reads the answer's text, without touching a socket.
 * THeadParser takes bytes as they arrive, cuts them into lines and fills a THttpHead; it carries
 * state between calls, so one answer goes through one parser in order, with Finish for a stream
 * that ends early. From the finished head, KeepsConnection tells whether the connection can serve
 * another request, and TBodyDrain::KindOf whether the body's end can be found within a limit. A
 * TBodyDrain then follows the body bytes to that end. The remaining functions turn header values
 * into numbers, dates and display text, reporting unreadable input through their return value.
 */
#include "check/probe_http.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <iterator>

#include "model/checkdate.h"
#include "model/civil.h"
#include "model/text.h"

namespace zv {
namespace {

// HTTP names and date words are ASCII: compare them whatever the locale.
constexpr bool SameText(std::string_view a, std::string_view b) {
    return zv::EqualsNoCaseASCII(a, b);
}

bool IsSpaceOrTab(char c) {
    return c == ' ' || c == '\t';
}

// The result is a view into the caller's text, so it lives no longer than that text. Text of
// blanks alone becomes empty.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsSpaceOrTab(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpaceOrTab(text.back())) text.remove_suffix(1);
    return text;
}

bool AllDigits(std::string_view text) {
    // Without this test the loop would accept empty text, and ParseDecimal would turn a missing
    // number into 0.
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Decimal digits to a number no larger than limit; false when not digits or too large.
bool ParseDecimal(std::string_view text, int64_t limit, int64_t& value) {
    if (!AllDigits(text)) return false;
    value = 0;
    for (char c : text) {
        value = value * 10 + (c - '0');
        // Testing after each digit stops a long run of digits before the 64-bit value can
        // overflow, given the limits used here (INT32_MAX at most). On this failure value holds a
        // partial number, so callers must look at the result first.
        if (value > limit) return false;
    }
    return true;
}

// 1 to 12, or 0 for anything but a three-letter English abbreviation; ParseHttpDate uses the 0
// both to tell the date forms apart and to reject a bad month.
int MonthNumber(std::string_view text) {
    static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i)
        if (SameText(text, names[i])) return i + 1;
    return 0;
}

bool IsWeekday(std::string_view text) {
    static const char* const names[] = {"Mon",      "Tue",    "Wed",      "Thu",     "Fri",
                                        "Sat",      "Sun",    "Monday",   "Tuesday", "Wednesday",
                                        "Thursday", "Friday", "Saturday", "Sunday"};
    for (const char* name : names)
        if (SameText(text, name)) return true;
    return false;
}

bool IsGmt(std::string_view text) {
    return SameText(text, "GMT") || SameText(text, "UTC") || SameText(text, "UT");
}

// The digit count is checked as well as the value, so "007" fails where at most two digits are
// allowed. value is written only on success.
bool ParseSmall(std::string_view text, size_t minDigits, size_t maxDigits, int& value) {
    int64_t v = 0;
    if (text.size() < minDigits || text.size() > maxDigits || !ParseDecimal(text, 99999, v))
        return false;
    value = static_cast<int>(v);
    return true;
}

bool ParseYear(std::string_view text, int& year) {
    if (text.size() == 2) {
        if (!ParseSmall(text, 2, 2, year)) return false;
        // Two-digit years pivot at 70: "94" becomes 1994, "70" becomes 1970 and "69" becomes 2069.
        year += year < 70 ? 2000 : 1900;
        return true;
    }
    return ParseSmall(text, 4, 4, year);
}

// Checks only the shape, such as "8:49:37" or "08:49:37"; the ranges of the hour, minute and
// second are left to ParseHttpDate. A third colon lands in the seconds part, which then fails as
// not all digits.
bool ParseClock(std::string_view text, int& h, int& m, int& s) {
    size_t c1 = text.find(':');
    size_t c2 = c1 == std::string_view::npos ? c1 : text.find(':', c1 + 1);
    if (c2 == std::string_view::npos) return false;
    return ParseSmall(text.substr(0, c1), 1, 2, h) &&
           ParseSmall(text.substr(c1 + 1, c2 - c1 - 1), 2, 2, m) &&
           ParseSmall(text.substr(c2 + 1), 2, 2, s);
}

}  // namespace

// Joins path and query and escapes blanks, control bytes and bytes from 0x7F up, so the request
// line stays one line of ASCII. "a b" with query "x=1" gives "/a%20b?x=1". A '%' is left alone, so
// existing escapes are not doubled. A query that is present but empty still adds its "?".
std::string RequestTarget(std::string_view path, const std::optional<std::string>& query) {
    std::string written(path);
    if (written.empty() || written.front() != '/') written.insert(0, 1, '/');
    if (query) written += "?" + *query;
    std::string target;
    static const char hex[] = "0123456789ABCDEF";
    for (char ch : written) {
        // char may be signed; without the cast a byte such as 0xC3 would be negative, miss the
        // upper range test and index hex out of bounds.
        unsigned char c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7f) {
            target += '%';
            target += hex[c >> 4];
            target += hex[c & 15];
        } else {
            target += ch;
        }
    }
    return target;
}

// No Connection header is sent, as an HTTP/1.1 connection persists by default; KeepsConnection
// judges from the answer whether it did. The final empty line ends the head, and the server would
// wait for more without it.
std::string BuildRequestHead(const THttpRequest& request) {
    std::string head = request.Method + " " + request.Target + " HTTP/1.1\r\n";
    head += "Host: " + request.Host + "\r\n";
    if (!request.Authorization.empty()) head += "Authorization: " + request.Authorization + "\r\n";
    head += "User-Agent: " + request.UserAgent + "\r\n";
    head += "Accept: */*\r\n";
    if (request.NoCache) head += "Pragma: no-cache\r\nCache-Control: no-cache\r\n";
    head += "\r\n";
    return head;
}

// Returns true once no more head bytes are wanted: the head ended, the text is not HTTP, or the
// size limit was reached. A line split between two calls is collected in line_ until its newline
// arrives.
bool THeadParser::Feed(std::string_view data) {
    while (!done_ && !data.empty()) {
        size_t newline = data.find('\n');
        size_t take = newline == std::string_view::npos ? data.size() : newline + 1;
        // total_ covers everything fed, including line ends and interim responses, so a server
        // cannot extend the head without end by sending many of them. Fields parsed before the
        // limit stay in head_, but ended_ stays false.
        if (total_ + take > MaxHeadBytes) {
            done_ = true;  // the line in progress is dropped
            break;
        }
        total_ += take;
        if (newline == std::string_view::npos) {
            line_.append(data);
            break;
        }
        line_.append(data.substr(0, newline));
        data.remove_prefix(take);
        // Lines may end in CR LF or a bare LF; the CR is removed here because Line recognises the
        // end of the head by an empty line.
        if (!line_.empty() && line_.back() == '\r') line_.pop_back();
        Line(line_);
        line_.clear();
        // Whatever is left in data now follows the head. rest_ counts those bytes at the tail of
        // this call's data, which is where the body starts.
        if (done_ && ended_) {
            unread_ = !data.empty();
            rest_ = data.size();
        }
    }
    return done_;
}

// For a stream that ended before the head did: a last line without its newline is still parsed, so
// "HTTP/1.1 200 OK" followed by a close yields a status.
void THeadParser::Finish() {
    if (!done_ && !line_.empty()) {
        if (line_.back() == '\r') line_.pop_back();
        Line(line_);
        line_.clear();
    }
    done_ = true;
}

void THeadParser::Line(std::string_view line) {
    if (!inHead_) {
        if (line.empty()) return;  // blank lines before a status line are tolerated
        if (line.size() < 5 || !SameText(line.substr(0, 5), "HTTP/")) {
            notHttp_ = true;
            done_ = true;
            return;
        }
        // "HTTP/1.1 404 Not Found": the version, the code as written, the reason phrase.
        size_t pos = 0;
        while (pos < line.size() && !IsSpaceOrTab(line[pos])) ++pos;
        const std::string_view version = line.substr(0, pos);
        while (pos < line.size() && IsSpaceOrTab(line[pos])) ++pos;
        size_t codeStart = pos;
        while (pos < line.size() && !IsSpaceOrTab(line[pos])) ++pos;
        head_ = THttpHead{};
        head_.HasStatus = true;
        head_.Version = version;
        head_.StatusCode = line.substr(codeStart, pos - codeStart);
        head_.StatusText = Trim(line.substr(pos));
        // After an interim response this may still point into a field of the head that was
        // cleared; a folded line would append through it.
        lastValue_ = nullptr;
        inHead_ = true;
        return;
    }
    if (line.empty()) {
        if (IsInterim(head_)) {
            // An interim response is not the answer: the final one follows.
            head_ = THttpHead{};
            // With this false, the next line that is not blank is read as a status line, which
            // also starts a fresh head.
            inHead_ = false;
            return;
        }
        done_ = true;
        ended_ = true;
        return;
    }
    // A continuation joins the value before it with one space: "Server: a" and then " b" gives "a
    // b". After a header that is not kept, lastValue_ is null and the continuation is dropped.
    if (IsSpaceOrTab(line.front())) {  // obsolete line folding
        std::string_view more = Trim(line);
        if (lastValue_ && !more.empty()) {
            if (!lastValue_->empty()) *lastValue_ += ' ';
            *lastValue_ += more;
        }
        return;
    }
    lastValue_ = nullptr;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    std::string_view name = Trim(line.substr(0, colon));
    // The value is a comma-separated list and the header may repeat, so tokens add up over all its
    // lines instead of the first line winning.
    if (SameText(name, "Connection")) {
        std::string_view tokens = line.substr(colon + 1);
        while (!tokens.empty()) {
            const size_t comma = std::min(tokens.find(','), tokens.size());
            const std::string_view token = Trim(tokens.substr(0, comma));
            head_.ConnectionClose = head_.ConnectionClose || SameText(token, "close");
            head_.ConnectionKeepAlive = head_.ConnectionKeepAlive || SameText(token, "keep-alive");
            // For the last token comma equals tokens.size(), and removing one more than that would
            // be undefined; the min stops at the end.
            tokens.remove_prefix(std::min(comma + 1, tokens.size()));
        }
        return;
    }
    std::optional<std::string>* field = nullptr;
    if (SameText(name, "Server"))
        field = &head_.Server;
    else if (SameText(name, "Content-Length"))
        field = &head_.ContentLength;
    else if (SameText(name, "Last-Modified"))
        field = &head_.LastModified;
    else if (SameText(name, "Location"))
        field = &head_.Location;
    else if (SameText(name, "Retry-After"))
        field = &head_.RetryAfter;
    else if (SameText(name, "Transfer-Encoding"))
        field = &head_.TransferEncoding;
    // The first occurrence of a header wins. lastValue_ is null by now, so continuations of an
    // ignored repeat are ignored too.
    if (!field || field->has_value()) return;
    field->emplace(Trim(line.substr(colon + 1)));
    lastValue_ = &**field;
}

// HTTP/1.1 and later 1.x versions persist unless the server says "close"; HTTP/1.0 persists only
// with "keep-alive", and "close" wins when both are sent. After a 101 the connection speaks
// another protocol, so it cannot take another request.
bool KeepsConnection(const THttpHead& head) {
    if (!head.HasStatus || head.ConnectionClose || ParseStatusCode(head.StatusCode) == 101)
        return false;
    const std::string_view v = head.Version;
    if (v.size() != 8 || !SameText(v.substr(0, 5), "HTTP/") || v[5] != '1' || v[6] != '.' ||
        v[7] < '0' || v[7] > '9')
        return false;
    return v[7] != '0' || head.ConnectionKeepAlive;
}

// 100 or 103 announces a later answer on the same connection, while 101 is itself the final
// HTTP/1.1 answer. An unreadable code parses as 0 and is not interim.
bool IsInterim(const THttpHead& head) {
    const int32_t code = ParseStatusCode(head.StatusCode);
    return head.HasStatus && code >= 100 && code < 200 && code != 101;
}

TBodyDrain::TKind TBodyDrain::KindOf(const THttpHead& head, const std::string& method,
                                     size_t limit) {
    const int32_t code = ParseStatusCode(head.StatusCode);
    // These answers have no body whatever their headers say: a HEAD answer may well carry the
    // Content-Length that a GET would have had.
    if (method == "HEAD" || code == 204 || code == 304) return None;
    if (head.TransferEncoding) {
        // Only "chunked" alone says where the body ends; any other coding runs to the close.
        return SameText(Trim(*head.TransferEncoding), "chunked") ? Known : Unknown;
    }
    if (!head.ContentLength) return Unknown;
    const int32_t length = ParseContentLength(*head.ContentLength);
    // A length that is unreadable (-1) or over the limit counts as Unknown. With a limit of 1000,
    // "1000" is Known and "1001" is not.
    return length >= 0 && static_cast<size_t>(length) <= limit ? Known : Unknown;
}

// Transfer-Encoding takes precedence over Content-Length, as in KindOf. A missing or unreadable
// length is taken as 0, so such a drain starts out Done.
TBodyDrain::TBodyDrain(const THttpHead& head, size_t limit) : limit_(limit) {
    if (head.TransferEncoding) {
        state_ = TState::Size;
    } else {
        left_ =
            static_cast<uint64_t>(std::max(0, ParseContentLength(head.ContentLength.value_or(""))));
        state_ = left_ == 0 ? TState::Done : TState::Length;
    }
}

// True once the body has been read to its exact end; false means either that more is needed or
// that it failed. "3\r\nabc\r\n0\r\n\r\n" goes through Size, SizeEnd, Data, DataEnd, DataEndLf,
// Size, SizeEnd and Trailer to Done.
bool TBodyDrain::Feed(std::string_view data) {
    auto fail = [this] {
        state_ = TState::Failed;
        return false;
    };
    // Chunk sizes, line ends and trailers count towards the limit too, so a chunked body fails
    // somewhat before its content alone reaches it.
    total_ += data.size();
    if (total_ > limit_) return fail();
    for (size_t i = 0; i < data.size(); ++i) {
        const char c = data[i];
        switch (state_) {
            case TState::Length:
            case TState::Data: {
                const size_t take = static_cast<size_t>(std::min<uint64_t>(left_, data.size() - i));
                left_ -= take;
                // Skips the run in one step; the loop's own ++i accounts for the last byte. left_
                // is at least 1 in these states, so take is never 0.
                i += take - 1;
                if (left_ == 0) state_ = state_ == TState::Length ? TState::Done : TState::DataEnd;
                break;
            }
            case TState::Size: {
                int digit = -1;
                if (c >= '0' && c <= '9') digit = c - '0';
                if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
                if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
                if (digit >= 0) {
                    // Hexadecimal, digit by digit: "1a" gives 1 * 16 + 10 = 26. left_ starts each
                    // size line at 0, because the previous chunk counted it down.
                    left_ = left_ * 16 + static_cast<uint64_t>(digit);
                    if (left_ > limit_) return fail();
                    // Makes a size line without a digit fail instead of passing as size 0, which
                    // would end the body.
                    digits_ = true;
                } else if (digits_ && (c == ';' || IsSpaceOrTab(c))) {
                    state_ = TState::Extension;
                } else if (digits_ && c == '\r') {
                    state_ = TState::SizeEnd;
                } else if (digits_ && c == '\n') {
                    // Size 0 marks the last chunk, after which only trailer lines follow. A bare
                    // LF is accepted as a line end here and after chunk data.
                    state_ = left_ == 0 ? TState::Trailer : TState::Data;
                } else {
                    return fail();
                }
                break;
            }
            case TState::Extension:
                if (c == '\n') state_ = left_ == 0 ? TState::Trailer : TState::Data;
                break;
            case TState::SizeEnd:
                if (c != '\n') return fail();
                state_ = left_ == 0 ? TState::Trailer : TState::Data;
                break;
            case TState::DataEnd:
                if (c == '\r') {
                    state_ = TState::DataEndLf;
                    break;
                }
                [[fallthrough]];
            case TState::DataEndLf:
                if (c != '\n') return fail();
                state_ = TState::Size;
                digits_ = false;
                break;
            case TState::Trailer:  // at the start of a trailer line: an empty one ends the body
                if (c == '\n')
                    state_ = TState::Done;
                else if (c != '\r')
                    state_ = TState::TrailerText;
                break;
            case TState::TrailerText:
                if (c == '\n') state_ = TState::Trailer;
                break;
            case TState::Done:  // a byte after the end: nothing asked for it
            case TState::Failed:
                return fail();
        }
    }
    return Done();
}

// Accepts both forms of Retry-After: "120" gives 120, and a date gives the seconds from nowUnix
// until then, or 0 if it has passed. Text that is neither gives -1.
int64_t RetryAfterSeconds(std::string_view text, int64_t nowUnix) {
    int64_t value = 0;
    if (ParseDecimal(text, INT32_MAX, value)) return value;
    if (ParseHttpDate(text, value)) return value > nowUnix ? value - nowUnix : 0;
    return -1;
}

int32_t ParseStatusCode(std::string_view text) {
    int64_t value = 0;
    return ParseDecimal(text, INT32_MAX, value) ? static_cast<int32_t>(value) : 0;
}

// Returns -1 on failure, not 0, because 0 is a valid length. Lengths above 2147483647 fail as
// well.
int32_t ParseContentLength(std::string_view text) {
    int64_t value = 0;
    return ParseDecimal(text, INT32_MAX, value) ? static_cast<int32_t>(value) : -1;
}

bool ParseHttpDate(std::string_view text, int64_t& unixSeconds) {
    // Every form has at most six words (weekday and zone included).
    std::string_view words[7];
    size_t count = 0;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find_first_of(" \t,", pos);
        if (end == std::string_view::npos) end = text.size();
        if (end > pos) {
            // Leaves room for one word more than a valid date has; longer text is rejected before
            // it can write past the array.
            if (count == std::size(words)) return false;
            words[count++] = text.substr(pos, end - pos);
        }
        pos = end + 1;
    }
    std::string_view* tokens = words;
    // Weekday and zone are optional and are dropped without being checked against the date,
    // leaving four words, or two for the dashed form.
    if (count > 0 && IsWeekday(tokens[0])) ++tokens, --count;
    if (count > 0 && IsGmt(tokens[count - 1])) --count;

    // The words of the three forms: day, month, year and clock.
    std::string_view day, month, year, clock;
    // The month's position tells the two four-word forms apart. The length test on the last word
    // keeps a clock from being taken for the year.
    if (count == 4 && MonthNumber(tokens[0]) && tokens[3].size() == 4) {
        // asctime: "Nov  6 08:49:37 1994"
        month = tokens[0], day = tokens[1], clock = tokens[2], year = tokens[3];
    } else if (count == 4 && MonthNumber(tokens[1])) {
        // RFC 1123: "06 Nov 1994 08:49:37"
        day = tokens[0], month = tokens[1], year = tokens[2], clock = tokens[3];
    } else if (count == 2) {
        // RFC 850: "06-Nov-94 08:49:37"
        const std::string_view date = tokens[0];
        const size_t d1 = date.find('-');
        const size_t d2 = d1 == std::string_view::npos ? d1 : date.find('-', d1 + 1);
        if (d2 == std::string_view::npos) return false;
        day = date.substr(0, d1), month = date.substr(d1 + 1, d2 - d1 - 1);
        year = date.substr(d2 + 1), clock = tokens[1];
    } else {
        return false;
    }
    int d = 0, y = 0, h = 0, m = 0, s = 0;
    const int mon = MonthNumber(month);
    if (!mon || !ParseSmall(day, 1, 2, d) || !ParseYear(year, y) || !ParseClock(clock, h, m, s) ||
        y < 1601)
        return false;
    // The text must name an instant that exists: no February 30, no 24:00, no leap second
    // (a calendar that rolled them over would name another instant than the one written).
    if (d < 1 || d > static_cast<int>(civil::DaysInMonth(y, static_cast<unsigned>(mon))) ||
        h > 23 || m > 59 || s > 59)
        return false;
    const int64_t days =
        civil::DaysFromCivil(y, static_cast<unsigned>(mon), static_cast<unsigned>(d));
    // The fields are taken as UTC: 6 November 1994 is day 9075, so 08:49:37 on it gives 9075 *
    // 86400 + 31777 = 784111777.
    unixSeconds = days * 86400 + h * 3600 + m * 60 + s;
    return true;
}

// Windows file time: 100-nanosecond steps since 1601, so Unix time 0 becomes 116444736000000000.
// An earlier instant would make the sum negative and wrap in the cast; ParseHttpDate accepts no
// year before 1601.
uint64_t FileTimeFromUnix(int64_t unixSeconds) {
    return static_cast<uint64_t>(unixSeconds + 11644473600LL) * 10000000ULL;
}

namespace {

// Writes v (0 or more, of at most width digits) right-aligned in out[0, width) as printf's
// "%*d" (pad ' ') or "%0*d" (pad '0') does.
void PutNumber(char* out, int width, int v, char pad) {
    for (int i = width - 1; i >= 0; --i) {
        // The last position always gets a digit, so 0 is written as " 0" or "00" and not as
        // padding alone. Digits come out from the right, and padding starts once v has run out.
        out[i] = i == width - 1 || v > 0 ? static_cast<char>('0' + v % 10) : pad;
        v /= 10;
    }
}

}  // namespace

// Month and day are padded with a space, the clock with zeros: "1994/11/ 6 08:49:37". When the
// time has no local form it returns false and leaves text unchanged.
bool FormatLocalDate(int64_t unixSeconds, std::string& text) {
    thread_local TLocalTimeCache cache;  // many pages of a site share their date
    const tm* local = cache.Of(static_cast<time_t>(unixSeconds));
    if (!local) return false;
    const int year = local->tm_year + 1900;
    const int month = local->tm_mon + 1;
    const int fields[] = {month, local->tm_mday, local->tm_hour, local->tm_min, local->tm_sec};
    // PutNumber has fixed widths and would drop the leading digits of a larger value, so anything
    // out of range goes through snprintf.
    const bool fits =
        year >= 0 && year <= 9999 &&
        std::all_of(std::begin(fields), std::end(fields), [](int v) { return v >= 0 && v <= 99; });
    if (!fits) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%4d/%2d/%2d %02d:%02d:%02d", year, month,
                      local->tm_mday, local->tm_hour, local->tm_min, local->tm_sec);
        text = buffer;
        return true;
    }
    // The snprintf's text, by hand: parsing its format took a tenth of the processor time of
    // the probe's own code on a keep-alive server.
    char out[] = "YYYY/MM/DD hh:mm:ss";
    PutNumber(out, 4, year, ' ');
    PutNumber(out + 5, 2, month, ' ');
    PutNumber(out + 8, 2, local->tm_mday, ' ');
    PutNumber(out + 11, 2, local->tm_hour, '0');
    PutNumber(out + 14, 2, local->tm_min, '0');
    PutNumber(out + 17, 2, local->tm_sec, '0');
    // The array includes its terminating null, which must not become part of the string.
    text.assign(out, sizeof out - 1);
    return true;
}

std::string Base64(std::string_view data) {
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Three bytes become four characters of six bits each. Writing i + 2 < size() avoids size() -
    // 2, which would wrap for data shorter than two bytes.
    for (; i + 2 < data.size(); i += 3) {
        uint32_t v = (static_cast<unsigned char>(data[i]) << 16) |
                     (static_cast<unsigned char>(data[i + 1]) << 8) |
                     static_cast<unsigned char>(data[i + 2]);
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    // One or two bytes remain and are padded to a full group of four: "A" gives "QQ==" and "AB"
    // gives "QUI=".
    if (i < data.size()) {
        uint32_t v = static_cast<unsigned char>(data[i]) << 16;
        if (i + 1 < data.size()) v |= static_cast<unsigned char>(data[i + 1]) << 8;
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += i + 1 < data.size() ? table[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

}  // namespace zv
