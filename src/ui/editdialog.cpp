#include "ui/editdialog.h"

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusTipEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <memory>

#include "check/results.h"
#include "check/work.h"
#include "model/shortcut.h"
#include "platform/paths.h"
#include "platform/rename.h"
#include "platform/services.h"
#include "settings/option.h"
#include "ui/dialogs.h"
#include "ui/hint.h"
#include "ui/mainform.h"
#include "ui/qtext.h"

namespace zv {

TFormEdit* FormEdit = nullptr;

namespace {

constexpr const char* kTitleError = "タイトルを変更できません!!";
constexpr const char* kURLError = "ＵＲＬを変更できません!!";

QLabel* BoldLabel(const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Why the title cannot be the shortcut's file name in its own folder, "" when it can:
// nothing in it may lead elsewhere, a NUL would cut the name short.
const char* TitleFault(const std::string& title) {
    if (title.find('/') != std::string::npos) return "「/」は使えません";
    if (title == "." || title == "..") return "「.」と「..」は使えません";
    if (title.find('\0') != std::string::npos) return "NUL文字は使えません";
    if (title.size() + 4 > NAME_MAX) return "タイトルが長すぎます";
    return "";
}

// Why the rename failed, from its errno.
std::string RenameFault(int error) {
    switch (error) {
        case EEXIST:
            return "同じ名前のファイルがあります";
        case ENAMETOOLONG:
            return "タイトルが長すぎます";
        case ENOENT:
        case ENOTDIR:
            return "ファイルが見つかりません";
        case EACCES:
        case EPERM:
            return "アクセスが拒否されました";
        case EROFS:
            return "読み取り専用のファイルシステムです";
        default:
            return std::strerror(error);
    }
}

std::string Bytes(const QString& text) {
    return text.toUtf8().toStdString();
}

}  // namespace

TFormEdit::TFormEdit(QWidget* owner) : QDialog(owner) {
    SetDialogFrame(*this);
    setObjectName("FormEdit");
    setWindowTitle(QString::fromUtf8("編集"));

    Label1 = BoldLabel("タイトル", this);
    Label1->setObjectName("Label1");
    EditTitle = new QLineEdit(this);
    EditTitle->setObjectName("EditTitle");
    // No length limit: Qt's default of 32767 would cut a long URL, and OK would then
    // write the cut one.
    EditTitle->setMaxLength(std::numeric_limits<int>::max());
    SetHint(EditTitle, "タイトル|タイトルを編集します.");
    Label2 = BoldLabel("ＵＲＬ", this);
    Label2->setObjectName("Label2");
    EditURL = new QLineEdit(this);
    EditURL->setObjectName("EditURL");
    EditURL->setMaxLength(std::numeric_limits<int>::max());
    SetHint(EditURL, "ＵＲＬ|ＵＲＬを編集します.");
    BTN_OK = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), "OK", this);
    BTN_OK->setObjectName("BTN_OK");
    BTN_OK->setDefault(true);
    SetHint(BTN_OK, "ＯＫ|");
    BTN_CANCEL = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                                 QString::fromUtf8("ｷｬﾝｾﾙ"), this);
    BTN_CANCEL->setObjectName("BTN_CANCEL");
    SetHint(BTN_CANCEL, "キャンセル|");

    // Room for a long address in the dialog's own font.
    const int boxWidth = fontMetrics().horizontalAdvance(QString(60, u'x'));
    EditTitle->setMinimumWidth(boxWidth);
    EditURL->setMinimumWidth(boxWidth);
    const int buttonWidth =
        std::max(BTN_OK->sizeHint().width(), BTN_CANCEL->sizeHint().width()) + 8;
    BTN_OK->setMinimumWidth(buttonWidth);
    BTN_CANCEL->setMinimumWidth(buttonWidth);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(EditTitle);
    layout->addSpacing(4);
    layout->addWidget(Label2);
    layout->addWidget(EditURL);
    layout->addSpacing(8);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BTN_OK);
    buttons->addWidget(BTN_CANCEL);
    layout->addLayout(buttons);
    setTabOrder(EditTitle, EditURL);
    setTabOrder(EditURL, BTN_OK);
    setTabOrder(BTN_OK, BTN_CANCEL);

    connect(EditTitle, &QLineEdit::textChanged, this, [this] { EditChange(); });
    connect(EditURL, &QLineEdit::textChanged, this, [this] { EditChange(); });
    connect(BTN_OK, &QPushButton::clicked, this, [this] {
        if (BTN_OKClick()) accept();
    });
    connect(BTN_CANCEL, &QPushButton::clicked, this, &QDialog::reject);

    setFixedSize(sizeHint());  // a fixed border: not resizable
    FormCreate();
}

void TFormEdit::FormCreate() {
    CenterOnMainForm(this);
}

void TFormEdit::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!e->spontaneous()) FormShow();
}

void TFormEdit::FormShow() {
    if (!URLInfo) return;
    EditTitle->setText(U8(URLInfo->Title));
    EditURL->setText(U8(URLInfo->URL));
    EditChange();
}

bool TFormEdit::event(QEvent* e) {
    // The long hints go to the main window's status bar, as for its own controls.
    if (e->type() == QEvent::StatusTip && FormMain) {
        QStatusTipEvent tip(static_cast<QStatusTipEvent*>(e)->tip());
        QCoreApplication::sendEvent(FormMain, &tip);
        return true;
    }
    return QDialog::event(e);
}

void TFormEdit::EditChange() {
    // Blanks count as text.
    BTN_OK->setEnabled(!EditTitle->text().isEmpty() && !EditURL->text().isEmpty());
}

bool TFormEdit::BTN_OKClick() {
    if (!URLInfo) return true;
    const QString title = EditTitle->text();
    const QString url = EditURL->text();
    // Compared with the texts as the boxes showed them, so that a name that is not UTF-8
    // is left alone when the user did not change it. Title first: a new URL then goes into
    // the file under its new name. A refused title changes nothing, and the dialog stays
    // with what was typed.
    if (title != U8(URLInfo->Title) && !ChangeTitle(*URLInfo, Bytes(title))) {
        EditTitle->setFocus();
        return false;
    }
    if (url != U8(URLInfo->URL)) ChangeURL(*URLInfo, Bytes(url));
    return true;
}

void ShowEditDialog(TURLInfo* entry) {
    auto form = std::make_unique<TFormEdit>(FormMain);
    FormEdit = form.get();
    form->URLInfo = entry;
    Dialogs().ExecForm(*form);
    FormEdit = nullptr;
}

bool ChangeTitle(TURLInfo& entry, const std::string& title) {
    const std::string path = PathJoin(ParentFolder(entry.Path()), title + ".url");
    // Never onto another file: the rename fails when the new name exists.
    std::string fault = TitleFault(title);
    if (fault.empty() && !RenameNoReplace(entry.Path(), path)) fault = RenameFault(errno);
    if (!fault.empty()) {
        Services().ShowError(std::string(kTitleError) + "\n" + fault);
        return false;
    }
    entry.Title = title;  // first: the path's name may be kept as the title's
    entry.SetPath(path);
    // Node and row keep their places (no new sort); only their texts change.
    if (INode* node = entry.Node) node->SetText(title);
    if (entry.Item) entry.Item->Update();
    return true;
}

void ChangeURL(TURLInfo& entry, const std::string& url) {
    // A read-only shortcut stays as it is also for a process that could write it; a file
    // gone since the scan is not made anew, and other programs' edits of the file stay.
    if ((entry.Attr & AttrReadOnly) ||
        EditShortcutURL(entry.Path(), url) != TURLRewrite::Rewritten) {
        Services().ShowError(kURLError);
        return;
    }
    entry.URL = url;
    // The old address's verdict went with the file's result section: unchecked, as a scan
    // of the file now reads it.
    entry.SetResult(TCheckResult{});
    ShowResult(entry);
}

// --- the edit command of the main window ---

void TFormMain::ActionEditUpdate(QAction* sender) {
    sender->setEnabled(!Work.Busy && EntrySelected());
}

void TFormMain::ActionEditExecute(QObject*) {
    // The action itself is tested: a double click passes the tree or the list.
    if (!ActionEnabled(ActionEdit)) return;
    if (TURLInfo* entry = CurrentEntry()) ShowEditDialog(entry);
}

}  // namespace zv
