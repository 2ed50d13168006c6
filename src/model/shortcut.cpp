/*
 * Reads and changes the URL stored in a shortcut file. Plain reads and writes each open their own
 * TIniFile, while the two rewriting functions hand an edit to a shared retry loop, which applies
 * it to text in memory and then replaces the file in one step.
 */
#include "model/shortcut.h"

#include <cerrno>
#include <optional>
#include <string>

#include "model/profile.h"
#include "model/storedresult.h"
#include "platform/files.h"

namespace zv {
namespace {

constexpr const char* kSection = "InternetShortcut";
constexpr const char* kKey = "URL";
constexpr const char* kBaseKey = "BASEURL";

}  // namespace

std::string ReadShortcutURL(const std::string& path) {
    TIniFile ini(path);
    return ini.ReadString(kSection, kKey, "");
}

bool WriteShortcutURL(const std::string& path, const std::string& url) {
    TIniFile ini(path);
    if (!ini.WriteString(kSection, kKey, url)) return false;
    return ini.UpdateFile();
}

namespace {

// Applies change to the file as it is now, replacing only the file read; a file changed
// meanwhile is read again and changed anew.
template <class TChange>
TURLRewrite Rewrite(const std::string& path, TChange change) {
    // Only a Changed outcome starts another round, and the change then runs again on fresh text,
    // so it must not rely on an earlier try.
    for (int attempt = 0; attempt < 3; ++attempt) {
        TFileVersion file;
        if (!ReadFileVersion(path, file))
            return errno == ENOENT || errno == ENOTDIR ? TURLRewrite::Gone : TURLRewrite::Failed;
        TProfileText text(file.Bytes);
        // Returning here drops the text with any edits half made.
        if (const TURLRewrite refused = change(text); refused != TURLRewrite::Rewritten)
            return refused;
        switch (ReplaceFileVersion(path, file, text.Bytes())) {
            case TReplaceOutcome::Replaced:
                return TURLRewrite::Rewritten;
            case TReplaceOutcome::Gone:
                return TURLRewrite::Gone;
            case TReplaceOutcome::Failed:
                return TURLRewrite::Failed;
            case TReplaceOutcome::Changed:
                break;
        }
    }
    return TURLRewrite::Failed;
}

}  // namespace

TURLRewrite RewriteShortcutURL(const std::string& path, const std::string& url,
                               const std::string* expected,
                               const std::function<bool(TProfileText&)>& also) {
    return Rewrite(path, [&](TProfileText& text) {
        // A missing URL counts as "", so an expected "" matches it.
        if (expected && text.Read(kSection, kKey).value_or("") != *expected)
            return TURLRewrite::URLChanged;
        if (!text.Write(kSection, kKey, url) || (also && !also(text))) return TURLRewrite::Failed;
        return TURLRewrite::Rewritten;
    });
}

TURLRewrite EditShortcutURL(const std::string& path, const std::string& url) {
    return Rewrite(path, [&](TProfileText& text) {
        // Read before the write below, which would hide the old value. Without the test of old in
        // the loop, a missing URL would equal a missing BASEURL, and one would be added.
        const std::optional<std::string> old = text.Read(kSection, kKey);
        if (!text.Write(kSection, kKey, url)) return TURLRewrite::Failed;
        // Internet Explorer writes BASEURL= under [DEFAULT]; some writers put it beside URL=.
        for (const char* section : {"DEFAULT", kSection})
            if (old && text.Read(section, kBaseKey) == old && !text.Write(section, kBaseKey, url))
                return TURLRewrite::Failed;
        // A failure here also discards the URL and BASEURL edits, which so far exist only in text.
        return EraseStoredResult(text) ? TURLRewrite::Rewritten : TURLRewrite::Failed;
    });
}

}  // namespace zv
