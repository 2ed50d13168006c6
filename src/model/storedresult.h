#pragma once
// Check results stored in the shortcut file's own section: reading them back, and the
// file's part of a save. The check's scheduling of saves (one at a time per file, the
// writer threads, the list of unsaved files) is check/results.h.

#include <optional>
#include <string>
#include <string_view>

#include "model/urlinfo.h"
#include "platform/files.h"  // TReplaceOutcome

namespace zv {

class TProfileText;

// The shortcut's own section, where results are stored, and its keys that are not result
// fields: a save writes LastValid and keeps every key it does not write (ImportAdded of the
// import, RescuedFrom of a rescue, keys of other versions), in their order.
inline constexpr const char* StoredResultSection = "Zorvane";
// The check date of the last valid result, while a dead result (invalid, no response) is
// stored: written when a dead result is stored over a valid one, carried over by further
// dead ones, and gone with a valid result (whose own CheckDate is then the date).
inline constexpr std::string_view StoredLastValidKey = "LastValid";
// The bookmark's added date, written by the import.
inline constexpr std::string_view StoredImportAddedKey = "ImportAdded";
// The URL before a rescue pointed the shortcut at its archived copy.
inline constexpr std::string_view StoredRescuedFromKey = "RescuedFrom";

// The repairs a save applies to the file's bytes before writing its section (the options
// ON_IEBugFix: NUL bytes become blanks; ON_NetScapeFix: every line ends in CR LF).
struct TFileRepairs {
    bool NulToBlank = true;
    bool LineEnds = true;
};

// Reads the stored results of the entry's file (Path) into the entry, under ResultLock;
// keys that are missing or unreadable keep the entry's values. A file that cannot be
// read changes nothing.
void LoadResult(TURLInfo& entry);
// The same from a shortcut file already read into memory.
void LoadResult(TURLInfo& entry, const TProfileText& file);

// The stored value of a suspect ("front-page", "any-path", "parked"; "" for none), and back
// (an unknown value is none).
const char* SuspectName(TSuspect suspect);
TSuspect ParseSuspect(std::string_view name);

// Removes what the section says of the shortcut's URL (every copy of the result keys,
// LastValid, RescuedFrom) from its text, for a new URL; the file's own keys (ImportAdded,
// keys of other versions) stay. False when they cannot be written back.
bool EraseStoredResult(TProfileText& file);

// Sets a key of the section that is not a result field, or removes it (no value); the
// other keys stay in their order. False when it cannot be written.
bool WriteStoredKey(TProfileText& file, std::string_view key,
                    const std::optional<std::string>& value);

// Writes result as the section of the file at path, after the repairs, into the file as
// it is now: it replaces only the file it read, and when another program changed it
// meanwhile, reads it again and puts the result into the new text (a few times, then
// Failed). Gone when the file is no longer there (deleted or renamed: a save never makes
// a shortcut); Failed when it could not be read or written. The caller keeps two stores of
// one file from overlapping. Throws std::bad_alloc when the file does not fit in memory.
TReplaceOutcome StoreResult(const std::string& path, const TCheckResult& result,
                            const TFileRepairs& repairs);

}  // namespace zv
