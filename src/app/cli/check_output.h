#pragma once
// What zorvane-cli check prints: one line per shortcut when its probe has ended, the
// progress on a terminal, and the files whose result could not be saved.

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "check/work.h"
#include "model/urlinfo.h"

namespace zv::cli {

// Shared by the result rows and the loop: the progress line must be wiped before a
// result line goes out on a terminal that shows both.
struct TOutput {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    bool progress = false;  // err is a terminal
    bool progressShown = false;
    int counts[3] = {0, 0, 0};  // valid, invalid, no response
    int checked = 0;
    // Prints the line of an ended probe in place of VERDICT<TAB>STATUS<TAB>URL, followed by
    // <TAB>REASON when the probe got no answer and libcurl said why (JSON).
    std::function<void(const TURLInfo& entry, int32_t stat, int32_t status)> print;

    void ClearProgress();
    void ShowProgress();
};

// The list row of one queued shortcut. The scheduler shows results through it when a
// probe starts, when its worker has been reaped, and when no worker could be created and
// the entry got its earlier results back; only the reaping of an ended probe is printed.
class TResultRow final : public IRow {
public:
    TResultRow(TURLInfo* entry, TOutput& out) : entry_(entry), out_(out) {}
    TURLInfo* Data() const override { return entry_; }
    int ColumnCount() const override { return 1; }
    int ColumnTag(int) const override { return 0; }
    void SetCaption(const std::string&) override {}
    void SetSubItem(int, const std::string&) override {}
    void Update() override;
    // Worker thread, after each probe of the entry.
    void ProbeEnded() { ended_.store(true, std::memory_order_release); }

private:
    TURLInfo* entry_;
    TOutput& out_;
    std::atomic<bool> ended_{false};
};

// The probe for Work.Probe: runs probe, then tells the entry's TResultRow (its Item), unless
// a stop cut it short before any answer (the entry keeps its earlier results, unprinted).
TProbeFunc ReportingProbe(TProbeFunc probe);

// Names on out.err each file whose result could not be saved; false when there was one.
bool ReportUnsaved(TOutput& out, const std::vector<std::string>& files);

}  // namespace zv::cli
