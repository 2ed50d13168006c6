// The Bookmarks file of Chromium-family browsers (JSON).
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "import/bookmarks.h"

namespace zv {
namespace {

using nlohmann::json;

// date_added: microseconds since 1601-01-01, as a string.
int64_t ChromiumTime(const json& node) {
    const auto found = node.find("date_added");
    if (found == node.end() || !found->is_string()) return 0;
    const std::string& text = found->get_ref<const std::string&>();
    char* end = nullptr;
    const long long micro = std::strtoll(text.c_str(), &end, 10);
    // No leading number, zero and negative values all count as unknown. Digits followed by other
    // text are still accepted.
    if (end == text.c_str() || micro <= 0) return 0;
    // The constant is the number of seconds from 1601 to 1970: 13000000000000000 becomes
    // 13000000000 - 11644473600 = 1355526400.
    const long long seconds = micro / 1000000 - 11644473600LL;
    return seconds > 0 ? seconds : 0;
}

// A missing key and a value of another type both give "", because get<std::string>() would throw
// on a non-string.
std::string StringOf(const json& node, const char* key) {
    const auto found = node.find(key);
    return found != node.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool Read(const json& node, TBookmark& out, int depth, std::string& error) {
    // Roots start at depth 1. The check comes before the type is known, so a link at depth 201
    // fails the whole source just as a folder does.
    if (depth > MaxBookmarkDepth) {
        error = "folders nested too deeply";
        return false;
    }
    if (!node.is_object()) return true;
    const std::string type = StringOf(node, "type");
    out.Title = StringOf(node, "name");
    out.Added = ChromiumTime(node);
    if (type == "url") {
        out.URL = StringOf(node, "url");
        return true;
    }
    // Whatever is not "url" is read as a folder, which lets a root without a type through;
    // children were already filtered by kind.
    out.Folder = true;
    const auto children = node.find("children");
    if (children == node.end() || !children->is_array()) return true;
    for (const json& child : *children) {
        if (!child.is_object()) continue;
        const std::string kind = StringOf(child, "type");
        if (kind != "url" && kind != "folder") continue;
        TBookmark item;
        if (!Read(child, item, depth + 1, error)) return false;
        out.Children.push_back(std::move(item));
    }
    return true;
}

}  // namespace

bool ParseChromiumBookmarks(const std::string& text, TBookmark& root, std::string& error) {
    root = TBookmark{};
    root.Folder = true;
    // The false turns exceptions off; a syntax error gives a discarded value instead.
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded()) {
        error = "not valid JSON (truncated or damaged)";
        return false;
    }
    const auto roots = doc.is_object() ? doc.find("roots") : doc.end();
    if (!doc.is_object() || roots == doc.end() || !roots->is_object()) {
        error = "not a Chromium bookmark file (no \"roots\" object)";
        return false;
    }
    // Each root is a folder of its own, as the browser shows them.
    static const char* const kRoots[][2] = {{"bookmark_bar", "Bookmarks bar"},
                                            {"other", "Other bookmarks"},
                                            {"synced", "Mobile bookmarks"}};
    for (const auto& [key, fallback] : kRoots) {
        const auto found = roots->find(key);
        if (found == roots->end() || !found->is_object()) continue;
        TBookmark folder;
        if (!Read(*found, folder, 1, error)) {
            // Drops the roots read so far, so a failure leaves no partial tree.
            root = TBookmark{};
            return false;
        }
        // A root whose type says "url" is still made a folder here.
        folder.Folder = true;
        folder.URL.clear();
        if (folder.Title.empty()) folder.Title = fallback;
        // Empty roots are left out, so a successful parse can return no children.
        if (!folder.Children.empty()) root.Children.push_back(std::move(folder));
    }
    return true;
}

}  // namespace zv
