#include "check/endaction.h"

#include "platform/services.h"
#include "settings/option.h"

namespace zv {

namespace {
int holds = 0;
bool kept = false;  // an action came while held

void RunNow() {
    IServices& services = Services();
    switch (Option.CheckEndProcType) {
        case EndProcSound:
            // The box names the file, which the user may have moved or misspelt.
            if (!services.PlaySoundFile(Option.CheckEndSound))
                services.ShowError(Option.CheckEndSound.empty()
                                       ? "サウンド再生に失敗しました!!"
                                       : "サウンド再生に失敗しました!!\n" + Option.CheckEndSound);
            break;
        case EndProcPowerOff:
            if (!services.ShutdownPowerOff()) services.ShowError("シャットダウンに失敗しました!!");
            break;
        case EndProcLaunch:
        case EndProcLaunchAndClose:
            if (!services.ShellOpen(Option.CheckEndApp))
                services.ShowError("アプリケーション起動に失敗しました!!");
            // Quit even when the launch failed, once the box has been closed.
            if (Option.CheckEndProcType == EndProcLaunchAndClose) services.CloseMainWindow();
            break;
        default:
            break;
    }
}
}  // namespace

void RunCheckEndAction() {
    if (holds > 0) {
        kept = true;
        return;
    }
    RunNow();
}

TCheckEndHold::TCheckEndHold() {
    ++holds;
}

TCheckEndHold::~TCheckEndHold() {
    if (held_) --holds;
}

void TCheckEndHold::Release() {
    if (!held_) return;
    held_ = false;
    if (--holds > 0 || !kept) return;
    kept = false;
    RunNow();
}

}  // namespace zv
