/*
 * Builds the sample favorites trees by case name and loads the stored bytes to compare an export
 * with. The same name serves both halves, so a new case needs an entry in the name list, a branch
 * that builds its tree and one stored file per format.
 */
#include "support/exportcases.h"

#include <fstream>
#include <sstream>

namespace zv::test {

std::vector<std::string> ExportCaseNames() {
    return {"worked", "rootslash", "empty", "edges", "links"};
}

void MakeExportCase(TempFavorites& fav, const std::string& name) {
    // A name without a branch, such as "empty", leaves the tree as it was.
    if (name == "worked" || name == "rootslash") {
        fav.Shortcut("Search.url", "http://www.example.com/search?q=1");
        fav.Shortcut("News/Daily.url", "http://news.example.com/daily");
        fav.Shortcut("News/Sports/Scores.url", "https://sports.example.com/scores");
        fav.Folder("Tools");
    } else if (name == "edges") {
        fav.Shortcut(".hidden.url", "http://h.example/");
        fav.Shortcut("a.b.url", "http://ab.example/");
        fav.File("nourl.url", "[InternetShortcut]\r\nIconIndex=0\r\n");
        fav.Shortcut("100%/Tom & Jerry.url", "http://t.example/?a=1&b=\"2\"");
        fav.Shortcut(".secret/s.url", "http://s.example/");
        fav.Shortcut("x.url/in.url", "http://in.example/");
    } else if (name == "links") {
        fav.Shortcut("a.url", "http://a.example/");
        fav.Shortcut("A/x.url", "http://x.example/");
        // The target is resolved from A, so A/up is the root and a walk through it meets A again
        // as A/up/A.
        fav.Symlink("A/up", "..");
        fav.Symlink("B", "A");
    }
}

std::string ExpectedExport(const std::string& name, int format) {
    static const char* const suffix[] = {".txt", ".htm", ".csv"};
    // format must be 0 to 2, as it indexes suffix directly; a file that cannot be opened gives an
    // empty string.
    std::ifstream in(std::string(ZV_EXPORT_EXPECTED) + "/" + name + suffix[format],
                     std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace zv::test
