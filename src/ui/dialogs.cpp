/*
 * Runs the program's modal dialogs through one replaceable object and builds filter texts for file
 * dialogs. Dialogs() returns whatever current points to, initially modalDialogs, whose methods set
 * the frame on forms and boxes before entering exec. SetDialogs does not take ownership, so a
 * replacement must outlive its use.
 */
#include "ui/dialogs.h"

#include <QDialog>
#include <QFileDialog>

namespace zv {
namespace {

// Boxes built anywhere get the dialog frame here; forms have it from their constructors
// (setting the same flags again changes nothing).
class TModalDialogs final : public IDialogs {
public:
    int ExecForm(QDialog& form) override {
        SetDialogFrame(form);
        return form.exec();
    }
    QMessageBox::StandardButton ExecBox(QMessageBox& box) override {
        SetDialogFrame(box);
        return static_cast<QMessageBox::StandardButton>(box.exec());
    }
    QString ChooseFile(QFileDialog& dialog) override {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
        return dialog.selectedFiles().constFirst();
    }
    void ShowError(QMessageBox& box) override {
        SetDialogFrame(box);
        box.exec();
    }
};

TModalDialogs modalDialogs;
IDialogs* current = &modalDialogs;

}  // namespace

void SetDialogFrame(QWidget& dialog) {
    // setWindowFlags replaces the whole set, so the fixed-size hint has to be carried over by
    // hand.
    dialog.setWindowFlags(DialogFrameFlags |
                          (dialog.windowFlags() & Qt::MSWindowsFixedSizeDialogHint));
}

IDialogs& Dialogs() {
    return *current;
}

void SetDialogs(IDialogs* dialogs) {
    current = dialogs ? dialogs : &modalDialogs;
}

QStringList FileDialogFilters(const QString& filter, int programFilter) {
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    // A last name without patterns is dropped. With programFilter 0,
    // "Programs|*.exe;*.com|Text|*.txt" gives "Programs (*)" and "Text (*.txt)": both program
    // patterns become "*" and removeDuplicates leaves one.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(u';', Qt::SkipEmptyParts))
            patterns << (p == QLatin1String("*.*") || i / 2 == programFilter ? QStringLiteral("*")
                                                                             : p.trimmed());
        patterns.removeDuplicates();
        filters << parts[i] + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return filters;
}

}  // namespace zv
