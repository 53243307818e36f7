/*
 * Runs a fixed pool of play slots and sends each operation on a slot to the table of functions for
 * its resource's type. Registered tables come first; samples, multitracks, silences and synths
 * fall back to the voice manager. Starting a play reserves a slot, adds the resource's volume and
 * stores what the type's Play returns; updates, queries and stops then go through that slot number
 * until the play ends and the slot is freed. Container plays call back in here for their children,
 * so calls nest. SndPlayLayerStart registers the container types, which they need in order to
 * play, and SndPlayLayerStop removes them.
 */
#include "sound_engine/plays/SndResourcePlay.h"

#include "sound_engine/plays/SndContainerPlays.h"
#include "sound_engine/plays/SndMultiLayer.h"
#include "sound_engine/plays/SndSynthPlays.h"
#include "sound_engine/plays/SndThemeResources.h"

#include "sound_engine/base/SndError.h"
#include "sound_engine/math/SndVolume3D.h"
#include "sound_engine/output/SndHWThemeManager.h"
#include "sound_engine/voice/SndPlayBridge.h"
#include "sound_engine/voice/SndTransitionVoice.h"

namespace
{

// A slot that is neither Free nor Active is still starting, or has lost its play to
// StopBeforeUnload; in the latter case the next update, query or stop releases it.
SndPlaySlot GSlots[SndPlaySlotCount];
const SndPlayTypeOps* GOps[10] = {};
const SndTransitionPlayer* GTransition = nullptr;
// The voice manager's gap-free transition voice, the player the play layer
// starts with.
const SndTransitionPlayer GVoiceTransition{
    [](const _tdstBlockResourceMem*, const _tdstBlockResourceMem* First, const _tdstBlockResourceMem* Next,
       const _SoundParam* Params, const SndPlayRequest& Request, uint32_t) {
        return SndVmPlayTransitionVoice(First, Next, Params, Request.Priority, Request.QuietDrop, Request.State3D);
    },
    SndVmSetTransitionNext};
bool GStarted = false;
int32_t GVoiceManagerStarted = -1;
int32_t GReverb = -1;

SndVoice* AsVoice(void* Play)
{
    return static_cast<SndVoice*>(Play);
}

// The voice types: the voice manager's operations on the play's voice.
void* VoicePlay(const _tdstBlockResourceMem* Resource, int32_t, const _SoundParam* Params,
                const SndPlayRequest& Request)
{
    return SndVmPlay(Resource, Params, Request.Priority, Request.QuietDrop, Request.State3D);
}
void VoicePause(void* Play)
{
    SndVmPause(AsVoice(Play));
}
void VoiceResume(void* Play)
{
    SndVmResume(AsVoice(Play));
}
void* VoiceUpdate(void* Play, _SoundParam* Params, const SndParamValues*, const void* State3D)
{
    // Turns the yes or no into the form the slots expect: the play itself while it goes on, null
    // once it has ended.
    return SndVmUpdate(AsVoice(Play), Params, State3D) ? Play : nullptr;
}
void VoiceStop(void* Play)
{
    SndVmStop(AsVoice(Play));
}
float VoicePlayTime(void* Play)
{
    return SndVmGetPlayTime(AsVoice(Play));
}
int32_t VoiceIsPlaying(void* Play, const SndMarkerRequest& Request)
{
    return SndVmIsPlaying(AsVoice(Play), Request);
}
int32_t VoiceScanMarkers(void* Play, const SndMarkerRequest& Request)
{
    return SndVmGetMarkerWindow(AsVoice(Play), Request);
}
int32_t NoMarkers(void*, const SndMarkerRequest&)
{
    return 1;
}

const SndPlayTypeOps GVoiceOps{VoicePlay, VoicePause,    VoiceResume,    VoiceUpdate,
                               VoiceStop, VoicePlayTime, VoiceIsPlaying, VoiceScanMarkers};
const SndPlayTypeOps GVoiceOpsNoMarkers{VoicePlay, VoicePause,    VoiceResume,    VoiceUpdate,
                                        VoiceStop, VoicePlayTime, VoiceIsPlaying, NoMarkers};

const SndPlayTypeOps* OpsOf(int32_t Type)
{
    // A registered table wins over the voice defaults below, and the range test guards the
    // ten-entry array; entry 0 is not used.
    if (Type > 0 && Type < 10 && GOps[Type])
        return GOps[Type];
    switch (Type)
    {
    case SndResSample:
    case SndResMultitrack: return &GVoiceOps;
    case SndResSilence:
    case SndResSynth: return &GVoiceOpsNoMarkers;
    default: return nullptr;
    }
}

bool ValidSlot(int32_t Slot)
{
    return Slot >= 0 && Slot < SndPlaySlotCount;
}

// A slot whose play is under way (allocated and not ended).
SndPlaySlot* InUse(int32_t Slot)
{
    return ValidSlot(Slot) && !GSlots[Slot].Free ? &GSlots[Slot] : nullptr;
}

// Only marks the slot as free: the play itself must have been stopped or freed before, since its
// pointer is lost here. The remaining fields are reset by SndAllocPlaySlot.
void EndPlay(SndPlaySlot& Slot)
{
    Slot.InUse = 0;
    Slot.Free = 1;
    Slot.Active = 0;
    Slot.Play = nullptr;
}

void StopBeforeUnload(_tdstBlockResourceMem* Mem)
{
    if (!GStarted || !Mem)
        return;
    for (SndPlaySlot& Slot : GSlots)
    {
        // Transition slots are passed over, as are slots whose play is gone already. A container
        // holding the resource through a child is not matched, but the child's own slot is.
        if (Slot.Free || !Slot.Active || Slot.Transition || Slot.Resource != Mem)
            continue;
        SndReportFormatted(false, SndErrWarning,
                           "WARNING: Resource 0x%x needed to be stopped because an unload needs to be done. The "
                           "gamedata should be modified so that never happens again.",
                           Mem->Id);
        if (const SndPlayTypeOps* Ops = OpsOf(Mem->Type); Ops && Ops->Stop)
            Ops->Stop(Slot.Play);
        // The slot is not freed, because its owner still holds the number and the slot could
        // otherwise be reused under it. The owner's next update or query finds it inactive and
        // releases it.
        Slot.Active = 0;
    }
    SndSynthStopBeforeUnload(Mem);
}

} // namespace

SndReal SndAddPlayVolume(SndReal Volume, SndReal Offset)
{
    // The 64-bit sum cannot overflow. Results below SndSilenceDb become exactly SndSilenceDb, so
    // stacked offsets do not sink further.
    const int64_t Sum = int64_t(Volume) + Offset;
    return Sum < SndSilenceDb ? SndSilenceDb : SndReal(Sum > INT32_MAX ? INT32_MAX : Sum);
}

void SndRegisterPlayTypeOps(int32_t Type, const SndPlayTypeOps* Ops)
{
    // Types outside 1 to 9 are ignored. The table is kept by pointer, so it must outlive its
    // registration; null brings back the voice defaults where there are any.
    if (Type > 0 && Type < 10)
        GOps[Type] = Ops;
}

const SndPlayTypeOps* SndGetPlayTypeOps(int32_t Type)
{
    return OpsOf(Type);
}

void SndSetTransitionPlayer(const SndTransitionPlayer* Player)
{
    GTransition = Player;
}

void SndResetPlaySlots()
{
    // Forgets the slots without stopping what plays in them, so live plays have to be stopped
    // before.
    for (SndPlaySlot& Slot : GSlots)
        Slot = SndPlaySlot{};
}

void SndRegisterResourceModules()
{
    SndRegisterContainerTypes();
    SndRegisterMultiLayerType();
    SndRegisterThemeType();
    SndRegisterContainerPlays();
    SndRegisterMultiLayerPlays();
    SndRegisterThemePlays();
}

void SndUnregisterResourceModules()
{
    for (int32_t Type : {SndResSequence, SndResSwitch, SndResRandom, SndResTheme, SndResMultiLayer})
    {
        SndRegisterResourceTypeHandler(Type, nullptr);
        SndRegisterPlayTypeOps(Type, nullptr);
    }
}

int32_t SndPlayLayerStart(void* HostData)
{
    SndResetPlaySlots();
    GVoiceManagerStarted = g_SndVoiceManager.Init(SndFormat{1, 16, 2, 44100}, HostData);
    if (GVoiceManagerStarted == 0)
    {
        _RollOffParam RollOff{};
        SND_fn_vGetDefaultRollOff(&RollOff);
        g_SndVoiceManager.SetDefaultRollOff(RollOff);
    }
    // The modules register even if the voice manager failed to start; the returned value is how
    // the caller learns of that.
    SndRegisterResourceModules();
    // A player set before the start is kept.
    if (!GTransition)
        GTransition = &GVoiceTransition;
    SndThemeManagerCreate();
    SndSetStopBeforeUnloadHook(StopBeforeUnload);
    GStarted = true;
    return GVoiceManagerStarted;
}

void SndPlayLayerStop()
{
    if (GStarted)
    {
        // Stopping runs in slot order, so a container may stop children further on or find its
        // child already stopped. InUse makes the second stop of a slot do nothing.
        for (int32_t Slot = 0; Slot < SndPlaySlotCount; ++Slot)
            SndResourcePlayStop(Slot);
        SndClearSequencePlays();
        SndSynthShutdown();
    }
    SndThemeManagerDestroy();
    if (GVoiceManagerStarted == 0)
        g_SndVoiceManager.Shutdown();
    GVoiceManagerStarted = -1;
    SndSetStopBeforeUnloadHook(nullptr);
    // Comes after the stops, which need the registered tables to reach each play's Stop.
    SndUnregisterResourceModules();
    // Drops only the built-in player; one set by SndSetTransitionPlayer stays for the next start.
    if (GTransition == &GVoiceTransition)
        GTransition = nullptr;
    GStarted = false;
}

void SndPlayLayerFrame()
{
    SndVmFrameUpdate();
    SndThemeFrameUpdate();
}

bool SndPlayLayerStarted()
{
    return GStarted;
}

void SndSetDefaultRollOff(const _RollOffParam* RollOff)
{
    SND_fn_vSetDefaultRollOff(RollOff);
    if (RollOff)
        SndVmSetDefaultRollOff(*RollOff);
}

void SndSetDopplerFactor(SndReal Factor)
{
    SND_fn_vSetDopplerFactor(Factor);
    SndVmSetDopplerFactor(Factor);
}

void SndSetReverb(int32_t Reverb)
{
    SndVmSetReverb(Reverb);
    GReverb = Reverb;
}

void SndClearReverb()
{
    GReverb = -1;
}

int32_t SndGetCurrentReverb()
{
    return GReverb;
}

int32_t SndSetTrackLevel(SndReal Level, SndReal FadeTime, int32_t Curve, int32_t Track, uint32_t GroupKey)
{
    return SndVmSetTrackLevel(Level, FadeTime, Curve, Track, GroupKey);
}

void SndSetTrackSendLevel(SndReal Level, SndReal FadeTime, int32_t Curve, int32_t Track, uint32_t GroupKey)
{
    SndVmSetTrackSendLevel(Level, FadeTime, Curve, Track, GroupKey);
}

int32_t SndAllocPlaySlot()
{
    for (int32_t Index = 0; Index < SndPlaySlotCount; ++Index)
    {
        SndPlaySlot& Slot = GSlots[Index];
        if (Slot.Free)
        {
            // Takes the lowest free slot and wipes what the last play left, then marks it taken at
            // once so that a nested play cannot get it too.
            Slot = SndPlaySlot{};
            Slot.Free = 0;
            Slot.Pending = 1;
            Slot.InUse = 1;
            return Index;
        }
    }
    SND_fn_vDisplayError(SndErrTooManyPlays, "");
    return -1;
}

int32_t SndAssignPlaySlot(int32_t Slot, void* Play, const _tdstBlockResourceMem* Resource, uint32_t Transition)
{
    if (!ValidSlot(Slot))
        return -1;
    SndPlaySlot& S = GSlots[Slot];
    if (!Play)
    {
        // A failed start hands back the reserved slot by restoring its default state, and the -1
        // goes on to whoever asked for the play.
        S = SndPlaySlot{};
        return -1;
    }
    S.Play = Play;
    S.Resource = Resource;
    S.Active = 1;
    S.Free = 0;
    S.Pending = 0;
    S.Transition = Transition;
    S.Paused = 0;
    return Slot;
}

SndPlaySlot SndGetPlaySlot(int32_t Slot)
{
    return ValidSlot(Slot) ? GSlots[Slot] : SndPlaySlot{};
}

int32_t SndPlayResource(const _tdstBlockResourceMem* Resource, int32_t Parent, const _SoundParam* Params,
                        const SndPlayRequest& Request)
{
    if (!Resource || !Params)
        return -1;
    if (!Resource->Loaded)
    {
        SndReportFormatted(false, SndErrWarning, "The sound resource 0x%x is not loaded.", Resource->Id);
        return -1;
    }
    const int32_t Slot = SndAllocPlaySlot();
    if (Slot < 0)
        return -1;
    // Works on a copy, so the caller's volume is untouched. Each nesting level adds its own: a
    // switch at -196608 (-3 dB) around a sample at -131072 (-2 dB) gives -327680, that is -5 dB.
    _SoundParam P = *Params;
    P.Volume = SndAddPlayVolume(P.Volume, Resource->Volume);
    void* Play = nullptr;
    // Synths are not started by this function: the error is reported, Play stays null and the slot
    // is given back.
    if (Resource->Type == SndResSynth)
        SND_fn_vDisplayError(SndErrDynamicParameters, "");
    else if (const SndPlayTypeOps* Ops = OpsOf(Resource->Type); Ops && Ops->Play)
    {
        Play = Ops->Play(Resource, Parent, &P, Request);
        // Only a sample that really started queues a notification here; a container has none of
        // its own, but samples it starts pass through this line.
        if (Play && Resource->Type == SndResSample)
            SndQueueResourceNotification(Resource, P.NotifyKey, P.NotifyWords);
    }
    else
        SND_fn_vDisplayError(SndErrInvalidResourceType, "");
    return SndAssignPlaySlot(Slot, Play, Resource, 0);
}

int32_t SndPlayTransition(const _tdstBlockResourceMem* Owner, const _tdstBlockResourceMem* First,
                          const _tdstBlockResourceMem* Next, const _SoundParam* Params, const SndPlayRequest& Request,
                          uint32_t UserValue)
{
    if (!First || !Params)
        return -1;
    if (!First->Loaded)
    {
        SndReportFormatted(false, SndErrWarning, "Play fails, first resource 0x%x of transition voice is not loaded.",
                           First->Id);
        return -1;
    }
    if (Next && !Next->Loaded)
    {
        SndReportFormatted(false, SndErrWarning, "Play fails, next resource 0x%x of transition voice is not loaded.",
                           Next->Id);
        return -1;
    }
    const int32_t Slot = SndAllocPlaySlot();
    if (Slot < 0)
        return -1;
    // The slot is already reserved here, so a wrong type leaves through SndAssignPlaySlot with
    // null instead of a bare return.
    if (First->Type != SndResSample && First->Type != SndResMultitrack && First->Type != SndResSilence)
    {
        SND_fn_vDisplayError(SndErrInvalidResourceType, "");
        return SndAssignPlaySlot(Slot, nullptr, First, 1);
    }
    _SoundParam P = *Params;
    if (Owner)
        P.Volume = SndAddPlayVolume(P.Volume, Owner->Volume);
    P.Volume = SndAddPlayVolume(P.Volume, First->Volume);
    SndVoice* Voice = GTransition && GTransition->Play
                          ? GTransition->Play(Owner, First, Next, &P, Request, UserValue)
                          : SndVmPlay(First, &P, Request.Priority, Request.QuietDrop, Request.State3D);
    // The 1 marks a transition, which makes StopBeforeUnload leave the slot alone.
    return SndAssignPlaySlot(Slot, Voice, First, 1);
}

void* SndResourcePlayUpdate(int32_t Slot, const _SoundParam* Params, const SndParamValues* Values, const void* State3D)
{
    SndPlaySlot* S = InUse(Slot);
    // Missing Params answer null without ending the play, unlike a null from the type's Update,
    // which frees the slot.
    if (!S || !Params)
        return nullptr;
    if (!S->Active)
    {
        EndPlay(*S);
        return nullptr;
    }
    // The type's Update may write to its parameters, as a sequence does when it fills in missing
    // switch values, so it gets a copy.
    _SoundParam P = *Params;
    P.Volume = SndAddPlayVolume(P.Volume, S->Resource->Volume);
    const SndPlayTypeOps* Ops = OpsOf(S->Resource->Type);
    void* Answer = Ops && Ops->Update ? Ops->Update(S->Play, &P, Values, State3D) : nullptr;
    if (!Answer)
        EndPlay(*S);
    return Answer;
}

int32_t SndResourcePlayQuery(int32_t Slot, const SndMarkerRequest& Request)
{
    SndPlaySlot* S = InUse(Slot);
    if (!S)
        return 0;
    if (!S->Active)
    {
        EndPlay(*S);
        return 0;
    }
    const SndPlayTypeOps* Ops = OpsOf(S->Resource->Type);
    const int32_t Answer = Ops && Ops->IsPlaying ? Ops->IsPlaying(S->Play, Request) : 0;
    // A container has already freed its instance when it answers 0, so the slot is freed without
    // calling Stop, which would touch that memory again.
    if (!Answer)
        EndPlay(*S);
    return Answer;
}

int32_t SndResourcePlayScanMarkers(int32_t Slot, const SndMarkerRequest& Request)
{
    SndPlaySlot* S = InUse(Slot);
    if (!S || !S->Active)
        return 1;
    const SndPlayTypeOps* Ops = OpsOf(S->Resource->Type);
    return Ops && Ops->ScanMarkers ? Ops->ScanMarkers(S->Play, Request) : 1;
}

void SndResourcePlayStop(int32_t Slot)
{
    SndPlaySlot* S = InUse(Slot);
    if (!S)
        return;
    // An inactive slot was already stopped by StopBeforeUnload, and a second Stop would reach a
    // play that is gone.
    if (S->Active)
    {
        if (const SndPlayTypeOps* Ops = OpsOf(S->Resource->Type); Ops && Ops->Stop)
            Ops->Stop(S->Play);
    }
    EndPlay(*S);
}

namespace
{
// Pauses (or resumes) an active slot's play through its type's operation.
void SetSlotPaused(int32_t Slot, bool Pause)
{
    SndPlaySlot* S = InUse(Slot);
    if (!S || !S->Active)
        return;
    // Only the slot asked for is marked here; a container's operation passes the call on to its
    // children's slots.
    S->Paused = Pause ? 1 : 0;
    if (const SndPlayTypeOps* Ops = OpsOf(S->Resource->Type))
        if (void (*const Operation)(void*) = Pause ? Ops->Pause : Ops->Resume)
            Operation(S->Play);
}
} // namespace

void SndResourcePlayPause(int32_t Slot)
{
    SetSlotPaused(Slot, true);
}

void SndResourcePlayResume(int32_t Slot)
{
    SetSlotPaused(Slot, false);
}

float SndResourcePlayGetTime(int32_t Slot)
{
    SndPlaySlot* S = InUse(Slot);
    if (!S || !S->Active)
        return -1.0f;
    const SndPlayTypeOps* Ops = OpsOf(S->Resource->Type);
    return Ops && Ops->PlayTime ? Ops->PlayTime(S->Play) : -1.0f;
}

int32_t SndStreamResourceFinish(int32_t Slot)
{
    // The stream functions treat the slot's play as a voice without checking its type, so they
    // must be given slots that hold one, not a container's.
    if (SndPlaySlot* S = InUse(Slot))
    {
        if (S->Active)
            SndVmStop(AsVoice(S->Play));
        EndPlay(*S);
    }
    return 0;
}

float SndStreamResourceGetPosition(int32_t Slot)
{
    SndPlaySlot* S = InUse(Slot);
    return S && S->Active ? SndVmGetPlayTime(AsVoice(S->Play)) : -1.0f;
}

void SndStreamResourcePause(int32_t Slot)
{
    if (SndPlaySlot* S = InUse(Slot); S && S->Active)
    {
        S->Paused = 1;
        SndVmPause(AsVoice(S->Play));
    }
}

void SndStreamResourceResume(int32_t Slot)
{
    if (SndPlaySlot* S = InUse(Slot); S && S->Active)
    {
        S->Paused = 0;
        SndVmResume(AsVoice(S->Play));
    }
}

void* SndStreamResourceUpdateParameters(int32_t Slot, const _SoundParam* Params, const void* State3D)
{
    SndPlaySlot* S = InUse(Slot);
    if (!S || !Params)
        return nullptr;
    if (!S->Active)
    {
        EndPlay(*S);
        return nullptr;
    }
    _SoundParam P = *Params;
    P.Volume = SndAddPlayVolume(P.Volume, S->Resource->Volume);
    if (!SndVmUpdate(AsVoice(S->Play), &P, State3D))
    {
        EndPlay(*S);
        return nullptr;
    }
    return S->Play;
}

int32_t SndStreamResourceSetNextTransition(int32_t Slot, const _tdstBlockResourceMem* Next)
{
    SndPlaySlot* S = InUse(Slot);
    if (!S || !Next)
        return 0;
    int32_t Result = 0;
    bool Accepted = false;
    switch (S->Resource->Type)
    {
    case SndResSample:
    case SndResSilence: Accepted = true; break;
    case SndResMultitrack:
        // This test lets a multitrack be followed by any other type, but by another multitrack
        // only when their track words are equal.
        Accepted = Next->Type != SndResMultitrack || Next->Multitrack.TrackWord == S->Resource->Multitrack.TrackWord;
        if (!Accepted)
            SndReportFormatted(false, SndErrWarning,
                               "SetNextTransition fails, next resource 0x%x does not have the same Multitrack "
                               "Channel than the current one.",
                               Next->Id);
        break;
    default: SND_fn_vDisplayError(SndErrInvalidResourceType, ""); break;
    }
    if (Accepted && !Next->Loaded)
    {
        SndReportFormatted(false, SndErrWarning, "SetNextTransition fails, next resource 0x%x is not loaded.",
                           Next->Id);
        Accepted = false;
    }
    // A slot whose play is gone has no voice to hand to SetNext, so the answer stays 0.
    if (Accepted && S->Active)
        Result = GTransition && GTransition->SetNext ? GTransition->SetNext(AsVoice(S->Play), Next) : 0;
    S->Resource = Next;
    return Result;
}

int32_t SndStreamResourceFlushMarkers(int32_t Slot, const SndMarkerRequest& Request)
{
    SndPlaySlot* S = InUse(Slot);
    return S && S->Active ? SndVmFlushPartMarkers(AsVoice(S->Play), Request) : 0;
}
