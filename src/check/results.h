#pragma once
// Check results: verdict texts, display, and the saves of a check (the file's part of a
// save, and reading results back, are the model's: model/storedresult.h).

#include <cstdint>

#include "model/storedresult.h"  // TFileRepairs
#include "model/urlinfo.h"

namespace zv {

class TOption;

// "----", "チェック中", "有効", "無効", "無応答".
const char* StatText(int32_t stat);

// The verdicts of one check's entries, counted as the summary at its end shows them.
struct TCheckTally {
    int32_t Checked = 0;
    int32_t Valid = 0;
    int32_t Invalid = 0;
    int32_t NoResponse = 0;  // and any other verdict
    void Add(int32_t stat);
};
// The end of a check, the same counts in zorvane-cli and the window's status bar:
// "checked 49 of 49: 有効 33, 無効 14, 無応答 2" (the CLI's messages are English), and
// for the window "49 件中 49 件をチェック: 有効 33, 無効 14, 無応答 2".
enum class TSummaryWords { English, Japanese };
std::string CheckSummaryText(const TCheckTally& tally, int64_t total,
                             TSummaryWords words = TSummaryWords::English);

// The repairs of a save as the options set them.
TFileRepairs FileRepairsOf(const TOption& option);

// The text of the list's column with this tag (TColumnTag) for the entry, as it is now:
// title, URL, and the result columns, which read "----" while no answer is in (unchecked
// or being checked); a size the server did not give is empty. Result fields are read under
// the entry's ResultLock. "" for a tag without a column.
std::string EntryColumnText(const TURLInfo& entry, int tag);

// TCheckResult::Reset under the entry's ResultLock.
void ResetResult(TURLInfo& entry, bool clearAll);
// Asks the entry's list row and tree node to show it again (their texts and pictures are
// computed from the entry). Main thread only.
void ShowResult(TURLInfo& entry);
// Two saves of one file never overlap (Work.Lock); saves of different files run at once.
// Worker threads pass the repairs of their session; the overload without them takes them
// from Option, for the main thread. A save replaces only the file it read: when another
// program changed it meanwhile, the save reads it again and puts the result into the new
// text (a few times, then it counts as unsaved); a file deleted or renamed meanwhile is
// left alone (never made anew, not unsaved). A file that cannot be written (full disk,
// read-only file system) keeps its old content and goes into Work.Unsaved. A read-only
// shortcut is not written: silently when it is read-only itself, into Work.Unsaved when
// only its file system is (AttrReadOnlyMount).
void SaveResult(TURLInfo& entry, const TFileRepairs& repairs);
void SaveResult(TURLInfo& entry);

}  // namespace zv
