#pragma once
// The action run when a list-wide check has ended.

namespace zv {

// Runs the action chosen by Option.CheckEndProcType through Services(): 1 sound,
// 2 power off, 3 launch Option.CheckEndApp, 4 launch it and close the main window;
// 0 and any other value do nothing. Failures show their own error box. Main thread.
void RunCheckEndAction();

}  // namespace zv
