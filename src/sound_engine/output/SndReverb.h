#pragma once
// The listener reverb's properties: the off preset, the range check, the
// interpolation between two property sets and the renderer's fade state.

#include "sound_engine/output/SndOutputSeams.h"

#include "platform/dsound8/DSound.h"

#include <cstdint>

// Every effect at its minimum.
ds8::ReverbProperties SndReverbOffPreset();
// A project preset as listener properties (environment 26, undefined).
ds8::ReverbProperties SndReverbFromPreset(const SndReverbPreset& Preset);

// 1 when every checked property lies in its range (pan vectors are not checked).
uint8_t EAXListenerCheck(const ds8::ReverbProperties& Properties);
// Result between Start and Finish at Ratio: linear, geometric or geometric
// with an offset per property; 0 (Result untouched) when Check is set and
// either end fails the check.
int32_t EAXListenerInterpolate(const ds8::ReverbProperties& Start, const ds8::ReverbProperties& Finish, float Ratio,
                               ds8::ReverbProperties& Result, bool Check);
// Scales a vector longer than 1 to length 1.
void EAXVectorClampLength(ds8::Vector3& Vector);

struct SndReverbState
{
    bool Enabled = false;
    ds8::ReverbProperties Disabled = SndReverbOffPreset();
    ds8::ReverbProperties Current = SndReverbOffPreset();
    ds8::ReverbProperties Target = SndReverbOffPreset();
    ds8::ReverbProperties Transiting = SndReverbOffPreset();
    bool SetupPending = true;
    bool TransitionPending = false;
    bool TransitionStarting = false;
    void* Timer = nullptr; // a sound engine timer; the invalid timer when none
    float StartTime = 0.0f;
    float Step = 0.0f;
};
