/*
 * Rewrites URLs into a form that can be compared, and picks out host names, purely by cutting
 * text: nothing is percent-decoded or checked for validity. Both public functions rely on one
 * splitter, whose views point into the caller's text, so that text must outlive them; only the
 * scheme comes back as a lowered copy. Normalizing cuts the fragment, splits, cleans the port and
 * joins the pieces again.
 */
#include "model/urlnorm.h"

#include <string_view>

#include "platform/ascii.h"

namespace zv {
namespace {

bool IsSchemeChar(char c, bool first) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return alpha;
    return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Well-known default ports, as browsers drop them.
std::string_view DefaultPort(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return "80";
    if (scheme == "https" || scheme == "wss") return "443";
    if (scheme == "ftp") return "21";
    return {};
}

// Splits the authority of a "scheme://" URL; false when there is none.
bool SplitAuthority(std::string_view text, std::string& scheme, std::string_view& userInfo,
                    std::string_view& host, std::string_view& port, std::string_view& rest) {
    size_t colon = 0;
    while (colon < text.size() && IsSchemeChar(text[colon], colon == 0)) ++colon;
    if (colon == 0 || colon >= text.size() || text[colon] != ':') return false;
    // Set before the "//" test on purpose: after a false return, a non-empty scheme tells
    // NormalizedURL that "MAILTO:x" had a scheme, while plain text leaves it empty.
    scheme = LowerASCII(text.substr(0, colon));
    rest = text.substr(colon + 1);
    if (!rest.starts_with("//")) return false;
    rest.remove_prefix(2);
    const size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    // The delimiter stays at the front of rest, so the caller can tell a path from a bare query.
    rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    userInfo = {};
    // The last "@" ends the user information: "a@b@host" gives "a@b@" and "host". The "@" is kept
    // so that joining needs no extra case.
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
        userInfo = authority.substr(0, at + 1);
        authority.remove_prefix(at + 1);
    }
    // The port follows the last colon, unless that colon is inside an IPv6 literal.
    host = authority;
    port = {};
    const size_t portColon = authority.rfind(':');
    const size_t bracket = authority.rfind(']');
    // In "[::1]:80" the last colon (5) is past the bracket (4) and splits off "80"; in "[::1]" it
    // is at 2, so the host stays whole.
    if (portColon != std::string_view::npos &&
        (bracket == std::string_view::npos || portColon > bracket)) {
        host = authority.substr(0, portColon);
        port = authority.substr(portColon + 1);
    }
    return true;
}

}  // namespace

std::string HostNameOf(const std::string& url) {
    std::string scheme;
    std::string_view userInfo, host, port, rest;
    if (!SplitAuthority(url, scheme, userInfo, host, port, rest)) return {};
    return LowerASCII(host);
}

std::string NormalizedURL(const std::string& url) {
    std::string_view text(url);
    if (const size_t hash = text.find('#'); hash != std::string_view::npos)
        text = text.substr(0, hash);
    std::string scheme;
    std::string_view userInfo, host, port, pathQuery;
    if (!SplitAuthority(text, scheme, userInfo, host, port, pathQuery)) {
        // No "//" part: only the scheme's letter case is the browser's; no scheme: as written.
        const size_t colon = text.find(':');
        if (scheme.empty() || colon == std::string_view::npos) return std::string(text);
        return scheme + std::string(text.substr(colon));
    }
    std::string portText(port);
    // Leading zeros go, so "0080" matches the default "80" and "000" becomes "0". A port with any
    // other character is kept as written.
    if (!portText.empty() && portText.find_first_not_of("0123456789") == std::string::npos) {
        const size_t digit = portText.find_first_not_of('0');
        portText = digit == std::string::npos ? "0" : portText.substr(digit);
    }

    std::string out = scheme + "://" + std::string(userInfo) + LowerASCII(host);
    // A scheme without a known default yields an empty view, which never equals a non-empty port,
    // so its port stays.
    if (!portText.empty() && portText != DefaultPort(scheme)) out += ":" + portText;
    if (pathQuery.empty() || pathQuery.front() == '?') out += '/';
    out += pathQuery;
    return out;
}

}  // namespace zv
