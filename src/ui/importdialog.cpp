// The import dialog, the import behind its busy box, and the summary.
#include "ui/importdialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

#include "platform/paths.h"
#include "ui/busycursor.h"
#include "ui/dialogs.h"
#include "ui/foldercommands.h"
#include "ui/hint.h"
#include "ui/mainform.h"
#include "ui/qtext.h"
#include "ui/questionbox.h"

namespace zv {

// Empty unless set. RunImport calls it on the window's thread before entering its event loop.
std::function<void(QDialog& busy)> ImportBusyShown;

namespace {

// Item data under this role is the index into sources_. The row number will not do: after the
// "none found" row, the first file chosen is row 1 but source 0.
constexpr int kSourceRole = Qt::UserRole;

// Paths are byte strings outside the widgets. This and ToPath both go through QFile's name
// encoding, so a path shown or chosen converts the same way in both directions.
QString FromPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string ToPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// False for a missing path and for a plain file alike.
bool IsFolder(const std::string& path) {
    return QFileInfo(FromPath(path)).isDir();
}

// The box that holds the window while the import runs: it cannot be closed, since the
// import cannot be stopped half-way through a folder.
class TImportBusy final : public QDialog {
public:
    explicit TImportBusy(QWidget* owner) : QDialog(owner) {
        SetDialogFrame(*this);
        setObjectName("ImportBusy");
        setWindowTitle(QString::fromUtf8(ImportCaption));
        // RunImport's event loop goes on delivering events, so it is the modality that keeps input
        // away from the other windows.
        setWindowModality(Qt::ApplicationModal);
        auto* label = new QLabel(QString::fromUtf8(ImportBusyText), this);
        auto* bar = new QProgressBar(this);
        bar->setRange(0, 0);  // how long it takes is not known beforehand
        bar->setTextVisible(false);
        bar->setMinimumWidth(label->sizeHint().width());
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(label);
        layout->addWidget(bar);
        setFixedSize(sizeHint());
    }
    // QDialog turns Esc into reject(), which would hide the box with the worker still running.
    void reject() override {}  // Esc

protected:
    // A close from the window frame arrives here and is refused. RunImport takes the box down with
    // hide(), which passes through neither override.
    void closeEvent(QCloseEvent* e) override { e->ignore(); }
};

// Read and Error together give the outcome: Read false means the source could not be read, Read
// true with an Error means writing failed, and Read true with an empty Error means success.
struct TImportResult {
    bool Read = false;
    std::string Error;
    TImportReport Report;
};

// On the worker thread: nothing of the window is touched here.
TImportResult ImportNow(const TImportSource& source, const std::string& into,
                        const std::string& home) {
    TImportResult result;
    // An exception leaving a std::thread function ends the program, so it is turned into an error
    // text here.
    try {
        TBookmark root;
        if (!LoadBookmarkSource(source.Path, source.Format, home, root, result.Error))
            return result;
        // Set between reading and writing: whatever fails from here on, an exception included, is
        // reported as a write error.
        result.Read = true;
        // Made only now: a source that cannot be read leaves no empty folder behind.
        if (!PathExists(into) && !MakeFolders(into)) {
            result.Error = "フォルダ「" + into + "」を作れません";
            return result;
        }
        // The report is filled in place, so the counts of what was made before a failure still
        // reach RunImport.
        if (!ImportBookmarks(root, into, false, result.Report)) result.Error = result.Report.Error;
    } catch (const std::exception& error) {
        result.Error = error.what();
    }
    return result;
}

void ShowSummary(const TImportSource& source, const TImportReport& report) {
    QMessageBox box(QMessageBox::Information, QString::fromUtf8(ImportCaption),
                    U8(ImportSummaryText(source, report)), QMessageBox::Ok, nullptr);
    SetDialogFrame(box);
    // The text contains a file or profile name; as plain text, markup characters in it are shown
    // as they are.
    box.setTextFormat(Qt::PlainText);
    // Detailed text gives the box its details button, which ImportSummaryText mentions under the
    // same condition. Keep the two conditions alike.
    if (report.Skipped > 0) box.setDetailedText(U8(ImportSkippedText(report)));
    Dialogs().ExecBox(box);
}

}  // namespace

// "firefox" with the name "default-release" gives "Firefox（default-release）". A browser missing
// from the table appears under its own key, and an empty profile name drops the brackets.
std::string ProfileTitle(const TBrowserProfile& profile) {
    static const char* const kNames[][2] = {
        {"firefox", "Firefox"},
        {"chromium", "Chromium"},
        {"google-chrome", "Google Chrome"},
        {"google-chrome-beta", "Google Chrome Beta"},
        {"brave", "Brave"},
        {"vivaldi", "Vivaldi"},
        {"edge", "Microsoft Edge"},
    };
    std::string browser = profile.Browser;
    for (const auto& [key, name] : kNames)
        if (profile.Browser == key) browser = name;
    return profile.Name.empty() ? browser : browser + "（" + profile.Name + "）";
}

// --- the dialog ---

TFormImport::TFormImport(QWidget* owner, const std::vector<TBrowserProfile>& profiles,
                         const std::string& into)
    : QDialog(owner) {
    SetDialogFrame(*this);
    setObjectName("FormImport");
    setWindowTitle(QString::fromUtf8(ImportDialogTitle));

    LabelSources = new QLabel(QString::fromUtf8("取り込むブックマーク(&B)"), this);
    ListSources = new QListWidget(this);
    ListSources->setObjectName("ListSources");
    ListSources->setSelectionMode(QAbstractItemView::SingleSelection);
    SetHint(ListSources,
            "取り込むブックマーク|このコンピュータで見つかったブラウザのプロファイルです.");
    LabelSources->setBuddy(ListSources);
    BTN_FILE = new QPushButton(QString::fromUtf8("ファイルから(&F)..."), this);
    BTN_FILE->setObjectName("BTN_FILE");
    SetHint(BTN_FILE,
            "ファイルから|ブックマークのファイル（HTML, places.sqlite, Bookmarks）を選び"
            "ます.");
    LabelInto = new QLabel(QString::fromUtf8("取り込み先フォルダ(&I)"), this);
    EditInto = new QLineEdit(this);
    EditInto->setObjectName("EditInto");
    EditInto->setReadOnly(true);
    LabelInto->setBuddy(EditInto);
    BTN_INTO = new QPushButton(QString::fromUtf8("参照(&R)..."), this);
    BTN_INTO->setObjectName("BTN_INTO");
    SetHint(BTN_INTO, "参照|取り込み先のフォルダを選びます.");
    LabelIntoNew = new QLabel(
        QString::fromUtf8("このフォルダはまだありません. 取り込むときに作ります."), this);
    LabelIntoNew->setObjectName("LabelIntoNew");
    BTN_OK = new QPushButton(QString::fromUtf8("取り込む"), this);
    BTN_OK->setObjectName("BTN_OK");
    BTN_OK->setDefault(true);
    BTN_CANCEL = new QPushButton(QString::fromUtf8("ｷｬﾝｾﾙ"), this);
    BTN_CANCEL->setObjectName("BTN_CANCEL");

    for (const TBrowserProfile& profile : profiles)
        AddSource({profile.Bookmarks, profile.Format, ProfileTitle(profile)},
                  FromPath(profile.Bookmarks));
    if (profiles.empty()) {
        auto* none =
            new QListWidgetItem(QString::fromUtf8("ブラウザのプロファイルが見つかりません"));
        // Without flags the row cannot be selected, and it carries no index, so Source() cannot
        // return it. It stays in the list when a file is added later.
        none->setFlags(Qt::NoItemFlags);
        ListSources->addItem(none);
    }

    // Room for a profile's name and a folder's path in the dialog's own font.
    const int width = fontMetrics().horizontalAdvance(QString(56, u'x'));
    ListSources->setMinimumWidth(width);
    // Six rows high. Row 0 exists even without profiles, thanks to the row added above; for an
    // empty list the hint would be -1.
    ListSources->setMinimumHeight(ListSources->sizeHintForRow(0) * 6 +
                                  2 * ListSources->frameWidth());
    EditInto->setMinimumWidth(width - BTN_INTO->sizeHint().width());
    // Both buttons get the width of the wider one plus 8 pixels.
    const int buttonWidth =
        std::max(BTN_OK->sizeHint().width(), BTN_CANCEL->sizeHint().width()) + 8;
    BTN_OK->setMinimumWidth(buttonWidth);
    BTN_CANCEL->setMinimumWidth(buttonWidth);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(LabelSources);
    layout->addWidget(ListSources, 1);
    auto* fileRow = new QHBoxLayout;
    fileRow->addStretch(1);
    fileRow->addWidget(BTN_FILE);
    layout->addLayout(fileRow);
    layout->addSpacing(fontMetrics().height() / 2);
    layout->addWidget(LabelInto);
    auto* intoRow = new QHBoxLayout;
    intoRow->addWidget(EditInto, 1);
    intoRow->addWidget(BTN_INTO);
    layout->addLayout(intoRow);
    layout->addWidget(LabelIntoNew);
    layout->addSpacing(fontMetrics().height() / 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BTN_OK);
    buttons->addWidget(BTN_CANCEL);
    layout->addLayout(buttons);

    connect(BTN_FILE, &QPushButton::clicked, this, [this] { ChooseFile(); });
    connect(BTN_INTO, &QPushButton::clicked, this, [this] { ChooseInto(); });
    connect(BTN_OK, &QPushButton::clicked, this, [this] {
        if (Source()) accept();
    });
    connect(BTN_CANCEL, &QPushButton::clicked, this, &QDialog::reject);
    connect(ListSources, &QListWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    // A double-click does not pass through BTN_OK and its enabled state, so the source is tested
    // here too.
    connect(ListSources, &QListWidget::itemDoubleClicked, this, [this] {
        if (Source()) accept();
    });

    SetInto(into);
    // The connections are already made, so selecting the first row runs UpdateButtons. The
    // explicit call below covers the list without sources, where no selection changes.
    if (!sources_.empty()) ListSources->setCurrentRow(0);
    UpdateButtons();
    // Comes after SetInto, which decides whether LabelIntoNew takes up room in the layout.
    resize(sizeHint());
}

void TFormImport::AddSource(TImportSource source, const QString& tip) {
    auto* item = new QListWidgetItem(U8(source.Name));
    item->setToolTip(tip);
    // The index is taken before the push_back, so it is that of the new entry. Entries are not
    // removed or reordered, which keeps the stored indexes valid.
    item->setData(kSourceRole, static_cast<int>(sources_.size()));
    sources_.push_back(std::move(source));
    ListSources->addItem(item);
}

// Goes by the selection, not the current row. The pointer leads into sources_, so it holds only
// until the next AddSource, which may move the vector's storage.
const TImportSource* TFormImport::Source() const {
    const QList<QListWidgetItem*> selected = ListSources->selectedItems();
    if (selected.isEmpty()) return nullptr;
    bool ok = false;
    // A row without an index has an invalid QVariant here, and toInt then sets ok to false.
    const int index = selected.constFirst()->data(kSourceRole).toInt(&ok);
    return ok && index >= 0 && index < static_cast<int>(sources_.size()) ? &sources_[index]
                                                                         : nullptr;
}

void TFormImport::SetInto(const std::string& folder) {
    into_ = folder;
    EditInto->setText(FromPath(folder));
    EditInto->setToolTip(FromPath(folder));
    // Shows the beginning of a path too long for the field, not its end.
    EditInto->setCursorPosition(0);
    LabelIntoNew->setVisible(!IsFolder(folder));
}

void TFormImport::ChooseFile() {
    const std::string file = ChooseBookmarkFile(this);
    if (file.empty()) return;
    AddSource({file, TBookmarkFormat::Unknown, "ファイル「" + FileNameOf(file) + "」"},
              FromPath(file));
    // The new row is the last one. Selecting it emits itemSelectionChanged, which enables BTN_OK.
    ListSources->setCurrentRow(ListSources->count() - 1);
}

void TFormImport::ChooseInto() {
    // A folder not made yet cannot be browsed, so the chooser then starts in its parent. An empty
    // answer keeps the present choice.
    const std::string folder = BrowseFolder(this, IsFolder(into_) ? into_ : ParentFolder(into_));
    if (!folder.empty()) SetInto(folder);
}

void TFormImport::UpdateButtons() {
    BTN_OK->setEnabled(Source() != nullptr);
}

std::string ChooseBookmarkFile(QWidget* owner) {
    QFileDialog dialog(owner, QString::fromUtf8(ImportFileTitle));
    // Qt's own dialog, read-only, as the other choosers.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ReadOnly);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setSizeGripEnabled(true);
    // Browsers keep their profiles in hidden folders (~/.mozilla, ~/.config).
    dialog.setFilter(dialog.filter() | QDir::Hidden);
    // Label and patterns alternate between the bars, so this is two filters. places.sqlite and
    // Bookmarks are matched as whole file names; the latter has no extension to filter by.
    dialog.setNameFilters(FileDialogFilters(QString::fromUtf8(
        "ブックマーク(*.html,*.htm,places.sqlite,Bookmarks)|*.html;*.htm;places.sqlite;Bookmarks|"
        "全てのファイル(*.*)|*.*")));
    dialog.setDirectory(QDir::home());
    dialog.resize(dialog.sizeHint());
    CenterOnMainForm(&dialog);
    const QString file = Dialogs().ChooseFile(dialog);
    return file.isEmpty() ? std::string() : ToPath(QFileInfo(file).absoluteFilePath());
}

// --- the import ---

bool RunImport(QWidget* owner, const TImportSource& source, const std::string& into,
               const std::string& home) {
    TImportResult result;
    {
        // The inner block ends the busy cursor and the busy box before a result box opens below.
        TBusyCursor wait;
        TImportBusy busy(owner);
        CenterOnMainForm(&busy);
        // The worker's end is posted to this thread; the loop runs until it has come.
        QEventLoop loop;
        // Lives in this thread, so the call queued to it runs here. result and finished are
        // therefore touched by this thread alone and need no lock.
        QObject context;
        bool finished = false;
        // The worker captures locals by reference; the join below must come before any of them
        // goes out of scope.
        std::thread worker([&] {
            TImportResult done = ImportNow(source, into, home);
            QMetaObject::invokeMethod(
                &context,
                [&, done = std::move(done)]() mutable {
                    // Moving out of the captured copy is what makes the lambda mutable.
                    result = std::move(done);
                    finished = true;
                    loop.quit();
                },
                Qt::QueuedConnection);
        });
        busy.show();
        if (ImportBusyShown) ImportBusyShown(busy);
        // The result may already have been delivered if events were processed while the box was
        // being shown. The quit() would then have come before exec(), and the loop would wait for
        // good.
        if (!finished) loop.exec();
        // After a normal end the worker is finished or nearly so. If the loop was left early, this
        // waits for the whole import, after which the posted result is sure to be in the queue.
        worker.join();
        // A loop left early (the application quits) still takes the result posted.
        if (!finished) QCoreApplication::sendPostedEvents(&context, QEvent::MetaCall);
        busy.hide();
        // Without a window manager nothing gives the window its focus back.
        if (owner) owner->window()->activateWindow();
    }
    const TImportReport& report = result.Report;
    // Also the return value, so it tells whether the disk changed, not whether the import
    // succeeded: a failure after 5 shortcuts gives true, a faultless import that skipped every
    // bookmark gives false. ImportWith shows the folder on true.
    const bool wrote = report.Shortcuts + report.Folders > 0;
    if (!result.Read) {
        ShowErrorBox(std::string(ImportReadError) + "\n" + source.Path + "\n" + result.Error,
                     ImportCaption);
    } else if (!result.Error.empty()) {
        std::string text = std::string(ImportWriteError) + "\n" + result.Error;
        // Shortcuts made before the failure stay, and the user is told how many.
        if (wrote)
            text += "\nそれまでの " + std::to_string(report.Shortcuts) +
                    " 件のショートカットは作られています.";
        ShowErrorBox(text, ImportCaption);
    } else {
        ShowSummary(source, report);
    }
    return wrote;
}

// With 12 shortcuts, 3 folders and 2 skipped, the text names 12 and 3 in one sentence and adds a
// line for the 2. With no folders, the sentence names the shortcuts alone.
std::string ImportSummaryText(const TImportSource& source, const TImportReport& report) {
    std::string text = "「" + source.Name + "」のブックマークを取り込みました.\n\n";
    const std::string shortcuts = std::to_string(report.Shortcuts) + " 件のショートカット";
    if (report.Folders > 0)
        text += shortcuts + "を " + std::to_string(report.Folders) + " 個のフォルダに作りました.";
    else
        text += shortcuts + "を作りました.";
    if (report.Skipped > 0)
        text += "\n取り込まなかったブックマーク: " + std::to_string(report.Skipped) +
                " 件（理由は「詳細を表示...」にあります）";
    return text;
}

const char* ImportReasonText(TSkipReason reason) {
    // No default label, so that a compiler can warn when a new reason has no text. None ends in
    // the empty string below.
    switch (reason) {
        case TSkipReason::None:
            break;
        case TSkipReason::URLTooLong:
            return "ＵＲＬが長すぎます";
        case TSkipReason::NotHttp:
            return "http(s) のＵＲＬではありません";
        case TSkipReason::LineBreak:
            return "ＵＲＬに改行があります";
        case TSkipReason::AlreadyThere:
            return "同じＵＲＬがすでにあります";
    }
    return "";
}

// Lists skipped bookmarks in the report's order as path, URL in brackets when there is one, and
// reason.
std::string ImportSkippedText(const TImportReport& report) {
    std::string text;
    int shown = 0;
    for (const TImportLine& line : report.Lines) {
        if (line.Imported) continue;
        // Tested only when a further skipped line turns up, so exactly 1000 skipped give no
        // closing line. With 1203, the 1001st stops the list and the closing line says 1203 - 1000
        // = 203 more. This relies on Skipped matching the number of lines not imported.
        if (shown == ImportDetailLines) {
            text += "ほか " + std::to_string(report.Skipped - shown) + " 件\n";
            break;
        }
        text += line.Path;
        if (!line.URL.empty()) text += " (" + line.URL + ")";
        text += std::string(": ") + ImportReasonText(line.Why) + "\n";
        ++shown;
    }
    return text;
}

}  // namespace zv
