#pragma once
// The tables of the 3D volume math, computed once from their formulas: the
// roll-off's attenuation segments, the decibel and amplitude chords, the
// twelve fade curves, the pan levels and the Dolby matrix coefficients.

#include "sound_engine/base/SndReal.h"

#include <cstdint>

struct SndVolumeTables
{
    // Roll-off: 4 segments of 128 levels; entry k of segment s is
    // -20 log10((k - Add[s]) / Mult[s]) dB.
    SndReal Attenuation[4][128];
    SndReal Mult[4];
    SndReal Add[4];
    SndReal UpperBound[4]; // of the distance ratio each segment covers
    SndReal LineSlope;     // beyond the last bound: slope * ratio + intercept
    SndReal LineIntercept;

    // 128 breakpoints 0.734375 dB apart from 0 dB down; chord k runs from
    // breakpoint k down to k + 1 (the last two are zero: no amplitude).
    SndReal DbBreakpoint[128];
    SndReal DbToAmpSlope[128]; // amplitude 256 at 0 dB
    SndReal DbToAmpIntercept[128];
    // The amplitudes 100 * 10^(-0.734375 k / 20) and the chords of
    // 20 log10(x / 100) between them.
    SndReal AmpBreakpoint[128];
    SndReal AmpToDbSlope[128];
    SndReal AmpToDbIntercept[128];

    SndReal FadeCurve[12][128];
    SndReal Pan[129];
    float DolbyLt[360];
    float DolbyRt[360];
};

// Built on first use (thread-safe).
const SndVolumeTables& SndGetVolumeTables();
