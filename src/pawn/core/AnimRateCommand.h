#pragma once
// The play rates of the pawn's movement animation families, and the console
// line that sets one of them ("WALK 1.5", "ledgeesc 2", ...). The action
// handlers and movement states read a family's rate whenever they start one
// of its sequences.

#include <cstdint>

// One play rate per family, in the order of the command's keywords.
struct FPawnAnimRates
{
    float WalkAnimRate = 1.0f;
    float DrawAnimRate = 1.0f;
    float InteractAnimRate = 1.0f;
    float DamageAnimRate = 1.0f;
    float RollAnimRate = 1.0f;
    float LadderAnimRate = 1.0f;
    float FallAnimRate = 1.0f;
    float JumpAnimRate = 1.0f;
    float LandAnimRate = 1.0f;
    float ThrowAnimRate = 1.0f;
    float FenceAnimRate = 1.0f;
    float LedgeAnimRate = 1.0f;
    float PipeAnimRate = 1.0f;
    float ZipLineAnimRate = 1.0f;
    float CrossingAnimRate = 1.0f;
    float ShortLadderAnimRate = 1.0f;
    float HoistAnimRate = 1.0f;
    float RappelAnimRate = 1.0f;
    float RailEscAnimRate = 1.0f;
    float WindowEscAnimRate = 1.0f;
    float LedgeEscAnimRate = 1.0f;
    float GrabAnimRate = 1.0f;
    float DropTechAnimRate = 1.0f;
    float DeathAnimRate = 1.0f;
    float GrabFromLedgeAnimRate = 1.0f;
};

// Applies the first family keyword found in Text (any letter case, not
// inside quotes, not right after a letter or digit) with the number right
// after it; a keyword without a number (or joined to it by "=") sets that
// rate to 0. Nothing changes when no keyword is found. Always 1.
int32_t ParseAnimRateCommand(FPawnAnimRates& Rates, const char16_t* Text);

// A C-locale decimal number at the start of Text: leading blanks, a sign,
// digits with at most one '.', and an exponent when digits follow its 'e'.
// No hexadecimal, "inf" or "nan": those read as 0, as does text that starts
// with no number.
double ReadLocaleFreeDecimal(const char16_t* Text);
