/*
 * Checks which service calls RunCheckEndAction makes for each value of Option.CheckEndProcType,
 * when the service succeeds and when it fails. Fake services record their calls as strings, and
 * the whole list is compared, so an extra call, a missing one or a different order fails the test.
 * Values outside 0 to 4, such as 7 and -1, are expected to do nothing, like 0.
 */
#include "check/endaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/option.h"
#include "support/fakeservices.h"
#include "support/optionscope.h"

namespace zv {
namespace {

struct EndActionCase {
    int type;
    bool succeeds;
    std::vector<std::string> calls;
};

class EndActionTest : public ::testing::TestWithParam<EndActionCase> {
protected:
    void SetUp() override {
        Option.CheckEndSound = "/snd/done.wav";
        Option.CheckEndApp = "/opt/app/run";
    }

private:
    test::TOptionScope options_;
};

TEST_P(EndActionTest, RunsTheChosenActionAndReportsItsFailure) {
    const EndActionCase& c = GetParam();
    test::FakeServices services;
    // One flag can set all three results because no case reaches more than one of these services.
    services.SoundResult = services.ShutdownResult = services.OpenResult = c.succeeds;
    Option.CheckEndProcType = c.type;

    RunCheckEndAction();

    EXPECT_EQ(services.Calls, c.calls);
}

// Without a file (a hand-edited options file) the box has no empty line to show.
TEST(EndActionSound, NoFileNoPathLine) {
    test::TOptionScope options;
    test::FakeServices services;
    services.SoundResult = false;
    Option.CheckEndProcType = EndProcSound;
    Option.CheckEndSound.clear();
    RunCheckEndAction();
    // The sound is still tried with an empty path, hence the trailing space in the first call; the
    // error text then ends without the line break and path that the failing case of type 1
    // expects.
    EXPECT_EQ(services.Calls, (std::vector<std::string>{"PlaySoundFile ",
                                                        "ShowError サウンド再生に失敗しました!!"}));
}

INSTANTIATE_TEST_SUITE_P(
    Values, EndActionTest,
    ::testing::Values(
        EndActionCase{0, true, {}}, EndActionCase{1, true, {"PlaySoundFile /snd/done.wav"}},
        EndActionCase{1,
                      false,
                      {"PlaySoundFile /snd/done.wav",
                       "ShowError サウンド再生に失敗しました!!\n/snd/done.wav"}},
        EndActionCase{2, true, {"ShutdownPowerOff"}},
        EndActionCase{2, false, {"ShutdownPowerOff", "ShowError シャットダウンに失敗しました!!"}},
        EndActionCase{3, true, {"ShellOpen /opt/app/run"}},
        EndActionCase{
            3, false, {"ShellOpen /opt/app/run", "ShowError アプリケーション起動に失敗しました!!"}},
        EndActionCase{4, true, {"ShellOpen /opt/app/run", "CloseMainWindow"}},
        // The program quits after the box even though the launch failed.
        EndActionCase{4,
                      false,
                      {"ShellOpen /opt/app/run", "ShowError アプリケーション起動に失敗しました!!",
                       "CloseMainWindow"}},
        EndActionCase{7, true, {}}, EndActionCase{-1, true, {}}),
    [](const auto& tc) {
        // GoogleTest allows only letters, digits and underscores in these names, so the minus sign
        // is spelled out: -1 becomes Minus1Succeeds, while 4 with a failure becomes 4Fails.
        const int type = tc.param.type;
        return (type < 0 ? "Minus" + std::to_string(-type) : std::to_string(type)) +
               (tc.param.succeeds ? "Succeeds" : "Fails");
    });

}  // namespace
}  // namespace zv
