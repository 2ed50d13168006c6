#pragma once
// The action run when a list-wide check has ended.

namespace zv {

// Runs the action chosen by Option.CheckEndProcType (TCheckEndProc) through Services():
// sound, power off, launch Option.CheckEndApp, or launch it and close the main window;
// EndProcNone and any value the enum does not name do nothing. Failures show their own error box.
// Main thread.
void RunCheckEndAction();

}  // namespace zv
