#pragma once
// For the tests that the window's file dialogs only choose: what a right click in Qt's own
// file dialog offers that would change the disk, and what its Delete key does.

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace zv::test {

// Shows the dialog (not modal), waits until its listing holds entry and right-clicks entry.
// Gives the enabled ones of Delete, Rename and New Folder in that menu, and the new-folder
// button when it can be pressed. When none is offered it then selects entry and presses
// Delete as well, so the caller can see that entry is still there. The dialog stays shown.
inline QStringList DiskChangesOffered(QFileDialog& dialog, const QString& entry) {
    dialog.show();
    dialog.activateWindow();
    if (!QTest::qWaitForWindowActive(&dialog)) return {"dialog not active"};
    auto* view = dialog.findChild<QListView*>("listView");
    if (!view) return {"no list view (a native dialog?)"};
    QModelIndex index;
    const bool listed = QTest::qWaitFor([&] {
        const QModelIndex root = view->rootIndex();
        for (int i = 0; i < view->model()->rowCount(root); ++i) {
            const QModelIndex at = view->model()->index(i, 0, root);
            if (at.data().toString() == entry) {
                index = at;
                return true;
            }
        }
        return false;
    });
    if (!listed) return {"not listed: " + entry};

    // The menu runs its own loop: it is read and closed from within that loop.
    QStringList offered;
    bool menuSeen = false, deleteSeen = false;
    QTimer::singleShot(0, view, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        menuSeen = true;
        const QStringList changes = {"qt_delete_action", "qt_rename_action",
                                     "qt_new_folder_action"};
        for (QAction* action : menu->actions()) {
            deleteSeen = deleteSeen || action->objectName() == "qt_delete_action";
            if (action->isEnabled() && changes.contains(action->objectName()))
                offered << action->objectName();
        }
        menu->close();
    });
    emit view->customContextMenuRequested(view->visualRect(index).center());
    if (!menuSeen) return {"no context menu"};
    if (!deleteSeen) offered << "the menu changed: no delete action to look at";
    auto* button = dialog.findChild<QToolButton*>("newFolderButton");
    if (button && button->isVisible() && button->isEnabled()) offered << "newFolderButton";
    if (!offered.isEmpty()) return offered;

    // The key goes through the dialog's shortcuts, which need it active again after the menu.
    // A question box would mean the key reached Delete: it is answered No and reported.
    dialog.activateWindow();
    if (!QTest::qWaitForWindowActive(&dialog)) return {"dialog not active after the menu"};
    QTimer guard;
    guard.setInterval(0);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            offered << "Delete key asked: " + box->text();
            box->reject();
        }
    });
    guard.start();
    view->setFocus();
    view->setCurrentIndex(index);
    QTest::keyClick(view, Qt::Key_Delete);
    QApplication::processEvents();
    return offered;
}

}  // namespace zv::test
