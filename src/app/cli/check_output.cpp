#include "app/cli/check_output.h"

#include <cmath>
#include <mutex>

#include "app/cli/printable.h"
#include "check/results.h"
#include "model/checkdate.h"

namespace zv::cli {

void TOutput::ClearProgress() {
    if (progressShown) std::fputs("\r\033[K", err);
    progressShown = false;
}

void TOutput::ShowProgress() {
    if (!progress) return;
    std::string text = std::to_string(Work.DoneNum) + "/" + std::to_string(Work.TotalNum);
    if (Work.DoneNum > 0) {
        // As the main window estimates it: the mean time per finished probe so far.
        const double perEntry = (Now() - Work.StartTime) / Work.DoneNum;
        const auto left = std::lround((Work.TotalNum - Work.DoneNum) * perEntry * 24 * 60 * 60);
        char buf[64];
        std::snprintf(buf, sizeof buf, " 残 %ld分%2ld秒", left / 60, left % 60);
        text += buf;
    }
    std::fprintf(err, "\r%s\033[K", text.c_str());
    std::fflush(err);
    progressShown = true;
}

void TResultRow::Update() {
    // A row shown without an ended probe (just started, or given back its earlier results
    // because no worker could be created) is not a result.
    if (!ended_.exchange(false, std::memory_order_acquire)) return;
    int32_t stat, status;
    std::string reason;
    {
        std::lock_guard lock(entry_->ResultLock);
        stat = entry_->Stat;
        status = entry_->HTTPStat;
        reason = entry_->Reason;
    }
    out_.ClearProgress();
    if (out_.print) {
        out_.print(*entry_, stat, status);
    } else {
        std::fprintf(out_.out, "%s\t%d\t%s", StatText(stat), status,
                     Printable(entry_->URL).c_str());
        if (!reason.empty()) std::fprintf(out_.out, "\t%s", Printable(reason).c_str());
        std::fputc('\n', out_.out);
    }
    std::fflush(out_.out);
    ++out_.checked;
    if (stat == StatValid)
        ++out_.counts[0];
    else if (stat == StatInvalid)
        ++out_.counts[1];
    else
        ++out_.counts[2];
}

TProbeFunc ReportingProbe(TProbeFunc probe) {
    return [probe = std::move(probe)](TURLInfo& entry, const char* verb) {
        probe(entry, verb);
        // Stopped before any answer: no verdict, and the entry gets its earlier results
        // back, so there is nothing to print.
        if (entry.Stat == StatChecking) return;
        // Item is set before the check starts and cleared after it: stable here.
        if (auto* row = dynamic_cast<TResultRow*>(entry.Item)) row->ProbeEnded();
    };
}

bool ReportUnsaved(TOutput& out, const std::vector<std::string>& files) {
    if (files.empty()) return true;
    out.ClearProgress();
    for (const std::string& file : files)
        std::fprintf(out.err, "zorvane-cli check: result not saved: %s\n", Printable(file).c_str());
    return false;
}

}  // namespace zv::cli
