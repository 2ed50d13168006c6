/*
 * Lets the user edit the settings held in the global Option and supplies the main window's command
 * that opens this dialog. ShowOptionDialog creates the form, whose constructor builds the widgets,
 * fixes the size and loads Option into the fields. From then on each change of a field ends in
 * EditChange, which judges the fields afresh and enables or disables OK. OK copies the fields back
 * into Option before the dialog closes, while Cancel leaves Option untouched. The browse buttons
 * go through ChooseOpenFile, which runs a Qt file dialog with a proxy model that can narrow the
 * list to executable files.
 */
#include "ui/optiondialog.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <memory>

#include "check/work.h"
#include "settings/option.h"
#include "ui/dialogs.h"
#include "ui/hint.h"
#include "ui/mainform.h"
#include "ui/qtext.h"

namespace zv {

// Set by ShowOptionDialog once the constructor has returned and cleared by the destructor, so it
// is still null while the form builds and loads itself.
TFormOption* FormOption = nullptr;

namespace {

// The dialog's smallest client area; it grows where its fonts need more.
constexpr int kMinClientWidth = 330;
constexpr int kMinClientHeight = 215;

// The tags tell the two browse buttons apart in SB_FileRefClick. Zero must stay unused, because a
// button without the property reads as 0 and has to land in the default branch.
constexpr int kTagSound = 1;
constexpr int kTagApp = 2;

// Names and patterns alternate, separated by "|", so one filter is a pair of pieces. Filters are
// counted in pairs from 0.
const char* const kSoundFilter = "サウンドファイル(*.wav)|*.wav|全てのファイル(*.*)|*.*";
// The program filter has to stay the first pair, as SB_FileRefClick passes 0 as its index.
const char* const kAppFilter =
    "実行ファイル(*.exe,*.com,*.bat,*.pif)|*.exe;*.com;*.bat;*.pif|全てのファイル(*.*)|*.*";

// A number typed into an edit: decimal, blanks around it allowed; anything else is none.
std::optional<int> EditInt(const QLineEdit* edit) {
    // toInt also clears ok for an empty text and for a number too large for int, so " 12 " gives
    // 12 while "", "12x" and "99999999999" give nothing.
    bool ok = false;
    const int value = edit->text().trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// A value outside the list shows no selection.
int ListIndex(const QComboBox& list, int value) {
    // Qt takes -1 as "no current item". In a list of four, 3 stays 3, while 4 and -2 both become
    // -1.
    return value >= 0 && value < list.count() ? value : -1;
}

// The text of an edit as stored. An unchanged edit gives back the stored bytes, so that a
// value that is not valid UTF-8 (a file name, say) survives OK unchanged.
std::string EditText(const QLineEdit* edit, const std::string& stored) {
    // FormCreate filled the field through the same U8 call, so equal texts mean that the user left
    // the value as it was, or typed it back. Both places must keep decoding in the same way, or
    // untouched values would be rewritten.
    const QString text = edit->text();
    return text == U8(stored) ? stored : text.toStdString();
}

// The literals are UTF-8, and the captions are mostly Japanese, so they must not pass through a
// conversion that assumes Latin-1.
QString Q(const char* text) {
    return QString::fromUtf8(text);
}

// The edit's own hint, and whether it keeps OK disabled.
constexpr const char* kHintProperty = "zvHint";
// Set by MarkField on every pass, so the state of a field can be read from the widget itself as
// well as seen.
constexpr const char* kInvalidProperty = "invalid";

QLabel* MakeLabel(const char* name, const char* caption, const char* hint, QWidget* parent) {
    auto* label = new QLabel(Q(caption), parent);
    label->setObjectName(name);
    // Keeps Qt from guessing whether a caption is rich text.
    label->setTextFormat(Qt::PlainText);
    SetHint(label, hint);
    return label;
}

QLineEdit* MakeEdit(const char* name, const char* hint, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    // The hint is kept apart from the tool tip because MarkField overwrites the tool tip and needs
    // the original wording to restore it.
    edit->setProperty(kHintProperty, QString::fromUtf8(hint));
    SetHint(edit, hint);
    return edit;
}

// A field that keeps OK disabled is tinted red and says why below its own hint; an empty
// why puts the field back as it was.
void MarkField(QLineEdit* edit, const QString& why) {
    // This runs for every checked field on every change, so it has to give the same result when
    // repeated. The text is therefore built from the stored hint and not from the current tool
    // tip, which would gain one more reason line each time.
    const bool invalid = !why.isEmpty();
    const QString hint = edit->property(kHintProperty).toString();
    const QString text = invalid ? hint + u'\n' + why : hint;
    edit->setProperty(kInvalidProperty, invalid);
    edit->setToolTip(text);
    edit->setStatusTip(text);
    if (!invalid) {
        // A default palette sets no colours of its own, so the edit inherits again and follows a
        // later change of theme.
        edit->setPalette(QPalette());  // the parent's again
        return;
    }
    // A quarter red over the theme's own base, so that light and dark themes stay readable.
    QPalette palette = edit->parentWidget()->palette();
    // The base comes from the parent because the edit's own may already be tinted, and each
    // further call would then deepen the red. On a white base the sum is (255*3+220)/4 = 246 for
    // red and (255*3+40)/4 = 201 for green and blue.
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    const QColor red(220, 40, 40);
    palette.setColor(QPalette::Base,
                     QColor((base.red() * 3 + red.red()) / 4, (base.green() * 3 + red.green()) / 4,
                            (base.blue() * 3 + red.blue()) / 4));
    edit->setPalette(palette);
}

// Why a number field keeps OK disabled: its range as the options file's key table has it.
QString NumberProblem(const QLineEdit* edit, const char* key) {
    // A key without a range gives nothing here, and then any number that parses is accepted.
    const std::optional<TOptionRange> range = OptionKeyRange(key);
    const std::optional<int> value = EditInt(edit);
    // An empty result means the field is fine; MarkField and EditChange both rely on that.
    if (value && (!range || (*value >= range->Min && *value <= range->Max))) return {};
    // The limits of a 32-bit int stand for "no bound" and are not shown to the user. With a
    // minimum of 1 and no upper bound the text names only the 1; with 1 to 50 it names both ends.
    if (!range || range->Min == INT32_MIN) return Q("数値で指定してください.");
    if (range->Max == INT32_MAX)
        return QString::number(range->Min) + Q(" 以上の数値で指定してください.");
    return QString::number(range->Min) + Q("〜") + QString::number(range->Max) +
           Q(" の範囲で指定してください.");
}

QString EmptyProblem(const QLineEdit* edit) {
    // Only a text of length zero counts as empty; blanks are not trimmed here, unlike in EditInt.
    return edit->text().isEmpty() ? Q("空欄にはできません.") : QString();
}

QCheckBox* MakeCheckBox(const char* name, const char* caption, const char* hint, QWidget* parent) {
    auto* box = new QCheckBox(Q(caption), parent);
    box->setObjectName(name);
    SetHint(box, hint);
    return box;
}

// The position of an item is the value that gets stored in Option, so the order of the items is
// part of the settings' meaning.
QComboBox* MakeList(const char* name, std::initializer_list<const char*> items, const char* hint,
                    QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    for (const char* item : items) combo->addItem(Q(item));
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    SetHint(combo, hint);
    return combo;
}

// A flat browse button beside a file edit; like the edit's label it is no tab stop.
QToolButton* MakeBrowse(const char* name, int tag, const char* hint, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setProperty("Tag", tag);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIcon(parent->style()->standardIcon(QStyle::SP_DirOpenIcon));
    SetHint(button, hint);
    return button;
}

// Links each widget to the one before it, so three widgets take two calls, a to b and then b to c.
// The widgets must already share one window, which is why BuildLayout calls this after the pages
// have been added to the tab widget.
void TabOrder(std::initializer_list<QWidget*> widgets) {
    QWidget* previous = nullptr;
    for (QWidget* w : widgets) {
        if (previous) QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

}  // namespace

// --- open-file dialog ---

void TProgramFilterProxy::SetProgramsOnly(bool on) {
    // Refiltering asks filterAcceptsRow about the rows again, so it is skipped when the mode stays
    // the same.
    if (on == programsOnly_) return;
    programsOnly_ = on;
    invalidateFilter();
}

// Row and parent refer to the source model, not to this proxy. With a source that is not a file
// system model there is nothing to ask about a file, so every row is shown.
bool TProgramFilterProxy::filterAcceptsRow(int row, const QModelIndex& parent) const {
    if (!programsOnly_) return true;
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    if (!files) return true;
    const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
    // Folders must pass even without a program in them, or the user could not walk through them to
    // reach one.
    return info.isDir() || info.isExecutable();
}

// The result belongs to the parent as its child; a caller that wants it gone sooner has to delete
// it, as ChooseOpenFile does.
QFileDialog* MakeOpenDialog(const TOpenFileRequest& request, QWidget* parent) {
    auto* dialog = new QFileDialog(parent, request.Title);
    // Our own dialog: the filters and the program rule below are not the desktop's.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::ReadOnly);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setDefaultSuffix(QString());
    dialog->setSizeGripEnabled(true);

    const QStringList filters = FileDialogFilters(request.Filter, request.ProgramFilter);
    auto* proxy = new TProgramFilterProxy(dialog);
    // Works only with Qt's own widget dialog, so the option that turns off the native one has to
    // be set before this. The dialog hands its file system model to the proxy as the source.
    dialog->setProxyModel(proxy);
    dialog->setNameFilters(filters);
    // The selected filter as Qt reports it: whole, or (details hidden) its name alone.
    const QStringList shown = request.Filter.split(u'|');
    const int programs = request.ProgramFilter;
    // Captures by value, since it is still called after this function has returned. The full
    // filter text is looked up first, and the loop over the bare names runs only if that fails.
    auto follow = [dialog, proxy, filters, shown, programs] {
        const QString selected = dialog->selectedNameFilter();
        qsizetype index = filters.indexOf(selected);
        for (qsizetype i = 0; index < 0 && i < shown.size(); i += 2)
            if (shown[i] == selected) index = i / 2;
        // A request without a program filter carries -1. The first test is needed because index is
        // also -1 when no filter matches, and the two would otherwise compare equal.
        proxy->SetProgramsOnly(programs >= 0 && index == programs);
    };
    QObject::connect(dialog, &QFileDialog::filterSelected, dialog, follow);
    // The signal reports later choices only, so the filter selected at the start has to be applied
    // by hand.
    follow();

    // The initial file: its folder when it has one that exists, else the home folder.
    const QFileInfo initial(request.FileName);
    if (request.FileName.isEmpty() || !initial.absoluteDir().exists()) {
        dialog->setDirectory(QDir::home());
    } else {
        // The folder comes first because selectFile gets a bare name, which is looked up in the
        // dialog's current folder.
        dialog->setDirectory(initial.absoluteDir());
        dialog->selectFile(initial.fileName());
    }
    return dialog;
}

std::optional<QString> ChooseOpenFile(const TOpenFileRequest& request, QWidget* parent) {
    // Deletes the dialog on return even though it has a parent; otherwise each browse would leave
    // one more hidden child behind until the options dialog goes.
    std::unique_ptr<QFileDialog> dialog(MakeOpenDialog(request, parent));
    const QString file = Dialogs().ChooseFile(*dialog);
    // An empty name stands for a cancelled dialog and becomes "nothing", so callers never mistake
    // it for a path.
    if (file.isEmpty()) return std::nullopt;
    return QFileInfo(file).absoluteFilePath();
}

// --- the dialog ---

TFormOption::TFormOption(QWidget* owner) : QDialog(owner) {
    setObjectName("FormOption");
    setWindowTitle(Q("オプション"));
    // A fixed dialog: a frame without maximise, no size grip, no help button.
    setWindowFlags(DialogFrameFlags | Qt::MSWindowsFixedSizeDialogHint);
    // The order matters: FixSize measures the widgets that BuildLayout made, and FormCreate writes
    // into them and positions the window once its size is settled.
    BuildLayout();
    FixSize();
    FormCreate();
}

TFormOption::~TFormOption() {
    // The pointer is cleared only if it refers to this form, so destroying another instance leaves
    // it alone.
    if (FormOption == this) FormOption = nullptr;
}

// Creates every widget first and connects the signals last. The handlers reach across all pages
// and down to the OK button, so none of them may run while some of those pointers are still null.
void TFormOption::BuildLayout() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 0);
    outer->setSpacing(0);

    PageControl = new QTabWidget(this);
    PageControl->setObjectName("PageControl");
    outer->addWidget(PageControl, 1);

    // Page 1: communication.
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName("TabSheet1");
    {
        auto* grid = new QGridLayout(TabSheet1);
        const char* hThreads = "チェック時の同時接続数を指定します.";
        const char* hTimeout = "チェック時のタイムアウト秒数を指定します.";
        const char* hGet = "無効なサイトの場合、GET コマンドを使ってリトライするか指定します.";
        const char* hProxy = "プロキシを使うか指定します.";
        const char* hProxyName = "プロキシサーバを指定します.";
        const char* hProxyPort = "プロキシポートを指定します.";
        Label1 = MakeLabel("Label1", "同時接続数：", hThreads, TabSheet1);
        EditThreadMaxNum = MakeEdit("EditThreadMaxNum", hThreads, TabSheet1);
        // Only limits the typing to five characters; whether the number is allowed is decided by
        // NumberProblem.
        EditThreadMaxNum->setMaxLength(5);
        EditThreadMaxNum->setText(QStringLiteral("0"));
        Label6 = MakeLabel("Label6", "タイムアウト(秒)：", hTimeout, TabSheet1);
        EditHTTPTimeout = MakeEdit("EditHTTPTimeout", hTimeout, TabSheet1);
        EditHTTPTimeout->setText(QStringLiteral("0"));
        Label7 = MakeLabel("Label7", "無効サイト：", hGet, TabSheet1);
        CheckBoxAllowUseGet =
            MakeCheckBox("CheckBoxAllowUseGet", "GET でリトライする", hGet, TabSheet1);
        Label5 = MakeLabel("Label5", "プロキシ：", hProxy, TabSheet1);
        CheckBoxProxyEnable = MakeCheckBox("CheckBoxProxyEnable", "利用する", hProxy, TabSheet1);
        LabelProxyName = MakeLabel("LabelProxyName", "サーバ", hProxyName, TabSheet1);
        EditProxyName = MakeEdit("EditProxyName", hProxyName, TabSheet1);
        LabelProxyPort = MakeLabel("LabelProxyPort", "ポート", hProxyPort, TabSheet1);
        EditProxyPort = MakeEdit("EditProxyPort", hProxyPort, TabSheet1);

        // Numbers need only a few digits; the proxy server takes the room that is left.
        const int digits = EditThreadMaxNum->fontMetrics().horizontalAdvance(QStringLiteral("0"));
        EditThreadMaxNum->setFixedWidth(digits * 8);
        EditHTTPTimeout->setFixedWidth(digits * 8);
        EditProxyPort->setFixedWidth(digits * 8);
        EditProxyName->setMinimumWidth(digits * 14);

        auto* proxyRow = new QHBoxLayout;
        proxyRow->addWidget(LabelProxyName);
        proxyRow->addWidget(EditProxyName, 1);
        proxyRow->addSpacing(6);
        proxyRow->addWidget(LabelProxyPort);
        proxyRow->addWidget(EditProxyPort);

        grid->addWidget(Label1, 0, 0, Qt::AlignRight);
        grid->addWidget(EditThreadMaxNum, 0, 1, Qt::AlignLeft);
        grid->addWidget(Label6, 1, 0, Qt::AlignRight);
        grid->addWidget(EditHTTPTimeout, 1, 1, Qt::AlignLeft);
        grid->addWidget(Label7, 2, 0, Qt::AlignRight);
        grid->addWidget(CheckBoxAllowUseGet, 2, 1);
        grid->addWidget(Label5, 3, 0, Qt::AlignRight);
        grid->addWidget(CheckBoxProxyEnable, 3, 1);
        grid->addLayout(proxyRow, 4, 1);
        grid->setColumnStretch(1, 1);
        // An empty row below the last one takes the spare height and keeps the fields together at
        // the top.
        grid->setRowStretch(5, 1);
    }
    // The page was made without a parent; the tab widget takes ownership here. The tool tips below
    // address the pages by number, so they depend on the order of the addTab calls.
    PageControl->addTab(TabSheet1, Q("通信設定"));
    PageControl->setTabToolTip(0, Q("通信に関する設定ページです."));

    // Page 2: behaviour.
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName("TabSheet2");
    {
        auto* grid = new QGridLayout(TabSheet2);
        const char* hDbl = "ＵＲＬダブルクリック時の動作を指定します.";
        const char* hEnd = "チェック終了時の動作を指定します.";
        const char* hSound = "チェック終了時のサウンドファイルを指定します.";
        const char* hApp = "チェック終了時の起動アプリケーションを指定します.";
        Label2 = MakeLabel("Label2", "ダブルクリック時：", hDbl, TabSheet2);
        ComboBoxDblClickType = MakeList("ComboBoxDblClickType",
                                        {"ツリーとリスト間で同期切替", "標準ブラウザで開く",
                                         "接続チェックする", "ＵＲＬを編集する"},
                                        hDbl, TabSheet2);
        Label8 = MakeLabel("Label8", "一括チェック終了時：", hEnd, TabSheet2);
        // BTN_OKClick stores the position in this list as CheckEndProcType, and the handlers
        // compare it with the EndProc constants. Inserting or moving an item means changing those
        // constants too.
        ComboBoxCheckEndProc =
            MakeList("ComboBoxCheckEndProc",
                     {"特に何もしない", "音を鳴らす", "シャットダウン＋電源OFFする",
                      "別アプリを起動する", "別アプリを起動して終了する"},
                     hEnd, TabSheet2);
        LabelSound = MakeLabel("LabelSound", "サウンド：", hSound, TabSheet2);
        EditSoundFile = MakeEdit("EditSoundFile", hSound, TabSheet2);
        SB_SoundRef = MakeBrowse("SB_SoundRef", kTagSound, hSound, TabSheet2);
        LabelApp = MakeLabel("LabelApp", "起動アプリ：", hApp, TabSheet2);
        EditAppFile = MakeEdit("EditAppFile", hApp, TabSheet2);
        SB_AppRef = MakeBrowse("SB_AppRef", kTagApp, hApp, TabSheet2);

        grid->addWidget(Label2, 0, 0, Qt::AlignRight);
        // Spans two columns because the third exists only for the browse buttons further down.
        grid->addWidget(ComboBoxDblClickType, 0, 1, 1, 2, Qt::AlignLeft);
        grid->addWidget(Label8, 1, 0, Qt::AlignRight);
        grid->addWidget(ComboBoxCheckEndProc, 1, 1, 1, 2, Qt::AlignLeft);
        grid->addWidget(LabelSound, 2, 0, Qt::AlignRight);
        grid->addWidget(EditSoundFile, 2, 1);
        grid->addWidget(SB_SoundRef, 2, 2);
        grid->addWidget(LabelApp, 3, 0, Qt::AlignRight);
        grid->addWidget(EditAppFile, 3, 1);
        grid->addWidget(SB_AppRef, 3, 2);
        grid->setColumnStretch(1, 1);
        grid->setRowStretch(4, 1);
    }
    PageControl->addTab(TabSheet2, Q("動作設定１"));
    PageControl->setTabToolTip(1, Q("動作に関する設定ページです"));

    // Page 3: more behaviour.
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName("TabSheet3");
    {
        auto* column = new QVBoxLayout(TabSheet3);
        CheckBoxInitCheckClear =
            MakeCheckBox("CheckBoxInitCheckClear", "毎回チェック結果をクリアする",
                         "チェック実行毎に前回の結果をクリアします", TabSheet3);
        CheckBoxOffSaveTopDir = MakeCheckBox(
            "CheckBoxOffSaveTopDir", "お気に入りフォルダを記憶しない",
            "起動時は常にシステム標準のお気に入りフォルダを開く様にします.", TabSheet3);
        CheckBoxOffAutoSaveResult =
            MakeCheckBox("CheckBoxOffAutoSaveResult", "チェック結果を保存しない",
                         "チェックの実行結果を保存しません.", TabSheet3);
        column->addWidget(CheckBoxInitCheckClear);
        column->addWidget(CheckBoxOffSaveTopDir);
        CheckBoxSoft404 = MakeCheckBox(
            "CheckBoxSoft404", "消えたページらしいリンクに印を付ける",
            "有効な応答でも、トップページへの転送・どのパスにも同じページを返すホスト・"
            "駐車ドメインを疑わしいリンクとして示します (ホスト毎に確認の要求が増えます).",
            TabSheet3);
        column->addWidget(CheckBoxOffAutoSaveResult);
        column->addWidget(CheckBoxSoft404);
        column->addStretch(1);
    }
    PageControl->addTab(TabSheet3, Q("動作設定２"));
    PageControl->setTabToolTip(2, Q("動作に関する設定ページです"));
    PageControl->setCurrentIndex(0);
    // Ctrl+Tab turns the pages from any field: the tab widget only sees the keys that the
    // focused field passes on, and a combo box keeps them for its own search.
    for (int step : {1, -1}) {
        // With Shift held, Qt reports the Tab key as Backtab, so the backward shortcut has to name
        // that key.
        auto* turn = new QShortcut(step > 0 ? QKeySequence(Qt::CTRL | Qt::Key_Tab)
                                            : QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                                   this);
        connect(turn, &QShortcut::activated, this, [this, step] {
            const int count = PageControl->count();
            // Adding count keeps the left side from going negative, as % would then give a
            // negative index. From page 0 backwards this is (0 - 1 + 3) % 3 = 2, and from page 2
            // forwards (2 + 1 + 3) % 3 = 0.
            PageControl->setCurrentIndex((PageControl->currentIndex() + step + count) % count);
        });
    }

    // Bottom panel.
    PanelBottom = new QWidget(this);
    PanelBottom->setObjectName("PanelBottom");
    auto* bottom = new QHBoxLayout(PanelBottom);
    bottom->setContentsMargins(0, 6, 0, 6);
    BTN_OK = new QPushButton(QStringLiteral("OK"), PanelBottom);
    BTN_OK->setObjectName("BTN_OK");
    SetHint(BTN_OK, "ＯＫ|");
    // Enter in a text field presses this button, and does nothing while EditChange keeps it
    // disabled.
    BTN_OK->setDefault(true);
    BTN_CANCEL = new QPushButton(QStringLiteral("Cancel"), PanelBottom);
    BTN_CANCEL->setObjectName("BTN_CANCEL");
    SetHint(BTN_CANCEL, "キャンセル|");  // Enter on the focused Cancel cancels
    bottom->addStretch(1);
    bottom->addWidget(BTN_OK);
    bottom->addWidget(BTN_CANCEL);
    outer->addWidget(PanelBottom);

    // Tab order, page by page; the buttons come after the pages.
    TabOrder({EditThreadMaxNum, EditHTTPTimeout, CheckBoxAllowUseGet, CheckBoxProxyEnable,
              EditProxyName, EditProxyPort});
    TabOrder({ComboBoxDblClickType, ComboBoxCheckEndProc, EditSoundFile, EditAppFile});
    TabOrder({CheckBoxInitCheckClear, CheckBoxOffSaveTopDir, CheckBoxOffAutoSaveResult,
              CheckBoxSoft404});

    // Connected only now, so the "0" texts set above do not call EditChange during construction.
    for (QLineEdit* edit : {EditThreadMaxNum, EditHTTPTimeout, EditProxyName, EditProxyPort,
                            EditSoundFile, EditAppFile})
        connect(edit, &QLineEdit::textChanged, this, [this, edit] { EditChange(edit); });
    connect(CheckBoxProxyEnable, &QCheckBox::toggled, this,
            [this] { CheckBoxProxyEnableClick(CheckBoxProxyEnable); });
    connect(ComboBoxCheckEndProc, &QComboBox::currentIndexChanged, this,
            [this] { ComboBoxCheckEndProcChange(ComboBoxCheckEndProc); });
    for (QToolButton* button : {SB_SoundRef, SB_AppRef})
        connect(button, &QToolButton::clicked, this, [this, button] { SB_FileRefClick(button); });
    // Option is filled before accept ends the dialog, so whoever sees the Accepted result already
    // finds the new values.
    connect(BTN_OK, &QPushButton::clicked, this, [this] {
        BTN_OKClick(BTN_OK);
        accept();
    });
    connect(BTN_CANCEL, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormOption::FixSize() {
    // Every page's widest and tallest needs, as the fonts measure them.
    layout()->activate();
    // Takes the larger of the two hints in each direction. A need of 400 by 200 then gives a
    // window of 400 by 215, as the minimum height still applies.
    const QSize need = sizeHint().expandedTo(minimumSizeHint());
    setFixedSize(std::max(kMinClientWidth, need.width()),
                 std::max(kMinClientHeight, need.height()));
}

void TFormOption::FormCreate() {
    CenterOnMainForm(this);

    // The signals are live by now, so these calls run EditChange on a half-loaded form. That does
    // no harm, because the calls at the end judge the finished state again.
    EditThreadMaxNum->setText(QString::number(Option.ThreadMaxNum));
    EditHTTPTimeout->setText(QString::number(Option.CheckTimeOut));
    CheckBoxAllowUseGet->setChecked(Option.AllowUseGET);
    CheckBoxProxyEnable->setChecked(Option.ProxyEnable);
    EditProxyName->setText(U8(Option.ProxyName));
    EditProxyPort->setText(U8(Option.ProxyPort));
    ComboBoxDblClickType->setCurrentIndex(ListIndex(*ComboBoxDblClickType, Option.DblClickType));
    ComboBoxCheckEndProc->setCurrentIndex(
        ListIndex(*ComboBoxCheckEndProc, Option.CheckEndProcType));
    EditSoundFile->setText(U8(Option.CheckEndSound));
    EditAppFile->setText(U8(Option.CheckEndApp));
    // A number rather than a flag: every value but 0 shows as checked, and OK writes back 1 for
    // it.
    CheckBoxInitCheckClear->setChecked(Option.InitCheckClear != 0);
    CheckBoxOffSaveTopDir->setChecked(Option.OffSaveTopDirName);
    CheckBoxOffAutoSaveResult->setChecked(Option.OffAutoSaveResult);
    CheckBoxSoft404->setChecked(Option.Soft404);

    // The handlers are called directly because the signals fire only on a change. If the proxy is
    // off, the box was unchecked already, no signal came, and its fields would stay enabled.
    CheckBoxProxyEnableClick(CheckBoxProxyEnable);
    ComboBoxCheckEndProcChange(ComboBoxCheckEndProc);
    EditChange(nullptr);
    EditThreadMaxNum->setFocus();  // the first field of the first page
}

void TFormOption::CheckBoxProxyEnableClick(QObject* sender) {
    if (!qobject_cast<QCheckBox*>(sender)) return;
    const bool on = CheckBoxProxyEnable->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{LabelProxyName, EditProxyName, LabelProxyPort,
                                                      EditProxyPort})
        w->setEnabled(on);
    // Turning the proxy on or off changes whether empty proxy fields count, so OK has to be judged
    // again.
    EditChange(sender);
}

void TFormOption::ComboBoxCheckEndProcChange(QObject* sender) {
    if (!qobject_cast<QComboBox*>(sender)) return;
    const int item = ComboBoxCheckEndProc->currentIndex();
    const bool sound = item == EndProcSound;
    // Both launch choices need the same program file, so they share one set of fields.
    const bool app = item == EndProcLaunch || item == EndProcLaunchAndClose;
    for (QWidget* w : std::initializer_list<QWidget*>{LabelSound, EditSoundFile, SB_SoundRef})
        w->setEnabled(sound);
    for (QWidget* w : std::initializer_list<QWidget*>{LabelApp, EditAppFile, SB_AppRef})
        w->setEnabled(app);
    EditChange(sender);
}

// Ignores the sender and works everything out from the current fields, so it does not matter which
// signal came or in what order.
void TFormOption::EditChange(QObject*) {
    // Each field that keeps OK disabled is marked, so that the user sees which and why.
    bool ok = true;
    auto check = [&ok](QLineEdit* edit, const QString& why) {
        MarkField(edit, why);
        // The marking comes before this test and does not depend on it, so a second bad field is
        // marked even when an earlier one has already failed.
        ok = ok && why.isEmpty();
    };
    check(EditThreadMaxNum, NumberProblem(EditThreadMaxNum, "ThreadMaxNum"));
    check(EditHTTPTimeout, NumberProblem(EditHTTPTimeout, "CheckTimeOut"));
    const bool proxy = CheckBoxProxyEnable->isChecked();
    // With the proxy off the reason is empty, which lets the field pass and also removes a mark
    // left from before. The file fields below work in the same way.
    check(EditProxyName, proxy ? EmptyProblem(EditProxyName) : QString());
    check(EditProxyPort, proxy ? EmptyProblem(EditProxyPort) : QString());
    const int item = ComboBoxCheckEndProc->currentIndex();
    check(EditSoundFile, item == EndProcSound ? EmptyProblem(EditSoundFile) : QString());
    const bool app = item == EndProcLaunch || item == EndProcLaunchAndClose;
    check(EditAppFile, app ? EmptyProblem(EditAppFile) : QString());
    BTN_OK->setEnabled(ok);
}

void TFormOption::SB_FileRefClick(QObject* sender) {
    auto* button = qobject_cast<QToolButton*>(sender);
    if (!button) return;
    TOpenFileRequest request;
    QLineEdit* edit = nullptr;
    // toInt gives 0 for a missing tag, which ends in the default branch before any dialog opens.
    switch (button->property("Tag").toInt()) {
        case kTagSound:
            request.Title = Q("サウンドファイルを参照");
            request.Filter = Q(kSoundFilter);
            edit = EditSoundFile;
            break;
        case kTagApp:
            request.Title = Q("実行ファイルを参照");
            request.Filter = Q(kAppFilter);
            // Index of the first pair in kAppFilter; the sound request keeps -1 and so never
            // filters by executability.
            request.ProgramFilter = 0;
            edit = EditAppFile;
            break;
        default:
            return;
    }
    request.FileName = edit->text();
    // A cancelled dialog leaves the field as it was.
    if (std::optional<QString> file = ChooseOpenFile(request, this)) edit->setText(*file);
    EditChange(sender);
}

void TFormOption::BTN_OKClick(QObject*) {
    // OK is enabled only while both numbers parse, so the fallback to the present value matters
    // only when this is called by another route.
    Option.ThreadMaxNum = EditInt(EditThreadMaxNum).value_or(Option.ThreadMaxNum);
    Option.CheckTimeOut = EditInt(EditHTTPTimeout).value_or(Option.CheckTimeOut);
    Option.AllowUseGET = CheckBoxAllowUseGet->isChecked();
    Option.ProxyEnable = CheckBoxProxyEnable->isChecked();
    Option.InitCheckClear = CheckBoxInitCheckClear->isChecked() ? 1 : 0;
    Option.OffSaveTopDirName = CheckBoxOffSaveTopDir->isChecked();
    Option.OffAutoSaveResult = CheckBoxOffAutoSaveResult->isChecked();
    Option.Soft404 = CheckBoxSoft404->isChecked();
    // The old value is passed in as the stored text and must be read before it is replaced.
    // Disabled fields are saved as well, so switching the proxy off does not lose its server and
    // port.
    Option.ProxyName = EditText(EditProxyName, Option.ProxyName);
    Option.ProxyPort = EditText(EditProxyPort, Option.ProxyPort);
    Option.CheckEndSound = EditText(EditSoundFile, Option.CheckEndSound);
    Option.CheckEndApp = EditText(EditAppFile, Option.CheckEndApp);
    Option.DblClickType = ComboBoxDblClickType->currentIndex();
    Option.CheckEndProcType = ComboBoxCheckEndProc->currentIndex();
    // Has to come last, after every field is copied, since a list without a selection has just
    // stored -1.
    ClampOptions(Option);
}

bool ShowOptionDialog() {
    auto* form = new TFormOption(FormMain);
    FormOption = form;
    // The result is kept in a local because the form is deleted before it is used. Deleting it
    // also resets FormOption.
    const int result = Dialogs().ExecForm(*form);
    delete form;
    return result == QDialog::Accepted;
}

// --- the option command of the main window ---

void TFormMain::ActionOptionUpdate(QAction* sender) {
    // The command is unavailable while work is running, so the settings are not changed from here
    // in the middle of it.
    sender->setEnabled(!Work.Busy);
}

void TFormMain::ActionOptionExecute(QObject* sender) {
    if (!ActionEnabled(sender)) return;
    // Runs only after OK, when the double-click choice in Option may have changed; after Cancel
    // there is nothing new to bind.
    if (ShowOptionDialog()) BindDblClick();
}

}  // namespace zv
