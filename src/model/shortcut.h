#pragma once
// Internet shortcut files: the URL value.

#include <functional>
#include <string>

namespace zv {

// "" when the file, the section "InternetShortcut" or the key "URL" is missing.
std::string ReadShortcutURL(const std::string& path);
// True when the value was written and flushed. Every other line of the file is kept; a
// missing file is created. False, with the file untouched, when it cannot be written, when
// it exists but cannot be read, or when the URL holds a line break.
bool WriteShortcutURL(const std::string& path, const std::string& url);

enum class TURLRewrite {
    Rewritten,
    URLChanged,  // the file's URL is no longer the one expected: nothing written
    Gone,        // no file at the path (deleted or renamed): none is made
    Failed,      // it could not be read or written, the URL holds a line break, or the
                 // file kept changing under other programs' edits
};
// Changes the URL of an existing shortcut and nothing else, into the file as it is now:
// another program's edits made meanwhile stay (the file layer replaces only the file
// read, and a changed file is read again). With expected, only while the file's URL is
// still that one. With also, that change of the same text goes into the same replace (false
// from it: Failed, nothing written).
class TProfileText;
TURLRewrite RewriteShortcutURL(const std::string& path, const std::string& url,
                               const std::string* expected = nullptr,
                               const std::function<bool(TProfileText&)>& also = {});
// The edit dialog's change of URL, in the same one replace of the file: a BASEURL= of the
// sections [InternetShortcut] and [DEFAULT] (where browsers put it) that equals the old
// URL follows it, and the stored result section goes, since it describes the old address.
TURLRewrite EditShortcutURL(const std::string& path, const std::string& url);

}  // namespace zv
