#pragma once
// What zorvane-cli check prints: one line per shortcut when its probe has ended, the
// progress on a terminal, and the files whose result could not be saved.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "check/results.h"
#include "model/urlinfo.h"

namespace zv::cli {

// The output of one check: the progress line must be wiped before a result line goes out
// on a terminal that shows both.
struct TOutput {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    bool progress = false;  // err is a terminal
    bool progressShown = false;
    // check --soft404: every line has REASON (maybe empty) and then SUSPECT, the reason of
    // a likely dead link or "".
    bool suspectColumn = false;
    int64_t suspects = 0;
    TCheckTally tally;
    // Prints the line of an ended probe in place of VERDICT<TAB>STATUS<TAB>URL, followed by
    // <TAB>REASON when the probe got no answer and libcurl said why (JSON).
    std::function<void(const TURLInfo& entry, int32_t stat, int32_t status)> print;

    void ClearProgress();
    void ShowProgress();
    // Prints and counts an entry whose probe has ended (the check's EntryDone).
    void EntryDone(const TURLInfo& entry);
};

// Names on out.err each file whose result could not be saved; false when there was one.
bool ReportUnsaved(TOutput& out, const std::vector<std::string>& files);

}  // namespace zv::cli
