#pragma once
// Check results: verdict texts, display, and storage in the shortcut file's own section.

#include <string>

#include "model/urlinfo.h"

namespace zv {

class TProfileText;

// "----", "チェック中", "有効", "無効", "無応答".
const char* StatText(int32_t stat);

void ResetResult(TURLInfo& entry);
void ShowResult(TURLInfo& entry);  // main thread only
// Worker threads; serialised by Work.Lock. A file that cannot be written (full disk,
// read-only file system, vanished) keeps its old content and goes into Work.Unsaved.
void SaveResult(TURLInfo& entry);
void LoadResult(TURLInfo& entry);
// The same from a shortcut file already read into memory.
void LoadResult(TURLInfo& entry, const TProfileText& file);

// CheckDate in one fixed form, "yyyy/mm/dd h:nn:ss" (time left out at exactly midnight).
std::string FormatCheckDate(double dateTime);
bool ParseCheckDate(const std::string& text, double& dateTime);
// The current local date and time as days since 1899-12-30.
double Now();

}  // namespace zv
