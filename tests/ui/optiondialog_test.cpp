// Options dialog: texts and order, validation while typing, enabled states, OK and Cancel,
// the browse buttons and their open-file dialog, the double-click binding after OK, and
// that every text fits in the fonts of a Linux desktop.
#include "ui/optiondialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "check/work.h"
#include "support/fakeservices.h"
#include "testdialogs.h"
#include "uitest.h"

using namespace zv;
using namespace zv::test;

namespace {

// Source literals here are UTF-8, so the Japanese captions and paths are decoded explicitly before
// they are compared with widget texts.
QString Q(const char* text) {
    return QString::fromUtf8(text);
}

// Every setting of a record as the options file would hold it.
std::string Snapshot(const TOption& option, const QTemporaryDir& dir) {
    // The caller's record stays as it is: the copy alone gets the IniPath of the temporary folder.
    // The older snapshot is removed before saving, so no line of an earlier file can slip into the
    // text that is compared.
    TOption copy = option;
    copy.IniPath = dir.filePath("snapshot.ini").toStdString();
    QFile::remove(QString::fromStdString(copy.IniPath));
    if (!SaveOptions(copy, nullptr)) return "unwritable";
    return ReadFile(copy.IniPath);
}

// Opens the dialog through ShowOptionDialog; steps play the user, then OK or Cancel.
bool RunDialog(const std::function<void(TFormOption&)>& steps, bool ok) {
    // The hook registered here receives the form that ShowOptionDialog makes and stands in for its
    // modal loop. It hands back form.result(), from which ShowOptionDialog derives its own true or
    // false. The dialogs object has to outlive that call, and the steps run before the button is
    // clicked.
    TTestDialogs dialogs;
    dialogs.OnForm<TFormOption>([&](TFormOption& form) {
        steps(form);
        // click() does nothing on a disabled button, so the form would keep its rejected result
        // and the caller would see a plain false. The warning names the cause in the test log.
        if (ok && !form.BTN_OK->isEnabled()) qWarning("OK is disabled");
        (ok ? form.BTN_OK : form.BTN_CANCEL)->click();
        return form.result();
    });
    return ShowOptionDialog();
}

// Reads what the user would see from the list view inside Qt's own file dialog, found by its
// object name. QFileSystemModel fills in its rows later from another thread, so callers repeat the
// call with QTRY_COMPARE instead of asking once.
QStringList VisibleNames(QFileDialog& dialog) {
    auto* view = dialog.findChild<QListView*>("listView");
    QStringList names;
    if (!view) return names;
    // The rows are counted under the view's root index, the folder on display; counting from an
    // invalid index would list the top of the file system. Sorting makes the result independent of
    // the model's own order, so expected lists must be written in QStringList::sort() order, which
    // is case-sensitive.
    const QModelIndex root = view->rootIndex();
    for (int i = 0; i < view->model()->rowCount(root); ++i)
        names << view->model()->index(i, 0, root).data().toString();
    names.sort();
    return names;
}

// Chooses a filter as the user does, through the dialog's file-type list.
void PickFilter(QFileDialog& dialog, int index) {
    // setCurrentIndex() from code does not emit activated() or textActivated(), which Qt keeps for
    // choices made by the user, so both are emitted by hand for whichever one the dialog listens
    // to. A failed QVERIFY leaves this helper but not the test that called it.
    auto* combo = dialog.findChild<QComboBox*>("fileTypeCombo");
    QVERIFY(combo);
    combo->setCurrentIndex(index);
    emit combo->activated(index);
    emit combo->textActivated(combo->itemText(index));
}

}  // namespace

// Checks TFormOption alone, through ShowOptionDialog, and from the main window's option command.
// The slots share the global Option record, and two of them also replace the hooks of the global
// Work. A slot that replaces those hooks has to put them back, because the next slot runs in the
// same process.
class OptionDialogTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Qt's file dialog keeps its own state (recent folders) in the user's QtProject.conf;
        // the tests keep it in a folder of their own.
        QVERIFY(settingsDir_.isValid());
        // QSettings keeps one path per format, so both are redirected. This must come before the
        // first QSettings object is made, since setPath() has no effect on objects that exist
        // already.
        for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, settingsDir_.path());
    }
    // Qt Test calls this before each test function and again before each data row, so a test
    // states just the settings it cares about and no value leaks from one row into the next.
    void init() { Option = TOption(); }
    void textsHintsAndOrder();
    void ctrlTabTurnsEveryPage();
    void loadsFromOption();
    // Qt Test pairs a slot with its table by name: validation_data() fills the rows, and
    // validation() then runs once per row. Renaming one of the two without the other breaks the
    // pair.
    void validation_data();
    void validation();
    void markedFields_data();
    void markedFields();
    void endActionStates_data();
    void endActionStates();
    void okStoresAndClamps();
    void cancelAndCloseBoxChangeNothing();
    void valuesTheDialogCannotShow();
    void browseButtons_data();
    void browseButtons();
    void openDialogShowsPrograms();
    void bindingAfterOk();
    void settingsReachTheCheckAndTheFile();
    void textsFitTheFonts_data();
    void textsFitTheFonts();

private:
    // As a member the folder lasts for the whole run and is deleted with the test object, after
    // the last slot has finished.
    QTemporaryDir settingsDir_;
};

void OptionDialogTest::textsHintsAndOrder() {
    TFormOption form(nullptr);
    QCOMPARE(form.windowTitle(), Q("オプション"));
    // These are lower bounds and not exact sizes, because the window grows with the desktop font.
    QVERIFY(form.width() >= 330 && form.height() >= 215);
    QCOMPARE(form.minimumSize(), form.maximumSize());  // fixed
    QCOMPARE(form.PageControl->currentIndex(), 0);

    const char* pages[][2] = {{"通信設定", "通信に関する設定ページです."},
                              {"動作設定１", "動作に関する設定ページです"},
                              {"動作設定２", "動作に関する設定ページです"}};
    QCOMPARE(form.PageControl->count(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(form.PageControl->tabText(i), Q(pages[i][0]));
        QCOMPARE(form.PageControl->tabToolTip(i), Q(pages[i][1]));
    }

    // One line of a page: the label and the control beside it must carry the same hint, so a
    // single Hint is compared with both tool tips.
    struct Row {
        QLabel* Label;
        const char* Caption;
        QWidget* Control;
        const char* Hint;
    };
    const Row rows[] = {
        {form.Label1, "同時接続数：", form.EditThreadMaxNum, "チェック時の同時接続数を指定します."},
        {form.Label6, "タイムアウト(秒)：", form.EditHTTPTimeout,
         "チェック時のタイムアウト秒数を指定します."},
        {form.Label7, "無効サイト：", form.CheckBoxAllowUseGet,
         "無効なサイトの場合、GET コマンドを使ってリトライするか指定します."},
        {form.Label5, "プロキシ：", form.CheckBoxProxyEnable, "プロキシを使うか指定します."},
        {form.LabelProxyName, "サーバ", form.EditProxyName, "プロキシサーバを指定します."},
        {form.LabelProxyPort, "ポート", form.EditProxyPort, "プロキシポートを指定します."},
        {form.Label2, "ダブルクリック時：", form.ComboBoxDblClickType,
         "ＵＲＬダブルクリック時の動作を指定します."},
        {form.Label8, "一括チェック終了時：", form.ComboBoxCheckEndProc,
         "チェック終了時の動作を指定します."},
        {form.LabelSound, "サウンド：", form.EditSoundFile,
         "チェック終了時のサウンドファイルを指定します."},
        {form.LabelApp, "起動アプリ：", form.EditAppFile,
         "チェック終了時の起動アプリケーションを指定します."},
    };
    for (const Row& r : rows) {
        QCOMPARE(r.Label->text(), Q(r.Caption));
        QCOMPARE(r.Label->toolTip(), Q(r.Hint));
        QCOMPARE(r.Control->toolTip(), Q(r.Hint));
    }
    QCOMPARE(form.SB_SoundRef->toolTip(), form.EditSoundFile->toolTip());
    QCOMPARE(form.SB_AppRef->toolTip(), form.EditAppFile->toolTip());
    // The Tag tells the shared click handler which edit a browse button serves: 1 stands for the
    // sound file and 2 for the program. browseButtons() relies on these same numbers.
    QCOMPARE(form.SB_SoundRef->property("Tag").toInt(), 1);
    QCOMPARE(form.SB_AppRef->property("Tag").toInt(), 2);

    // A null hint means that the box was already checked in the rows above, together with its
    // label. Only the boxes without a label of their own bring their hint here.
    const std::pair<QCheckBox*, std::pair<const char*, const char*>> boxes[] = {
        {form.CheckBoxAllowUseGet, {"GET でリトライする", nullptr}},
        {form.CheckBoxProxyEnable, {"利用する", nullptr}},
        {form.CheckBoxInitCheckClear,
         {"毎回チェック結果をクリアする", "チェック実行毎に前回の結果をクリアします"}},
        {form.CheckBoxOffSaveTopDir,
         {"お気に入りフォルダを記憶しない",
          "起動時は常にシステム標準のお気に入りフォルダを開く様にします."}},
        {form.CheckBoxOffAutoSaveResult,
         {"チェック結果を保存しない", "チェックの実行結果を保存しません."}},
        {form.CheckBoxSoft404,
         {"消えたページらしいリンクに印を付ける",
          "有効な応答でも、トップページへの転送・どのパスにも同じページを返すホスト・"
          "駐車ドメインを疑わしいリンクとして示します (ホスト毎に確認の要求が増えます)."}},
    };
    for (const auto& [box, texts] : boxes) {
        QCOMPARE(box->text(), Q(texts.first));
        if (texts.second) QCOMPARE(box->toolTip(), Q(texts.second));
    }

    auto items = [](QComboBox* combo) {
        QStringList list;
        for (int i = 0; i < combo->count(); ++i) list << combo->itemText(i);
        return list;
    };
    // The order is part of the stored data, because Option.DblClickType holds the list index. With
    // 3 the last item, the one for editing, is selected; moving an item would change the meaning
    // of options files already saved.
    QCOMPARE(items(form.ComboBoxDblClickType),
             QStringList({Q("ツリーとリスト間で同期切替"), Q("標準ブラウザで開く"),
                          Q("接続チェックする"), Q("ＵＲＬを編集する")}));
    // Here too the index is what gets stored. Index 1 needs a sound file, 3 and 4 need a program,
    // and 0 and 2 need neither, which is what the validation rows and the enabled states build on.
    QCOMPARE(items(form.ComboBoxCheckEndProc),
             QStringList({Q("特に何もしない"), Q("音を鳴らす"), Q("シャットダウン＋電源OFFする"),
                          Q("別アプリを起動する"), Q("別アプリを起動して終了する")}));
    // Five characters still leave room for numbers outside the range, such as 101, so the length
    // limit does not replace the check of 1 to 100.
    QCOMPARE(form.EditThreadMaxNum->maxLength(), 5);

    QCOMPARE(form.BTN_OK->text(), QString("OK"));
    QCOMPARE(form.BTN_OK->toolTip(), Q("ＯＫ"));
    QVERIFY(form.BTN_OK->isDefault());
    QCOMPARE(form.BTN_CANCEL->text(), QString("Cancel"));
    QCOMPARE(form.BTN_CANCEL->toolTip(), Q("キャンセル"));

    // Tab order within each page.
    const std::vector<std::vector<QWidget*>> orders = {
        {form.EditThreadMaxNum, form.EditHTTPTimeout, form.CheckBoxAllowUseGet,
         form.CheckBoxProxyEnable, form.EditProxyName, form.EditProxyPort},
        {form.ComboBoxDblClickType, form.ComboBoxCheckEndProc, form.EditSoundFile,
         form.EditAppFile},
        {form.CheckBoxInitCheckClear, form.CheckBoxOffSaveTopDir, form.CheckBoxOffAutoSaveResult,
         form.CheckBoxSoft404},
    };
    // The focus chain runs through every widget of the window, labels and containers included, so
    // the loop steps on until one accepts Tab. It steps at least once, and as the chain is a ring
    // it ends at the starting field at the latest. Whether a widget is enabled or visible is not
    // asked, so fields on the hidden pages can be checked too.
    auto nextTabStop = [](QWidget* w) {
        do w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus));
        return w;
    };
    // Neighbours are compared in pairs, so the six fields of the first page give five comparisons.
    // The last field has no successor here, because what follows it lies outside the page's own
    // list.
    for (const auto& order : orders)
        for (size_t i = 0; i + 1 < order.size(); ++i) QCOMPARE(nextTabStop(order[i]), order[i + 1]);
    // The browse button takes no focus from Tab or from a click, which is why the sound edit is
    // followed directly by the program edit in the order above.
    QCOMPARE(form.SB_SoundRef->focusPolicy(), Qt::NoFocus);

    // The first field has the focus; Esc cancels.
    form.show();
    // focusWidget() is null as long as the application has no active window, so the test waits for
    // activation before it looks at the focus.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(QApplication::focusWidget(), form.EditThreadMaxNum);
    QTest::keyClick(&form, Qt::Key_Escape);
    QCOMPARE(form.result(), int(QDialog::Rejected));
}

// Ctrl+Tab and Ctrl+Shift+Tab turn the pages from any field, a combo box included (it
// would otherwise keep the keys to itself and leave the user on the second page).
void OptionDialogTest::ctrlTabTurnsEveryPage() {
    TFormOption form(nullptr);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Starting on page 0, three key presses visit 1 and 2 and then wrap round to 0.
    const int forward[] = {1, 2, 0};
    for (int expected : forward) {
        // The key goes to whatever widget has the focus at that moment, as a real key press would.
        // Turning a page can move the focus, so the target is looked up again in each round.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(form.PageControl->currentIndex(), expected);
    }
    form.PageControl->setCurrentIndex(1);
    // The page is made current first, because a combo box on a hidden page cannot take the focus.
    form.ComboBoxDblClickType->setFocus();
    QTest::keyClick(form.ComboBoxDblClickType, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(form.PageControl->currentIndex(), 2);
    form.PageControl->setCurrentIndex(1);
    form.ComboBoxCheckEndProc->setFocus();
    // Qt reports Shift+Tab as Key_Backtab, so Ctrl+Shift+Tab has to be sent as that key with both
    // modifiers. From page 1 it leads back to page 0.
    QTest::keyClick(form.ComboBoxCheckEndProc, Qt::Key_Backtab,
                    Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(form.PageControl->currentIndex(), 0);
}

void OptionDialogTest::loadsFromOption() {
    // The record is filled before the form is built, since the form takes its values from the
    // global Option during construction. A change to Option after that point would not reach the
    // fields.
    Option.ThreadMaxNum = 42;
    Option.CheckTimeOut = 600;
    Option.AllowUseGET = false;
    Option.ProxyEnable = true;
    Option.ProxyName = "proxy.example";
    Option.ProxyPort = "8080";
    Option.DblClickType = 3;
    // Index 4 is the item that launches a program and quits, so further down the program edit is
    // expected to be enabled and the sound edit disabled, although both hold a path.
    Option.CheckEndProcType = 4;
    // The name outside ASCII shows whether the UTF-8 bytes of the std::string are decoded on their
    // way into the edit.
    Option.CheckEndSound = "/sounds/ベル.wav";
    Option.CheckEndApp = "/usr/bin/true";
    Option.InitCheckClear = 0;
    Option.OffSaveTopDirName = false;
    Option.OffAutoSaveResult = true;
    Option.Soft404 = true;
    TFormOption form(nullptr);
    QCOMPARE(form.EditThreadMaxNum->text(), QString("42"));
    QCOMPARE(form.EditHTTPTimeout->text(), QString("600"));
    QVERIFY(!form.CheckBoxAllowUseGet->isChecked());
    QVERIFY(form.CheckBoxProxyEnable->isChecked());
    QCOMPARE(form.EditProxyName->text(), QString("proxy.example"));
    QCOMPARE(form.EditProxyPort->text(), QString("8080"));
    QCOMPARE(form.ComboBoxDblClickType->currentIndex(), 3);
    QCOMPARE(form.ComboBoxCheckEndProc->currentIndex(), 4);
    QCOMPARE(form.EditSoundFile->text(), Q("/sounds/ベル.wav"));
    QCOMPARE(form.EditAppFile->text(), QString("/usr/bin/true"));
    QVERIFY(!form.CheckBoxInitCheckClear->isChecked());
    QVERIFY(!form.CheckBoxOffSaveTopDir->isChecked());
    QVERIFY(form.CheckBoxOffAutoSaveResult->isChecked());
    QVERIFY(form.CheckBoxSoft404->isChecked());
    QCOMPARE(form.CheckBoxSoft404->parentWidget(), form.TabSheet3);
    // Enabled states follow the loaded values.
    QVERIFY(form.EditProxyName->isEnabled() && form.LabelProxyPort->isEnabled());
    QVERIFY(!form.EditSoundFile->isEnabled() && form.EditAppFile->isEnabled());
    QVERIFY(form.BTN_OK->isEnabled());
}

// The cells of a row must follow the order of the addColumn() calls, and QFETCH picks them up by
// these names. Together the rows state when OK is offered: threads from 1 to 100, a timeout of at
// least 1 that fits an int, server and port both present while the proxy is on, and the file that
// the chosen end action needs.
void OptionDialogTest::validation_data() {
    QTest::addColumn<QString>("threads");
    QTest::addColumn<QString>("timeout");
    QTest::addColumn<bool>("proxy");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("endAction");
    QTest::addColumn<QString>("sound");
    QTest::addColumn<QString>("app");
    QTest::addColumn<bool>("ok");
    auto row = [](const char* name, const char* threads, const char* timeout, bool proxy,
                  const char* server, const char* port, int end, const char* sound, const char* app,
                  bool ok) {
        QTest::newRow(name) << QString(threads) << QString(timeout) << proxy << QString(server)
                            << QString(port) << end << Q(sound) << Q(app) << ok;
    };
    row("threads 0", "0", "30", false, "", "", 0, "", "", false);
    row("threads 101", "101", "30", false, "", "", 0, "", "", false);
    row("threads empty", "", "30", false, "", "", 0, "", "", false);
    row("threads 1", "1", "30", false, "", "", 0, "", "", true);
    row("threads 100", "100", "30", false, "", "", 0, "", "", true);
    // Leading zeros are accepted, as the text is judged by its value: "007" counts as 7, and
    // okStoresAndClamps() shows that 7 is what gets stored.
    row("threads 007", "007", "30", false, "", "", 0, "", "", true);
    row("threads abc", "abc", "30", false, "", "", 0, "", "", false);
    row("threads -3", "-3", "30", false, "", "", 0, "", "", false);
    row("timeout 0", "10", "0", false, "", "", 0, "", "", false);
    row("timeout -5", "10", "-5", false, "", "", 0, "", "", false);
    row("timeout abc", "10", "abc", false, "", "", 0, "", "", false);
    row("timeout empty", "10", "", false, "", "", 0, "", "", false);
    row("timeout 9999", "10", "9999", false, "", "", 0, "", "", true);
    // The text has digits only, but 99999999999 is above 2147483647, the largest 32-bit int, so it
    // counts as no number at all. There is no lower ceiling in the table: 9999 in the row before
    // is accepted.
    row("timeout too large for a number", "10", "99999999999", false, "", "", 0, "", "", false);
    row("proxy on without port", "10", "30", true, "proxy", "", 0, "", "", false);
    row("proxy on without server", "10", "30", true, "", "8080", 0, "", "", false);
    row("proxy on with both", "10", "30", true, "proxy", "8080", 0, "", "", true);
    // A missing port matters only while the proxy is on; the same fields with the switch on are
    // refused three rows earlier.
    row("proxy off without port", "10", "30", false, "proxy", "", 0, "", "", true);
    row("sound without file", "10", "30", false, "", "", 1, "", "", false);
    row("sound with file", "10", "30", false, "", "", 1, "ベル.wav", "", true);
    row("sound ignores app", "10", "30", false, "", "", 1, "ベル.wav", "", true);
    row("power off needs no file", "10", "30", false, "", "", 2, "", "", true);
    // The sound file is filled in on purpose: it must not make up for the missing program, since
    // end action 3 looks at the program edit alone.
    row("launch without program", "10", "30", false, "", "", 3, "ベル.wav", "", false);
    row("launch with program", "10", "30", false, "", "", 3, "", "/usr/bin/true", true);
    row("launch and quit without program", "10", "30", false, "", "", 4, "", "", false);
    row("launch and quit with program", "10", "30", false, "", "", 4, "", "prog", true);
    row("nothing to do with no files", "10", "30", false, "", "", 0, "", "", true);
    // An index of -1 means that nothing is selected, as happens when the options file holds an
    // unknown number. It asks for no file, so OK stays available.
    row("no selection with no files", "10", "30", false, "", "", -1, "", "", true);
}

void OptionDialogTest::validation() {
    QFETCH(QString, threads);
    QFETCH(QString, timeout);
    QFETCH(bool, proxy);
    QFETCH(QString, server);
    QFETCH(QString, port);
    QFETCH(int, endAction);
    QFETCH(QString, sound);
    QFETCH(QString, app);
    QFETCH(bool, ok);
    TFormOption form(nullptr);
    // Typed, not set at once: the state follows every keystroke.
    form.EditThreadMaxNum->clear();
    QTest::keyClicks(form.EditThreadMaxNum, threads);
    // The edit already shows the value loaded from Option, and keystrokes would be added to that
    // text; without clearing, "0" typed after a loaded 30 would read 300.
    form.EditHTTPTimeout->clear();
    QTest::keyClicks(form.EditHTTPTimeout, timeout);
    form.CheckBoxProxyEnable->setChecked(proxy);
    form.EditProxyName->setText(server);
    form.EditProxyPort->setText(port);
    form.ComboBoxCheckEndProc->setCurrentIndex(endAction);
    form.EditSoundFile->setText(sound);
    form.EditAppFile->setText(app);
    // One look at the end is enough for all the columns, because the button has to reflect the
    // fields together and not just the one changed last.
    QCOMPARE(form.BTN_OK->isEnabled(), ok);
}

// Each row breaks at most one field, so the test can insist that this edit is marked and the
// others are not. The replacement texts for the numbers often sit right on a limit: 1 and 100 for
// the threads, and 1 and 2147483647 for the timeout.
void OptionDialogTest::markedFields_data() {
    QTest::addColumn<QString>("threads");
    QTest::addColumn<QString>("timeout");
    QTest::addColumn<bool>("proxy");
    QTest::addColumn<int>("endAction");
    QTest::addColumn<QString>("field");  // the one marked, "" for none
    QTest::addColumn<QString>("why");
    QTest::addColumn<QString>("fix");  // typed into it, after which nothing is marked
    auto row = [](const char* name, const char* threads, const char* timeout, bool proxy, int end,
                  const char* field, const char* why, const char* fix) {
        QTest::newRow(name) << QString(threads) << QString(timeout) << proxy << end
                            << QString(field) << Q(why) << Q(fix);
    };
    const char* threads = "1〜100 の範囲で指定してください.";
    row("threads 0", "0", "30", false, 0, "EditThreadMaxNum", threads, "1");
    row("threads 101", "101", "30", false, 0, "EditThreadMaxNum", threads, "100");
    row("threads empty", "", "30", false, 0, "EditThreadMaxNum", threads, "10");
    row("threads not a number", "1x", "30", false, 0, "EditThreadMaxNum", threads, "10");
    const char* timeout = "1 以上の数値で指定してください.";
    row("timeout 0", "10", "0", false, 0, "EditHTTPTimeout", timeout, "1");
    row("timeout too large for a number", "10", "99999999999", false, 0, "EditHTTPTimeout", timeout,
        "2147483647");
    row("proxy on without a server", "10", "30", true, 0, "EditProxyName", "空欄にはできません.",
        "proxy");
    row("sound without a file", "10", "30", false, 1, "EditSoundFile", "空欄にはできません.",
        "a.wav");
    row("launch without a program", "10", "30", false, 3, "EditAppFile", "空欄にはできません.",
        "prog");
    // An empty field name is the case without a mark: the test checks that no edit is marked and
    // stops there, so the reason and the replacement stay empty.
    row("all valid", "10", "30", false, 0, "", "", "");
}

void OptionDialogTest::markedFields() {
    QFETCH(QString, threads);
    QFETCH(QString, timeout);
    QFETCH(bool, proxy);
    QFETCH(int, endAction);
    QFETCH(QString, field);
    QFETCH(QString, why);
    QFETCH(QString, fix);
    TFormOption form(nullptr);
    const QList<QLineEdit*> edits = form.findChildren<QLineEdit*>();
    QHash<QLineEdit*, QString> hints;
    // The plain hints have to be collected before anything wrong is entered, because a marked edit
    // carries the reason in its tool tip as well.
    for (QLineEdit* edit : edits) hints[edit] = edit->toolTip();
    form.CheckBoxProxyEnable->setChecked(proxy);
    // The port is always given, so that switching the proxy on leaves just the empty server to
    // complain about. With both empty, two edits would be at fault and the row could not name a
    // single one.
    form.EditProxyPort->setText("8080");
    form.ComboBoxCheckEndProc->setCurrentIndex(endAction);
    form.EditThreadMaxNum->clear();
    QTest::keyClicks(form.EditThreadMaxNum, threads);
    form.EditHTTPTimeout->clear();
    QTest::keyClicks(form.EditHTTPTimeout, timeout);

    // Walks through all the line edits of the form, so a mark left behind on a field that has been
    // corrected is noticed too. A mark consists of the "invalid" property, the reason in both tips
    // and a different background. OK must be enabled exactly when nothing is marked. A failed
    // check here leaves the lambda, not the test function.
    auto expectMarked = [&](QLineEdit* marked) {
        for (QLineEdit* edit : edits) {
            const bool is = edit == marked;
            QVERIFY2(edit->property("invalid").toBool() == is, qPrintable(edit->objectName()));
            // The reason follows the plain hint on a line of its own. For the thread field that
            // gives its usual hint, a line break and then the text about 1〜100; unmarked edits
            // must show the bare hint again.
            QCOMPARE(edit->toolTip(), is ? hints[edit] + u'\n' + why : hints[edit]);
            QCOMPARE(edit->statusTip(), edit->toolTip());
            // The Active group is named explicitly because some of these edits are disabled, and
            // the colours of a disabled widget may differ without any mark.
            const QColor base = edit->palette().color(QPalette::Active, QPalette::Base);
            QVERIFY2((base != form.palette().color(QPalette::Active, QPalette::Base)) == is,
                     qPrintable(edit->objectName()));
        }
        QCOMPARE(form.BTN_OK->isEnabled(), marked == nullptr);
    };
    auto* marked = field.isEmpty() ? nullptr : form.findChild<QLineEdit*>(field);
    // findChild() returns null for a name that does not exist, which would look just like a row
    // without a mark. This comparison catches a misspelt field name in the table.
    QCOMPARE(marked == nullptr, field.isEmpty());
    expectMarked(marked);
    if (!marked) return;
    // Typing again marks it again without adding the reason twice.
    QTest::keyClick(marked, Qt::Key_End);
    // Only the thread edit gets a real character, because an added x leaves its text invalid:
    // "101" becomes "101x". In an empty server or file edit any character would cure the fault, so
    // an empty string is sent there and nothing is typed.
    QTest::keyClicks(marked, marked == form.EditThreadMaxNum ? "x" : "");
    expectMarked(marked);
    marked->clear();
    QTest::keyClicks(marked, fix);
    expectMarked(nullptr);
}

// The two columns give the expected state of the whole group of label, edit and browse button,
// first for the sound file and then for the program. In no row are both groups enabled.
void OptionDialogTest::endActionStates_data() {
    QTest::addColumn<int>("item");
    QTest::addColumn<bool>("sound");
    QTest::addColumn<bool>("app");
    QTest::newRow("nothing") << 0 << false << false;
    QTest::newRow("sound") << 1 << true << false;
    QTest::newRow("power off") << 2 << false << false;
    QTest::newRow("launch") << 3 << false << true;
    QTest::newRow("launch and quit") << 4 << false << true;
    QTest::newRow("no selection") << -1 << false << false;
}

void OptionDialogTest::endActionStates() {
    QFETCH(int, item);
    QFETCH(bool, sound);
    QFETCH(bool, app);
    // Both texts are filled in before the form is built, so that the checks below can tell whether
    // disabling an edit also empties it.
    Option.CheckEndSound = "a.wav";
    Option.CheckEndApp = "prog";
    TFormOption form(nullptr);
    form.ComboBoxCheckEndProc->setCurrentIndex(2);  // away first, so each row is a change
    form.ComboBoxCheckEndProc->setCurrentIndex(item);
    for (QWidget* w :
         std::initializer_list<QWidget*>{form.LabelSound, form.EditSoundFile, form.SB_SoundRef})
        QCOMPARE(w->isEnabled(), sound);
    for (QWidget* w :
         std::initializer_list<QWidget*>{form.LabelApp, form.EditAppFile, form.SB_AppRef})
        QCOMPARE(w->isEnabled(), app);
    // Disabled edits keep their texts.
    QCOMPARE(form.EditSoundFile->text(), QString("a.wav"));
    QCOMPARE(form.EditAppFile->text(), QString("prog"));

    // The proxy switch enables its four controls, and only those.
    form.CheckBoxProxyEnable->setChecked(true);
    for (QWidget* w : std::initializer_list<QWidget*>{form.LabelProxyName, form.EditProxyName,
                                                      form.LabelProxyPort, form.EditProxyPort})
        QVERIFY(w->isEnabled());
    form.CheckBoxProxyEnable->setChecked(false);
    for (QWidget* w : std::initializer_list<QWidget*>{form.LabelProxyName, form.EditProxyName,
                                                      form.LabelProxyPort, form.EditProxyPort})
        QVERIFY(!w->isEnabled());
}

void OptionDialogTest::okStoresAndClamps() {
    TUiFixture fx;
    const bool accepted = RunDialog(
        [](TFormOption& f) {
            f.EditThreadMaxNum->setText("007");
            f.EditHTTPTimeout->setText("9999");
            f.CheckBoxAllowUseGet->setChecked(false);
            // Server and port typed while the proxy is on, then switched off: still stored.
            f.CheckBoxProxyEnable->setChecked(true);
            f.EditProxyName->setText("proxy.example");
            f.EditProxyPort->setText("3128");
            f.CheckBoxProxyEnable->setChecked(false);
            f.ComboBoxDblClickType->setCurrentIndex(0);
            f.ComboBoxCheckEndProc->setCurrentIndex(3);
            f.EditSoundFile->setText(Q("/音/ベル.wav"));
            f.EditAppFile->setText("/usr/bin/true");
            f.CheckBoxInitCheckClear->setChecked(false);
            f.CheckBoxOffSaveTopDir->setChecked(false);
            f.CheckBoxOffAutoSaveResult->setChecked(true);
            f.CheckBoxSoft404->setChecked(true);
        },
        true);
    QVERIFY(accepted);
    // The global pointer to the open dialog must be null again once ShowOptionDialog has returned,
    // or later code would reach a form that no longer exists.
    QVERIFY(FormOption == nullptr);
    QCOMPARE(Option.ThreadMaxNum, 7);
    QCOMPARE(Option.CheckTimeOut, 9999);
    QCOMPARE(Option.AllowUseGET, false);
    QCOMPARE(Option.ProxyEnable, false);
    QCOMPARE(Option.ProxyName, std::string("proxy.example"));
    // The port is stored although the proxy ended up switched off, so the user finds it again when
    // switching the proxy back on.
    QCOMPARE(Option.ProxyPort, std::string("3128"));
    QCOMPARE(Option.DblClickType, 0);
    QCOMPARE(Option.CheckEndProcType, 3);
    QCOMPARE(Option.CheckEndSound, std::string("/音/ベル.wav"));  // kept while disabled
    QCOMPARE(Option.CheckEndApp, std::string("/usr/bin/true"));
    QCOMPARE(Option.InitCheckClear, 0);
    QCOMPARE(Option.OffSaveTopDirName, false);
    QCOMPARE(Option.OffAutoSaveResult, true);
    QCOMPARE(Option.Soft404, true);
    // Nothing is written until the main window closes.
    QVERIFY(!QFile::exists(QString::fromStdString(fx.IniPath())));

    // The clamps of OK, reached when the handler runs on texts the validation refuses.
    TFormOption form(nullptr);
    // Every round starts from 10 threads and 30 seconds. "250" is cut to the upper limit of 100,
    // while "0", "-5" and the texts that are no numbers leave 10 and 30 in the record.
    const struct {
        const char *Threads, *Timeout;
        int WantThreads, WantTimeout;
    } clamps[] = {{"250", "0", 100, 30}, {"0", "-5", 10, 30}, {"abc", "xyz", 10, 30}};
    for (const auto& c : clamps) {
        Option.ThreadMaxNum = 10;
        Option.CheckTimeOut = 30;
        form.EditThreadMaxNum->setText(c.Threads);
        form.EditHTTPTimeout->setText(c.Timeout);
        // The handler is called directly because the validation has disabled the button for these
        // texts, and a click on it would do nothing.
        form.BTN_OKClick(form.BTN_OK);
        QCOMPARE(Option.ThreadMaxNum, c.WantThreads);
        QCOMPARE(Option.CheckTimeOut, c.WantTimeout);
    }
    // A text that is no number keeps the field as it is.
    Option.ThreadMaxNum = 55;
    // 55 and 77 differ from the 10 and 30 used above, so a value that was kept can be told apart
    // from one that was replaced.
    Option.CheckTimeOut = 77;
    form.EditThreadMaxNum->setText("x");
    form.EditHTTPTimeout->setText("");
    form.BTN_OKClick(form.BTN_OK);
    QCOMPARE(Option.ThreadMaxNum, 55);
    QCOMPARE(Option.CheckTimeOut, 77);
}

void OptionDialogTest::cancelAndCloseBoxChangeNothing() {
    QTemporaryDir dir;
    // A stored value that is not valid UTF-8 survives an OK that does not touch it.
    Option.CheckEndApp = "/opt/\xff\xfe/prog";
    Option.ProxyName = "proxy";
    const std::string before = Snapshot(Option, dir);
    // These changes add up to valid input: the proxy has the server name from the record and a
    // port, and end action 1 has its sound file. OK would therefore have stored them, and leaving
    // the record alone is due to the way the dialog was closed.
    auto edit = [](TFormOption& f) {
        f.EditThreadMaxNum->setText("50");
        f.EditHTTPTimeout->setText("5");
        f.CheckBoxProxyEnable->setChecked(true);
        f.EditProxyPort->setText("1");
        f.ComboBoxDblClickType->setCurrentIndex(3);
        f.ComboBoxCheckEndProc->setCurrentIndex(1);
        f.EditSoundFile->setText("x.wav");
        f.CheckBoxOffAutoSaveResult->setChecked(true);
        f.CheckBoxSoft404->setChecked(true);
    };
    QVERIFY(!RunDialog(edit, false));
    // Comparing the whole text of the options file covers all the saved settings at once,
    // including those that the steps above do not touch.
    QCOMPARE(Snapshot(Option, dir), before);

    // The window's close box.
    {
        // The braces end this dialogs object before RunDialog() further down makes its own, so two
        // sets of hooks are never in place together.
        TTestDialogs dialogs;
        dialogs.OnForm<TFormOption>([&](TFormOption& form) {
            edit(form);
            // The form has to be visible first: QDialog turns a close into a rejection only for a
            // window that is shown.
            form.show();
            form.close();
            return form.result();
        });
        QVERIFY(!ShowOptionDialog());
    }
    QCOMPARE(Snapshot(Option, dir), before);

    QVERIFY(RunDialog([](TFormOption&) {}, true));
    // The bytes FF and FE cannot be represented in the edit's QString, so writing the shown text
    // back would replace them. The stored bytes come through unharmed only as long as an edit the
    // user left alone is not written back.
    QCOMPARE(Option.CheckEndApp, std::string("/opt/\xff\xfe/prog"));
    QCOMPARE(Snapshot(Option, dir), before);
}

void OptionDialogTest::valuesTheDialogCannotShow() {
    TUiFixture fx;
    const std::string file =
        "[Option]\r\nThreadMaxNum=250\r\nCheckTimeOut=0\r\nDblClickType=7\r\n"
        "CheckEndProcType=9\r\n";
    // Both numbers lie outside their ranges and both indexes lie beyond their lists: the
    // double-click list ends at 3 and the end-action list at 4.
    WriteFile(fx.IniPath(), file);
    LoadOptions(nullptr);
    // The load clamps the numbers; the unknown list indexes stay as they are.
    QCOMPARE(Option.ThreadMaxNum, 100);
    QCOMPARE(Option.CheckTimeOut, 30);
    QCOMPARE(Option.DblClickType, 7);
    QCOMPARE(Option.CheckEndProcType, 9);

    // Opening and cancelling corrects nothing.
    QVERIFY(!RunDialog(
        [](TFormOption& f) {
            QCOMPARE(f.EditThreadMaxNum->text(), QString("100"));
            QCOMPARE(f.EditHTTPTimeout->text(), QString("30"));
            // An index without an item shows as an empty selection. That selection needs no file,
            // so both file edits are disabled and OK remains enabled.
            QCOMPARE(f.ComboBoxDblClickType->currentIndex(), -1);
            QCOMPARE(f.ComboBoxCheckEndProc->currentIndex(), -1);
            QVERIFY(!f.EditSoundFile->isEnabled() && !f.EditAppFile->isEnabled());
            QVERIFY(f.BTN_OK->isEnabled());
        },
        false));
    // The form displayed -1, but Cancel must not carry that back: the record still has the 7 and
    // the 9 it was loaded with.
    QCOMPARE(Option.DblClickType, 7);
    QCOMPARE(Option.CheckEndProcType, 9);

    // Values only a program could put into the record: shown as they are, OK held back
    // until the user corrects them.
    Option.ThreadMaxNum = 250;
    Option.CheckTimeOut = 0;
    Option.DblClickType = -4;
    QVERIFY(RunDialog(
        [](TFormOption& f) {
            QCOMPARE(f.EditThreadMaxNum->text(), QString("250"));
            QCOMPARE(f.EditHTTPTimeout->text(), QString("0"));
            QCOMPARE(f.ComboBoxDblClickType->currentIndex(), -1);
            // Two fields are wrong here, so correcting the threads from 250 to 25 is not enough.
            // OK becomes available after the timeout has gone from 0 to 15 as well, and
            // RunDialog() can then click it.
            QVERIFY(!f.BTN_OK->isEnabled());
            f.EditThreadMaxNum->setText("25");
            QVERIFY(!f.BTN_OK->isEnabled());
            f.EditHTTPTimeout->setText("15");
        },
        true));
    QCOMPARE(Option.ThreadMaxNum, 25);
    QCOMPARE(Option.CheckTimeOut, 15);
    // OK stores whatever index the combo box has, so both unknown numbers, -4 here and the 9 from
    // the file, end up as -1.
    QCOMPARE(Option.DblClickType, -1);
    QCOMPARE(Option.CheckEndProcType, -1);
    QCOMPARE(ReadFile(fx.IniPath()), file);  // the dialog never writes the file

    QVERIFY(SaveOptions(nullptr));
    const std::string saved = ReadFile(fx.IniPath());
    // The saved file uses CR LF line ends. Including them in the search text also makes the match
    // exact, as "ThreadMaxNum=25" alone would be found in "ThreadMaxNum=250".
    QVERIFY(saved.find("DblClickType=-1\r\n") != std::string::npos);
    QVERIFY(saved.find("ThreadMaxNum=25\r\n") != std::string::npos);
}

void OptionDialogTest::browseButtons_data() {
    QTest::addColumn<int>("tag");
    QTest::addColumn<bool>("chosen");
    QTest::newRow("sound chosen") << 1 << true;
    QTest::newRow("sound cancelled") << 1 << false;
    QTest::newRow("program chosen") << 2 << true;
    QTest::newRow("program cancelled") << 2 << false;
}

void OptionDialogTest::browseButtons() {
    QFETCH(int, tag);
    QFETCH(bool, chosen);
    const bool sound = tag == 1;
    // The end action decides which browse button is enabled, and click() is ignored on a disabled
    // one. Action 1 opens up the sound file, and action 3 the program.
    Option.CheckEndProcType = sound ? 1 : 3;
    TFormOption form(nullptr);
    QLineEdit* edit = sound ? form.EditSoundFile : form.EditAppFile;
    // Setting a text and then clearing it guarantees a change to empty, even if the edit was empty
    // to begin with. The empty file then blocks OK, which the final check needs as its starting
    // point.
    edit->setText("old");
    edit->clear();
    QVERIFY(!form.BTN_OK->isEnabled());
    TempFavorites dir;
    dir.Folder("前の");
    const QString before = QString::fromStdString(dir.Path("前の/ファイル"));
    edit->setText(before);

    // The open-file dialog as the request made it.
    struct TSeen {
        QString Title, Directory, File;
        QStringList Filters;
        bool ProgramsOnly = false;
    };
    std::vector<TSeen> asked;
    TTestDialogs dialogs;
    // Stands in for the user in the open-file dialog. What the test needs is copied out while the
    // dialog exists, and the returned text is the user's answer, with an empty string for Cancel.
    dialogs.File = [&](QFileDialog& dialog) {
        // A dialog without this proxy gives null here, and the test on the pointer then records
        // ProgramsOnly as false, just as for a proxy that lets all files through.
        auto* proxy = dynamic_cast<TProgramFilterProxy*>(dialog.proxyModel());
        asked.push_back({dialog.windowTitle(), dialog.directory().absolutePath(),
                         dialog.selectedFiles().value(0), dialog.nameFilters(),
                         proxy && proxy->ProgramsOnly()});
        return chosen ? Q("/選んだ/ファイル") : QString();
    };
    (sound ? form.SB_SoundRef : form.SB_AppRef)->click();

    QCOMPARE(asked.size(), size_t(1));
    const TSeen& r = asked[0];
    // The edit's file: its folder opened, the file itself preselected.
    QCOMPARE(r.Directory, QString::fromStdString(dir.Path("前の")));
    QCOMPARE(r.File, before);
    if (sound) {
        QCOMPARE(r.Title, Q("サウンドファイルを参照"));
        // The request's patterns appear in the form that Qt expects, with "*.*" turned into "*".
        // On Linux many names have no dot, and Qt would hide them under a literal "*.*".
        QCOMPARE(r.Filters,
                 QStringList({Q("サウンドファイル(*.wav) (*.wav)"), Q("全てのファイル(*.*) (*)")}));
        QVERIFY(!r.ProgramsOnly);
    } else {
        QCOMPARE(r.Title, Q("実行ファイルを参照"));
        // The first filter stands for programs: any name, told by the execute permission.
        QCOMPARE(r.Filters, QStringList({Q("実行ファイル(*.exe,*.com,*.bat,*.pif) (*)"),
                                         Q("全てのファイル(*.*) (*)")}));
        QVERIFY(r.ProgramsOnly);
    }
    // A cancelled dialog leaves the former path in place. The edit is filled in either case, so OK
    // is enabled again.
    QCOMPARE(edit->text(), chosen ? Q("/選んだ/ファイル") : before);
    QVERIFY(form.BTN_OK->isEnabled());

    // A button that is no speed button, or an unknown Tag, asks nothing.
    dialogs.File = [&](QFileDialog&) {
        asked.emplace_back();
        return QString();
    };
    form.SB_FileRefClick(form.BTN_OK);
    form.SB_SoundRef->setProperty("Tag", 7);
    form.SB_FileRefClick(form.SB_SoundRef);
    QCOMPARE(asked.size(), size_t(1));
}

void OptionDialogTest::openDialogShowsPrograms() {
    TempFavorites dir;
    dir.File("prog", "#!/bin/sh\n");
    // The execute permission is what makes a program here, not the name. "prog" has it and is
    // listed under the first filter, whereas "tool.exe" is left out in spite of its ending.
    dir.Chmod("prog", 0755);
    dir.File("readme.txt", "text");
    dir.File("song.WAV", "RIFF");
    dir.File("tool.exe", "MZ");
    dir.Folder("sub");
    auto names = [](std::initializer_list<const char*> list) {
        QStringList out;
        for (const char* n : list) out << n;
        return out;
    };

    // The filter text is a list of pairs separated by "|", a caption followed by its patterns,
    // with ";" between patterns. The dialog shows the captions in its file-type list.
    TOpenFileRequest programs{Q("実行ファイルを参照"),
                              Q("実行ファイル(*.exe,*.com,*.bat,*.pif)|*.exe;*.com;*.bat;*.pif|"
                                "全てのファイル(*.*)|*.*"),
                              QString::fromStdString(dir.Path("readme.txt")), 0};
    // The dialog is made without a parent, so nothing else would delete it; the unique_ptr does so
    // at the end or on the next reset().
    std::unique_ptr<QFileDialog> dialog(MakeOpenDialog(programs, nullptr));
    QCOMPARE(dialog->windowTitle(), programs.Title);
    QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
    QVERIFY(dialog->testOption(QFileDialog::ReadOnly));  // no new folder, rename or delete
    // Naming a file opens the folder that holds it, here the root of the temporary tree.
    QCOMPARE(dialog->directory().absolutePath(), QString::fromStdString(dir.Root()));
    auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
    QVERIFY(types);
    QCOMPARE(types->itemText(0), Q("実行ファイル(*.exe,*.com,*.bat,*.pif)"));
    QCOMPARE(types->itemText(1), Q("全てのファイル(*.*)"));
    // Programs without the user touching the filter; names without a dot under "*.*".
    QTRY_COMPARE(VisibleNames(*dialog), names({"prog", "sub"}));
    // Switching to all files and back shows that the restriction to programs follows the chosen
    // filter and is not fixed when the dialog is made.
    PickFilter(*dialog, 1);
    QTRY_COMPARE(VisibleNames(*dialog),
                 names({"prog", "readme.txt", "song.WAV", "sub", "tool.exe"}));
    PickFilter(*dialog, 0);
    QTRY_COMPARE(VisibleNames(*dialog), names({"prog", "sub"}));

    TOpenFileRequest sounds{Q("サウンドファイルを参照"),
                            Q("サウンドファイル(*.wav)|*.wav|全てのファイル(*.*)|*.*"),
                            QString::fromStdString(dir.Path("sub/missing.wav")), -1};
    dialog.reset(MakeOpenDialog(sounds, nullptr));
    // The folder "sub" exists but the file in it does not, and the folder is still used. Only a
    // missing folder leads to the home folder, as the last case shows.
    QCOMPARE(dialog->directory().absolutePath(), QString::fromStdString(dir.Path("sub")));
    dialog->setDirectory(QString::fromStdString(dir.Root()));
    // reset() has deleted the first dialog together with its combo box, so the pointer has to be
    // fetched anew from the second one.
    types = dialog->findChild<QComboBox*>("fileTypeCombo");
    QCOMPARE(types->itemText(0), Q("サウンドファイル(*.wav)"));
    // "song.WAV" matches the pattern *.wav, so case is ignored. The folder stays in the list under
    // every filter, since the user must be able to open it.
    QTRY_COMPARE(VisibleNames(*dialog), names({"song.WAV", "sub"}));

    // No initial file, or one in a folder that is gone: the home folder.
    sounds.FileName = Q("/このフォルダはない/a.wav");
    dialog.reset(MakeOpenDialog(sounds, nullptr));
    QCOMPARE(dialog->directory().absolutePath(), QDir::homePath());
}

void OptionDialogTest::bindingAfterOk() {
    TUiFixture fx;
    fx.Fav.Shortcut("site.url", "http://127.0.0.1:9/");
    // Written before ShowForm(), because the main window has to start with this unknown
    // double-click value for the first case below.
    WriteFile(fx.IniPath(), "[Option]\r\nDblClickType=7\r\n");
    // The probe runs on a worker thread while the test reads the count on the main thread, hence
    // the atomic.
    std::atomic<int> probes{0};
    // Replaces the network access by a count and a valid result. The result belongs to an entry
    // that other threads may read, so it is written under the entry's lock.
    Work.Probe = [&](TURLInfo& entry, const char*, TProbeState&) {
        ++probes;
        std::lock_guard<std::mutex> lock(entry.ResultLock);
        entry.Stat = StatValid;
    };
    FakeServices services;
    auto form = ShowForm();
    TListModel* model = form->ListView->Model();
    QCOMPARE(model->Count(), 1);
    // Sends the click that precedes a real double click and then the double click itself, at the
    // middle of the first row. visualRect() gives viewport coordinates, so the events go to the
    // viewport. Waiting until Work is idle makes the number of probes final before the caller
    // compares it.
    auto doubleClick = [&] {
        form->ListView->setFocus();
        form->ListView->selectionModel()->setCurrentIndex(
            model->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        const QPoint at = form->ListView->visualRect(model->index(0, 0)).center();
        QTest::mouseClick(form->ListView->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(form->ListView->viewport(), Qt::LeftButton, {}, at);
        QTRY_VERIFY(!Work.Busy);
    };
    // The option command, with the user's steps and then OK or Cancel.
    auto command = [&](const std::function<void(TFormOption&)>& steps, bool ok) {
        // Stays false if the hook is not reached, so the check at the end also proves that the
        // command opened the dialog.
        bool owned = false;
        TTestDialogs dialogs;
        dialogs.OnForm<TFormOption>([&](TFormOption& f) {
            // Owned by the main window and centred over its outer rectangle.
            const QRect outer = form->frameGeometry();
            // Half of the spare width and height is added to the window's corner. For an outer
            // rectangle that starts at 100 and is 1000 wide, a dialog 330 wide belongs at 100 +
            // 670 / 2 = 435.
            owned = f.parentWidget() == form.get() && FormOption == &f &&
                    f.x() == outer.left() + (outer.width() - f.width()) / 2 &&
                    f.y() == outer.top() + (outer.height() - f.height()) / 2;
            steps(f);
            (ok ? f.BTN_OK : f.BTN_CANCEL)->click();
            return f.result();
        });
        // trigger() has no effect on a disabled action, so the action states are brought up to
        // date first.
        form->UpdateActions();
        form->ActionOption->trigger();
        QVERIFY(owned);
    };
    auto chooseCheck = [](TFormOption& f) { f.ComboBoxDblClickType->setCurrentIndex(2); };

    // 7 at start-up: no binding; OK with no selection stores -1 and binds nothing.
    command([](TFormOption& f) { QCOMPARE(f.ComboBoxDblClickType->currentIndex(), -1); }, true);
    QCOMPARE(Option.DblClickType, -1);
    doubleClick();
    QCOMPARE(probes.load(), 0);

    // Cancel after choosing the check: the binding is not refreshed.
    command(chooseCheck, false);
    QCOMPARE(Option.DblClickType, -1);
    doubleClick();
    QCOMPARE(probes.load(), 0);

    // OK: the double click now checks.
    command(chooseCheck, true);
    // Index 2 of the list has to equal DblClickCheck, which ties the order of the items to the
    // values used in the program.
    QCOMPARE(Option.DblClickType, DblClickCheck);
    doubleClick();
    QCOMPARE(probes.load(), 1);

    // -1 again after a binding: the binding there is stays.
    command([](TFormOption& f) { f.ComboBoxDblClickType->setCurrentIndex(-1); }, true);
    QCOMPARE(Option.DblClickType, -1);
    doubleClick();
    QCOMPARE(probes.load(), 2);
    // Work outlives this test, and the replacement refers to the local counter, so the real probe
    // must be back before the function returns.
    Work.Probe = ProbeURL;
}

void OptionDialogTest::settingsReachTheCheckAndTheFile() {
    TUiFixture fx;
    for (const char* name : {"a.url", "b.url", "c.url"})
        fx.Fav.Shortcut(name, "http://127.0.0.1:9/");
    // Probes wait until the test lets them go.
    std::mutex mutex;
    // A gate for the workers: a probe waits until open is true, and the flag changes only under
    // the mutex. Because the wait tests the flag, a probe that starts after the release passes
    // straight through and no wake-up can be missed.
    std::condition_variable cv;
    bool open = false;
    Work.Probe = [&](TURLInfo&, const char*, TProbeState&) {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return open; });
    };
    auto release = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    };
    // Cancelling opens the gate as well; otherwise a worker told to stop would go on waiting in
    // its probe, and anything that waits for that worker would hang.
    Work.Cancel = [&](TCheckThread&) { release(); };
    {
        // The block destroys the window before the real hooks are put back, and it closes it
        // before the options file is read, because the options are written on closing.
        auto form = ShowForm();
        {
            TTestDialogs dialogs;
            dialogs.OnForm<TFormOption>([](TFormOption& f) {
                f.EditThreadMaxNum->setText("1");
                f.CheckBoxOffAutoSaveResult->setChecked(true);
                f.BTN_OK->click();
                return f.result();
            });
            form->UpdateActions();
            form->ActionOption->trigger();
        }
        QVERIFY(!QFile::exists(QString::fromStdString(fx.IniPath())));

        // The next check runs one worker at a time.
        form->UpdateActions();
        form->ActionCheckAll->trigger();
        QVERIFY(Work.Busy);
        // Three shortcuts with a limit of one connection give one running check and two waiting.
        // The closed gate holds the first probe, so the numbers cannot change while they are
        // compared.
        QCOMPARE(Work.RunList.size(), size_t(1));
        QCOMPARE(Work.WaitList.size(), size_t(2));
        // One release is enough for all three: the gate stays open, so the two that were waiting
        // do not stop when their turn comes.
        release();
        QTRY_VERIFY(!Work.Busy);
        QVERIFY(form->close());
    }
    // Put back once the window is gone and no check is running. The replacements refer to the
    // local mutex, flag and condition variable, which end with this function.
    Work.Probe = ProbeURL;
    Work.Cancel = CancelWorker;
    const std::string ini = ReadFile(fx.IniPath());
    QVERIFY(ini.find("ThreadMaxNum=1\r\n") != std::string::npos);
    QVERIFY(ini.find("OffAutoSaveResult=1\r\n") != std::string::npos);
    // Results were not saved into the shortcuts.
    QVERIFY(fx.Fav.Read("a.url").find("[Zorvane]") == std::string::npos);
}

void OptionDialogTest::textsFitTheFonts_data() {
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pixels");
    // A size of 0 pixels means that the application's font is left as the desktop set it.
    QTest::newRow("desktop default") << QString() << 0;
    QTest::newRow("Noto Sans CJK JP 12px") << QString("Noto Sans CJK JP") << 12;
    QTest::newRow("Noto Sans CJK JP 18px") << QString("Noto Sans CJK JP") << 18;
    QTest::newRow("Noto Serif CJK JP 22px") << QString("Noto Serif CJK JP") << 22;
}

void OptionDialogTest::textsFitTheFonts() {
    QFETCH(QString, family);
    QFETCH(int, pixels);
    // The font applies to the whole application, so it is kept here to be restored at the end. It
    // is changed before the form is built, since the layout is worked out from the font in force
    // at that time.
    const QFont saved = QApplication::font();
    if (pixels > 0) {
        QFont font(family);
        font.setPixelSize(pixels);
        QApplication::setFont(font);
    }
    {
        TFormOption form(nullptr);
        form.show();
        for (int page = 0; page < form.PageControl->count(); ++page) {
            // Only widgets on the current page are visible and laid out, so each page is brought
            // to the front and pending events are handled before anything is measured.
            form.PageControl->setCurrentIndex(page);
            QApplication::processEvents();
            QWidget* sheet = form.PageControl->widget(page);
            for (QWidget* w : sheet->findChildren<QWidget*>()) {
                // Line edits are left out because their text scrolls and may well be longer than
                // the field.
                if (!w->isVisible() || qobject_cast<QLineEdit*>(w)) continue;
                // Labels, combo boxes and check boxes must have room for their full sizeHint(), as
                // their text would be cut off otherwise. For other widgets QSize() is invalid, -1
                // by -1, so the minimum hint stands. A label with a minimum of 40 by 20 and a hint
                // of 120 by 18 needs 120 by 20.
                const QSize need = w->minimumSizeHint().expandedTo(
                    qobject_cast<QLabel*>(w) || qobject_cast<QComboBox*>(w) ||
                            qobject_cast<QCheckBox*>(w)
                        ? w->sizeHint()
                        : QSize());
                QVERIFY2(w->width() >= need.width() && w->height() >= need.height(),
                         qPrintable(w->objectName() + " " + w->property("text").toString()));
                // geometry() is relative to the parent, so this comparison is meant for widgets
                // that sit directly on the page.
                QVERIFY2(sheet->rect().contains(w->geometry()), qPrintable(w->objectName()));
            }
        }
        // OK and Cancel lie outside the pages, so the loop above does not reach them.
        for (QPushButton* b : {form.BTN_OK, form.BTN_CANCEL})
            QVERIFY(b->width() >= b->sizeHint().width());
        QVERIFY(form.width() >= 330 && form.height() >= 215);
        // From 18 pixels upwards the base width of 330 must be exceeded, which shows that the
        // fixed size is computed from the font.
        if (pixels >= 18) QVERIFY(form.width() > 330);  // grown with the font
    }
    QApplication::setFont(saved);
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(OptionDialogTest)
#include "optiondialog_test.moc"
