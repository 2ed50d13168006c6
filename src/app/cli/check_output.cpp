/*
 * Prints a check's result lines on out while a one-line progress text lives on err. progressShown
 * ties the two together: ShowProgress sets it, and ClearProgress wipes the line before EntryDone
 * or ReportUnsaved prints, so a result is not appended to the progress text. EntryDone also feeds
 * the tally and the suspect count.
 */
#include "app/cli/check_output.h"

#include <mutex>

#include "app/cli/printable.h"
#include "check/results.h"
#include "check/work.h"
#include "model/checkdate.h"
#include "model/storedresult.h"

namespace zv::cli {

void TOutput::ClearProgress() {
    if (progressShown) std::fputs("\r\033[K", err);
    progressShown = false;
}

void TOutput::ShowProgress() {
    if (!progress) return;
    const std::string text = Work.ProgressText(Now());
    std::fprintf(err, "\r%s\033[K", text.c_str());
    std::fflush(err);
    progressShown = true;
}

void TOutput::EntryDone(const TURLInfo& entry) {
    int32_t stat, status;
    std::string reason;
    TSuspect suspect;
    {
        // Copies the four fields under the entry's lock, so that they belong to one result and the
        // lock is not held while printing.
        std::lock_guard lock(entry.ResultLock);
        stat = entry.Stat;
        status = entry.HTTPStat;
        reason = entry.Reason;
        suspect = entry.Suspect;
    }
    ClearProgress();
    if (print) {
        print(entry, stat, status);
    } else {
        std::fprintf(out, "%s\t%d\t%s", StatText(stat), status, Printable(entry.URL).c_str());
        // With suspectColumn on, REASON is printed even when empty, so that SUSPECT stays the
        // fifth field.
        if (!reason.empty() || suspectColumn) std::fprintf(out, "\t%s", Printable(reason).c_str());
        if (suspectColumn) std::fprintf(out, "\t%s", SuspectName(suspect));
        std::fputc('\n', out);
    }
    std::fflush(out);
    tally.Add(stat);
    if (suspect != SuspectNone) ++suspects;
}

bool ReportUnsaved(TOutput& out, const std::vector<std::string>& files) {
    if (files.empty()) return true;
    out.ClearProgress();
    for (const std::string& file : files)
        std::fprintf(out.err, "zorvane-cli check: result not saved: %s\n", Printable(file).c_str());
    return false;
}

}  // namespace zv::cli
