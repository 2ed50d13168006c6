#pragma once
// Our help viewer in place of the HTML Help control: one window per run with a contents
// list, back and forward, and search within the page.

#include <QMainWindow>
#include <QTextBrowser>
#include <memory>
#include <string>

#include "help/htmlhelp.h"

class QLabel;
class QSplitter;
class QLineEdit;
class QListWidget;

namespace zv {

// A browser that shows a page of its own for a help page that is missing.
class THelpBrowser final : public QTextBrowser {
    Q_OBJECT
public:
    using QTextBrowser::QTextBrowser;
    QVariant loadResource(int type, const QUrl& name) override;
};

class THelpWindow final : public QMainWindow {
    Q_OBJECT
public:
    THelpWindow();

    // Shows a page (an absolute path); the contents list comes from the default topic.
    void ShowTopic(const QString& path, const QString& home);
    // Finds the search text after (or before) the cursor, wrapping once; false when the
    // page does not contain it.
    bool FindInPage(bool backward);

    THelpBrowser* Browser = nullptr;
    QListWidget* Contents = nullptr;
    QLineEdit* SearchEdit = nullptr;
    QLabel* SearchStatus = nullptr;
    QAction* ActionBack = nullptr;
    QAction* ActionForward = nullptr;
    QAction* ActionHome = nullptr;
    QAction* ActionFindNext = nullptr;
    QAction* ActionFindPrevious = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void BuildContents(const QString& home);
    void FitContents();
    void SourceChanged(const QUrl& url);

    QString home_;
    QSplitter* splitter_ = nullptr;
};

// The not-found page for a path.
QString HelpNotFoundPage(const QString& path);

// "file>window" into its parts; a suffix is only what follows the last ">" when it holds
// no "/", so a folder named with ">" still works.
void SplitHelpFile(const std::string& file, std::string& path, std::string& window);

// The help viewer of the GUI program; null when there is no widget application.
std::unique_ptr<IHelpViewer> LoadHelpViewer();

// The window of the loaded viewer, null before the first request.
THelpWindow* CurrentHelpWindow();

}  // namespace zv
