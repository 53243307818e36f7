// Numeric expressions typed into property rows.

#include "window/property/Expression.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

struct FCase
{
    const char16_t* Text;
    float Expected;
};

TEST(Expression, EvaluatesPrecedenceSignsAndGroups)
{
    // Operators of equal rank group from the left: 16/4/2 is 4/2, so 2. The @ sign is a square
    // root that binds to its number alone, so @16+1 is 4+1. Spaces are dropped even between
    // digits, and reading stops at text that is no number, as in 12abc.
    const FCase Cases[] = {
        {u"1024/4", 256.0f}, {u"2*(3+4)", 14.0f}, {u"(1+2)*3", 9.0f}, {u"-2*3", -6.0f}, {u"@16+1", 5.0f},
        {u"8/2*2", 2.0f},    {u"8-2-1", 5.0f},    {u"16/4/2", 2.0f},  {u"1+2*3", 7.0f}, {u".5", 0.5f},
        {u" 1 0 ", 10.0f},   {u"2.25", 2.25f},    {u"+3", 3.0f},      {u"((2))", 2.0f}, {u"-(1+1)", -2.0f},
        {u"12abc", 12.0f},   {u"5+", 5.0f},       {u"3*-2", -6.0f},
    };
    for (const FCase& Case : Cases)
    {
        // No case expects -99, so a result that was not written would show up as a mismatch.
        float Result = -99.0f;
        EXPECT_TRUE(EvaluateExpression(Case.Text, Result));
        EXPECT_FLOAT_EQ(Result, Case.Expected)
            << std::string(Case.Text, Case.Text + std::char_traits<char16_t>::length(Case.Text));
    }
}

TEST(Expression, ModuloTruncatesBothSidesAndRefusesAZeroDivisor)
{
    // In 9%4*2 the product is taken first: 9%8 is 1, where working from the left would give 2.
    // Addition binds more loosely than the remainder, so 4+7%0.5 loses just its right side.
    const FCase Cases[] = {
        {u"7%3", 1.0f},
        {u"7.9%2", 1.0f},
        {u"-7%3", -1.0f},
        // The divisor 0.5 truncates to 0: the remainder cannot be taken.
        {u"7%0.5", 0.0f},
        {u"7%0", 0.0f},
        // Only the right operand that fails is dropped.
        {u"4+7%0.5", 4.0f},
        {u"9%4*2", 1.0f},
    };
    for (const FCase& Case : Cases)
    {
        float Result = -99.0f;
        EvaluateExpression(Case.Text, Result);
        EXPECT_FLOAT_EQ(Result, Case.Expected)
            << std::string(Case.Text, Case.Text + std::char_traits<char16_t>::length(Case.Text));
    }
}

TEST(Expression, FailuresGiveZeroOrDropOnlyTheirOperand)
{
    // A failed right operand of + is dropped, so (5+1/0)*2 becomes 5*2. A failure on the left, as
    // in (1/0)+3, makes the whole result zero.
    const FCase Cases[] = {
        {u"1/0", 0.0f}, {u"5+1/0", 5.0f}, {u"(1+2", 0.0f},  {u"1+2)", 0.0f},       {u")(", 0.0f},      {u"abc", 0.0f},
        {u"", 0.0f},    {u"@-4", 0.0f},   {u"2+@-4", 2.0f}, {u"(5+1/0)*2", 10.0f}, {u"(1/0)+3", 0.0f},
    };
    for (const FCase& Case : Cases)
    {
        float Result = -99.0f;
        // The call returns true for these inputs too, so its return value does not tell a failed
        // expression from one worth zero.
        EXPECT_TRUE(EvaluateExpression(Case.Text, Result));
        EXPECT_FLOAT_EQ(Result, Case.Expected)
            << std::string(Case.Text, Case.Text + std::char_traits<char16_t>::length(Case.Text));
    }
}

TEST(Expression, NextTokenSkipsSpacesAndConsumes)
{
    // The string is shortened in place: leading spaces and one character go at each call. Once it
    // is used up, further calls keep giving an empty token.
    std::u16string Text = u"  a b";
    EXPECT_EQ(NextToken(Text), u"a");
    EXPECT_EQ(Text, u" b");
    EXPECT_EQ(NextToken(Text), u"b");
    EXPECT_EQ(NextToken(Text), u"");
    EXPECT_EQ(NextToken(Text), u"");
}

} // namespace
