#pragma once
// The console line that sets one of the pawn's animation play rates
// ("WALK 1.5", "ledgeesc 2", ...). The action handlers and movement states
// read a family's rate whenever they start one of its sequences.

#include "engine/actor/PawnTypes.h"

#include <cstdint>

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
