#include "ui/guiservices.h"

#include <QMessageBox>
#include <QMetaObject>

#include "ui/mainform.h"

namespace zv {

std::function<void(const std::string&)> TGuiServices::ShowErrorHook;

bool TGuiServices::PlaySoundFile(const std::string& path) {
    return platform_ && platform_->PlaySoundFile(path);
}

bool TGuiServices::ShutdownPowerOff() {
    return platform_ && platform_->ShutdownPowerOff();
}

bool TGuiServices::ShellOpen(const std::string& target) {
    return platform_ && platform_->ShellOpen(target);
}

bool TGuiServices::OpenURL(const std::string& url) {
    return platform_ && platform_->OpenURL(url);
}

void TGuiServices::ShowError(const std::string& text) {
    if (ShowErrorHook) {
        ShowErrorHook(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8("エラー"),
                    QString::fromUtf8(text.c_str()), QMessageBox::Ok, FormMain);
    box.exec();
}

void TGuiServices::CloseMainWindow() {
    if (FormMain) QMetaObject::invokeMethod(FormMain, "close", Qt::QueuedConnection);
}

}  // namespace zv
