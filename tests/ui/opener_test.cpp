// Browse and explore with the program's real services and a desktop opener that starts,
// then fails: the window's error box says so, with what the opener said, once it has ended.
#include <QDir>
#include <QFile>
#include <QtTest>

#include "platform/linux/linuxservices.h"
#include "support/env.h"
#include "testdialogs.h"
#include "ui/guiservices.h"
#include "uitest.h"

using namespace zv;
using namespace zv::test;

namespace {

// PATH holds only an xdg-open that fails as xdg-open does on a desktop it does not know,
// and no file manager is on the (missing) session bus.
struct TOpenerFixture : TUiFixture {
    TOpenerFixture()
        : Bin(MakeBin(Dir.filePath("bin"))),
          Path("PATH", Bin.c_str()),
          Bus("DBUS_SESSION_BUS_ADDRESS",
              ("unix:path=" + Dir.filePath("no-bus")).toUtf8().constData()),
          Services(&Platform) {
        SetServices(&Services);
    }
    ~TOpenerFixture() { SetServices(nullptr); }

    static std::string MakeBin(const QString& bin) {
        QDir().mkpath(bin);
        QFile opener(bin + "/xdg-open");
        if (!opener.open(QIODevice::WriteOnly)) qFatal("cannot write the opener");
        opener.write("#!/bin/sh\necho 'xdg-open: no method available' >&2\nexit 3\n");
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return bin.toStdString();
    }

    std::string Bin;
    TEnv Path;
    TEnv Bus;
    TLinuxServices Platform;
    TGuiServices Services;
    TTestDialogs Dialogs;
};

}  // namespace

class OpenerTest : public QObject {
    Q_OBJECT
private slots:
    void browseReportsTheOpenersFailure();
    void exploreReportsTheOpenersFailure();
};

void OpenerTest::browseReportsTheOpenersFailure() {
    TOpenerFixture fx;
    fx.Fav.Shortcut("a.url", "http://a.example/");
    auto form = ShowForm();
    form->TreeView->setCurrentItem(ChildNamed(form->RootNode, "a"));
    form->RunAction(form->ActionWWW, form->ActionWWW);
    // Started, so no box yet; the box comes when the opener has ended.
    QTRY_COMPARE_WITH_TIMEOUT(fx.Dialogs.Errors.size(), size_t(1), 60000);
    QCOMPARE(fx.Dialogs.Errors[0],
             std::string("標準のブラウザが起動できません!\nxdg-open: no method available"));
}

void OpenerTest::exploreReportsTheOpenersFailure() {
    TOpenerFixture fx;
    fx.Fav.Shortcut("News/a.url", "http://a.example/");
    auto form = ShowForm();
    form->TreeView->setCurrentItem(ChildNamed(form->RootNode, "News"));
    form->TreeView->setFocus();
    form->RunAction(form->ActionExplore, form->ActionExplore);
    QTRY_COMPARE_WITH_TIMEOUT(fx.Dialogs.Errors.size(), size_t(1), 60000);
    QCOMPARE(fx.Dialogs.Errors[0],
             std::string("エクスプローラ起動に失敗しました!\nxdg-open: no method available"));
}

QTEST_MAIN(OpenerTest)
#include "opener_test.moc"
