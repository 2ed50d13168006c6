#pragma once
// Shared by the widget tests: a fresh options record pointing at a temporary favorites tree
// and a temporary options file, and a shown main window.

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "settings/option.h"
#include "support/favtree.h"
#include "support/optionscope.h"
#include "ui/mainform.h"

namespace zv::test {

class TUiFixture {
public:
    TUiFixture() : Options(TOption()) { Reset(); }
    // A fresh record again (for a second start of the window in one test).
    void Reset() {
        Option = TOption();
        Option.IniPath = IniPath();
        Option.TopDirName = Fav.Root();
    }
    std::string IniPath() const { return Dir.filePath("zorvane.ini").toStdString(); }

    TOptionScope Options;  // first, so that the record is put back last
    QTemporaryDir Dir;
    TempFavorites Fav;
};

// A main window, shown and active, with the tree focused.
inline std::unique_ptr<TFormMain> ShowForm() {
    auto form = std::make_unique<TFormMain>();
    form->show();
    if (!QTest::qWaitForWindowActive(form.get())) qWarning("main window not active");
    form->TreeView->setFocus();
    QApplication::processEvents();
    return form;
}

// The titles of the list's rows in their current order.
inline std::vector<std::string> ListTitles(const TFormMain& form) {
    std::vector<std::string> titles;
    TListModel* model = form.ListView->Model();
    titles.reserve(model->Count());
    for (int i = 0; i < model->Count(); ++i) titles.push_back(model->Row(i)->Text(0));
    return titles;
}

// The child of a tree item with this text, or null.
inline TTreeItem* ChildNamed(TTreeItem* item, const char* text) {
    for (int i = 0; item && i < item->childCount(); ++i)
        if (item->child(i)->text(0) == QString::fromUtf8(text)) return item->Child(i);
    return nullptr;
}

// The bytes of a file; "" when it cannot be read.
inline std::string ReadFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

inline void WriteFile(const std::string& path, const std::string& text) {
    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.data(), static_cast<qint64>(text.size()));
}

inline std::string Join(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& s : items) out += (out.empty() ? "" : ",") + s;
    return out;
}

}  // namespace zv::test
