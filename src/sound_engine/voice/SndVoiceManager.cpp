/*
 * Runs the engine's voices from creation to release and joins them to the output graph. Play makes
 * a voice and routes it: an all-software tool is attached to the main mix bus at once, while other
 * voices go to the pool, which works through the callbacks set here. The main bus feeds the output
 * resampler, which feeds the renderer. Update and IsPlaying also deliver the markers passed and
 * free a voice that has ended. The voice list, notification queue and marker names are shared
 * state, guarded mainly by the tool lock. Init must succeed before Play can make a voice.
 */
#include "sound_engine/voice/SndVoiceManager.h"
#include "sound_engine/streams/SndChainTools.h"
#include "sound_engine/streams/SndStreamTools.h"
#include "sound_engine/streams/SndStreamedResources.h"

#include "sound_engine/output/RDSound3D.h"
#include "sound_engine/voice/SndSynthTool.h"
#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndHandleTable.h"
#include "sound_engine/objects/SndNotifications.h"
#include "sound_engine/base/SndThread.h"
#include "sound_engine/io/SndStreamAsync.h"
#include "sound_engine/mix/SndNode.h"
#include "sound_engine/resources/SndResourceQueries.h"

#include <algorithm>
#include <cstring>
#include <new>

SndVoiceManager g_SndVoiceManager;

namespace
{

// Null until a lookup is installed. Track levels then have no table to go to, which
// StoreTrackLevel counts as success.
SndTrackLevelGroupLookup GTrackLevelLookup = nullptr;

// Returned by reference so that Init can both fill in and clear the current renderer.
RDSound3D*& Renderer()
{
    return RDSound3D::Current;
}

// ---- the voice callbacks -----------------------------------------------------------

constexpr int32_t ToolHandle = 0;

// A voice without a tool is played by the renderer, whose handle is answered. A tool voice keeps
// its real handles in its channels, so the answer for it is just ToolHandle (0) for success and -1
// for failure.
int32_t StartCallback(SndVoice* V, const _tdstBlockResourceMem* Resource, const _SoundParam* Blocks,
                      int32_t Priority, int32_t QuietDrop, const void* State3D)
{
    SndToolLockScope Lock;
    if (!V || !V->ToolPath)
        return Renderer() ? Renderer()->PlayVoice(Resource, Blocks, Priority, QuietDrop, State3D) : -1;
    return g_SndVoiceManager.StartTool(V, Blocks, Priority) ? ToolHandle : -1;
}

// With Final set the tool is deleted. Without it the tool is kept in state 2 and only its channels
// are given back, so that StartCallback can attach them again later.
void StopCallback(int32_t Handle, SndVoice* V, int32_t Final)
{
    SndToolLockScope Lock;
    if (V && V->ToolPath)
    {
        if (Final)
        {
            g_SndVoiceManager.ReleaseTool(V);
            return;
        }
        V->ToolState = 2;
        if (V->ChannelCount && V->Channels[0].Handle != -1)
            g_SndVoiceManager.ReleaseChannels(V);
        return;
    }
    if (Handle != -2 && Renderer())
        Renderer()->StopVoice(Handle);
}

int32_t UpdateCallback(int32_t Handle, SndVoice* V, const _SoundParam* Blocks, const void* State3D)
{
    SndToolLockScope Lock;
    if (V && V->ToolPath)
    {
        int32_t Any = 0;
        // Blocks holds entries for the hardware channels alone, packed in channel order. With
        // channels software, hardware, hardware, channel 1 reads Blocks[0] and channel 2 reads
        // Blocks[1]. Software channels get their blocks directly in Update.
        uint32_t Next = 0;
        for (uint32_t Index = 0; Index < V->ChannelCount; ++Index)
        {
            if (V->Channels[Index].Software)
                continue;
            // Copied because ApplyChannelParam takes a writable reference and Blocks is const.
            _SoundParam Block = Blocks[Next++];
            if (g_SndVoiceManager.ApplyChannelParam(V, Block, Index))
                Any = 1;
            else if (Index < V->ChannelCount && V->Channels)
                V->Channels[Index].Handle = -1;
        }
        return Any;
    }
    return Renderer() ? Renderer()->UpdateVoiceParams(Handle, Blocks, State3D) : 0;
}

int32_t PauseCallback(int32_t Handle, SndVoice* V)
{
    SndToolLockScope Lock;
    if (V && V->ToolPath)
    {
        if (V->Tool)
            V->Tool->Pause();
        V->Paused = 1;
        return 1;
    }
    if (Renderer())
        Renderer()->PauseVoice(Handle);
    return 1;
}

int32_t ResumeCallback(int32_t Handle, SndVoice* V)
{
    SndToolLockScope Lock;
    if (V && V->ToolPath)
    {
        if (V->Tool)
            V->Tool->Resume();
        V->Paused = 0;
        return 1;
    }
    if (Renderer())
        Renderer()->ResumeVoice(Handle);
    return 1;
}

// The answer -1 means that no play time is known; DeliverMarkers then leaves the markers for a
// later call.
float PlayTimeCallback(int32_t Handle, SndVoice* V)
{
    SndToolLockScope Lock;
    if (V && V->ToolPath)
        return V->Tool ? V->Tool->PlayTime() : -1.0f;
    return Renderer() ? Renderer()->GetVoicePlayTime(Handle) : -1.0f;
}

// For a tool voice the question has a side effect: ToolIsPlaying releases a tool that has
// finished.
int32_t IsPlayingCallback(int32_t Handle, SndVoice* V)
{
    SndToolLockScope Lock;
    if (V && V->ToolPath)
        return g_SndVoiceManager.ToolIsPlaying(V);
    return Renderer() ? Renderer()->IsVoicePlaying(Handle) : 0;
}

int32_t IsLoopingCallback(SndVoice* V, const _tdstBlockResourceMem* Resource)
{
    SndToolLockScope Lock;
    if (V && V->ToolPath && V->ToolKind == SndToolSynth)
        return 0; // the synth list comes with the synth sounds
    // Relies on the numeric order of the tool kinds: a kind with a higher value than the synth
    // kind counts as not looping.
    if (V && V->ToolPath && V->ToolKind > SndToolSynth)
        return 0;
    return SndResourceLoops(Resource) != 0;
}

uint32_t GroupCallback(const SndPoolEntry* Request, SndVoice* V)
{
    SndToolLockScope Lock;
    return Renderer() ? Renderer()->GetVoiceGroup(Request, V) : 0;
}

// ---- deferred notifications -----------------------------------------------------------

struct FNotifyNode
{
    FNotifyNode* Next;
    FNotifyNode* Previous;
    SndNotifyQueue::Callback Function;
    uintptr_t Value;
};
// New nodes go in at the head and the pump takes them from the tail, so callbacks run in the order
// they were pushed. The list and its count are changed under the tool lock.
FNotifyNode* GNotifyHead = nullptr;
FNotifyNode* GNotifyTail = nullptr;
uint32_t GNotifyCount = 0;

// The caller must hold the tool lock. A node at either end has no neighbour there, so the head or
// tail pointer is moved instead. The node is freed, so its fields must be read before the call.
void UnlinkNotify(FNotifyNode* Node)
{
    (Node->Previous ? Node->Previous->Next : GNotifyHead) = Node->Next;
    (Node->Next ? Node->Next->Previous : GNotifyTail) = Node->Previous;
    --GNotifyCount;
    SND_fn_vFreeSnd(Node);
}

// ---- marker names -----------------------------------------------------------------------

constexpr uint32_t MarkerNameKind = 0x4D4B;
SndHandleTable GMarkerNames;

struct FMarkerName
{
    FMarkerName* Next;
    FMarkerName* Previous;
    uint32_t Handle;
    // The one byte declared here is the room for the terminator. KeepMarkerName therefore adds
    // just the string length to the struct size: a name of 4 letters asks for sizeof(FMarkerName)
    // + 4.
    char Text[1];
};
// The names still held, newest first, so that shutdown can free those that nobody released.
FMarkerName* GNames = nullptr;

// Copies the name and registers the copy under a 32-bit handle, which a marker notice can carry
// instead of a pointer. A null name is kept with length 0. The answer 0 means that memory ran out
// or the handle table took no more.
uint32_t KeepMarkerName(const char* Name)
{
    const size_t Length = Name ? std::strlen(Name) : 0;
    auto* Kept = static_cast<FMarkerName*>(SND_fn_pvMallocSnd(sizeof(FMarkerName) + Length));
    if (!Kept)
        return 0;
    std::memcpy(Kept->Text, Name ? Name : "", Length + 1);
    Kept->Handle = GMarkerNames.Add(Kept, MarkerNameKind);
    if (!Kept->Handle)
    {
        SND_fn_vFreeSnd(Kept);
        return 0;
    }
    Kept->Previous = nullptr;
    Kept->Next = GNames;
    if (GNames)
        GNames->Previous = Kept;
    GNames = Kept;
    return Kept->Handle;
}

// List, handle table and memory are dealt with together, so that neither the list nor the table is
// left pointing at freed text.
void DropMarkerName(FMarkerName* Name)
{
    (Name->Previous ? Name->Previous->Next : GNames) = Name->Next;
    if (Name->Next)
        Name->Next->Previous = Name->Previous;
    GMarkerNames.Remove(Name->Handle, MarkerNameKind);
    SND_fn_vFreeSnd(Name);
}

void DropAllMarkerNames()
{
    while (GNames)
        DropMarkerName(GNames);
    GMarkerNames.Reset();
}

// Hands a marker to the wave marker callback of the request's id.
bool SndDeliverMarker(const SndMarkerRequest& Request, const SndMarker& Marker)
{
    SndWaveMarkerRegistry* Registry = SndGetWaveMarkerRegistry();
    if (!Registry)
        return false;
    // A notice that was taken leaves the name alive until SndReleaseMarkerName or Shutdown drops
    // it. A notice that was refused has no reader, so its name is released below.
    const uint32_t Name = KeepMarkerName(Marker.Name);
    if (Registry->Push(uint32_t(Request.Id), SndWaveMarkerNotice{{Request.Value, Name}}))
        return true;
    SndReleaseMarkerName(Name);
    return false;
}

// The upper end of a scan that runs to the end of a resource. A marker placed beyond 28672 would
// fall outside it.
constexpr float EndOfTime = 28672.0f;

} // namespace

// ---- notification queue ---------------------------------------------------------------------

void SndNotifyQueue::Push(Callback Function, uintptr_t Value)
{
    SndToolLockScope Lock;
    auto* Node = static_cast<FNotifyNode*>(SND_fn_pvMallocSnd(sizeof(FNotifyNode)));
    // Without memory the notification is dropped and the caller is not told.
    if (!Node)
        return;
    *Node = FNotifyNode{GNotifyHead, nullptr, Function, Value};
    (GNotifyHead ? GNotifyHead->Previous : GNotifyTail) = Node;
    GNotifyHead = Node;
    ++GNotifyCount;
}

// Each node is taken under the tool lock and its callback runs after the
// lock is left: a callback may wait for a thread that needs the lock.
namespace
{
// Pumps with Enter taking the tool lock (false: given up).
template <class TEnter>
bool PumpWith(TEnter Enter)
{
    // One node is taken each turn until the queue is empty. The tail is read afresh every time, so
    // a notification pushed by a callback is run by this same call.
    for (;;)
    {
        SndNotifyQueue::Callback Function = nullptr;
        uintptr_t Value = 0;
        if (!Enter())
            return false;
        FNotifyNode* Oldest = GNotifyTail;
        if (Oldest)
        {
            // Copied out first, because UnlinkNotify frees the node and the callback runs later,
            // outside the lock.
            Function = Oldest->Function;
            Value = Oldest->Value;
            UnlinkNotify(Oldest);
        }
        QuitCriticalSectionTool();
        if (!Oldest)
            return true;
        if (Function)
            Function(Value);
    }
}
} // namespace

void SndNotifyQueue::Pump()
{
    PumpWith([] {
        EnterCriticalSectionTool_();
        return true;
    });
}

// Answers false when SndEnterToolLockOrObject gives up waiting for the lock; what is still queued
// stays for a later pump.
bool SndNotifyQueue::PumpUnless(plat::WaitableObject& Stop)
{
    return PumpWith([&Stop] { return SndEnterToolLockOrObject(Stop); });
}

// Removes the pending notifications that carry Value. ReleaseTool passes a theme tool's address
// just before deleting it, so that no queued callback is later run with a dead pointer.
void SndNotifyQueue::Purge(uintptr_t Value)
{
    SndToolLockScope Lock;
    for (FNotifyNode* Node = GNotifyHead; Node;)
    {
        // Read now, since the node may be freed before the loop moves on.
        FNotifyNode* Next = Node->Next;
        if (Node->Value == Value)
            UnlinkNotify(Node);
        Node = Next;
    }
}

uint32_t SndNotifyQueue::Num()
{
    SndToolLockScope Lock;
    return GNotifyCount;
}

// The text belongs to the kept copy, so the pointer is good only until the handle is released or
// the manager shuts down.
const char* SndResolveMarkerName(uint32_t Handle)
{
    auto* Name = static_cast<FMarkerName*>(GMarkerNames.Resolve(Handle, MarkerNameKind));
    return Name ? Name->Text : nullptr;
}

void SndReleaseMarkerName(uint32_t Handle)
{
    if (auto* Name = static_cast<FMarkerName*>(GMarkerNames.Resolve(Handle, MarkerNameKind)))
        DropMarkerName(Name);
}

SndLevelTable* SndFindTrackLevels(uint32_t GroupKey)
{
    return GTrackLevelLookup ? GTrackLevelLookup(GroupKey) : nullptr;
}

void SndSetTrackLevelGroupLookup(SndTrackLevelGroupLookup Lookup)
{
    GTrackLevelLookup = Lookup;
}

// ---- marker ranges -----------------------------------------------------------------------------

void SndMarkerRange::Init(float InFrom, float InTo, int32_t InMode, bool& Valid)
{
    From = InFrom;
    To = InTo;
    Mode = InMode;
    // Equal ends are valid, although under mode 4 such a range contains nothing. Only a reversed
    // range is refused.
    Valid = From <= To;
}

// Mode chooses which ends belong to the range: 1 takes both, 2 neither, 4 the lower one only, and
// other values the upper one only. With mode 4 the scans 0 to 1.5 and 1.5 to 3 meet without
// overlap: a marker at 1.5 is found by the second alone.
bool SndMarkerRange::Contains(float X) const
{
    const bool Lower = (Mode == 1 || Mode == 4) ? X >= From : X > From;
    const bool Upper = (Mode == 2 || Mode == 4) ? X < To : X <= To;
    return Lower && Upper;
}

// ---- the manager -----------------------------------------------------------------------------------

SndVoiceManager::SndVoiceManager()
{
    ResetCallbacks();
}

SndVoiceManager::~SndVoiceManager() = default;

// Forgets the main bus and the resampler without deleting them, so it must run only while neither
// exists. The constructor and the start of Init are such moments.
void SndVoiceManager::ResetCallbacks()
{
    MainBus = nullptr;
    OutputNode = nullptr;
    PositionFormat = SndPositionPan;
    Callbacks = SndVoiceCallbacks{&StartCallback,    &StopCallback,      &UpdateCallback,
                                  &PauseCallback,    &ResumeCallback,    &PlayTimeCallback,
                                  &IsPlayingCallback, &IsLoopingCallback, &GroupCallback};
}

// Builds the graph from the output end inwards and answers 0. It answers -1 when already
// initialised or when a step fails; a failed build is taken down whole, including a renderer that
// existed before the call.
int32_t SndVoiceManager::Init(const SndFormat& Format, void* HostData)
{
    SndToolLockScope Lock;
    if (Initialised)
        return -1;
    ResetCallbacks();
    FirstVoice = LastVoice = nullptr;
    VoiceCount = 0;
    if (!Renderer() && RDSound3D::Create(&Renderer(), Format, HostData) != 0)
    {
        Renderer() = nullptr;
        return -1;
    }
    const uint32_t Voices = RDSound3D::GetVoiceCount();
    if (Voices == 0)
        SND_fn_vDisplayErrorEx(SndErrWarning, "Number of voices is set to \"0\" in your .ini file!");
    bool Built = Pool.Init(&Callbacks, Voices) != 0;
    if (Built)
    {
        OutputFrequency = Format.Frequency;
        // The resampler and the main bus are made in the format the renderer reports, not in the
        // one asked for. CreateVoiceTool gives software channels this same format, so they fit the
        // bus.
        Renderer()->GetFormat(OutputFormat);
        Built = SndCreateResampler(&OutputNode) == 0 && OutputNode->SetFormat(OutputFormat);
    }
    if (Built && SndMixBus::Create(&MainBus, OutputFormat) == 0)
    {
        MainBusId = Renderer()->AttachInput(OutputNode);
        // The resampler joins the renderer first, then the main bus joins the resampler. Both
        // handles must be valid before the manager counts as initialised.
        if (MainBusId != -1 && OutputNode->AttachInput(MainBus) != -1)
        {
            PositionFormat = Renderer()->GetSpeakerMode() == 3 ? SndPositionAngle : SndPositionPan;
            SndParamInit();
            Initialised = 1;
            return 0;
        }
        // The renderer has to let go of the resampler before the resampler is deleted below.
        if (MainBusId != -1)
            Renderer()->DetachInput(MainBusId);
    }
    // The common way out for a build that failed once the renderer was there. Nodes that were not
    // made are still null from ResetCallbacks, and deleting null does nothing.
    delete MainBus;
    MainBus = nullptr;
    delete OutputNode;
    OutputNode = nullptr;
    Pool.Shutdown();
    RDSound3D::Destroy(Renderer());
    return -1;
}

void SndVoiceManager::Shutdown()
{
    SndToolLockScope Lock;
    if (!Initialised)
        return;
    // What still plays goes with the graph it plays into.
    while (FirstVoice)
        Stop(FirstVoice);
    // The pool goes before the graph, and the renderer's input is detached before the nodes behind
    // it are deleted.
    Pool.Shutdown();
    if (Renderer())
        Renderer()->DetachInput(MainBusId);
    delete MainBus;
    MainBus = nullptr;
    delete OutputNode;
    OutputNode = nullptr;
    RDSound3D::Destroy(Renderer());
    // Notifications still pending are thrown away here without running their callbacks.
    SndNotifyQueue::Purge(0);
    while (GNotifyTail)
        UnlinkNotify(GNotifyTail);
    DropAllMarkerNames();
    SndParamShutdown();
    // Cleared last. Stop returns at once when the manager is not initialised, so clearing this
    // earlier would leave the voice loop above running forever.
    Initialised = 0;
}

// Gives the pool the current voice count and group limits, then starts streaming and output. The
// answer is 1 only if both start; when streaming does not, Start is not called.
int32_t SndVoiceManager::ApplyVoiceCount()
{
    SndToolLockScope Lock;
    if (!Initialised)
        return 0;
    const uint32_t* Limits = nullptr;
    uint32_t Groups = 0;
    Renderer()->GetVoiceGroups(&Limits, Groups);
    const uint32_t Voices = RDSound3D::GetVoiceCount();
    if (Voices == 0)
        SND_fn_vDisplayErrorEx(SndErrWarning, "Number of voices is set to \"0\" in your .ini file!");
    Pool.SetBudgets(Voices, Limits, Groups);
    return Renderer()->StartStreaming() && Renderer()->Start() == 1 ? 1 : 0;
}

void SndVoiceManager::FrameUpdate()
{
    SndToolLockScope Lock;
    if (!Initialised)
        return;
    // The pool arbitrates before the commit, so that what it changes on the renderer can go out
    // with the same frame.
    Pool.Arbitrate();
    Renderer()->CommitFrame();
}

_tdePositionFormat SndVoiceManager::GetPositionFormat()
{
    return g_SndVoiceManager.PositionFormat;
}

// A missing table or a negative track stores nothing and still answers 1; the answer 0 is kept for
// a table that could not grow.
int32_t SndVoiceManager::StoreTrackLevel(SndReal Level, int32_t Track, uint32_t GroupKey)
{
    SndLevelTable* Table = GTrackLevelLookup ? GTrackLevelLookup(GroupKey) : nullptr;
    if (!Table || Track < 0)
        return 1;
    // The table grows to just fit the track. With Count 2 and Track 5 it becomes 6 entries: 2 to 5
    // are set to 0, then entry 5 takes the level.
    if (uint32_t(Track) >= Table->Count)
    {
        auto* Grown = static_cast<int32_t*>(SND_fn_pvReAllocSnd(Table->Levels, sizeof(int32_t) * (size_t(Track) + 1)));
        if (!Grown)
        {
            // The old table stays as it was; the level is not set.
            SND_fn_vDisplayError(SndErrMemory, "Problem while Allocating memory.");
            return 0;
        }
        std::fill(Grown + Table->Count, Grown + Track + 1, 0);
        Table->Levels = Grown;
        Table->Count = uint32_t(Track) + 1;
    }
    Table->Levels[Track] = Level;
    return 1;
}

int32_t SndVoiceManager::SetTrackLevel(SndReal Level, SndReal FadeTime, int32_t Curve, int32_t Track,
                                       uint32_t GroupKey)
{
    SndToolLockScope Lock;
    if (!Initialised)
        return 0;
    // Storing and fading are independent: the running tools are faded even when the table could
    // not grow, and only the answer tells of it. The group key goes along with each call, because
    // no tool is filtered by group here.
    const int32_t Stored = StoreTrackLevel(Level, Track, GroupKey);
    for (SndVoice* V = FirstVoice; V; V = V->Next)
        if (V->ToolPath && V->Tool)
            V->Tool->TrackLevelFade(Level, FadeTime, Curve, Track, GroupKey);
    return Stored;
}

// Unlike SetTrackLevel this stores nothing, so only the tools that exist now hear of the new
// level.
void SndVoiceManager::SetTrackSendLevel(SndReal Level, SndReal FadeTime, int32_t Curve, int32_t Track,
                                        uint32_t GroupKey)
{
    SndToolLockScope Lock;
    if (!Initialised)
        return;
    for (SndVoice* V = FirstVoice; V; V = V->Next)
        if (V->ToolPath && V->Tool)
            V->Tool->TrackSendFade(Level, FadeTime, Curve, Track, GroupKey);
}

void SndVoiceManager::SetDefaultRollOff(const _RollOffParam& RollOff)
{
    SndToolLockScope Lock;
    if (Initialised)
        Renderer()->SetDefaultRollOff(RollOff);
}

void SndVoiceManager::SetDopplerFactor(SndReal Factor)
{
    SndToolLockScope Lock;
    if (Initialised)
        Renderer()->SetDopplerFactor(Factor);
}

// The renderer is given a single listener: UpdateMicrophone and RemoveMicrophone act on it
// whichever microphone they are passed. Value is handed back unchanged as the answer, and -1 means
// not initialised.
int32_t SndVoiceManager::AddMicrophone(SndMicrophone* Microphone, int32_t Value)
{
    SndToolLockScope Lock;
    if (!Initialised)
        return -1;
    Renderer()->SetListenerIfUnset(Microphone);
    return Value;
}

void SndVoiceManager::UpdateMicrophone(SndMicrophone*, const SndMicrophoneData* Listener)
{
    SndToolLockScope Lock;
    if (Initialised)
        Renderer()->SetListener(Listener);
}

void SndVoiceManager::RemoveMicrophone(SndMicrophone*)
{
    SndToolLockScope Lock;
    if (Initialised)
        Renderer()->ClearListener();
}

void SndVoiceManager::SetReverb(int32_t Id)
{
    SndToolLockScope Lock;
    if (Initialised)
        Renderer()->SetReverb(Id);
}

// Calls the renderer class and not an instance, so it does not depend on Init having run.
int32_t SndVoiceManager::EndTransfer(intptr_t Transfer)
{
    SndToolLockScope Lock;
    return RDSound3D::EndTransfer(Transfer);
}

int32_t SndVoiceManager::SetEax(int32_t On)
{
    SndToolLockScope Lock;
    return Initialised ? Renderer()->SetEax(On) : 0;
}

int32_t SndVoiceManager::IsEaxCompatible()
{
    SndToolLockScope Lock;
    return Initialised ? Renderer()->IsEAXCompatible() : 0;
}

int32_t SndVoiceManager::CheckProjectRenderer(int32_t Value)
{
    SndToolLockScope Lock;
    return Initialised ? Renderer()->CheckProjectValue(Value) : 0;
}

void SndVoiceManager::EndStreaming()
{
    SndToolLockScope Lock;
    if (!Initialised)
        return;
    // The renderer's streaming is stopped before the asynchronous stream layer is closed.
    Renderer()->StopStreaming();
    SND_fn_vDesInitStreamAsyncSnd();
}

// The renderer's ratio is fixed point with 16 fraction bits: 65536 gives 1.0 and 32768 gives 0.5.
// Without a renderer the ratio is 1.
float SndVoiceManager::GetRateRatio() const
{
    return Renderer() ? float(Renderer()->GetRateRatio()) / 65536.0f : 1.0f;
}

// Empties the table without freeing its array, so it suits only a table that owns none yet;
// FreeLevelTable is the one that gives memory back.
void SndVoiceManager::ClearLevelTable(SndLevelTable* Table)
{
    if (!Table)
        return;
    Table->Count = 0;
    Table->Levels = nullptr;
}

void SndVoiceManager::FreeLevelTable(SndLevelTable* Table)
{
    if (!Table)
        return;
    SND_fn_vFreeSnd(Table->Levels);
    Table->Levels = nullptr;
    Table->Count = 0;
}

// ---- voice creation and routing ------------------------------------------------------------

SndVoice* SndVoiceManager::CreateVoice(const _tdstBlockResourceMem* Resource, const _SoundParam* Params)
{
    if (!Resource)
        return nullptr;
    void* Memory = SND_fn_pvMallocSnd(sizeof(SndVoice));
    if (!Memory)
        return nullptr;
    // The allocator returns raw memory, so the voice, and further down its channels and occlusion
    // caches, are constructed in place.
    auto* V = new (Memory) SndVoice();
    V->Resource = Resource;
    // Decides the voice's whole path. Without a tool the renderer plays the resource through the
    // pool; with one the voice needs the channel arrays made below.
    V->ToolPath = int32_t(SndResourceUsesTool(Resource));
    switch (Resource->Type)
    {
    case SndResSample:
    case SndResMultitrack:
    case SndResSilence:
        V->ToolKind = SndResourceLoops(Resource) ? SndToolLooping : SndToolOneShot;
        break;
    case SndResTheme:
        V->ToolKind = SndToolTheme;
        break;
    case SndResSynth:
        V->ToolKind = SndToolSynth;
        break;
    default:
        SND_fn_vFreeSnd(V);
        return nullptr;
    }
    if (V->ToolPath)
    {
        V->ChannelCount = SndGetVoiceChannelCount(Resource);
        V->Channels = static_cast<SndVoiceChannel*>(SND_fn_pvMallocSnd(sizeof(SndVoiceChannel) * V->ChannelCount));
        V->Occlusion = static_cast<SndOcclusionCache*>(SND_fn_pvMallocSnd(sizeof(SndOcclusionCache) * V->ChannelCount));
        if (!V->Channels || !V->Occlusion)
        {
            SND_fn_vFreeSnd(V->Channels);
            SND_fn_vFreeSnd(V->Occlusion);
            SND_fn_vFreeSnd(V);
            return nullptr;
        }
        // In a routed multitrack each track is tested for hardware by itself; for other resources
        // the same question is asked for every channel. Channels start detached (-1), and
        // HardwareChannels becomes the number of voices that Play asks the pool for.
        const bool Routed = SndIsRoutedMultitrack(Resource);
        for (uint32_t Index = 0; Index < V->ChannelCount; ++Index)
        {
            const bool Hardware = Routed ? SndCanPlayTrackInHardware(SndGetMultitrackDescriptor(Resource), Params, Index) != 0
                                         : SndCanPlayInHardware(Resource, Params) != 0;
            new (&V->Channels[Index]) SndVoiceChannel{Hardware ? 0 : 1, -1};
            new (&V->Occlusion[Index]) SndOcclusionCache();
            V->HardwareChannels += Hardware;
        }
    }
    V->HasMarkers = int32_t(SndResourceHasMarkers(Resource));
    V->MarkerPosition = 0;
    // The voice is linked only when nothing can fail any more, so the early returns above have no
    // list to repair.
    V->Previous = LastVoice;
    (LastVoice ? LastVoice->Next : FirstVoice) = V;
    LastVoice = V;
    ++VoiceCount;
    return V;
}

// Derives one channel's block from the voice's. Unless the resource is a routed multitrack this is
// a plain copy. For a track, Routing picks the source of the position: 0 is a speaker, 1 the user
// bus callback, 2 the tables in P keyed by channel, and other values leave the track without a
// position. The roll-off is settled after that, in layers.
void SndVoiceManager::BuildChannelParam(const _SoundParam* P, const _tdstBlockResourceMem* R, uint32_t Channel,
                                        _SoundParam& O)
{
    O = *P;
    if (!SndIsRoutedMultitrack(R))
        return;
    O.Flags |= SndParamNoDoppler;
    const SndTrackRecord& Track = SndGetMultitrackDescriptor(R)->Tracks[Channel];
    bool SpeakerRollOff = false;
    // Speaker and user bus tracks are positioned even if P asks for no position. A track that uses
    // the tables keeps what P says.
    if (Track.Routing == 0 || Track.Routing == 1)
        O.Flags &= uint8_t(~SndParamNotPositioned);
    if (Track.Routing == 0)
        SpeakerRollOff = true;
    if (!(O.Flags & SndParamNotPositioned))
    {
        switch (Track.Routing)
        {
        case 0:
            O.Position = SndGetSpeakerPosition(int32_t(Track.SpeakerOrBus),
                                               RDSound3D::SpeakerLayoutKind(int32_t(Track.SpeakerOrBus)));
            O.Flags |= SndParamOwnRollOff;
            break;
        case 1:
            // Without a callback an error is shown and the position copied from P stays in place.
            if (UserBus)
                UserBus(Track.SpeakerOrBus, O.Position);
            else
                SND_fn_vDisplayErrorEx(SndErrInvalidResourceType, "User Bus call back is not registered please use "
                                                                  "SND_fn_vSetRetUserBusCallBack() function");
            break;
        case 2:
            // The counts are capped at the table size, so a larger number in P cannot run past the
            // end. The first entry with a matching key wins, and without a match the copied value
            // stays.
            for (int32_t Index = 0; Index < std::min(P->SpeakerCount, SndPlayTableEntries); ++Index)
                if (P->Speakers[Index].Key == int32_t(Channel))
                {
                    O.Position = P->Speakers[Index].Position;
                    break;
                }
            for (int32_t Index = 0; Index < std::min(P->OcclusionCount, SndPlayTableEntries); ++Index)
                if (P->Occlusions[Index].Key == int32_t(Channel))
                {
                    O.Occlusion = P->Occlusions[Index].Data;
                    break;
                }
            break;
        default:
            O.Flags |= SndParamNotPositioned;
        }
    }
    if ((O.Flags & SndParamOwnRollOff) && Track.Routing != 3)
    {
        for (int32_t Index = 0; Index < std::min(P->RollOffCount, SndPlayTableEntries); ++Index)
            if (P->RollOffs[Index].Key == int32_t(Channel))
            {
                O.RollOff = P->RollOffs[Index].RollOff;
                break;
            }
        SndReal* Values[4] = {&O.RollOff.DistSatur, &O.RollOff.BackGround, &O.RollOff.TransitLinear,
                              &O.RollOff.DistInaudible};
        _RollOffParam Default;
        SND_fn_vGetDefaultRollOff(&Default);
        const SndReal Defaults[4] = {Default.DistSatur, Default.BackGround, Default.TransitLinear, Default.DistInaudible};
        // The track's own value replaces the one from P unless it is SndRollOffNone. Whatever then
        // equals SndRollOffDefault is filled from the defaults, so a track can also ask for the
        // default this way.
        for (int32_t Index = 0; Index < 4; ++Index)
        {
            if (Track.Override && Track.RollOff[Index] != SndRollOffNone)
                *Values[Index] = Track.RollOff[Index];
            if (*Values[Index] == SndRollOffDefault)
                *Values[Index] = Defaults[Index];
        }
    }
    // Done last, so that for a speaker track the routing record replaces what the steps above
    // chose.
    if (SpeakerRollOff)
    {
        const int32_t* Routing = SndGetRoutingRecord();
        O.RollOff = _RollOffParam{Routing[0], Routing[1], Routing[2], Routing[3]};
    }
}

// Makes one block for each channel, in channel order; the caller frees the array. Room for at
// least one block is always requested, so null means lack of memory and not lack of channels.
_SoundParam* SndVoiceManager::BuildChannelParams(const _SoundParam* P, SndVoice* V)
{
    auto* Blocks = static_cast<_SoundParam*>(SND_fn_pvMallocSnd(sizeof(_SoundParam) * std::max(1u, V->ChannelCount)));
    if (!Blocks)
        return nullptr;
    for (uint32_t Index = 0; Index < V->ChannelCount; ++Index)
    {
        new (&Blocks[Index]) _SoundParam();
        BuildChannelParam(P, V->Resource, Index, Blocks[Index]);
    }
    return Blocks;
}

// Makes the tool from one format and one block for each channel, and sets V->Tool only on success.
// Software channels are rendered in the main bus format with occlusion worked into their blocks;
// hardware channels keep the format of the source.
int32_t SndVoiceManager::CreateVoiceTool(SndVoice* V, const _SoundParam* Blocks)
{
    const uint32_t Channels = V->ChannelCount;
    auto* Formats = static_cast<SndFormat*>(SND_fn_pvMallocSnd(sizeof(SndFormat) * Channels));
    auto* Copies = static_cast<_SoundParam*>(SND_fn_pvMallocSnd(sizeof(_SoundParam) * Channels));
    int32_t Result = 0;
    if (Formats && Copies)
    {
        const bool Routed = SndIsRoutedMultitrack(V->Resource);
        for (uint32_t Index = 0; Index < Channels; ++Index)
        {
            new (&Copies[Index]) _SoundParam(Blocks[Index]);
            if (V->Channels[Index].Software)
            {
                Formats[Index] = OutputFormat;
                SndApplyOcclusion(V->Occlusion[Index], Copies[Index]);
                continue;
            }
            uint32_t Bits = 0, ChannelsOf = 0, Frequency = 0;
            if (Routed)
            {
                const SndTrackRecord& Track = SndGetMultitrackDescriptor(V->Resource)->Tracks[Index];
                Bits = Track.Bits, ChannelsOf = Track.Channels, Frequency = Track.Frequency;
            }
            else
                SndGetMaxFormat(V->Resource, Bits, ChannelsOf, Frequency);
            Formats[Index] = SndFormat{1, Bits, ChannelsOf, Frequency};
            // The hardware voice receives the channel's real block in AttachChannels. The tool
            // gets fixed values instead, so that pitch, volume, pan and position are not applied
            // twice.
            Copies[Index].Pitch = SndRealOne;
            Copies[Index].Volume = 0;
            Copies[Index].Pan = 64;
            Copies[Index].Flags |= SndParamNotPositioned;
        }
        CSndVoiceTool* Tool = nullptr;
        int32_t Made = -1;
        if (V->ToolKind == SndToolOneShot)
        {
            // Silence is looked for only after the descriptor lookup comes back empty, since a
            // one-shot without a descriptor can still be silence.
            if (const SndSourceDescriptor* Descriptor = SndGetSourceDescriptor(V->Resource))
                Made = SndCreateToolForResource(&Tool, *Descriptor, Formats, V->Resource, Copies);
            else if (V->Resource->Type == SndResSilence)
                Made = SndCreateSilenceTool(&Tool, Formats, V->Resource, Copies);
        }
        else if (V->ToolKind == SndToolLooping && !Routed)
            Made = SndCreateStreamTool(&Tool, Formats, V->Resource, Copies);
        else if (V->ToolKind == SndToolLooping)
            Made = SndCreate3DMultitrackStreamTool(&Tool, Formats, V->Resource, Copies);
        else if (V->ToolKind == SndToolSynth)
            Made = SndCreateSynthTool(&Tool, Formats, V->Resource, Copies);
        if (Made == 0 && Tool)
        {
            V->Tool = Tool;
            Result = 1;
        }
        else
            delete Tool;
    }
    // The blocks were constructed only if both allocations succeeded, so only then may they be
    // destroyed. The memory is freed in either case.
    for (uint32_t Index = 0; Copies && Formats && Index < Channels; ++Index)
        Copies[Index].~_SoundParam();
    SND_fn_vFreeSnd(Copies);
    SND_fn_vFreeSnd(Formats);
    return Result;
}

// Joins each tool output to the main bus or to a hardware voice. HardwareBlocks has no entries for
// software channels, hence the separate NextBlock. The first failure ends the loop with earlier
// channels still attached, and StartTool then clears up through ReleaseTool.
int32_t SndVoiceManager::AttachChannels(SndVoice* V, const _SoundParam* HardwareBlocks, int32_t Priority)
{
    if (V->HardwareChannels && !HardwareBlocks)
        return 0;
    uint32_t NextBlock = 0;
    for (uint32_t Index = 0; Index < V->ChannelCount; ++Index)
    {
        SndNode* Node = V->Tool ? V->Tool->OutputNode(Index) : nullptr;
        if (!Node)
            return 0;
        SndVoiceChannel& Channel = V->Channels[Index];
        if (Channel.Software)
            Channel.Handle = MainBus->AddInput(Node);
        else
        {
            Channel.Handle = Renderer()->CreateHardwareVoice(Node, V->Resource, Priority, Index);
            if (Channel.Handle != -1)
                Renderer()->UpdateVoice(Channel.Handle, HardwareBlocks[NextBlock++]);
        }
        if (Channel.Handle == -1)
            return 0;
    }
    return 1;
}

// State 1 means that every channel is attached. A failed start deletes the tool too, so the same
// voice cannot be started again afterwards.
int32_t SndVoiceManager::StartTool(SndVoice* V, const _SoundParam* HardwareBlocks, int32_t Priority)
{
    if (AttachChannels(V, HardwareBlocks, Priority))
    {
        V->ToolState = 1;
        return 1;
    }
    ReleaseTool(V);
    return 0;
}

// There are three routes. An all-software tool is started at once, a tool with hardware channels
// asks the pool for that many voices, and a resource without a tool asks for one. The voice is
// already in the list when a route fails, so it is taken back through ReleaseVoice and the answer
// is null.
SndVoice* SndVoiceManager::Play(const _tdstBlockResourceMem* Resource, const _SoundParam* P, int32_t Priority,
                                int32_t QuietDrop, const void* State3D)
{
    SndToolLockScope Lock;
    if (!Initialised || !P)
        return nullptr;
    SndVoice* V = CreateVoice(Resource, P);
    if (!V)
        return nullptr;
    bool Started = false;
    if (V->ToolPath)
    {
        _SoundParam* Blocks = BuildChannelParams(P, V);
        if (Blocks && CreateVoiceTool(V, Blocks))
        {
            if (V->HardwareChannels)
            {
                auto* Hardware =
                    static_cast<_SoundParam*>(SND_fn_pvMallocSnd(sizeof(_SoundParam) * V->HardwareChannels));
                if (Hardware)
                {
                    // Packs the hardware channels' blocks without gaps, the layout that
                    // AttachChannels and UpdateCallback read.
                    uint32_t Next = 0;
                    for (uint32_t Index = 0; Index < V->ChannelCount; ++Index)
                        if (!V->Channels[Index].Software)
                            new (&Hardware[Next++]) _SoundParam(Blocks[Index]);
                    V->Entry = Pool.Add(Resource, V, V->HardwareChannels, Hardware, Priority, QuietDrop, State3D);
                    Started = V->Entry != SndPoolAddFailed;
                    // The tool exists but has no channels attached; StartCallback moves it on to
                    // state 1.
                    if (Started)
                        V->ToolState = 2;
                    SND_fn_vFreeSnd(Hardware);
                }
            }
            else
                Started = StartTool(V, nullptr, Priority) != 0;
        }
        SND_fn_vFreeSnd(Blocks);
    }
    else
    {
        V->Entry = Pool.Add(Resource, V, 1, P, Priority, QuietDrop, State3D);
        Started = V->Entry != SndPoolAddFailed;
    }
    if (!Started)
    {
        ReleaseVoice(V);
        return nullptr;
    }
    return V;
}

// ---- voice control --------------------------------------------------------------------------------

bool SndVoiceManager::IsPooled(const SndVoice* V) const
{
    // One hardware channel is enough to put the whole voice under the pool; only an all-software
    // tool is driven directly.
    return !V->ToolPath || V->HardwareChannels > 0;
}

// A tool in state 2 counts as not running, although it exists, because its channels are not
// attached.
int32_t SndVoiceManager::HasNoRunningTool(const SndVoice* V) const
{
    return V->Tool && V->ToolState != 2 ? 0 : 1;
}

// Detaches what is attached and leaves every handle at -1, so a second call finds nothing to do.
// The answer is 1 only if each removal succeeded; a missing bus or renderer counts as a failure
// for its channels.
int32_t SndVoiceManager::ReleaseChannels(SndVoice* V)
{
    int32_t All = 1;
    for (uint32_t Index = 0; Index < V->ChannelCount; ++Index)
    {
        SndVoiceChannel& Channel = V->Channels[Index];
        if (Channel.Handle != -1)
        {
            const int32_t Done = Channel.Software ? (MainBus ? MainBus->RemoveInput(Channel.Handle) : 0)
                                                  : (Renderer() ? Renderer()->ReleaseVoice(Channel.Handle) : 0);
            All &= Done != 0;
        }
        Channel.Handle = -1;
    }
    return All;
}

// Does nothing without a tool, so the stop callback and ReleaseVoice may both call it for the same
// voice.
void SndVoiceManager::ReleaseTool(SndVoice* V)
{
    if (!V->Tool)
        return;
    // Queued notifications can carry the tool's address and must not outlive it.
    if (V->ToolKind == SndToolTheme)
        SndNotifyQueue::Purge(reinterpret_cast<uintptr_t>(V->Tool));
    // The bus and the renderer hold the tool's output nodes, so they are detached before the tool
    // is deleted. AttachChannels begins with channel 0, so after a failed start a detached channel
    // 0 means that no later one was attached.
    if (V->ChannelCount && V->Channels[0].Handle != -1)
        ReleaseChannels(V);
    delete V->Tool;
    V->Tool = nullptr;
    V->ToolState = 0;
}

void SndVoiceManager::ReleaseVoice(SndVoice* V)
{
    if (!V)
        return;
    if (V->Entry != SndPoolAddFailed)
    {
        // The voice forgets its entry before the pool is told to stop it, so that a nested release
        // would not stop the same entry twice.
        SndPoolEntry* Entry = V->Entry;
        V->Entry = SndPoolAddFailed;
        Pool.Stop(Entry);
    }
    (V->Previous ? V->Previous->Next : FirstVoice) = V->Next;
    (V->Next ? V->Next->Previous : LastVoice) = V->Previous;
    --VoiceCount;
    // Finds nothing to do if the pool's stop callback has already released the tool.
    ReleaseTool(V);
    SND_fn_vFreeSnd(V->Channels);
    SND_fn_vFreeSnd(V->Occlusion);
    V->~SndVoice();
    SND_fn_vFreeSnd(V);
}

// Asking also clears up: a finished tool is released, while the voice itself stays for the caller
// to free. A tool waiting in state 2 still counts as playing.
int32_t SndVoiceManager::ToolIsPlaying(SndVoice* V)
{
    if (!V->Tool || V->Tool->HasFinished() || V->ToolState == 0)
    {
        ReleaseTool(V);
        return 0;
    }
    return 1;
}

// Sends one block to where the channel plays: into the tool for a software channel, to the
// renderer for a hardware one. The answer 0 means the channel plays no longer, and a finished tool
// has then been released. Block may be changed, as occlusion is worked into it.
int32_t SndVoiceManager::ApplyChannelParam(SndVoice* V, _SoundParam& Block, uint32_t Channel)
{
    if (!V->Tool || V->Tool->HasFinished() || V->ToolState == 0)
    {
        ReleaseTool(V);
        return 0;
    }
    if (V->Channels[Channel].Software)
    {
        SndApplyOcclusion(V->Occlusion[Channel], Block);
        V->Tool->SetParameters(Block, Channel);
        return V->ToolState;
    }
    return Renderer() ? Renderer()->UpdateVoice(V->Channels[Channel].Handle, Block) : 0;
}

void SndVoiceManager::DeliverMarkers(SndVoice* V, const SndMarkerRequest& Request, bool Ended)
{
    if (Request.Id == -1 || !V->HasMarkers)
        return;
    uint32_t Count = 0;
    const SndMarker* Markers = GetMarkerTable(V, Count);
    // The time -2 tells ScanMarkers that the voice has ended and all remaining markers are due. A
    // running voice whose time is unknown (-1) is left alone, and its marker position stays where
    // it was.
    float Time = -2.0f;
    if (!Ended)
        Time = IsPooled(V) ? (V->Entry != SndPoolAddFailed ? Pool.GetPlayTime(V->Entry) : -1.0f)
                           : (V->Tool ? V->Tool->PlayTime() : -1.0f);
    if (!Ended && Time < 0)
        return;
    if (!ScanMarkers(V, Time, Request, Markers, Count))
        SND_fn_vDisplayErrorEx(SndErrFatal, "");
}

int32_t SndVoiceManager::Update(SndVoice* V, const _SoundParam* P, const void* State3D)
{
    SndToolLockScope Lock;
    if (!Initialised || !V || !P)
        return 0;
    int32_t Answer = 0;
    if (V->ToolPath)
    {
        _SoundParam* Hardware = nullptr;
        if (V->HardwareChannels)
        {
            Hardware = static_cast<_SoundParam*>(SND_fn_pvMallocSnd(sizeof(_SoundParam) * V->HardwareChannels));
            if (!Hardware)
            {
                SND_fn_vDisplayError(SndErrFatal, "");
                return 0;
            }
        }
        // Software channels take their blocks at once, while the hardware ones are gathered and go
        // to the pool in a single call. The voice goes on as long as one of the two accepts.
        uint32_t Next = 0;
        for (uint32_t Index = 0; Index < V->ChannelCount; ++Index)
        {
            if (V->Channels[Index].Software)
            {
                _SoundParam Block;
                BuildChannelParam(P, V->Resource, Index, Block);
                if (ApplyChannelParam(V, Block, Index))
                    Answer = 1;
            }
            else
            {
                new (&Hardware[Next]) _SoundParam();
                BuildChannelParam(P, V->Resource, Index, Hardware[Next++]);
            }
        }
        if (Hardware)
        {
            if (V->Entry != SndPoolAddFailed)
            {
                // After a refusal the entry is forgotten, so that ReleaseVoice does not stop it
                // again.
                if (Pool.Update(V->Entry, Hardware, State3D))
                    Answer = 1;
                else
                    V->Entry = SndPoolAddFailed;
            }
            SND_fn_vFreeSnd(Hardware);
        }
    }
    else if (V->Entry != SndPoolAddFailed)
    {
        Answer = Pool.Update(V->Entry, P, State3D);
        if (!Answer)
            V->Entry = SndPoolAddFailed;
    }
    const SndMarkerRequest Request{P->MarkerId, P->MarkerValue};
    if (Answer)
    {
        DeliverMarkers(V, Request, false);
        return 1;
    }
    // The last markers come first, because delivering them needs the voice's resource and marker
    // position and ReleaseVoice frees the voice. The caller must not use V after this answer of 0.
    DeliverMarkers(V, Request, true);
    ReleaseVoice(V);
    return 0;
}

// Ends a finished voice in the same way as Update: remaining markers are delivered, then V is
// freed and 0 is answered. A caller that gets that 0 must drop its pointer.
int32_t SndVoiceManager::IsPlaying(SndVoice* V, const SndMarkerRequest& Request)
{
    SndToolLockScope Lock;
    if (!Initialised || !V)
        return 0;
    int32_t Playing;
    if (IsPooled(V))
    {
        Playing = V->Entry != SndPoolAddFailed ? Pool.IsPlaying(V->Entry) : 0;
        if (!Playing)
            V->Entry = SndPoolAddFailed;
    }
    else
        Playing = ToolIsPlaying(V);
    if (Playing)
    {
        DeliverMarkers(V, Request, false);
        return 1;
    }
    DeliverMarkers(V, Request, true);
    ReleaseVoice(V);
    return 0;
}

// Frees the voice without delivering the markers still ahead, unlike a voice that ends by itself
// in Update or IsPlaying.
void SndVoiceManager::Stop(SndVoice* V)
{
    SndToolLockScope Lock;
    if (!Initialised || !V)
        return;
    if (IsPooled(V) && V->Entry != SndPoolAddFailed)
    {
        SndPoolEntry* Entry = V->Entry;
        V->Entry = SndPoolAddFailed;
        Pool.Stop(Entry);
    }
    ReleaseVoice(V);
}

void SndVoiceManager::Pause(SndVoice* V)
{
    SndToolLockScope Lock;
    if (!Initialised || !V)
        return;
    // Only directly driven voices are handled below. For a pooled voice with a tool, PauseCallback
    // does the same two steps.
    if (IsPooled(V))
    {
        if (V->Entry != SndPoolAddFailed)
            Pool.Pause(V->Entry);
        return;
    }
    if (V->Tool)
        V->Tool->Pause();
    V->Paused = 1;
}

void SndVoiceManager::Resume(SndVoice* V)
{
    SndToolLockScope Lock;
    if (!Initialised || !V)
        return;
    if (IsPooled(V))
    {
        if (V->Entry != SndPoolAddFailed)
            Pool.Resume(V->Entry);
        return;
    }
    if (V->Tool)
        V->Tool->Resume();
    V->Paused = 0;
}

// Two answers mark the absence of a time: -65536 when the manager is not initialised, and -1 when
// there is no voice or nothing of it plays.
float SndVoiceManager::GetPlayTime(SndVoice* V)
{
    SndToolLockScope Lock;
    if (!Initialised)
        return -65536.0f;
    if (!V)
        return -1.0f;
    if (IsPooled(V))
        return V->Entry != SndPoolAddFailed ? Pool.GetPlayTime(V->Entry) : -1.0f;
    return V->Tool ? V->Tool->PlayTime() : -1.0f;
}

// ---- wave markers --------------------------------------------------------------------------------------

const SndMarker* SndVoiceManager::GetMarkerTable(const SndVoice* V, uint32_t& Count) const
{
    SndToolLockScope Lock;
    Count = 0;
    // For other resource types the answer is null with a count of 0, which ScanMarkers accepts as
    // nothing to do.
    if (!V || !V->Resource || (V->Resource->Type != SndResSample && V->Resource->Type != SndResMultitrack))
        return nullptr;
    Count = V->Resource->MarkerCount;
    return V->Resource->Markers;
}

SndReal SndVoiceManager::GetMarkerPosition(const SndVoice* V) const
{
    SndToolLockScope Lock;
    return Initialised && V ? V->MarkerPosition : -SndRealOne;
}

void SndVoiceManager::SetMarkerPosition(SndVoice* V, SndReal Position)
{
    SndToolLockScope Lock;
    if (Initialised && V)
        V->MarkerPosition = Position;
}

SndReal SndVoiceManager::GetLoopStartTime(const SndVoice* V) const
{
    SndToolLockScope Lock;
    if (!Initialised || !V)
        return -SndRealOne;
    return SndGetLoopStartTime(V->Resource);
}

// Delivers the markers between From and To, with the ends treated as Mode says. It answers 0 for
// an id of -1 or a reversed range. A marker that finds no callback only brings a warning, and the
// answer is still 1.
int32_t SndVoiceManager::ScanRange(const SndMarker* Markers, uint32_t Count, SndReal From, SndReal To, int32_t Mode,
                                   const SndMarkerRequest& Request)
{
    SndToolLockScope Lock;
    if (Request.Id == -1)
        return 0;
    SndMarkerRange Range;
    bool Valid = false;
    Range.Init(SND_fn_fConvertRealTimeToFloatTime(From), SND_fn_fConvertRealTimeToFloatTime(To), Mode, Valid);
    if (!Valid)
    {
        SND_fn_vDisplayErrorEx(SndErrFatal, "");
        return 0;
    }
    bool AnyInside = false;
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        if (!Range.Contains(Markers[Index].Position))
        {
            // Relies on markers sorted by position, so the first one outside after a hit ends the
            // scan. With markers at 0.5, 1.0 and 2.0, the range 0.4 to 1.5 delivers two and stops
            // at the third.
            if (AnyInside)
                break;
            continue;
        }
        AnyInside = true;
        if (!SndDeliverMarker(Request, Markers[Index]))
            SND_fn_vDisplayErrorEx(SndErrWarning, "Wave Marker detected but no Wave Marker callback defined.");
    }
    return 1;
}

// Delivers what was passed since the last call and moves the voice's marker position to Time. Two
// values are special: -1 only sets the position back to 0, and -2 scans through to the end. The
// answer 0 means an error, while a voice without markers answers 1.
int32_t SndVoiceManager::ScanMarkers(SndVoice* V, float Time, const SndMarkerRequest& Request, const SndMarker* Markers,
                                     uint32_t Count)
{
    SndToolLockScope Lock;
    if (!Initialised)
        return 0;
    if (!V || !V->HasMarkers || !Markers || !Count)
        return 1;
    // Read before the position is overwritten below, as the scan starts from the old one.
    const SndReal Start = V->MarkerPosition;
    if (Time == -1.0f)
    {
        V->MarkerPosition = 0;
        return 1;
    }
    const bool AtEnd = Time == -2.0f;
    const float Bound = AtEnd ? EndOfTime : Time;
    V->MarkerPosition = SND_fn_rConvertFloatTimeToRealTime(Time);
    const SndReal BoundReal = SND_fn_rConvertFloatTimeToRealTime(Bound);
    bool Scanned;
    // While playing, the upper end is left out (mode 4), so a marker exactly at the current time
    // waits for the next call, which starts there and includes it. At the end no further call will
    // come, so mode 1 takes the upper end in.
    if (SND_fn_fConvertRealTimeToFloatTime(Start) <= Bound)
        Scanned = ScanRange(Markers, Count, Start, BoundReal, AtEnd ? 1 : 4, Request) != 0;
    else
    {
        // A time that has gone backwards is accepted only for a looping resource, where it means
        // that playback has wrapped.
        if (!SndResourceLoops(V->Resource))
        {
            SND_fn_vDisplayErrorEx(SndErrFatal, "");
            return 0;
        }
        // A wrap is scanned in two pieces. With the last position at 9.5, a loop start of 1.0 and
        // a time of 1.4, the first piece runs from 9.5 to the end and the second from 1.0 up to
        // but not including 1.4.
        Scanned = ScanRange(Markers, Count, Start, SND_fn_rConvertFloatTimeToRealTime(EndOfTime), 1, Request) != 0;
        const SndReal LoopStart = SndGetLoopStartTime(V->Resource);
        // If the time has not got beyond the loop start there is no second piece, and ScanRange
        // would refuse the reversed range.
        if (Scanned && LoopStart < BoundReal)
            Scanned = ScanRange(Markers, Count, LoopStart, BoundReal, 4, Request) != 0;
    }
    if (!Scanned)
    {
        SND_fn_vDisplayErrorEx(SndErrFatal, "");
        return 0;
    }
    return 1;
}

// Delivers the markers left in a part that ends and starts the position at 0 for the next one. The
// table comes from V->Resource, so this has to run while that is still the ending part.
int32_t SndVoiceManager::FlushPartMarkers(SndVoice* V, const SndMarkerRequest& Request)
{
    SndToolLockScope Lock;
    if (!V || !V->HasMarkers)
        return 1;
    uint32_t Count = 0;
    const SndMarker* Markers = GetMarkerTable(V, Count);
    if (Markers && Count)
        ScanRange(Markers, Count, V->MarkerPosition, SND_fn_rConvertFloatTimeToRealTime(EndOfTime), 1, Request);
    V->MarkerPosition = 0;
    return 1;
}

// Picks the tool by resource type and answers 0 with the tool in Out, or -1 when the type has none
// here or its stream cannot be described. Formats may be null only for silence as far as this
// function checks; the other types read at least the first entry.
int32_t SndCreateToolForResource(CSndVoiceTool** Out, const SndSourceDescriptor& Descriptor, SndChannelFormats Formats,
                                 const _tdstBlockResourceMem* Resource, const _SoundParam* Blocks)
{
    if (!Resource)
        return -1;
    switch (Resource->Type)
    {
    case SndResSample:
        // A sample streamed from its file, or a compressed one, is read and
        // decoded on the fly by the stream tool.
        if (Resource->Sample.Data.Streamed ||
            SndCodingOfFormatTag(Resource->Sample.Format.Tag) != SndCodingPcm)
        {
            // A compressed sample held in memory takes this branch too, and is then described
            // without a file.
            const bool FromFile = Resource->Sample.Data.Streamed != 0;
            SndStreamDesc Desc;
            SndStreamResource Stream;
            if (!Formats ||
                !SndDescribeStreamedSample(Resource, FromFile ? Resource->Sample.StreamFile : nullptr, Desc, Stream))
                return -1;
            return SndCreateStreamTool(Out, Desc, Formats[0], Stream, Blocks);
        }
        // A PCM sample held in memory plays the descriptor's range of it
        // through the same tool, from a memory source.
        {
            SndStreamDesc Desc;
            SndStreamResource Stream;
            // A descriptor without data is accepted only when its length is 0 as well.
            if (!Formats || !SndDescribeStreamedSample(Resource, nullptr, Desc, Stream) ||
                (!Descriptor.Data && Descriptor.LengthBytes))
                return -1;
            // The description covers the resource's own data, so the start and size are replaced
            // by the descriptor's range.
            Desc.NameOrData = Descriptor.Data;
            Desc.Size = Descriptor.LengthBytes;
            return SndCreateStreamTool(Out, Desc, Formats[0], Stream, Blocks);
        }
    case SndResSilence:
        return SndCreateSilenceTool(Out, Formats, Resource, Blocks);
    case SndResMultitrack:
    {
        // One stream holds every track: the tools demultiplex and decode it;
        // a multitrack whose tracks are routed gives each its own output.
        SndStreamDesc Desc;
        SndMultiTrackResource Stream;
        if (!Formats || !SndDescribeMultiTrack(Resource, Desc, Stream))
            return -1;
        // Routed tracks have an output each, so their tool gets the whole array of formats;
        // otherwise the tracks share one output and the first format is enough.
        return SndIsRoutedMultitrack(Resource) ? SndCreateMultiTrack3DTool(Out, Desc, Formats, Stream, Blocks)
                                               : SndCreateMultiTrackTool(Out, Desc, Formats[0], Stream, Blocks);
    }
    default:
        return -1;
    }
}
