/*
 * Prints the redirects met by a URL check and, when run.Fix is set, moves shortcuts to their new
 * URL. ReportRedirects goes over the entries twice: first it lists and counts, then it hands those
 * that MovedForGood accepts to Rewrite. Listing ends before Rewrite changes an entry's URL, so the
 * redirect lines show the old one. Result lines go to run.Out, reasons for not rewriting to
 * run.Err.
 */
#include "app/cli/redirects.h"

#include "app/cli/json.h"
#include "app/cli/printable.h"
#include "check/results.h"
#include "model/shortcut.h"

namespace zv::cli {

// Keeps the old fragment unless the final URL has its own: "old#part" moved to "new" gives
// "new#part", but moved to "new#top" it stays "new#top".
std::string MovedURL(const std::string& oldURL, const std::string& finalURL) {
    const size_t hash = oldURL.find('#');
    if (hash == std::string::npos || finalURL.find('#') != std::string::npos) return finalURL;
    return finalURL + oldURL.substr(hash);
}

// One redirect that is not permanent rules the entry out, as does a final URL that did not check
// as valid.
bool MovedForGood(const TURLInfo& entry, const TProbeTrace& trace) {
    return trace.FirstRedirect != 0 && trace.AllPermanent && entry.Stat == StatValid &&
           !trace.FinalURL.empty();
}

namespace {

void Note(TRedirectRun& run, const TURLInfo& entry, const char* why) {
    std::fprintf(run.Err, "zorvane-cli check: %s: %s\n", Printable(entry.Path()).c_str(), why);
}

void Rewrite(TURLInfo& entry, const TProbeTrace& trace, TRedirectRun& run) {
    // The sign test keeps a negative Attr, such as -1 with all bits set, from matching the mask.
    // This test comes before the plain read-only one, which returns without setting Failed.
    if (entry.Attr > 0 && (entry.Attr & AttrReadOnlyMount)) {
        // Not the shortcut's own choice: a rewrite that could not be made.
        run.Failed = true;
        return Note(run, entry, "read-only file system, URL not rewritten");
    }
    if (entry.Attr & AttrReadOnly) return Note(run, entry, "read-only, URL not rewritten");
    const std::string moved = MovedURL(entry.URL, trace.FinalURL);
    // A chain that leads back to the same URL needs no write, and is neither counted nor reported.
    if (moved == entry.URL) return;
    // The file may have been edited since the scan, and may be meanwhile: only the URL
    // that was checked moves, into the file as it is now.
    switch (RewriteShortcutURL(entry.Path(), moved, &entry.URL)) {
        case TURLRewrite::Rewritten:
            break;
        case TURLRewrite::URLChanged:
            return Note(run, entry, "URL changed since the check, not rewritten");
        case TURLRewrite::Gone:
            return Note(run, entry, "gone since the check, not rewritten");
        case TURLRewrite::Failed:
            run.Failed = true;
            return Note(run, entry, "URL could not be rewritten");
    }
    // Reached only after a successful write; the other outcomes have returned with entry.URL
    // unchanged.
    ++run.Rewritten;
    if (run.Json) {
        TJsonObject line;
        line.Text("type", "rewritten")
            .Text("path", entry.Path())
            .Text("url", entry.URL)
            .Text("new_url", moved);
        std::fputs(line.Line().c_str(), run.Out);
    } else {
        std::fprintf(run.Out, "rewritten\t%s\t%s\t%s\n", Printable(entry.Path()).c_str(),
                     Printable(entry.URL).c_str(), Printable(moved).c_str());
    }
    // Must follow the output above, which still needs the old URL.
    entry.URL = moved;
}

}  // namespace

void ReportRedirects(const std::vector<TTracedEntry>& entries, TRedirectRun& run) {
    for (const auto& [entry, trace] : entries) {
        if (trace.FirstRedirect == 0) continue;
        ++run.Listed;
        if (run.Json) {
            TJsonObject line;
            line.Text("type", "redirect")
                .Text("path", entry->Path())
                .Text("url", entry->URL)
                .Int("first_status", trace.FirstRedirect)
                .Bool("permanent", trace.AllPermanent)
                .Text("final_url", trace.FinalURL)
                .Text("verdict", VerdictName(entry->Stat))
                .Text("verdict_text", StatText(entry->Stat))
                .Int("status", entry->HTTPStat);
            std::fputs(line.Line().c_str(), run.Out);
        } else {
            std::fprintf(run.Out, "redirect\t%s\t%s\t%d\t%s\t%s\n",
                         Printable(entry->Path()).c_str(), Printable(entry->URL).c_str(),
                         trace.FirstRedirect, Printable(trace.FinalURL).c_str(),
                         StatText(entry->Stat));
        }
    }
    if (!run.Fix) return;
    for (const auto& [entry, trace] : entries)
        if (MovedForGood(*entry, trace)) Rewrite(*entry, trace, run);
}

}  // namespace zv::cli
