#include "window/property/Expression.h"

#include <cmath>

std::u16string NextToken(std::u16string& Text)
{
    size_t Start = 0;
    while (Start < Text.size() && Text[Start] == u' ')
        ++Start;
    if (Start >= Text.size())
    {
        Text.clear();
        return std::u16string();
    }
    std::u16string Token(1, Text[Start]);
    Text.erase(0, Start + 1);
    return Token;
}

namespace
{

bool IsDigit(const std::u16string& C)
{
    return C.size() == 1 && C[0] >= u'0' && C[0] <= u'9';
}

int DigitOf(const std::u16string& C)
{
    return int(C[0] - u'0');
}

void PutBack(std::u16string& Text, const std::u16string& C)
{
    Text.insert(0, C);
}

// The operator's level: an operator binds only where the term's level is at
// most this (the loop puts it back otherwise). 0 for no operator.
int OperatorLevel(const std::u16string& C)
{
    if (C == u"+" || C == u"-")
        return 1;
    if (C == u"/" || C == u"%")
        return 2;
    if (C == u"*")
        return 3;
    return 0;
}

} // namespace

bool EvaluateTerm(std::u16string& Text, float& Result, int Level)
{
    std::u16string C = NextToken(Text);
    float V = 0.0f;
    if (IsDigit(C) || C == u".")
    {
        while (IsDigit(C))
        {
            V = V * 10.0f + float(DigitOf(C));
            C = NextToken(Text);
        }
        if (C == u".")
        {
            float Scale = 0.1f;
            for (;;)
            {
                C = NextToken(Text);
                if (!IsDigit(C))
                    break;
                V += float(DigitOf(C)) * Scale;
                Scale *= 0.1f;
            }
        }
    }
    else if (C == u"(")
    {
        if (!EvaluateTerm(Text, V, 0))
            return false;
        // The group ends at its matching ")"; whatever the inner term left
        // unread before it is skipped.
        int Depth = 1;
        while (Depth > 0)
        {
            const std::u16string Skipped = NextToken(Text);
            if (Skipped.empty())
                return false;
            if (Skipped == u"(")
                ++Depth;
            else if (Skipped == u")")
                --Depth;
        }
        C = NextToken(Text);
    }
    else if (C == u"-" || C == u"+" || C == u"@")
    {
        float Operand = 0.0f;
        if (!EvaluateTerm(Text, Operand, 1000))
            return false;
        if (C == u"@")
        {
            if (Operand < 0.0f)
                return false;
            Operand = std::sqrt(Operand);
        }
        V = C == u"-" ? -Operand : Operand;
        C = NextToken(Text);
    }
    else
        return false;

    for (;;)
    {
        if (C.empty())
            break;
        if (C == u")")
        {
            PutBack(Text, C);
            break;
        }
        const int OpLevel = OperatorLevel(C);
        if (OpLevel == 0)
            break; // the rest of the text is ignored
        if (Level > OpLevel)
        {
            PutBack(Text, C);
            break;
        }
        float R = 0.0f;
        // A failed right operand ends only this term, which keeps its value.
        if (!EvaluateTerm(Text, R, OpLevel + 1))
            break;
        if (C == u"+")
            V = V + R;
        else if (C == u"-")
            V = V - R;
        else if (C == u"*")
            V = V * R;
        else if (C == u"/")
        {
            if (R == 0.0f)
                return false;
            V = V / R;
        }
        else
        {
            // A remainder of the truncated values; the truncated divisor is
            // the one that must not be 0 ("7%0.5" divides by 0).
            const float Divisor = std::trunc(R);
            if (Divisor == 0.0f)
                return false;
            V = std::fmod(std::trunc(V), Divisor);
        }
        C = NextToken(Text);
    }
    Result = V;
    return true;
}

bool EvaluateExpression(std::u16string_view Text, float& Result)
{
    int Depth = 0;
    for (char16_t C : Text)
    {
        if (C == u'(')
            ++Depth;
        else if (C == u')')
            --Depth;
    }
    Result = 0.0f;
    if (Depth != 0)
        return true;
    std::u16string Rest(Text);
    float Value = 0.0f;
    if (EvaluateTerm(Rest, Value, 0))
        Result = Value;
    return true;
}
