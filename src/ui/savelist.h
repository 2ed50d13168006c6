#pragma once
// The four list-export commands: a save dialog per format, then the export of the whole
// favorites tree from disk into the chosen file.

#include <QString>
#include <cstdint>
#include <string>

#include "export/listexport.h"

class QFileDialog;
class QObject;
class QProgressDialog;

namespace zv {

class TDataModule_Save {
public:
    explicit TDataModule_Save(QObject* owner);
    ~TDataModule_Save();
    TDataModule_Save(const TDataModule_Save&) = delete;
    TDataModule_Save& operator=(const TDataModule_Save&) = delete;

    QFileDialog* SaveDialog;
    uint8_t ExportFormat = ExportText;
    TExportHooks Hooks;  // all null until SaveAllList chooses a format

    // Runs the dialog and the export, and reports a failure.
    void SaveAllList(uint8_t format);
    // False when the file cannot be written; nothing is replaced then.
    bool WriteAllList();

    // Progress appears once an export has taken this long (milliseconds).
    static int ProgressDelayMs;

private:
    bool Progress(uint64_t items);

    QString fileName_;
    QProgressDialog* progress_ = nullptr;
    bool cancelled_ = false;
    int64_t startMs_ = 0;
};

// The module while an export command runs, else null.
extern TDataModule_Save* DataModule_Save;

}  // namespace zv
