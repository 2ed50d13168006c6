#pragma once
// The form of a URL that two shortcuts share when a browser would open the same address.

#include <string>

namespace zv {

// Scheme and host in lower case (ASCII letters only), the scheme's default port and an
// empty port left out, an empty path as "/" and the fragment dropped. User information,
// path and query stay as written: servers may tell their letter case and escapes apart.
// A text without "scheme:" is returned as it is, less its fragment; one whose scheme has
// no "//" part keeps everything after the colon.
std::string NormalizedURL(const std::string& url);
// The host name of a "scheme://" URL in lower case (ASCII letters only), without user
// information and port; "" when the URL has no "//" part.
std::string HostNameOf(const std::string& url);

}  // namespace zv
