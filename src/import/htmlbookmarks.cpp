// The NETSCAPE-Bookmark-file-1 format, read as browsers read it: as HTML, by a real
// parser, so that tag soup (missing </DL>, attributes in any case, entities) reads alike.
#include <gumbo.h>

#include <cstdlib>
#include <string>

#include "import/bookmarks.h"

namespace zv {
namespace {

// Recognises bookmark files by their content and turns bookmark HTML into a tree of TBookmark.
// ParseHTMLBookmarks has Gumbo build the document, then Walk goes down it once in document order,
// hanging links and folders under the folder it is given and counting them in one shared TWalk. A
// heading meets its list through pending, passed by reference so that it outlives the element the
// heading stood in. Text and attributes are copied into strings on the way, which lets the Gumbo
// tree be freed straight after the walk. DetectBookmarkFormat decides the case where no bookmark
// was found.
constexpr const char* kDoctype = "<!DOCTYPE NETSCAPE-Bookmark-file-1>";

std::string TextOf(const GumboNode* node, int depth = 0) {
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
        node->type == GUMBO_NODE_CDATA)
        return node->v.text.text;
    std::string out;
    // Bounds the recursion on markup nested inside a title. Text nodes return before the depth is
    // looked at, so text directly in an element at depth 32 is still kept.
    if (node->type != GUMBO_NODE_ELEMENT || depth > 32) return out;
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i)
        out += TextOf(static_cast<const GumboNode*>(children.data[i]), depth + 1);
    return out;
}

int64_t AddedOf(const GumboElement& element) {
    const GumboAttribute* added = gumbo_get_attribute(&element.attributes, "add_date");
    if (!added) return 0;
    char* end = nullptr;
    const long long seconds = std::strtoll(added->value, &end, 10);
    // "abc" leaves end at the start and gives 0, "-5" gives 0, "1700000000x" gives 1700000000. A
    // zero means no known date, and the writer then leaves the date out.
    return end != added->value && seconds > 0 ? seconds : 0;
}

struct TWalk {
    int Links = 0, Folders = 0;
    bool TooDeep = false;
};

// An <H3> opens a folder whose links are in the next <DL>, wherever the parser put it
// (beside the heading in its <DT>, or later when tags were left open). pending is that
// folder's index in folder.Children, -1 when no heading waits for its list.
void Walk(const GumboNode* node, TBookmark& folder, int& pending, int depth, TWalk& walk) {
    // depth counts HTML elements, not folders, hence the multiple: one folder level can take a
    // <DL> and a <DT>. TooDeep also stops the callers' loops, so the whole walk unwinds.
    if (depth > MaxBookmarkDepth * 4) {
        walk.TooDeep = true;
        return;
    }
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length && !walk.TooDeep; ++i) {
        const GumboNode* child = static_cast<const GumboNode*>(children.data[i]);
        if (child->type != GUMBO_NODE_ELEMENT) continue;
        const GumboElement& element = child->v.element;
        switch (element.tag) {
            case GUMBO_TAG_A: {
                const GumboAttribute* href = gumbo_get_attribute(&element.attributes, "href");
                if (!href) break;
                TBookmark link;
                link.Title = TextOf(child);
                link.URL = href->value;
                link.Added = AddedOf(element);
                folder.Children.push_back(std::move(link));
                ++walk.Links;
                break;
            }
            case GUMBO_TAG_H3: {
                TBookmark sub;
                sub.Folder = true;
                sub.Title = TextOf(child);
                sub.Added = AddedOf(element);
                folder.Children.push_back(std::move(sub));
                // An index, because a later push_back may move the elements of Children. A second
                // heading before any <DL> takes over, and the first stays an empty folder.
                pending = static_cast<int>(folder.Children.size()) - 1;
                ++walk.Folders;
                break;
            }
            case GUMBO_TAG_DL: {
                if (pending >= 0) {
                    const int target = pending;
                    // Cleared before going down, so that a second <DL> after this one does not
                    // land in the same folder. inner keeps a heading without a list inside this
                    // <DL> from claiming one outside it.
                    pending = -1;
                    int inner = -1;
                    Walk(child, folder.Children[static_cast<size_t>(target)], inner, depth + 1,
                         walk);
                } else {
                    // No heading waits, as for the outermost <DL>: the items belong to the current
                    // folder.
                    Walk(child, folder, pending, depth + 1, walk);
                }
                break;
            }
            default:
                Walk(child, folder, pending, depth + 1, walk);
                break;
        }
    }
}

}  // namespace

TBookmarkFormat DetectBookmarkFormat(const std::string& text) {
    // The length is spelled out because the sixteenth byte is a NUL, which a plain C string would
    // lose.
    if (text.compare(0, 16, std::string("SQLite format 3\0", 16)) == 0)
        return TBookmarkFormat::Firefox;
    size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t' ||
                                   text[start] == '\r' || text[start] == '\n'))
        ++start;
    if (start < text.size() && text[start] == '{' && text.find("\"roots\"") != std::string::npos)
        return TBookmarkFormat::Chromium;
    // Doctypes are written in either case.
    std::string head = text.substr(start, 4096);
    for (char& c : head)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // kDoctype has small letters of its own, so it needs the same folding as head.
    std::string marker = kDoctype;
    for (char& c : marker)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (head.find(marker) != std::string::npos) return TBookmarkFormat::HTML;
    return TBookmarkFormat::Unknown;
}

bool ParseHTMLBookmarks(const std::string& text, TBookmark& root, std::string& error) {
    root = TBookmark{};
    root.Folder = true;
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, text.data(), text.size());
    if (!output) {
        error = "the HTML could not be parsed";
        return false;
    }
    TWalk walk;
    int pending = -1;
    Walk(output->root, root, pending, 0, walk);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    if (walk.TooDeep) {
        root = TBookmark{};
        error = "folders nested too deeply";
        return false;
    }
    // The doctype alone is enough for an empty export to succeed, and one link or heading is
    // enough without the doctype.
    if (walk.Links == 0 && walk.Folders == 0 &&
        DetectBookmarkFormat(text) != TBookmarkFormat::HTML) {
        error = "not a bookmark file (no NETSCAPE-Bookmark-file-1 doctype, no bookmarks)";
        return false;
    }
    return true;
}

}  // namespace zv
