#pragma once
// zorvane-cli check --redirects and --fix-redirects: the shortcuts whose URL answered with
// a redirect, after the check, and the rewriting of those that moved for good.

#include <cstdio>
#include <string>
#include <vector>

#include "check/probe.h"
#include "model/urlinfo.h"

namespace zv::cli {

struct TRedirectRun {
    bool Json = false;
    bool Fix = false;  // rewrite the URLs that moved for good
    std::FILE* Out = stdout;
    std::FILE* Err = stderr;
    int Listed = 0, Rewritten = 0;
    bool Failed = false;  // a rewrite could not be written
};

// The URL to write for a chain that moved for good: its final address, which takes the
// old URL's fragment when it has none of its own (as a browser carries it over).
std::string MovedURL(const std::string& oldURL, const std::string& finalURL);

// A checked entry with what its probes saw on the way (the check's EntryDone).
struct TTracedEntry {
    TURLInfo* Entry = nullptr;
    TProbeTrace Trace;
};

// True when the entry's last probe followed only permanent redirects (301, 308) and its
// final answer was valid.
bool MovedForGood(const TURLInfo& entry, const TProbeTrace& trace);

// Lists each entry whose last probe followed a redirect and, with Fix, rewrites the URL of
// those that moved for good through RewriteShortcutURL: never a read-only shortcut, nor one
// whose URL is no longer the one checked, nor one gone since (a note on Err for each).
// One on a read-only file system is a failure (Failed). Main thread, after the check has
// ended.
void ReportRedirects(const std::vector<TTracedEntry>& entries, TRedirectRun& run);

}  // namespace zv::cli
