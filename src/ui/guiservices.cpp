/*
 * Passes desktop requests on to the platform object behind platform_, and shows errors and
 * requests the close with Qt on FormMain. Without a platform the forwarded calls return false, and
 * OpenURL and ShowFolder do so without calling failed.
 */
#include "ui/guiservices.h"

#include <QMessageBox>
#include <QMetaObject>

#include "ui/dialogs.h"
#include "ui/mainform.h"

namespace zv {

bool TGuiServices::PlaySoundFile(const std::string& path) {
    return platform_ && platform_->PlaySoundFile(path);
}

bool TGuiServices::ShutdownPowerOff() {
    return platform_ && platform_->ShutdownPowerOff();
}

bool TGuiServices::ShellOpen(const std::string& target) {
    return platform_ && platform_->ShellOpen(target);
}

bool TGuiServices::OpenURL(const std::string& url, const TOpenFailed& failed) {
    return platform_ && platform_->OpenURL(url, failed);
}

bool TGuiServices::ShowFolder(const std::string& folder, const TOpenFailed& failed) {
    return platform_ && platform_->ShowFolder(folder, failed);
}

bool TGuiServices::MoveToTrash(const std::string& path, std::string* reason) {
    if (platform_) return platform_->MoveToTrash(path, reason);
    // With no platform the reason is filled in here; callers may pass null for it.
    if (reason) *reason = "no trash";
    return false;
}

void TGuiServices::ShowError(const std::string& text) {
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8("エラー"),
                    QString::fromUtf8(text.c_str()), QMessageBox::Ok, FormMain);
    Dialogs().ShowError(box);
}

void TGuiServices::CloseMainWindow() {
    // Queued, so the caller returns to the event loop before the window starts to close.
    if (FormMain) QMetaObject::invokeMethod(FormMain, "close", Qt::QueuedConnection);
}

}  // namespace zv
