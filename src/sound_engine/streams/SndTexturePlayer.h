#pragma once
// The sound texture player: plays a texture's recorded sample with a pitch
// and a level that follow an intensity (a rolling or sliding contact's
// speed, say). The texture is looked up by its handler; its sample plays
// on an inner sample voice tool. At the texture's maximum intensity the
// sample plays at its own pitch and the caller's level; below it the pitch
// falls in proportion (with a small random spread) and the level falls by
// -96 dB x (1 - (i / max)^0.2). Mono 16-bit output; runs under the tool lock.

#include "sound_engine/mix/SndNode.h"
#include "sound_engine/params/SndSoundParam.h"

#include <cstdint>

class CSndVoiceTool;
struct _tdstBlockResourceMem;

// A contact's hit on a texture.
struct SndTextureHit
{
    int32_t Id = 0;
    int32_t Handler = -2;
    float Intensity = 0.0f;
};

// The texture of a handler: its sample resource and maximum intensity
// (false when there is none). The project's settings answer it.
using SndTextureLookup = bool (*)(int32_t Handler, const _tdstBlockResourceMem*& Resource, float& MaxIntensity);
void SndSetTextureLookup(SndTextureLookup Lookup);
bool SndFindSoundTextureByHandler(int32_t Handler, const _tdstBlockResourceMem*& Resource, float& MaxIntensity);

class SndTexturePlayer : public SndSourceNode
{
public:
    static constexpr int32_t NoHandler = -2;
    ~SndTexturePlayer() override;

    // Updates the pitch and level for the hit (a new handler changes the
    // sample played).
    void Update(SndReal VolumeOffset, const SndTextureHit& Hit);
    // From the start again, active.
    void Restart(SndReal VolumeOffset, const SndTextureHit& Hit);
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override;
    bool IsFinished() const { return !Active; }
    void Pause() override;
    void Resume() override;

    // Tests.
    bool IsSilent() const { return Silent; }
    int32_t GetHandler() const { return Handler; }
    const _SoundParam& LastParams() const { return Params; }

private:
    friend int32_t SndCreateTexturePlayer(SndTexturePlayer** Out, const SndFormat& Format, int32_t Handler);
    bool MakeInner(const _tdstBlockResourceMem* Resource);
    void ReleaseInner();

    CSndVoiceTool* Inner = nullptr;
    SndNode* Output = nullptr;
    bool Silent = true;
    bool Active = false;
    int32_t Handler = NoHandler;
    float InverseMax = 0.0f;
    float MaxIntensity = 0.0f;
    _SoundParam Params;
};

// A player of the handler's texture (its sample and a non-zero maximum
// intensity needed): 0, or -1.
int32_t SndCreateTexturePlayer(SndTexturePlayer** Out, const SndFormat& Format, int32_t Handler);
