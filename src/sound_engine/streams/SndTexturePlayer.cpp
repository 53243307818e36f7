/*
 * Plays a looked-up sample at a pitch and volume derived from a contact's intensity. Creation, or
 * a changed handler in Update, looks up the resource and builds an inner voice tool, whose output
 * node Read pulls from. Update fills the shared Params, hands them to that tool and sets the
 * Silent flag that Read obeys. A new player is inactive and gives silence until Restart.
 */
#include "sound_engine/streams/SndTexturePlayer.h"

#include "sound_engine/voice/SndVoiceManager.h"
#include "sound_engine/base/SndReal.h"
#include "sound_engine/resources/SndResource.h"

#include <algorithm>
#include <cmath>

namespace
{

SndTextureLookup GLookup = nullptr;

constexpr float MinimumPitch = 0.009f;

} // namespace

void SndSetTextureLookup(SndTextureLookup Lookup)
{
    GLookup = Lookup;
}

bool SndFindSoundTextureByHandler(int32_t Handler, const _tdstBlockResourceMem*& Resource, float& MaxIntensity)
{
    // Cleared first, so that with no lookup set the caller gets null and 0 beside the false.
    Resource = nullptr;
    MaxIntensity = 0.0f;
    return GLookup && GLookup(Handler, Resource, MaxIntensity);
}

SndTexturePlayer::~SndTexturePlayer()
{
    ReleaseInner();
}

void SndTexturePlayer::ReleaseInner()
{
    delete Inner;
    Inner = nullptr;
    // This node was obtained from Inner, so it is dropped along with it and not deleted
    // separately.
    Output = nullptr;
}

bool SndTexturePlayer::MakeInner(const _tdstBlockResourceMem* Resource)
{
    // The old tool goes before the checks, so a refused resource leaves the player without a
    // sample.
    ReleaseInner();
    // The texture's sound is a mono sample held in memory.
    if (!Resource || Resource->Type != SndResSample || Resource->Sample.Format.Channels != 1 ||
        Resource->Sample.Data.Streamed || !Resource->Sample.Data.Data)
        return false;
    const SndFormat Formats[1] = {Format};
    if (SndCreateToolForResource(&Inner, Resource->Sample.Data, Formats, Resource, &Params) != 0 || !Inner)
    {
        Inner = nullptr;
        return false;
    }
    Output = Inner->OutputNode(0);
    return Output != nullptr;
}

void SndTexturePlayer::Update(SndReal VolumeOffset, const SndTextureHit& Hit)
{
    const bool NewHandler = Hit.Handler != Handler;
    const _tdstBlockResourceMem* Resource = nullptr;
    if (NewHandler)
    {
        float Max = 0.0f;
        SndFindSoundTextureByHandler(Hit.Handler, Resource, Max);
        MaxIntensity = Max;
        InverseMax = Max > 0.0f ? 1.0f / Max : 0.0f;
    }
    const float Intensity = std::min(Hit.Intensity, MaxIntensity);
    // A spread of -5 % to +5 % around 0.95: a factor in [0.90, 1.00).
    const float Random = float(SndRandomNext()) / 32768.0f;
    const float Pitch = std::max(Intensity * InverseMax * (0.95f + 0.05f * (2.0f * Random - 1.0f)), MinimumPitch);
    SndReal Volume = SndSilenceDb;
    Silent = true;
    // Pitch was raised to at least MinimumPitch above, so equality means the hit is too weak to
    // play. Zero and negative intensities end here too, before the power is taken.
    if (MaxIntensity > 0.0f && Pitch > MinimumPitch)
    {
        // At half the maximum, 0.5^0.2 is about 0.871 and the drop about 12.4 dB. Volume and pitch
        // are 16.16 fixed point, 65536 being 1.0.
        const float Drop = 96.0f * (1.0f - std::pow(Intensity * InverseMax, 0.2f));
        Volume = VolumeOffset - SndReal(std::lround(Drop * 65536.0f));
        // Tested before the clamp, which would hide a level below the floor.
        Silent = Volume < SndSilenceDb;
        Volume = std::max(Volume, SndSilenceDb);
    }
    Params = _SoundParam{};
    Params.Pitch = SndReal(std::lround(Pitch * 65536.0f));
    Params.Volume = Volume;
    Params.Pan = 64;
    Params.Flags = SndParamNotPositioned;
    if (NewHandler)
    {
        Handler = Hit.Handler;
        if (!MakeInner(Resource))
        {
            // Forgetting the handler makes a later hit on this texture try again, but only Restart
            // sets Active again.
            Handler = NoHandler;
            Active = false;
            return;
        }
    }
    if (Inner)
        Inner->SetParameters(Params, 0);
}

void SndTexturePlayer::Restart(SndReal VolumeOffset, const SndTextureHit& Hit)
{
    // Set before Update, which clears it if the sample cannot be made.
    Active = true;
    if (Output)
        Output->Reset();
    Update(VolumeOffset, Hit);
}

int32_t SndTexturePlayer::Read(const SndReadRequest& Request, uint32_t& Produced)
{
    if (!Active || Silent || !Output)
    {
        std::fill_n(Request.Buffer, Request.Frames * Format.Channels, int16_t(0));
        Produced = Request.Frames;
        return SndReadNoData;
    }
    // The sample's tool warns of its end ahead, for a next source to be
    // opened; a texture has none, so those warnings read as plain data.
    const int32_t Code = Output->Read(Request, Produced);
    if (Code == SndReadEndNear || Code == SndReadEndNotice)
        return SndReadData;
    return Code == SndReadEndNearNoData ? SndReadNoData : Code;
}

void SndTexturePlayer::Pause()
{
    SndSourceNode::Pause();
    if (Inner)
        Inner->Pause();
}

void SndTexturePlayer::Resume()
{
    SndSourceNode::Resume();
    if (Inner)
        Inner->Resume();
}

int32_t SndCreateTexturePlayer(SndTexturePlayer** Out, const SndFormat& Format, int32_t Handler)
{
    if (!Out)
        return -1;
    *Out = nullptr;
    const _tdstBlockResourceMem* Resource = nullptr;
    float Max = 0.0f;
    if (!SndFindSoundTextureByHandler(Handler, Resource, Max) || !Resource || Max <= 0.0f)
        return -1;
    auto* Player = new SndTexturePlayer;
    if (!Player)
        return -1;
    // Update looks these up only when the handler changes, so the first handler's values must be
    // stored here.
    Player->MaxIntensity = Max;
    Player->InverseMax = 1.0f / Max;
    // Only the sample rate comes from the caller. MakeInner passes this format on, so it must be
    // set first.
    if (!Player->SetFormat(SndFormat{1, 16, 1, Format.Frequency}))
    {
        delete Player;
        return -1;
    }
    Player->Params.Volume = SndSilenceDb;
    Player->Params.Pitch = SndRealOne;
    Player->Params.Pan = 64;
    Player->Params.Flags = SndParamNotPositioned;
    Player->Handler = Handler;
    if (!Player->MakeInner(Resource))
    {
        delete Player;
        return -1;
    }
    Player->Inner->SetParameters(Player->Params, 0);
    *Out = Player;
    return 0;
}
