/*
 * Records desktop requests as text lines and answers them with results that the test sets
 * beforehand. Construction makes the object the current services and destruction passes null, not
 * an earlier fake, so two should not overlap. Calls has no lock, so it must not be used from two
 * threads at once.
 */
#include "support/fakeservices.h"

namespace zv::test {

FakeServices::FakeServices() {
    SetServices(this);
}
FakeServices::~FakeServices() {
    SetServices(nullptr);
}

bool FakeServices::PlaySoundFile(const std::string& path) {
    Calls.push_back("PlaySoundFile " + path);
    return SoundResult;
}

bool FakeServices::ShutdownPowerOff() {
    Calls.emplace_back("ShutdownPowerOff");
    return ShutdownResult;
}

bool FakeServices::ShellOpen(const std::string& target) {
    Calls.push_back("ShellOpen " + target);
    return OpenResult;
}

// The callback is not called; a failure shows only in the return value.
bool FakeServices::OpenURL(const std::string& url, const TOpenFailed&) {
    Calls.push_back("OpenURL " + url);
    return OpenResult;
}

bool FakeServices::ShowFolder(const std::string& folder, const TOpenFailed&) {
    Calls.push_back("ShowFolder " + folder);
    return ShowFolderResult;
}

bool FakeServices::MoveToTrash(const std::string& path, std::string* reason) {
    if (Trash) return Trash->MoveToTrash(path, reason);
    Calls.push_back("MoveToTrash " + path);
    // A reason is given only on refusal, and only if the caller passed a place for it.
    if (!TrashResult && reason) *reason = "refused";
    return TrashResult;
}

void FakeServices::ShowError(const std::string& text) {
    Calls.push_back("ShowError " + text);
}

void FakeServices::CloseMainWindow() {
    Calls.emplace_back("CloseMainWindow");
}

}  // namespace zv::test
