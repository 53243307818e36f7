// Voice instances over attack/loop buffer pairs, and the buffer cache.

#include "sound_engine/output/SndVoiceInstances.h"

#include "sound_engine/base/SndError.h"
#include "sound_engine/io/SndOptions.h"
#include "sound_engine/output/RDSound3D.h"
#include "sound_engine/resources/SndResource.h"
#include "sound_engine/voice/SndStreamVoiceAllocator.h"

#include <algorithm>

// ---- pairs and the cache -------------------------------------------------------

SndBufferPair::~SndBufferPair()
{
    delete Attack;
    delete Loop;
}

SndBufferCache::~SndBufferCache()
{
    while (Head)
    {
        Node* N = Head;
        Unlink(N);
        delete N->Pair;
        SND_fn_vFreeSnd(N);
    }
}

// Takes the node out of the list and the totals but frees nothing. It reads the pair's size, so it
// has to run before the pair is deleted.
void SndBufferCache::Unlink(Node* N)
{
    (N->Previous ? N->Previous->Next : Head) = N->Next;
    (N->Next ? N->Next->Previous : Tail) = N->Previous;
    --Entries;
    BytesUsed -= N->Pair->Size;
}

// Hands over the first match from the head, the one with the latest stamp. The caller owns it from
// then on.
SndBufferPair* SndBufferCache::Take(const SndRendererResource* Resource)
{
    for (Node* N = Head; N; N = N->Next)
        if (N->Pair->Resource == Resource)
        {
            SndBufferPair* Pair = N->Pair;
            Unlink(N);
            SND_fn_vFreeSnd(N);
            return Pair;
        }
    return nullptr;
}

// Takes ownership on each path: the pair is either listed or deleted, so the caller must not use
// it afterwards.
void SndBufferCache::Put(SndBufferPair* Pair, uint32_t Frame)
{
    if (!Enabled || Pair->Size > Capacity / 2)
    {
        delete Pair;
        return;
    }
    // Drops pairs from the tail, the oldest stamps, until the new one fits. Capacity 1000 with 800
    // used has 200 left for a pair of 300; removing a tail pair of 150 leaves 350, which is
    // enough.
    while (Tail && Capacity - BytesUsed < Pair->Size)
    {
        Node* Oldest = Tail;
        Unlink(Oldest);
        delete Oldest->Pair;
        SND_fn_vFreeSnd(Oldest);
    }
    auto* Made = static_cast<Node*>(SND_fn_pvMallocSnd(sizeof(Node)));
    if (!Made)
    {
        delete Pair;
        return;
    }
    Pair->Stamp = Frame;
    Made->Pair = Pair;
    // Keeps the list in falling stamp order, with a new pair ahead of others from the same frame.
    // Frame 7 put into 9, 7, 4 lands between 9 and the old 7. When all stamps are later, Before
    // ends up null and the pair becomes the tail.
    Node* Before = Head;
    while (Before && Before->Pair->Stamp > Frame)
        Before = Before->Next;
    Made->Next = Before;
    Made->Previous = Before ? Before->Previous : Tail;
    (Made->Previous ? Made->Previous->Next : Head) = Made;
    (Before ? Before->Previous : Tail) = Made;
    ++Entries;
    BytesUsed += Pair->Size;
}

// Drops the cached pairs built from this sound data. The test reads through each pair's resource,
// so those resources must still exist here.
void SndBufferCache::Purge(const void* Data)
{
    for (Node* N = Head; N;)
    {
        Node* Next = N->Next;
        if (N->Pair->Resource && N->Pair->Resource->Sound.Data == Data)
        {
            Unlink(N);
            delete N->Pair;
            SND_fn_vFreeSnd(N);
        }
        N = Next;
    }
}

void SndBufferCache::PurgeResource(const SndRendererResource* Resource)
{
    for (Node* N = Head; N;)
    {
        Node* Next = N->Next;
        if (N->Pair->Resource == Resource)
        {
            Unlink(N);
            delete N->Pair;
            SND_fn_vFreeSnd(N);
        }
        N = Next;
    }
}

const SndBufferPair* SndBufferCache::At(uint32_t Index) const
{
    Node* N = Head;
    while (N && Index--)
        N = N->Next;
    return N ? N->Pair : nullptr;
}

// Builds both buffers in one blocking call. A nonzero Owner marks a pair of a resource's prepared
// list, which ReleasePair gives back instead of caching or deleting it.
SndBufferPair* SndCreateBufferPair(ds8::Device* Device, const SndRendererResource* Resource, uint32_t Owner)
{
    SndAttackLoopBuilder* Builder = Device && Resource ? new SndAttackLoopBuilder(Device, Resource->Sound) : nullptr;
    if (!Builder)
        return nullptr;
    // Status 2 means there is more to build and 3 means done; any other value ends the loop as a
    // failure.
    while (Builder->Status() == 2)
        Builder->Step();
    SndBufferPair* Pair = nullptr;
    if (Builder->Status() != 3)
    {
        SND_fn_vDisplayErrorEx(SndErrWarning, "An error occured while creating DSBufferEx.");
    }
    else if ((Pair = new SndBufferPair) != nullptr)
    {
        Builder->GetBuffers(&Pair->Attack, &Pair->Loop);
        Pair->Owner = Owner;
        Pair->Resource = Resource;
        Pair->Size = Builder->AttackSize() + Builder->LoopSize();
    }
    delete Builder;
    return Pair;
}

// Overwrites Prepared without freeing it, so a resource that already has pairs needs
// SndReleaseResourcePairs first. A count of 0 succeeds with an empty list.
bool SndPrepareResourcePairs(RDSound3D& Renderer, SndRendererResource& Resource, uint32_t Count)
{
    Resource.Prepared = Count ? static_cast<SndBufferPair**>(SND_fn_pvMallocSnd(sizeof(SndBufferPair*) * Count)) : nullptr;
    Resource.PreparedCount = 0;
    if (!Resource.Prepared)
        return Count == 0;
    for (uint32_t I = 0; I < Count; ++I)
    {
        SndBufferPair* Pair = SndCreateBufferPair(RDSound3D::GetDSObject(), &Resource, 1);
        // Pairs made before a failure stay listed and counted, and SndReleaseResourcePairs frees
        // them.
        if (!Pair)
            return false;
        Resource.Prepared[Resource.PreparedCount++] = Pair;
    }
    (void)Renderer;
    return true;
}

// Deletes prepared pairs even when they are in use, so instances of this resource must be released
// before. Cached pairs point at the resource too and go with it.
void SndReleaseResourcePairs(RDSound3D& Renderer, SndRendererResource& Resource)
{
    for (uint32_t I = 0; I < Resource.PreparedCount; ++I)
        delete Resource.Prepared[I];
    if (Resource.Prepared)
        SND_fn_vFreeSnd(Resource.Prepared);
    Resource.Prepared = nullptr;
    Resource.PreparedCount = 0;
    if (Renderer.Cache())
        Renderer.Cache()->PurgeResource(&Resource);
}

// ---- instances -----------------------------------------------------------------

namespace
{
void Link(RDSound3D& Renderer, SndVoiceInstance* Instance)
{
    SndVoiceInstance*& Head = Renderer.Instances();
    Instance->Next = Head;
    Instance->Previous = nullptr;
    if (Head)
        Head->Previous = Instance;
    Head = Instance;
}

void Unlink(RDSound3D& Renderer, SndVoiceInstance* Instance)
{
    (Instance->Previous ? Instance->Previous->Next : Renderer.Instances()) = Instance->Next;
    if (Instance->Next)
        Instance->Next->Previous = Instance->Previous;
}

// Tries the cheapest source first: a free prepared pair, then one from the cache, then a new one,
// which blocks until it is built. Null means the build failed.
SndBufferPair* AcquirePair(RDSound3D& Renderer, const SndRendererResource* Resource, const _SoundParam& Params)
{
    SndBufferPair* Pair = nullptr;
    for (uint32_t I = 0; I < Resource->PreparedCount && !Pair; ++I)
        if (Resource->Prepared[I] && !Resource->Prepared[I]->InUse)
        {
            Pair = Resource->Prepared[I];
            Pair->InUse = 1;
        }
    if (!Pair && Renderer.Cache())
        Pair = Renderer.Cache()->Take(Resource);
    if (!Pair)
        Pair = SndCreateBufferPair(RDSound3D::GetDSObject(), Resource, 0);
    if (!Pair)
        return nullptr;
    // A reused pair may still be set for the previous voice's mode, so the spatial setting is
    // applied each time.
    const bool Positioned = !(Params.Flags & SndParamNotPositioned);
    for (DSBufferEx* Buffer : {Pair->Attack, Pair->Loop})
        if (Buffer && Buffer->Has3D)
            Buffer->SetSpatial(Positioned);
    return Pair;
}

// Counterpart of AcquirePair. Rewinds both buffers, since the next voice plays from wherever the
// cursor stands, then returns the pair by its owner: prepared ones become free again, others go to
// the cache or are deleted.
void ReleasePair(RDSound3D& Renderer, SndBufferPair* Pair)
{
    if (!Pair)
        return;
    for (DSBufferEx* Buffer : {Pair->Attack, Pair->Loop})
        if (Buffer)
            Buffer->SetCurrentPosition(0);
    if (Pair->Owner)
    {
        Pair->InUse = 0;
        return;
    }
    if (Renderer.Cache())
        Renderer.Cache()->Put(Pair, Renderer.FrameCounter());
    else
        delete Pair;
}

// Turns the caller's parameters into what the buffers should get. Callers pass a copy, so the
// instance keeps the unmodified values and each later call starts from them instead of applying
// the change twice.
void PrepareParams(const SndVoiceInstance* Instance, _SoundParam& Params)
{
    if (Params.Flags & SndParamNotPositioned)
        return;
    if (Instance->Resource->Kind != 1)
    {
        _PrivateSoundParam Private;
        SND_fn_vSndParToPrivSndPar(&Params, &Private, SndPositionPan);
        Params.Pitch = Private.Pitch;
        Params.Volume = Private.Volume;
        Params.Pan = Private.Pan;
    }
    DSBufferEx* First = Instance->Pair ? (Instance->Pair->Attack ? Instance->Pair->Attack : Instance->Pair->Loop) : nullptr;
    // Occlusion is worked into the parameters only when EAX is absent or the buffer is in
    // software; for a spatial hardware buffer PlayBuffers calls ApplyObstructionOcclusion instead.
    if (First && Instance->Resource->Sound.Spatial && Instance->Resource->RenderWord == 1 &&
        (!RDSound3D::IsEAXAvailable() || !First->IsInHardware()))
        SndApplyOcclusion(const_cast<SndOcclusionCache&>(Instance->Occlusion), Params);
}

int32_t PrepareBuffers(RDSound3D& Renderer, DSBufferEx* Attack, DSBufferEx* Loop, const _SoundParam& Params,
                       uint32_t Rate)
{
    DSBufferEx* First = Attack ? Attack : Loop;
    if (!First)
        return 0;
    for (DSBufferEx* Buffer : {Attack, Loop})
        if (Buffer)
        {
            Buffer->SetVolume(-10000);
            Buffer->SetVolume(0);
            DSBufferEx::SetParam(Buffer, &Params, Rate);
        }
    if (First->Spatial)
    {
        float Min = Renderer.DefaultMinDistance();
        float Max = Renderer.DefaultMaxDistance();
        if (Params.Flags & SndParamOwnRollOff)
        {
            Min = float(Params.RollOff.DistSatur) / 65536.0f;
            Max = Params.RollOff.TransitLinear == SndRollOffNone ? 1.0e9f
                                                                : float(Params.RollOff.DistInaudible) / 65536.0f;
        }
        for (DSBufferEx* Buffer : {Attack, Loop})
            if (Buffer && Buffer->Buffer3D)
            {
                Buffer->Buffer3D->SetMinDistance(Min, ds8::DS3D_DEFERRED);
                Buffer->Buffer3D->SetMaxDistance(Max, ds8::DS3D_DEFERRED);
            }
    }
    return 1;
}

int32_t PlayBuffers(DSBufferEx* Attack, DSBufferEx* Loop, uint32_t Priority, bool ForceLoop = false)
{
    DSBufferEx* Buffer = Attack ? Attack : Loop;
    if (!Buffer)
        return 0;
    uint32_t Flags = !Buffer->Spatial || RDSound3D::ForceSoftware() ? ds8::DSBPLAY_LOCSOFTWARE : 0;
    // Resources are acquired before the hardware question below, since a buffer with deferred
    // placement has no location until then.
    Buffer->AcquireResources(Flags);
    if (RDSound3D::IsEAXAvailable() && Buffer->IsInHardware() && Buffer->Spatial)
    {
        Buffer->SetRoom();
        Buffer->ApplyObstructionOcclusion(true);
    }
    if (!Attack || ForceLoop)
        Flags |= ds8::DSBPLAY_LOOPING;
    return SND_fn_bCheckDSoundResult(Buffer->Play(0, Priority, Flags), "lpDSBufferEx->Play(0, lPrio, dwFlags)") ? 1 : 0;
}

void FreeInstance(RDSound3D& Renderer, SndVoiceInstance* Instance)
{
    Unlink(Renderer, Instance);
    delete Instance;
}
} // namespace

// Makes an instance that is ready but silent; SndStartPreparedInstances starts it. Null means no
// pair could be had or prepared, and what was set up has been undone.
SndVoiceInstance* SndCreateVoiceInstance(RDSound3D& Renderer, const SndRendererResource* Resource,
                                         const _SoundParam& Params, uint32_t Priority)
{
    auto* Instance = new SndVoiceInstance;
    if (!Instance)
    {
        SND_fn_vDisplayError(SndErrMemory, "Out of Memory!");
        return nullptr;
    }
    // Linked before the steps that can fail, because FreeInstance unlinks it on their way out.
    Link(Renderer, Instance);
    Instance->Priority = Priority;
    Instance->Resource = Resource;
    Instance->Pair = AcquirePair(Renderer, Resource, Params);
    if (!Instance->Pair)
    {
        FreeInstance(Renderer, Instance);
        return nullptr;
    }
    Instance->Params = Params;
    // Without an attack buffer the voice is in its loop from the start, and the hand-over step
    // skips it.
    Instance->LoopPhase = Instance->Pair->Attack == nullptr;
    _SoundParam Copy = Params;
    PrepareParams(Instance, Copy);
    if (!PrepareBuffers(Renderer, Instance->Pair->Attack, Instance->Pair->Loop, Copy, Resource->BaseRate))
    {
        ReleasePair(Renderer, Instance->Pair);
        FreeInstance(Renderer, Instance);
        return nullptr;
    }
    Instance->State = SndVoiceInstance::Prepared;
    return Instance;
}

// Paused instances keep the Prepared state and start on the first call after they are resumed. One
// that fails to play turns Idle, which SndReleaseIfFinished treats as finished.
void SndStartPreparedInstances(RDSound3D& Renderer)
{
    for (SndVoiceInstance* I = Renderer.Instances(); I; I = I->Next)
        if (I->State == SndVoiceInstance::Prepared && !I->Paused)
            I->State = PlayBuffers(I->Pair->Attack, I->Pair->Loop, I->Priority) ? SndVoiceInstance::Playing
                                                                                  : SndVoiceInstance::Idle;
}

// Moves playing voices from the attack buffer to the loop buffer. It has to be called repeatedly
// while voices play; a late call is made up for by entering the loop as far in as the attack has
// already run past the loop's start.
void SndHandOverAttackBuffers(RDSound3D& Renderer)
{
    for (SndVoiceInstance* I = Renderer.Instances(); I; I = I->Next)
    {
        SndBufferPair* Pair = I->Pair;
        if (!Pair || !Pair->Attack || !Pair->Loop || I->LoopPhase || I->State != SndVoiceInstance::Playing)
            continue;
        const uint32_t AttackLength = I->Resource->Sound.Loop ? I->Resource->Sound.LoopStart : 0;
        uint32_t Cursor = 0, WriteCursor = 0;
        const bool Stopped = Pair->Attack->PlayingFlag && !Pair->Attack->IsPlaying();
        Pair->Attack->GetCurrentPosition(&Cursor, &WriteCursor);
        // With an attack length of 4000, a cursor of 3999 waits and one of 4000 switches. A cursor
        // of -1 counts only when the attack has really stopped.
        if (!Stopped && (Cursor == uint32_t(-1) || Cursor < AttackLength))
            continue;
        uint32_t LoopStart;
        if (Cursor == uint32_t(-1))
        {
            // The attack played to its end, which carries the loop's first
            // part: the loop goes on from there.
            const uint32_t LoopBytes = Pair->Loop->Buffer ? Pair->Loop->Buffer->GetBufferBytes() : 1;
            const uint32_t AttackBytes = Pair->Attack->Buffer ? Pair->Attack->Buffer->GetBufferBytes() : 0;
            // With an attack buffer of 6000 bytes, an attack length of 4000 and a loop of 1500,
            // the 2000 bytes already heard wrap to 500. The floor of 1 avoids a division by zero.
            LoopStart = (AttackBytes > AttackLength ? AttackBytes - AttackLength : 0) % std::max(LoopBytes, 1u);
        }
        else
            LoopStart = Cursor > AttackLength ? Cursor - AttackLength : 0;
        _SoundParam Copy = I->Params;
        PrepareParams(I, Copy);
        // Idle until the loop really plays, so a failed start leaves a voice that the next finish
        // check releases.
        I->State = SndVoiceInstance::Idle;
        I->LoopPhase = true;
        SND_fn_bCheckDSoundResult(Pair->Loop->SetCurrentPosition(LoopStart), "lpDSLoopBufferEx->SetCurrentPosition(dwPos)");
        PrepareBuffers(Renderer, nullptr, Pair->Loop, Copy, I->Resource->BaseRate);
        if (PlayBuffers(nullptr, Pair->Loop, I->Priority, true))
            I->State = SndVoiceInstance::Playing;
        // The attack is stopped only after the loop has been started, so that no silence falls
        // between them, and is rewound for the pair's next use.
        SND_fn_bCheckDSoundResult(Pair->Attack->Stop(), "lpDSAttackBufferEx->Stop()");
        SND_fn_bCheckDSoundResult(Pair->Attack->SetCurrentPosition(0), "lpDSAttackBufferEx->SetCurrentPosition(0)");
    }
}

// Answers 1 while the instance lives and 0 once it has been freed, after which the pointer is
// dead.
int32_t SndReleaseIfFinished(RDSound3D& Renderer, SndVoiceInstance* Instance)
{
    if (Instance->State == SndVoiceInstance::Prepared)
        return 1;
    // A playing voice with a loop buffer does not finish on its own, and a paused one is kept
    // although its buffer is silent; an attack alone ends when its buffer stops.
    if (Instance->State == SndVoiceInstance::Playing &&
        (Instance->Paused || Instance->Pair->Loop || (Instance->Pair->Attack && Instance->Pair->Attack->IsPlaying())))
        return 1;
    ReleasePair(Renderer, Instance->Pair);
    FreeInstance(Renderer, Instance);
    return 0;
}

void SndStopAndRelease(RDSound3D& Renderer, SndVoiceInstance* Instance)
{
    if (Instance->State == SndVoiceInstance::Playing)
    {
        DSBufferEx* Current = Instance->LoopPhase ? Instance->Pair->Loop : Instance->Pair->Attack;
        if (Current)
        {
            SND_fn_bCheckDSoundResult(Current->Stop(), "lpDSBufferEx->Stop()");
            SND_fn_bCheckDSoundResult(Current->SetCurrentPosition(0), "lpDSBufferEx->SetCurrentPosition(0)");
        }
    }
    ReleasePair(Renderer, Instance->Pair);
    FreeInstance(Renderer, Instance);
}

void SndReleaseAllVoiceInstances(RDSound3D& Renderer)
{
    while (Renderer.Instances())
        SndStopAndRelease(Renderer, Renderer.Instances());
}

int32_t SndSetInstanceParams(RDSound3D& Renderer, SndVoiceInstance* Instance, const _SoundParam& Params)
{
    // A finished instance is freed here instead of updated, so after a 0 the caller must drop the
    // pointer.
    if (SndReleaseIfFinished(Renderer, Instance) == 0)
        return 0;
    Instance->Params = Params;
    _SoundParam Copy = Params;
    PrepareParams(Instance, Copy);
    for (DSBufferEx* Buffer : {Instance->Pair->Attack, Instance->Pair->Loop})
        DSBufferEx::SetParam(Buffer, &Copy, Instance->Resource->BaseRate);
    return 1;
}

// Position in seconds from the sound's start. The loop cursor counts from the loop buffer's own
// start, so the attack length is added: 44100 bytes of attack plus a cursor of 22050 at 88200
// bytes per second give 0.75.
float SndGetInstancePosition(const SndVoiceInstance* Instance)
{
    if (Instance->Paused)
        return Instance->SavedPosition;
    if (Instance->State != SndVoiceInstance::Playing)
        return 0.0f;
    const float Rate = float(std::max<uint32_t>(Instance->Resource->Sound.BytesPerSecond, 1));
    const uint32_t AttackLength = Instance->Resource->Sound.Loop ? Instance->Resource->Sound.LoopStart : 0;
    uint32_t Cursor = 0, Write = 0;
    if (Instance->LoopPhase)
    {
        Instance->Pair->Loop->GetCurrentPosition(&Cursor, &Write);
        if (Cursor == uint32_t(-1))
            Cursor = 0;
        if (Instance->Pair->Attack)
            Cursor += AttackLength;
        return float(Cursor) / Rate;
    }
    Instance->Pair->Attack->GetCurrentPosition(&Cursor, &Write);
    if (Cursor == uint32_t(-1))
        return float(Instance->Resource->Sound.Size) / Rate;
    // After a resume the cursor may still read 0; the saved position stands in until it moves.
    if (Cursor == 0 && Instance->SavedPosition != 0.0f)
        return Instance->SavedPosition;
    return float(Cursor) / Rate;
}

void SndPauseInstance(SndVoiceInstance* Instance)
{
    if (Instance->State == SndVoiceInstance::Playing)
    {
        // Saved before Paused is set, since SndGetInstancePosition answers the saved value from
        // then on. State stays Playing, which tells SndResumeInstance to start the buffer again. A
        // second pause just saves the same value.
        Instance->SavedPosition = SndGetInstancePosition(Instance);
        DSBufferEx* Current = Instance->LoopPhase ? Instance->Pair->Loop : Instance->Pair->Attack;
        if (Current)
            Current->Stop();
    }
    Instance->Paused = true;
}

int32_t SndResumeInstance(RDSound3D& Renderer, SndVoiceInstance* Instance)
{
    Instance->Paused = false;
    if (Instance->State != SndVoiceInstance::Playing)
        return Instance->State;
    _SoundParam Copy = Instance->Params;
    PrepareParams(Instance, Copy);
    Instance->State = SndVoiceInstance::Idle;
    // Only the phase that was interrupted is played again. No position is set, so it goes on from
    // where the buffer's cursor stands.
    DSBufferEx* Attack = Instance->LoopPhase ? nullptr : Instance->Pair->Attack;
    PrepareBuffers(Renderer, Attack, Instance->Pair->Loop, Copy, Instance->Resource->BaseRate);
    const int32_t Played = PlayBuffers(Attack, Attack ? nullptr : Instance->Pair->Loop, Instance->Priority);
    if (Played)
        Instance->State = SndVoiceInstance::Playing;
    return Played;
}

// ---- direct readers and the allocators' routines -------------------------------

void GetResourceMemoryFlags(const _tdstBlockResourceMem* Mem, uint32_t& Flags)
{
    if (!Mem)
        return;
    // Adds one bit to Flags and clears none: 4 without data, 2 for streamed data, 1 for other
    // data.
    const SndSourceDescriptor& Data = Mem->Sample.Data;
    if (!Data.Data)
        Flags |= 4;
    else
        Flags |= Data.Streamed ? 2 : 1;
}

namespace
{
SndReal DurationOf(uint64_t Bytes, uint64_t BytesPerSecond)
{
    if (!BytesPerSecond)
        return 0;
    // The result is 16.16 seconds: 88200 bytes at 176400 per second give 32768, which is 0.5. The
    // shift is done in 64 bits so that large sizes keep their top bits, and the cap keeps the
    // result within 32 bits.
    return SndReal(std::min<uint64_t>((Bytes << 16) / BytesPerSecond, INT32_MAX));
}
} // namespace

SndReal SndResourceDuration(const SndRendererResource& Resource)
{
    return DurationOf(Resource.Sound.Size, Resource.BytesPerSecond);
}

SndReal SndResourceDuration(const _tdstBlockResourceMem& Mem)
{
    const SndFormat& Format = Mem.Sample.Format;
    return DurationOf(Mem.Sample.Data.LengthBytes, uint64_t(Format.Frequency) * Format.Channels * (Format.Bits / 8u));
}

namespace
{
RDSound3D& RendererOf(void* Context)
{
    return *static_cast<RDSound3D*>(Context);
}

// Lets the voice allocators drive instances through untyped pointers: Context is the renderer,
// Runtime a SndRendererResource and Instance a SndVoiceInstance. The entries are positional, so
// their order must match the members of SndInstanceRoutines.
const SndInstanceRoutines GInstanceRoutines{
    [](void* Context, const void* Runtime, const _SoundParam& Params, uint32_t Priority) -> void* {
        return SndCreateVoiceInstance(RendererOf(Context), static_cast<const SndRendererResource*>(Runtime), Params,
                                      Priority);
    },
    [](void* Context, void* Instance) {
        SndStopAndRelease(RendererOf(Context), static_cast<SndVoiceInstance*>(Instance));
    },
    [](void* Context, void* Instance, const _SoundParam& Params) {
        return SndSetInstanceParams(RendererOf(Context), static_cast<SndVoiceInstance*>(Instance), Params);
    },
    [](void*, void* Instance) { SndPauseInstance(static_cast<SndVoiceInstance*>(Instance)); },
    [](void* Context, void* Instance) {
        return SndResumeInstance(RendererOf(Context), static_cast<SndVoiceInstance*>(Instance));
    },
    [](void*, const void* Instance) { return SndGetInstancePosition(static_cast<const SndVoiceInstance*>(Instance)); },
    [](void* Context, void* Instance) {
        return SndReleaseIfFinished(RendererOf(Context), static_cast<SndVoiceInstance*>(Instance));
    },
    [](const void* Runtime) { return static_cast<const SndRendererResource*>(Runtime)->Sound.Loop ? 1 : 0; },
};
} // namespace

const SndInstanceRoutines& SndRendererInstanceRoutines()
{
    return GInstanceRoutines;
}
