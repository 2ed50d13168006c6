#pragma once
// Entries with a known result, shared by the stored-result tests of the model and the
// save tests of the check.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "model/checkdate.h"
#include "model/favorites.h"
#include "support/favtree.h"

namespace zv::test {

// A shortcut entry on a file of fav with these bytes, scanned with its stored results.
inline std::unique_ptr<TURLInfo> ScannedEntry(TempFavorites& fav, const std::string& bytes,
                                              const std::string& name = "s.url") {
    auto entry = std::make_unique<TURLInfo>();
    fav.File(name, bytes);
    InitShortcut(*entry, fav.Path(name));
    return entry;
}

// Every result field set, each to a value that shows a fault in its storing.
inline void FillResult(TURLInfo& e) {
    e.HTTPStat = 404;
    e.HTTPStatText = "Not Found";
    e.Size = 5120;
    e.Server = "Apache/2.4";
    e.Date = "2001/ 3/ 5 09:07:02";
    e.FileTime = 0x01C0A5B6'8765ABCDull;  // low half has bit 31 set
    e.Stat = StatInvalid;
    ASSERT_TRUE(ParseCheckDate("2001/03/05 9:07:02", e.CheckDate));
}

}  // namespace zv::test
