#include "model/shortcut.h"

#include <cerrno>

#include "model/profile.h"
#include "platform/files.h"

namespace zv {
namespace {

constexpr const char* kSection = "InternetShortcut";
constexpr const char* kKey = "URL";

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

TURLRewrite RewriteShortcutURL(const std::string& path, const std::string& url,
                               const std::string* expected) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        TFileVersion file;
        if (!ReadFileVersion(path, file))
            return errno == ENOENT || errno == ENOTDIR ? TURLRewrite::Gone : TURLRewrite::Failed;
        TProfileText text(file.Bytes);
        if (expected && text.Read(kSection, kKey).value_or("") != *expected)
            return TURLRewrite::URLChanged;
        if (!text.Write(kSection, kKey, url)) return TURLRewrite::Failed;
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

}  // namespace zv
