#pragma once
// Multi-layer resources (type 7): up to 16 child resources played at once,
// each shaped by curves that map one of the play's 32 game parameter values
// to a volume offset, a pitch factor or a pan, and muted by a bit of the
// values' mask. Layers play through the generic resource play, so a layer
// may be any resource type.
//
// Stored words beside the common head (little-endian; tables are offsets
// into the record's data block, checked against it):
//   24 layer count, 28 layer table offset.
//   Layer (28 bytes): child editor id (0xFFFFFFFF none), curve count,
//   curve table offset, mute bit index (-1 never muted), mute sense (0: plays
//   while the bit is set), two spare words.
//   Curve (24 bytes): kind (0 volume, 1 pitch, 2 pan), parameter index,
//   point count, point table offset, two spare words.
//   Point (8 bytes): x (signed), y (volume: dB 16.16, pitch: factor 16.16,
//   pan: an integer pan).

#include "sound_engine/plays/SndResourcePlay.h"

#include <cstdint>

inline constexpr uint32_t SndMultiLayerMaxLayers = 16;
inline constexpr uint32_t SndLayerRecordBytes = 28;
inline constexpr uint32_t SndCurveRecordBytes = 24;
inline constexpr uint32_t SndCurvePointBytes = 8;

enum ESndCurveKind : uint32_t
{
    SndCurveVolume = 0,
    SndCurvePitch = 1,
    SndCurvePan = 2,
};

struct SndCurvePoint
{
    int32_t X = 0;
    int32_t Y = 0;
};

struct SndLayerCurve
{
    uint32_t Kind = SndCurveVolume;
    uint32_t Parameter = 0;
    const SndCurvePoint* Points = nullptr;
    uint32_t PointCount = 0;
};

struct SndLayer
{
    const _tdstBlockResourceMem* Child = nullptr;
    int32_t MuteBit = -1;
    uint32_t MuteSense = 0;
    const SndLayerCurve* Curves = nullptr;
    uint32_t CurveCount = 0;
};

struct SndMultiLayerRecord
{
    const SndLayer* Layers = nullptr;
    uint32_t LayerCount = 0;
};

// Registers the conversion and queries of type 7, and its plays.
void SndRegisterMultiLayerType();
void SndRegisterMultiLayerPlays();

const SndMultiLayerRecord* SndMultiLayerOf(const _tdstBlockResourceMem* Mem);

// Whether a layer sounds with these values (always without values).
bool SndLayerEnabled(const SndLayer& Layer, const SndParamValues* Values);
// Applies a layer's curves to a play's parameters: false (reported) without
// values, for a parameter index above 31, a curve of fewer than two points
// or an unknown kind. Values outside a curve are reported and clamped.
bool SndApplyLayerCurves(const SndLayer& Layer, _SoundParam& Params, const SndParamValues* Values);
// A curve's y at v (v within the curve's range).
int32_t SndEvaluateCurve(const SndLayerCurve& Curve, int32_t V);

struct SndMultiLayerInstance
{
    const _tdstBlockResourceMem* Resource = nullptr;
    int32_t Priority = 0;
    int32_t Layers[SndMultiLayerMaxLayers] = {};
};
