#pragma once
// The 3D volume math: distance to attenuation (the roll-off), relative
// motion to a pitch factor (Doppler), direction to a stereo pan or a Dolby
// surround position, pan to left and right levels, decibels to amplitude
// and back, and the twelve fade curves. Levels are SndReal decibels: 0 dB
// full, -96 dB silence and the floor of every level below (the roll-off's
// far line excepted: its callers floor the sum).

#include "sound_engine/base/SndReal.h"

#include <cstdint>

// Four distances (SndReal); -1 in a field means "none", -2 "the default
// roll-off's value".
struct _RollOffParam
{
    SndReal DistSatur;     // closer: 0 dB; must be above 0
    SndReal BackGround;    // farther counts as this distance
    SndReal TransitLinear; // from here the level falls linearly to silence
    SndReal DistInaudible; // from here: silence
};
using RollOffParam = _RollOffParam;

inline constexpr SndReal SndRollOffNone = -1 * SndRealOne;
inline constexpr SndReal SndRollOffDefault = -2 * SndRealOne;

// The default roll-off (-2 fields take their start values; a background
// closer than the saturation is none).
void SND_fn_vSetDefaultRollOff(const _RollOffParam* RollOff);
void SND_fn_vGetDefaultRollOff(_RollOffParam* RollOff);
// Back to the start values: saturation 0.5, the rest none; Doppler 340.
void SndResetVolume3D();

SndReal SND_fn_rDistanceToVolume(float Distance);
// Null means the default roll-off.
SndReal SND_fn_rDistanceToVolumeEx(float Distance, const _RollOffParam* RollOff);

// Speed of sound 340 divided by the factor; factor 0 switches Doppler off.
void SND_fn_vSetDopplerFactor(SndReal Factor);
SndReal SND_fn_rGetDopplerFactor();
float SND_fn_fDopplerPitch(const _SND_tdstVectorFloat& SourcePosition, const _SND_tdstVectorFloat& SourceVelocity,
                           const _SND_tdstVectorFloat& MicrophonePosition,
                           const _SND_tdstVectorFloat& MicrophoneVelocity);

// 0 (left) to 128 (right), 64 centre. The front axis is not used.
uint8_t SND_fn_ucPositionToPan(const _SND_tdstVectorFloat& Source, const _SND_tdstVectorFloat& Microphone,
                               const _SND_tdstVectorFloat& Front, const _SND_tdstVectorFloat& Side);
// 0 (front) to 128 (rear), 64 side.
uint8_t SND_fn_ucPositionToDolby(const _SND_tdstVectorFloat& Source, const _SND_tdstVectorFloat& Microphone,
                                 const _SND_tdstVectorFloat& Front);
// Either output may be null.
void SND_fn_vVolPanToVolLR(SndReal Volume, uint8_t Pan, SndReal* Left, SndReal* Right);

// The Dolby angle (0..719) moved the shortest way to a sound angle (0..359).
int32_t SND_fn_lSoundAngleToDolbyAngle(int32_t Current, int32_t SoundAngle);
float SND_fn_fGetDolbyLtCoef(int32_t DolbyAngle);
float SND_fn_fGetDolbyRtCoef(int32_t DolbyAngle);

// Decibels to amplitude, 1.0 at 0 dB.
SndReal SndPiecewiseLinearConvert(SndReal Level);
// The same chord shifted right by 25 - Shift instead of 8 (Shift 8: 128 raw at 0 dB).
SndReal SndDbToAmplitudeShifted(SndReal Level, int32_t Shift);
// Amplitude scaled to 100 at 0 dB, to decibels, floored at -96 dB.
SndReal SndAmplitudeToDb(SndReal Amplitude100);

// The fade curves by number.
enum ESndFadeCurve : int32_t
{
    SndFadeLinear = 0,
    SndFadeLog = 1,
    SndFadeExp9 = 2,
    SndFadeExp12 = 3,
    SndFadeExp18 = 4,
    SndFadeExp3 = 5,
    SndFadeExp4 = 6,
    SndFadeExp5 = 7,
    SndFadeSCurve1 = 8,
    SndFadeSCurve2 = 9,
    SndFadeInvSCurve1 = 10,
    SndFadeInvSCurve2 = 11,
};
// The curve's level at a position in [0, 1); -96 dB for an unknown curve.
SndReal SndFadeCurveValue(SndReal Position, int32_t Curve);
// The level at Position (0..1) of a fade from Start to End along Curve.
SndReal SndFadeVolume(SndReal Position, int32_t Curve, SndReal Start, SndReal End);
// The same under the output layer's name.
inline SndReal SndFadeCurve(SndReal Position, int32_t Curve, SndReal Start, SndReal End)
{
    return SndFadeVolume(Position, Curve, Start, End);
}
