#pragma once
// Favorites trees for the list-export tests, and the files each format must give for them.

#include <string>
#include <vector>

#include "support/favtree.h"

namespace zv::test {

// "worked" (the worked example), "empty", "edges" (hidden entries, a.b.url, a shortcut
// without URL, 100%, "&", a folder x.url) and "links" (a link to the root on its own path,
// and a second link to a folder walked already). "rootslash" is the worked example's tree:
// the test gives the root with a final "/".
void MakeExportCase(TempFavorites& fav, const std::string& name);
std::vector<std::string> ExportCaseNames();

// The expected bytes of a case: format 0 .txt, 1 .htm, 2 .csv.
std::string ExpectedExport(const std::string& name, int format);

}  // namespace zv::test
