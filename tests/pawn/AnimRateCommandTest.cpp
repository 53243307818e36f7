// The animation rate command: which family a line sets, and the number
// reader's C-locale decimals (no hexadecimal, infinity or not-a-number).

#include "pawn/core/AnimRateCommand.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>

namespace
{
TEST(AnimRateCommand, OneKeywordSetsItsFamilysRate)
{
    const struct
    {
        const char16_t* Line;
        float FPawnAnimRates::*Rate;
        float Value;
    } Cases[] = {
        {u"WALK 1.5", &FPawnAnimRates::WalkAnimRate, 1.5f},
        {u"WALK1.5", &FPawnAnimRates::WalkAnimRate, 1.5f},
        {u"walk 2", &FPawnAnimRates::WalkAnimRate, 2.0f},
        {u"WALK=1.5", &FPawnAnimRates::WalkAnimRate, 0.0f}, // joined by '=': zero, as it always was
        {u"JUMP", &FPawnAnimRates::JumpAnimRate, 0.0f},
        {u"LEDGEESC 2", &FPawnAnimRates::LedgeEscAnimRate, 2.0f},
        {u"LEDGE 3", &FPawnAnimRates::LedgeAnimRate, 3.0f},
        {u"GRABFROMLEDGE 2", &FPawnAnimRates::GrabFromLedgeAnimRate, 2.0f},
        {u"GRAB 4", &FPawnAnimRates::GrabAnimRate, 4.0f},
        {u"SHORTLADDER 2", &FPawnAnimRates::ShortLadderAnimRate, 2.0f},
        {u"DEATH -0.5", &FPawnAnimRates::DeathAnimRate, -0.5f},
        {u"ZIPLINE 1e1", &FPawnAnimRates::ZipLineAnimRate, 10.0f},
        {u"PIPE 0x10", &FPawnAnimRates::PipeAnimRate, 0.0f}, // the 0 before the x
        {u"PIPE inf", &FPawnAnimRates::PipeAnimRate, 0.0f},
        {u"PIPE nan", &FPawnAnimRates::PipeAnimRate, 0.0f},
        {u"PIPE 2e", &FPawnAnimRates::PipeAnimRate, 2.0f},
        // One keyword per line: the first in the keyword order wins.
        {u"DRAW 3 WALK 2", &FPawnAnimRates::WalkAnimRate, 2.0f},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(std::string(Case.Line, Case.Line + std::char_traits<char16_t>::length(Case.Line)));
        FPawnAnimRates Rates;
        EXPECT_EQ(ParseAnimRateCommand(Rates, Case.Line), 1);
        EXPECT_EQ(Rates.*Case.Rate, Case.Value);
        // Every other rate is left alone.
        FPawnAnimRates Expected;
        Expected.*Case.Rate = Case.Value;
        EXPECT_EQ(std::memcmp(&Rates, &Expected, sizeof(Rates)), 0);
    }
    // No keyword (or only inside quotes, or after a letter): nothing changes.
    const FPawnAnimRates Defaults;
    for (const char16_t* Line : {u"SPEED 3", u"\"WALK 3\"", u"XWALK 3", u""})
    {
        FPawnAnimRates Rates;
        EXPECT_EQ(ParseAnimRateCommand(Rates, Line), 1);
        EXPECT_EQ(std::memcmp(&Rates, &Defaults, sizeof(Rates)), 0);
    }
}

TEST(AnimRateCommand, TheNumberReaderIgnoresTheProcessLocale)
{
    const char* Previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string Saved = Previous ? Previous : "C";
    // A locale with a decimal comma, when the system has one.
    const bool bComma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    EXPECT_EQ(ReadLocaleFreeDecimal(u"  1.25"), 1.25);
    EXPECT_EQ(ReadLocaleFreeDecimal(u"1,25"), 1.0);
    EXPECT_EQ(ReadLocaleFreeDecimal(u"-.5x"), -0.5);
    EXPECT_EQ(ReadLocaleFreeDecimal(u"+3."), 3.0);
    EXPECT_DOUBLE_EQ(ReadLocaleFreeDecimal(u"2.5E-1"), 0.25);
    EXPECT_EQ(ReadLocaleFreeDecimal(u"."), 0.0);
    EXPECT_EQ(ReadLocaleFreeDecimal(u"-"), 0.0);
    EXPECT_EQ(ReadLocaleFreeDecimal(u"INFINITY"), 0.0);
    EXPECT_EQ(ReadLocaleFreeDecimal(nullptr), 0.0);
    EXPECT_TRUE(std::isinf(ReadLocaleFreeDecimal(u"1e999999")));
    std::setlocale(LC_NUMERIC, Saved.c_str());
    (void)bComma;
}
} // namespace
