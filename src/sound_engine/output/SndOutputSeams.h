#pragma once
// What the sound output asks of the sound project, which is not built yet:
// the reverb presets, the occlusion materials, the obstruction ratio and
// the stream limit. The project module installs its answers; until then
// there is no preset, no material, a ratio of 0 and a stream limit of 0
// (every file stream refused), as before a project is loaded.

#include "platform/dsound8/DSound.h"

#include <cstdint>

// A reverb preset of the project, in its stored order after the id.
struct SndReverbPreset
{
    int32_t Id;
    int32_t Room, RoomHF, RoomLF;
    float RoomRolloffFactor;
    float DecayTime, DecayHFRatio, DecayLFRatio;
    int32_t Reflections;
    float ReflectionsDelay;
    ds8::Vector3 ReflectionsPan;
    int32_t Reverb;
    float ReverbDelay;
    ds8::Vector3 ReverbPan;
    float EnvironmentSize, EnvironmentDiffusion;
    float EchoTime, EchoDepth;
    float ModulationTime, ModulationDepth;
    float HFReference, LFReference;
    float AirAbsorptionHF;
    uint32_t Flags;
};

// An occlusion material of the project.
struct SndOcclusionMaterial
{
    int32_t Id;
    int32_t Occlusion; // mB
    float LFRatio;
    float RoomRatio;
    float DirectRatio;
};

struct SndOutputProject
{
    const SndReverbPreset* (*FindReverbPreset)(int32_t Id) = nullptr;
    const SndOcclusionMaterial* (*FindOcclusionMaterial)(int32_t Id) = nullptr;
    // False when the project is too old to hold it.
    bool (*ObstructionLFRatio)(float& Ratio) = nullptr;
    uint32_t (*MaxStreams)() = nullptr;
};

// Installs the project's answers (null fields: none); a null record removes them.
void SndSetOutputProject(const SndOutputProject* Project);

const SndReverbPreset* SndFindReverbPreset(int32_t Id);
const SndOcclusionMaterial* SndFindOcclusionMaterial(int32_t Id);
// The ratio, or 0 with "Project is too old, cannot retrieve Obstruction factor" (code 15).
float SndGetObstructionLFRatio();
uint32_t SndGetMaxStreams();
