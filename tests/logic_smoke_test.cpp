/*
 * Checks that a form just loaded, with no time advanced, shows its starting captions and stands at
 * attack step 1.
 */
#include <gtest/gtest.h>

#include "game/form1.h"

namespace {
struct SilentSpeaker : Speaker {
    void beep(int) override { }
};
}

TEST(Form1, loadShowsTheMoodAndAZeroCount)
{
    SilentSpeaker speaker;
    Form1 form(speaker);
    form.load();
    EXPECT_EQ(form.controls.Label2.Caption, "ДОБРЫЙ ОН");
    EXPECT_EQ(form.controls.Lab2.Caption, "0");
    EXPECT_EQ(form.state.AttackStep, 1);
}
