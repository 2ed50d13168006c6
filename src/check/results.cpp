#include "check/results.h"

#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "check/work.h"
#include "model/storedresult.h"
#include "platform/files.h"
#include "settings/option.h"

namespace zv {

const char* StatText(int32_t stat) {
    switch (stat) {
        case StatChecking:
            return "チェック中";
        case StatValid:
            return "有効";
        case StatInvalid:
            return "無効";
        case StatNoResponse:
            return "無応答";
        default:
            return "----";
    }
}

void TCheckTally::Add(int32_t stat) {
    ++Checked;
    if (stat == StatValid)
        ++Valid;
    else if (stat == StatInvalid)
        ++Invalid;
    else
        ++NoResponse;
}

std::string CheckSummaryText(const TCheckTally& tally, int64_t total, TSummaryWords words) {
    const std::string head =
        words == TSummaryWords::Japanese
            ? std::to_string(total) + " 件中 " + std::to_string(tally.Checked) + " 件をチェック: "
            : "checked " + std::to_string(tally.Checked) + " of " + std::to_string(total) + ": ";
    return head + StatText(StatValid) + " " + std::to_string(tally.Valid) + ", " +
           StatText(StatInvalid) + " " + std::to_string(tally.Invalid) + ", " +
           StatText(StatNoResponse) + " " + std::to_string(tally.NoResponse);
}

TFileRepairs FileRepairsOf(const TOption& option) {
    return {option.ON_IEBugFix, option.ON_NetScapeFix};
}

void ResetResult(TURLInfo& entry, bool clearAll) {
    std::lock_guard<std::mutex> lock(entry.ResultLock);
    entry.Reset(clearAll);
}

std::string EntryColumnText(const TURLInfo& entry, int tag) {
    switch (tag) {
        case TagTitle:
            return entry.Title;
        case TagURL:
            return entry.URL;
        case TagSize:
        case TagDate:
        case TagServer:
        case TagStat:
            break;
        default:
            return "";
    }
    std::lock_guard<std::mutex> lock(entry.ResultLock);
    if (tag == TagStat) return StatText(entry.Stat);
    if (entry.Stat == StatUnchecked || entry.Stat == StatChecking) return "----";
    if (tag == TagSize) return entry.Size >= 0 ? std::to_string(entry.Size) : "";
    if (tag == TagDate) return entry.Date;
    return entry.Server;
}

void ShowResult(TURLInfo& entry) {
    if (entry.Item) entry.Item->Update();
    if (entry.Node) entry.Node->Invalidate();
}

namespace {

void SaveNow(const std::string& path, const TCheckResult& result, const TFileRepairs& repairs) {
    TReplaceOutcome saved = TReplaceOutcome::Failed;
    {
        const auto lock = Work.Lock.Hold(path);
        // Runs on a worker or writer thread: an exception (a file too large for memory)
        // would end the program.
        try {
            saved = StoreResult(path, result, repairs);
        } catch (const std::exception&) {
        }
    }
    // Not a word to the user here; the check's command reports every file at its end. A
    // file gone meanwhile is not a failure: there is nothing left to save into.
    if (saved != TReplaceOutcome::Replaced && saved != TReplaceOutcome::Gone) Work.AddUnsaved(path);
}

}  // namespace

void SaveResult(TURLInfo& entry, const TFileRepairs& repairs) {
    if (entry.Attr & AttrReadOnly) {  // also -1 (unknown) and the default 63
        // Read-only only because of its file system: a result lost, not declined.
        if (entry.Attr > 0 && (entry.Attr & AttrReadOnlyMount)) Work.AddUnsaved(entry.Path());
        return;
    }
    // The result as it is now: the entry may be probed again (the GET retry) before a
    // writer gets to it. Only this thread writes the fields, so it reads them unlocked.
    auto save = [path = entry.Path(), result = entry.Result(), repairs] {
        SaveNow(path, result, repairs);
    };
    if (!Work.Writer.Offer(entry.Path(), save)) save();
}

void SaveResult(TURLInfo& entry) {
    SaveResult(entry, FileRepairsOf(Option));
}

}  // namespace zv
