#pragma once
// The window's import of browser bookmarks: the dialog that chooses what and where, the
// import itself (off the main thread, behind a busy box), and its summary.

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "import/bookmarks.h"
#include "import/sources.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace zv {

// What is read: a profile's bookmarks file or a file the user chose.
struct TImportSource {
    std::string Path;
    TBookmarkFormat Format = TBookmarkFormat::Unknown;  // Unknown: the file tells
    std::string Name;                                   // as the list shows it
};

class TFormImport final : public QDialog {
    Q_OBJECT
public:
    // The profiles found, and the folder offered to import into (made at the import when
    // it does not exist yet).
    TFormImport(QWidget* owner, const std::vector<TBrowserProfile>& profiles,
                const std::string& into);

    QLabel* LabelSources = nullptr;
    QListWidget* ListSources = nullptr;
    QPushButton* BTN_FILE = nullptr;
    QLabel* LabelInto = nullptr;
    QLineEdit* EditInto = nullptr;
    QPushButton* BTN_INTO = nullptr;
    QLabel* LabelIntoNew = nullptr;  // shown while the folder does not exist
    QPushButton* BTN_OK = nullptr;
    QPushButton* BTN_CANCEL = nullptr;

    // The source selected in the list; null when none is.
    const TImportSource* Source() const;
    std::string Into() const { return into_; }

    // "ファイルから...": a bookmark file chosen (Dialogs().ChooseFile) joins the list, selected.
    void ChooseFile();
    // "参照...": another folder to import into (the folder chooser).
    void ChooseInto();
    void SetInto(const std::string& folder);

private:
    void AddSource(TImportSource source, const QString& tip);
    void UpdateButtons();

    std::vector<TImportSource> sources_;
    std::string into_;
};

// "Firefox（default-release）".
std::string ProfileTitle(const TBrowserProfile& profile);

// The file chooser of bookmark files (HTML, places.sqlite, Bookmarks), read-only, through
// Dialogs().ChooseFile; "" when cancelled.
std::string ChooseBookmarkFile(QWidget* owner);

// Reads the source and writes its bookmarks below into (made when missing, and only once
// the source has been read) on a thread of its own while a busy box holds the window; then
// the summary box, or the error box. True when anything was written.
bool RunImport(QWidget* owner, const TImportSource& source, const std::string& into,
               const std::string& home);

// The first start (src/ui/importcommands.cpp): no favorites folder kept in the options and
// none at ~/Favorites, and the offer not made before.
bool ImportOfferDue();

// Test seam: called with the busy box once it is shown, while the import runs.
extern std::function<void(QDialog& busy)> ImportBusyShown;

inline constexpr const char* ImportCaption = "ブックマークの取り込み";
inline constexpr const char* ImportDialogTitle = "ブラウザのブックマークを取り込む";
inline constexpr const char* ImportFileTitle = "ブックマークファイルを選択して下さい";
inline constexpr const char* ImportBusyText = "ブックマークを取り込んでいます...";
inline constexpr const char* ImportReadError = "ブックマークを読み込めません!";
inline constexpr const char* ImportWriteError = "ブックマークの取り込みに失敗しました!";

// The texts of the summary box (how many made, in how many folders, how many skipped) and
// of its details (one line per bookmark skipped, at most ImportDetailLines).
std::string ImportSummaryText(const TImportSource& source, const TImportReport& report);
std::string ImportSkippedText(const TImportReport& report);
// A skip reason as the window words it.
const char* ImportReasonText(TSkipReason reason);
inline constexpr int ImportDetailLines = 1000;

}  // namespace zv
