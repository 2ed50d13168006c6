#pragma once
// The action run when a list-wide check has ended.

namespace zv {

// Runs the action chosen by Option.CheckEndProcType (TCheckEndProc) through Services():
// sound, power off, launch Option.CheckEndApp, or launch it and close the main window;
// EndProcNone and any value the enum does not name do nothing. Failures show their own error box.
// While a TCheckEndHold lives, the action is kept instead, to run when the hold is released.
// Main thread.
void RunCheckEndAction();

// Holds the end action back while something must finish first: the window's export, whose
// progress dialog lets a check end half-way (a power-off would cut the list short, and the
// close of launch-and-quit would be refused). Release ends the hold and runs an action kept
// meanwhile, once the last hold is released; a hold that ends without Release (an exception)
// leaves a kept action for the next Release. Main thread.
class TCheckEndHold {
public:
    TCheckEndHold();
    ~TCheckEndHold();
    TCheckEndHold(const TCheckEndHold&) = delete;
    TCheckEndHold& operator=(const TCheckEndHold&) = delete;

    void Release();

private:
    bool held_ = true;
};

}  // namespace zv
