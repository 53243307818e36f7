#pragma once
// The synth tool: the playback tool of synth resources, which voices the
// physical contacts of game objects. Impacts, rolling and scraping each
// drive a generator; the generators meet in the generator mixer, the impact
// layer joins them on a one-channel mix bus, and the sum goes through the
// pitch, gain and fade nodes (the fade node is the tool's one output):
//
//   impact generator, scraping generator, rolling generator (through the
//   rolling filter when it is on) -> generator mixer;
//   generator mixer and impact layer -> mix bus -> pitch -> gain -> fade.
//
// Generators are made on the first request that needs them.

#include "sound_engine/voice/SndVoiceTool.h"

#include <cstdint>

class SndFadeTool;
class SndGainStage;
class SndGeneratorMixer;
class SndNoiseImpactGenerator;
class SndImpactLayer;
class SndContactGenerator;
class SndLowPassFilter;
struct SndContactRequest;

// The sound textures' two factors by id; false when there is none. The
// project settings answer through the lookup they install.
using SndSoundTextureLookup = bool (*)(int32_t Id, float& First, float& Second);
void SndSetSoundTextureLookup(SndSoundTextureLookup Lookup);
bool SndLookUpSoundTexture(int32_t Id, float& First, float& Second);

enum ESndSynthKind : int32_t
{
    SndSynthImpact = 0,
    SndSynthRolling = 1,
    SndSynthScraping = 2,
};

// A component request: its kind with the surface, the sound texture and
// the force (impact) or speed.
struct SndSynthRequest
{
    int32_t Kind = SndSynthImpact;
    int32_t SurfaceId = -1;
    int32_t TextureId = -1;
    float ForceOrSpeed = 0;
};

// An impact request: the surface, the sound texture and the force.
struct SndImpactRequest
{
    int32_t SurfaceId = -1;
    int32_t TextureId = -1;
    float Force = 0;
};

class SndSynthTool : public CSndVoiceTool
{
public:
    SndSynthTool();
    ~SndSynthTool() override;

    void Pause() override;
    void Resume() override;
    void Seek(SndReal) override {}
    void Fade(SndReal Duration, int32_t Curve, SndReal Target) override;
    void SetFadeRecord(const int32_t*) override {}
    float PlayTime() const override { return -1.0f; }
    void GetGains(SndReal& Left, SndReal& Right) const override;
    SndNode* OutputNode(uint32_t Index) const override;
    bool HasFinished() const override;
    void SetParameters(const _SoundParam& Block, uint32_t Index) override;
    void GetLevelRecord(int32_t* Record) const override;
    void SetLevelRecord(const int32_t* Record) override;

    bool BuildChain(const _tdstBlockResourceMem* Synth);
    const SndSurfaceEntry* FindSurface(int32_t SurfaceId) const;

    // The components: each answers false when refused (no surface entry,
    // a node that cannot be made).
    bool Impact(const SndImpactRequest& Request);
    bool StartRolling(const SndContactRequest& Request);
    bool UpdateRolling(const SndContactRequest& Request);
    bool StartScraping(const SndContactRequest& Request);
    bool UpdateScraping(const SndContactRequest& Request);
    bool ImpactPlaying() const;
    bool RollingPlaying() const;
    bool ScrapingPlaying() const;
    void ResetImpact();
    void StopRolling();
    void StopScraping();

    // The rolling filter's cutoff for a speed: between the lowest and the
    // highest cutoff by speed over maximum, never above half the frequency.
    float RollingCutoff(float Speed) const;

    uint32_t Flags = 0;
    SndResampler* Pitch = nullptr;
    SndGainStage* Gain = nullptr;
    SndFadeTool* FadeNode = nullptr;
    SndNoiseImpactGenerator* ImpactGenerator = nullptr;
    SndImpactLayer* Layer = nullptr;
    SndContactGenerator* Rolling = nullptr;
    SndContactGenerator* Scraping = nullptr;
    SndGeneratorMixer* Mixer = nullptr;
    SndMixBus* Bus = nullptr;
    SndLowPassFilter* Filter = nullptr;
    SndFormat SynthFormat;
    uint32_t Frequency = 0;
    const SndSurfaceEntry* Surfaces = nullptr;
    uint32_t SurfaceCount = 0;
    int32_t LastAngle = 0;
    // Mixer and bus handles, -1 while detached.
    int32_t ImpactHandle = -1;
    int32_t LayerHandle = -1;
    int32_t FilterHandle = -1;
    int32_t RollingIntoFilter = -1;
    int32_t RollingHandle = -1;
    int32_t ScrapingHandle = -1;

private:
    bool EnsureRolling(const SndContactRequest& Request);
    void DeleteNodes();
};

// 0 with the tool (format from the first channel, chain built, first block
// applied); -1 when it cannot be made or there is no resource.
int32_t SndCreateSynthTool(CSndVoiceTool** Out, SndChannelFormats Formats, const _tdstBlockResourceMem* Resource,
                           const _SoundParam* Blocks);
