// The animation rate command and its number reader.

#include "pawn/core/AnimRateCommand.h"

#include "core/CommandParse.h"

#include <cmath>

namespace
{
struct FRateKeyword
{
    const char16_t* Keyword;
    float FPawnAnimRates::*Rate;
};

// The order the keywords are tried in: a keyword that starts another one is
// tried after it ("LEDGEESC" before "LEDGE", "GRABFROMLEDGE" before "GRAB").
const FRateKeyword Keywords[] = {
    {u"WALK", &FPawnAnimRates::WalkAnimRate},
    {u"DRAW", &FPawnAnimRates::DrawAnimRate},
    {u"INTERACT", &FPawnAnimRates::InteractAnimRate},
    {u"DAMAGE", &FPawnAnimRates::DamageAnimRate},
    {u"ROLL", &FPawnAnimRates::RollAnimRate},
    {u"LADDER", &FPawnAnimRates::LadderAnimRate},
    {u"FALL", &FPawnAnimRates::FallAnimRate},
    {u"JUMP", &FPawnAnimRates::JumpAnimRate},
    {u"LAND", &FPawnAnimRates::LandAnimRate},
    {u"THROW", &FPawnAnimRates::ThrowAnimRate},
    {u"FENCE", &FPawnAnimRates::FenceAnimRate},
    {u"LEDGEESC", &FPawnAnimRates::LedgeEscAnimRate},
    {u"LEDGE", &FPawnAnimRates::LedgeAnimRate},
    {u"PIPE", &FPawnAnimRates::PipeAnimRate},
    {u"ZIPLINE", &FPawnAnimRates::ZipLineAnimRate},
    {u"CROSSING", &FPawnAnimRates::CrossingAnimRate},
    {u"SHORTLADDER", &FPawnAnimRates::ShortLadderAnimRate},
    {u"HOIST", &FPawnAnimRates::HoistAnimRate},
    {u"RAPPEL", &FPawnAnimRates::RappelAnimRate},
    {u"RAILESC", &FPawnAnimRates::RailEscAnimRate},
    {u"WINDOWESC", &FPawnAnimRates::WindowEscAnimRate},
    {u"GRABFROMLEDGE", &FPawnAnimRates::GrabFromLedgeAnimRate},
    {u"GRAB", &FPawnAnimRates::GrabAnimRate},
    {u"DROPTECH", &FPawnAnimRates::DropTechAnimRate},
    {u"DEATH", &FPawnAnimRates::DeathAnimRate},
};

bool IsDigit(char16_t C)
{
    return C >= u'0' && C <= u'9';
}

bool IsBlank(char16_t C)
{
    return C == u' ' || C == u'\t' || C == u'\n' || C == u'\r' || C == u'\v' || C == u'\f';
}
} // namespace

double ReadLocaleFreeDecimal(const char16_t* Text)
{
    if (!Text)
        return 0.0;
    const char16_t* P = Text;
    while (IsBlank(*P))
        ++P;
    const bool bNegative = *P == u'-';
    if (*P == u'+' || *P == u'-')
        ++P;
    // Digits, then at most one '.' and more digits: the point is the only
    // decimal mark, whatever the process locale says.
    double Value = 0.0;
    bool bDigits = false;
    for (; IsDigit(*P); ++P, bDigits = true)
        Value = Value * 10.0 + double(*P - u'0');
    if (*P == u'.')
    {
        double Scale = 1.0;
        for (++P; IsDigit(*P); ++P, bDigits = true)
        {
            Scale /= 10.0;
            Value += double(*P - u'0') * Scale;
        }
    }
    if (!bDigits)
        return 0.0;
    // An exponent counts only when digits follow its 'e' (and sign).
    if (*P == u'e' || *P == u'E')
    {
        const char16_t* E = P + 1;
        const bool bNegativeExponent = *E == u'-';
        if (*E == u'+' || *E == u'-')
            ++E;
        int32_t Exponent = 0;
        for (; IsDigit(*E); ++E)
            Exponent = Exponent < 1000 ? Exponent * 10 + int32_t(*E - u'0') : Exponent;
        if (IsDigit(E[-1]))
            Value *= std::pow(10.0, double(bNegativeExponent ? -Exponent : Exponent));
    }
    return bNegative ? -Value : Value;
}

int32_t ParseAnimRateCommand(FPawnAnimRates& Rates, const char16_t* Text)
{
    for (const FRateKeyword& Entry : Keywords)
        if (const char16_t* After = FindParamValue(Text, Entry.Keyword))
        {
            Rates.*Entry.Rate = float(ReadLocaleFreeDecimal(After));
            break;
        }
    return 1;
}
