#pragma once
// The synth tool: the playback tool of synth resources, which voices the
// physical contacts of game objects. Impacts, rolling and scraping each
// drive a generator of the sound engine's synthesis set; each generator has
// its own level stage (the surface's mixer gain, and for contacts the speed)
// into the generator mix bus; the impact layer joins that on a one-channel
// bus, and the sum goes through the pitch, gain and fade stages (the fade
// tool is the tool's one output):
//
//   impact synth (noise burst and click) -> level;
//   rolling noise (through the rolling filter when it is on) -> level;
//   scraping noise -> level;  levels -> generator mix bus;
//   generator mix bus and impact layer (damped sine) -> bus -> pitch -> gain -> fade.
//
// Generators are made on the first request that needs them.

#include "sound_engine/voice/SndVoiceTool.h"

#include <cstdint>

class SndFadeTool;
class SndGainStage;
class SndImpactGenerator;
class SndImpactSynth;
class SndNoiseSource;
class SndLowPassFilter;

// The motion of a rolling or scraping contact as the synth requests give it.
struct SndContactRequest
{
    int32_t SurfaceId = -1;
    int32_t TextureId = -1;
    float Speed = 0;
};

// A rolling or scraping contact: steady noise whose level is the surface's
// mixer gain times speed over maximum speed (times the texture's first
// factor). Stopping it lets the noise die away over a few hundredths of a
// second, after which it has ended.
struct SndSynthContact
{
    SndNoiseSource* Noise = nullptr;
    SndGainStage* Level = nullptr;
    float Factor = 1.0f;
    float Target = 0;
    float Motion = 0;
    bool Stopping = false;
    // The level stage's key on the generator mix bus, -1 while detached.
    int32_t Handle = -1;
    bool Playing() const;
};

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
    SndImpactSynth* ImpactSynth = nullptr;
    SndGainStage* ImpactLevel = nullptr;
    SndImpactGenerator* Layer = nullptr;
    SndSynthContact Rolling;
    SndSynthContact Scraping;
    SndMixBus* Mixer = nullptr;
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
    int32_t RollingIntoFilter = -1;

private:
    bool EnsureContact(SndSynthContact& Contact, const SndContactRequest& Request, bool Filtered);
    bool UpdateContact(SndSynthContact& Contact, const SndContactRequest& Request);
    void DeleteNodes();
};

// 0 with the tool (format from the first channel, chain built, first block
// applied); -1 when it cannot be made or there is no resource.
int32_t SndCreateSynthTool(CSndVoiceTool** Out, SndChannelFormats Formats, const _tdstBlockResourceMem* Resource,
                           const _SoundParam* Blocks);
