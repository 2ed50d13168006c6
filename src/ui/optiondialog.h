#pragma once
// The options dialog: three pages over the settings of Option, checked while the user types;
// OK copies them into Option (the options file is written when the main window closes).

#include <QDialog>
#include <QSortFilterProxyModel>
#include <QString>
#include <optional>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace zv {

// What a browse button asks of the open-file dialog.
struct TOpenFileRequest {
    QString Title;
    // "name|patterns|name|patterns", patterns separated by ";". "*.*" means every file.
    QString Filter;
    QString FileName;  // initial file
    // Index of the filter that stands for programs: on Linux these have no extension, so
    // that filter shows the files the user may execute, whatever their names.
    int ProgramFilter = -1;
};

// Builds the open-file dialog for a request: existing files only, read-only (no folder can
// be made, nothing renamed or deleted from it), the filter names shown as written.
QFileDialog* MakeOpenDialog(const TOpenFileRequest& request, QWidget* parent);

// Shows the dialog modally (Dialogs().ChooseFile); the chosen file's full path, or nothing
// when cancelled.
std::optional<QString> ChooseOpenFile(const TOpenFileRequest& request, QWidget* parent);

// Hides the files that are not programs while its filter is on; folders always show.
class TProgramFilterProxy final : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void SetProgramsOnly(bool on);
    bool ProgramsOnly() const { return programsOnly_; }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override;

private:
    bool programsOnly_ = false;
};

class TFormOption final : public QDialog {
    Q_OBJECT
public:
    explicit TFormOption(QWidget* owner);
    ~TFormOption() override;

    QTabWidget* PageControl = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QWidget* TabSheet3 = nullptr;

    QLabel* Label1 = nullptr;
    QLineEdit* EditThreadMaxNum = nullptr;
    QLabel* Label6 = nullptr;
    QLineEdit* EditHTTPTimeout = nullptr;
    QLabel* Label7 = nullptr;
    QCheckBox* CheckBoxAllowUseGet = nullptr;
    QLabel* Label5 = nullptr;
    QCheckBox* CheckBoxProxyEnable = nullptr;
    QLabel* LabelProxyName = nullptr;
    QLineEdit* EditProxyName = nullptr;
    QLabel* LabelProxyPort = nullptr;
    QLineEdit* EditProxyPort = nullptr;

    QLabel* Label2 = nullptr;
    QComboBox* ComboBoxDblClickType = nullptr;
    QLabel* Label8 = nullptr;
    QComboBox* ComboBoxCheckEndProc = nullptr;
    QLabel* LabelSound = nullptr;
    QLineEdit* EditSoundFile = nullptr;
    QToolButton* SB_SoundRef = nullptr;
    QLabel* LabelApp = nullptr;
    QLineEdit* EditAppFile = nullptr;
    QToolButton* SB_AppRef = nullptr;

    QCheckBox* CheckBoxInitCheckClear = nullptr;
    QCheckBox* CheckBoxOffSaveTopDir = nullptr;
    QCheckBox* CheckBoxOffAutoSaveResult = nullptr;
    QCheckBox* CheckBoxSoft404 = nullptr;

    QWidget* PanelBottom = nullptr;
    QPushButton* BTN_OK = nullptr;
    QPushButton* BTN_CANCEL = nullptr;

    // Handlers.
    void FormCreate();
    void EditChange(QObject* sender);
    void CheckBoxProxyEnableClick(QObject* sender);
    void ComboBoxCheckEndProcChange(QObject* sender);
    void SB_FileRefClick(QObject* sender);
    void BTN_OKClick(QObject* sender);

private:
    void BuildLayout();
    void FixSize();
};

// The dialog while it is shown.
extern TFormOption* FormOption;

// Shows the dialog over the main window; true when it was closed with OK.
bool ShowOptionDialog();

}  // namespace zv
