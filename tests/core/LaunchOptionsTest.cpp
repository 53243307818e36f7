// The launch options record: switches need their '-' or '/', keyed values
// and their absence, the last resolution switch, and the empty line.

#include "core/LaunchOptions.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Gives the comparisons a std::u16string, which gtest can compare by content; an unset FString
// comes out as empty text.
std::u16string Str(const FString& Text)
{
    return Text.CharsOrEmpty();
}
} // namespace

TEST(LaunchOptions, SwitchesNeedTheirMarkAndAnyCase)
{
    const FLaunchOptions Options = ParseLaunchOptions(u"Dam.mgx -server /log -Lazy readini LOG -nosound");
    EXPECT_TRUE(Options.Server);
    EXPECT_TRUE(Options.Log);
    EXPECT_TRUE(Options.Lazy);
    // "readini" has no mark on this line and still counts, unlike the bare SERVER and STRICT
    // below.
    EXPECT_TRUE(Options.ReadIni);
    EXPECT_TRUE(Options.NoSound);
    EXPECT_FALSE(Options.Strict);
    EXPECT_FALSE(Options.Safe);
    EXPECT_EQ(Str(Options.Text), u"Dam.mgx -server /log -Lazy readini LOG -nosound");

    const FLaunchOptions Bare = ParseLaunchOptions(u"SERVER STRICT");
    EXPECT_FALSE(Bare.Server);
    EXPECT_FALSE(Bare.Strict);
}

TEST(LaunchOptions, KeyedValuesAndTheirAbsence)
{
    const FLaunchOptions Options =
        ParseLaunchOptions(u"INI=Other.ini USERINI=\"My User.ini\" LOG=run.log consolecommand=Patch CPUSPEED=1500");
    // The quotes around "My User.ini" keep the space inside the value and are not part of the
    // result.
    EXPECT_TRUE(Options.HasSystemIni);
    EXPECT_EQ(Str(Options.SystemIni), u"Other.ini");
    EXPECT_TRUE(Options.HasUserIni);
    EXPECT_EQ(Str(Options.UserIni), u"My User.ini");
    EXPECT_TRUE(Options.HasLogFile);
    EXPECT_EQ(Str(Options.LogFile), u"run.log");
    // LOG=run.log sets the log file alone; the absolute variant has its own flag and stays off.
    EXPECT_FALSE(Options.HasAbsLogFile);
    EXPECT_TRUE(Options.HasConsoleCommand);
    EXPECT_EQ(Str(Options.ConsoleCommand), u"Patch");
    EXPECT_TRUE(Options.HasCpuSpeed);
    EXPECT_FLOAT_EQ(Options.CpuSpeed, 1500.0f);

    // A null command line is valid input and yields the same absences as an empty one.
    const FLaunchOptions None = ParseLaunchOptions(nullptr);
    EXPECT_FALSE(None.HasSystemIni || None.HasUserIni || None.HasLogFile || None.HasConsoleCommand);
    EXPECT_TRUE(None.Text.IsEmpty());
}

TEST(LaunchOptions, TheLastResolutionSwitchInTableOrderWins)
{
    const FLaunchOptions Options = ParseLaunchOptions(u"-1024x768 -640x480");
    // -640x480 comes later on the line and still loses, so the position in the text does not
    // decide.
    EXPECT_EQ(Str(Options.ResolutionWidth), u"1024");
    EXPECT_EQ(Str(Options.ResolutionHeight), u"768");
    // Without its mark the resolution is ignored and the width stays empty.
    EXPECT_TRUE(ParseLaunchOptions(u"1024x768").ResolutionWidth.IsEmpty());
}
