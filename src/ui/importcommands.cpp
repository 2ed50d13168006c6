// The window's import of browser bookmarks and the first start's offer of it.
#include <QAction>
#include <QMessageBox>
#include <QPushButton>
#include <string>
#include <vector>

#include "check/work.h"
#include "import/sources.h"
#include "model/favorites.h"
#include "model/urlinfo.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "settings/option.h"
#include "ui/dialogs.h"
#include "ui/foldercommands.h"
#include "ui/importdialog.h"
#include "ui/mainform.h"
#include "ui/qtext.h"
#include "ui/savelist.h"

namespace zv {
namespace {

// The part of path below folder ("" for folder itself); false when it is not within.
bool Within(const std::string& path, const std::string& folder, std::string& rest) {
    if (folder.empty() || path.compare(0, folder.size(), folder) != 0) return false;
    if (path.size() == folder.size()) {
        rest.clear();
        return true;
    }
    const bool slash = folder.back() == '/';
    if (!slash && path[folder.size()] != '/') return false;
    rest = path.substr(folder.size() + (slash ? 0 : 1));
    return true;
}

std::vector<std::string> SplitPath(const std::string& rel) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= rel.size()) {
        const size_t end = rel.find('/', start);
        const std::string part = rel.substr(start, end == std::string::npos ? end : end - start);
        if (!part.empty()) parts.push_back(part);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

// The dialog as the user left it: then the import, and the tree on its folder.
bool ImportWith(TFormMain& form, TFormImport& dialog, const std::string& home) {
    CenterOnMainForm(&dialog);
    if (Dialogs().ExecForm(dialog) != QDialog::Accepted || !dialog.Source()) return false;
    const std::string into = dialog.Into();
    if (!RunImport(&form, *dialog.Source(), into, home)) return false;
    form.ShowImportedFolder(into);
    return true;
}

}  // namespace

// The first start: no folder kept in the options (or a kept one that has gone) and
// nothing at ~/Favorites yet, and the offer not made before.

bool ImportOfferDue() {
    if (Option.ImportOffered) return false;
    const std::string favorites = GetFavoritesFolder();
    if (favorites.empty() || Option.TopDirName != favorites) return false;
    const int32_t attr = FileGetAttr(favorites);  // negative when it does not exist
    return attr < 0 || (attr & AttrDirectory) == 0;
}

void TFormMain::ActionImportBookmarksUpdate(QAction* sender) {
    // A check probes the tree's entries, an export walks them.
    sender->setEnabled(!Work.Busy && !DataModule_Save);
}

void TFormMain::ActionImportBookmarksExecute(QObject* sender) {
    if (!ActionEnabled(sender)) return;
    const std::string home = HomeDir();
    TFormImport dialog(this, FindBrowserProfiles(home, UserConfigHome(home)), Option.TopDirName);
    ImportWith(*this, dialog, home);
}

void TFormMain::ShowImportedFolder(const std::string& folder) {
    // A folder outside the tree becomes its root, as with open folder.
    std::string rest;
    if (!Within(folder, Option.TopDirName, rest)) {
        Option.TopDirName = folder;
        rest.clear();
    }
    CloseRoot();
    OpenRoot();
    TTreeItem* node = RootNode;
    for (const std::string& name : SplitPath(rest)) {
        node->setExpanded(true);  // scans it
        TTreeItem* next = nullptr;
        const std::string path = PathJoin(ItemData(node)->Path(), name);
        for (int i = 0; i < node->childCount() && !next; ++i)
            if (TURLInfo* entry = node->Child(i)->Data(); entry && entry->Path() == path)
                next = node->Child(i);
        if (!next) break;
        node = next;
    }
    node->setExpanded(true);
    TreeView->setCurrentItem(node);
    TreeView->scrollToItem(node);
}

void TFormMain::OfferImport() {
    // Asked once: kept at once, so that a window that never closes normally does not ask
    // again either.
    Option.ImportOffered = true;
    SetOptionKeys(Option.IniPath, {"ImportOffered=1"}, nullptr);

    const std::string home = HomeDir();
    const std::string favorites = Option.TopDirName;
    const std::vector<TBrowserProfile> profiles = FindBrowserProfiles(home, UserConfigHome(home));
    std::string text = "お気に入りフォルダ「" + favorites + "」がまだありません.\n\n";
    if (!profiles.empty()) {
        text += "ブラウザのブックマークが見つかりました: " + ProfileTitle(profiles.front());
        if (profiles.size() > 1) text += " ほか " + std::to_string(profiles.size() - 1) + " 件";
        text += ".\nショートカットとして取り込んで、このフォルダを作りますか?";
    } else {
        text +=
            "ブラウザのプロファイルは見つかりませんでした.\n"
            "ブックマークのファイルから取り込んでこのフォルダを作るか、"
            "お気に入りとして開くフォルダを選んで下さい.";
    }
    text +=
        "\n\n（この問い合わせは最初の起動時だけです. あとからはフォルダオープンの▼から"
        "取り込めます.）";
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(ImportCaption), U8(text),
                    QMessageBox::Yes | QMessageBox::Open | QMessageBox::Close, nullptr);
    SetDialogFrame(box);
    box.setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Yes)
        ->setText(QString::fromUtf8(profiles.empty() ? "ファイルから取り込む..." : "取り込む..."));
    box.button(QMessageBox::Open)->setText(QString::fromUtf8("フォルダを選ぶ..."));
    box.button(QMessageBox::Close)->setText(QString::fromUtf8("取り込まない"));
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Close);
    switch (Dialogs().ExecBox(box)) {
        case QMessageBox::Yes:
            if (!profiles.empty()) {
                TFormImport dialog(this, profiles, favorites);
                ImportWith(*this, dialog, home);
            } else if (const std::string file = ChooseBookmarkFile(this); !file.empty()) {
                const TImportSource source{file, TBookmarkFormat::Unknown,
                                           "ファイル「" + FileNameOf(file) + "」"};
                if (RunImport(this, source, favorites, home)) ShowImportedFolder(favorites);
            }
            break;
        case QMessageBox::Open:
            if (const std::string folder = BrowseFolder(this, home); !folder.empty()) {
                CloseRoot();
                Option.TopDirName = folder;
                OpenRoot();
            }
            break;
        default:
            break;
    }
    // A folder other than ~/Favorites chosen now is the one to open next time as well.
    if (Option.TopDirName != favorites) Option.OffSaveTopDirName = false;
    if (!RootNode) OpenRoot();  // declined: the empty tree
}

}  // namespace zv
