#include "check/endaction.h"

#include "platform/services.h"
#include "settings/option.h"

namespace zv {

void RunCheckEndAction() {
    IServices& services = Services();
    switch (Option.CheckEndProcType) {
        case 1:
            if (!services.PlaySoundFile(Option.CheckEndSound))
                services.ShowError("サウンド再生に失敗しました!!");
            break;
        case 2:
            if (!services.ShutdownPowerOff()) services.ShowError("シャットダウンに失敗しました!!");
            break;
        case 3:
        case 4:
            if (!services.ShellOpen(Option.CheckEndApp))
                services.ShowError("アプリケーション起動に失敗しました!!");
            // Quit even when the launch failed, once the box has been closed.
            if (Option.CheckEndProcType == 4) services.CloseMainWindow();
            break;
        default:
            break;
    }
}

}  // namespace zv
