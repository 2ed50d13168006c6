// The end of a check reports, in one box, the results that could not be saved.
#include <QtTest>
#include <filesystem>

#include "check/results.h"
#include "check/work.h"
#include "support/fakeservices.h"
#include "uitest.h"

using namespace zv;
using namespace zv::test;

class UnsavedTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { Work.Probe = ProbeURL; }
    void oneBoxWithTheCountAndTheFirstFiles();
};

void UnsavedTest::oneBoxWithTheCountAndTheFirstFiles() {
    TUiFixture fx;
    for (int i = 0; i < 9; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "u%02d.url", i);
        fx.Fav.Shortcut(name, "http://127.0.0.1:9/" + std::to_string(i));
    }
    FakeServices services;
    Option.ThreadMaxNum = 1;  // the files fail in list order
    Option.CheckEndProcType = 1;
    Option.CheckEndSound = "";
    // A probe that never reaches the network but saves as the real one does.
    Work.Probe = [](TURLInfo& entry, const char*, TProbeState&) {
        {
            std::lock_guard lock(entry.ResultLock);
            entry.HTTPStat = 200;
            entry.Stat = StatValid;
        }
        SaveResult(entry);
    };
    auto form = ShowForm();
    QCOMPARE(form->ListView->Model()->Count(), 9);

    // Seven of the nine become folders, so their results cannot be written.
    std::vector<std::string> names, lost;
    for (int i : {0, 2, 3, 4, 5, 6, 8}) {
        char name[16];
        std::snprintf(name, sizeof name, "u%02d.url", i);
        names.emplace_back(name);
        lost.push_back(fx.Fav.Path(name));
        std::filesystem::remove(lost.back());
        std::filesystem::create_directory(lost.back());
    }
    form->UpdateActions();
    form->ActionCheckAll->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!Work.Busy, 10000);

    std::vector<std::string> errors;
    for (const auto& call : services.Calls)
        if (call.rfind("ShowError ", 0) == 0) errors.push_back(call.substr(10));
    std::string text = "7 件のチェック結果を保存できませんでした!!\n";
    for (int i = 0; i < 5; ++i) text += "\n" + lost[static_cast<size_t>(i)];
    text += "\nほか 2 件";
    QCOMPARE(errors, std::vector<std::string>{text});
    QVERIFY(fx.Fav.Read("u01.url").find("Stat=1") != std::string::npos);

    // A check whose saves all succeed says nothing.
    services.Calls.clear();
    for (const auto& name : names) {
        std::filesystem::remove(fx.Fav.Path(name));
        fx.Fav.Shortcut(name, "http://127.0.0.1:9/");
    }
    form->UpdateActions();
    form->ActionCheckAll->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!Work.Busy, 10000);
    for (const auto& call : services.Calls) QVERIFY2(call.rfind("ShowError", 0) != 0, call.c_str());
}

QTEST_MAIN(UnsavedTest)
#include "unsaved_test.moc"
