// The renderer's side of the voice manager: the voice budget, the first
// listener, the sample-data transfers, the renderer's records of resident
// samples with their prepared buffer pairs, and the hardware voices (voice
// instances of samples, stream tools fed by nodes) behind handles.

#include "sound_engine/output/RDSound3D.h"

#include "sound_engine/base/SndError.h"
#include "sound_engine/output/SndTransfer.h"
#include "sound_engine/output/SndVoiceInstances.h"
#include "sound_engine/resources/SndResource.h"
#include "sound_engine/voice/SndStreamVoiceAllocator.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace
{

// A sample's data on its way into the renderer's own block.
struct FTransfer
{
    // Ids count up from 1, because EndTransfer takes 0 and -1 as no transfer.
    intptr_t Id;
    _tdstBlockResourceMem* Resource;
    SndHandle Handle; // null: nothing to move
    // Owned by the transfer until EndTransfer hands it to the resource entry, or until a failure
    // or ReleaseTransfers frees it.
    uint8_t* Copy;
};

// The renderer's record of a sample: its own copy of the data, and the
// description its buffer pairs are made from (with its prepared pairs).
struct FResourceEntry
{
    uint8_t* Copy = nullptr;
    SndRendererResource* Record = nullptr;
};

// Loading threads and the game thread both start and end transfers.
std::mutex GTransferMutex;
std::vector<FTransfer> GTransfers;
intptr_t GNextTransfer = 1;
std::unordered_map<const _tdstBlockResourceMem*, FResourceEntry> GResources;

void FreeCopy(uint8_t* Copy)
{
    if (Copy)
        SND_fn_vFreeSnd(Copy);
}

// The description of a resident sample's sound, from its record.
void Describe(const _tdstBlockResourceMem& Mem, SndRendererResource& Out)
{
    const SndSampleRecord& Sample = Mem.Sample;
    SndAttackLoopSource& Sound = Out.Sound;
    // The data is borrowed, not copied, so EndTransfer has to redirect this pointer when the
    // sample moves to a new block.
    Sound.Data = Sample.Data.Data;
    Sound.Size = Sample.Data.LengthBytes;
    Sound.Channels = uint16_t(std::clamp<uint32_t>(Sample.Format.Channels, 1, 2));
    // Counts outside one or two are forced into that range: 0 becomes 1 and 6 becomes 2.
    Sound.Rate = Sample.Format.Frequency ? Sample.Format.Frequency : 44100;
    Sound.Bits = uint16_t(Sample.Format.Bits ? Sample.Format.Bits : 16);
    Sound.Loop = Sample.Loop != 0;
    Sound.LoopStart = Sample.LoopStartBytes;
    Sound.LoopEnd = Sample.Data.LengthBytes;
    Sound.Spatial = Sample.Hardware3D != 0;
    // 44100 frames of 2 channels at 16 bits give 44100 * 2 * 2 = 176400.
    Sound.BytesPerSecond = Sound.Rate * Sound.Channels * (Sound.Bits / 8u);
    Out.BaseRate = Sound.Rate;
    Out.BytesPerSecond = Sound.BytesPerSecond;
    Out.StreamChannel = Sample.StreamChannel;
    Out.Kind = Sound.Channels;
    Out.RenderWord = Sound.Spatial ? 1 : 0;
}

// The renderer's record of the sample, made when first asked for; null for
// a streamed or empty sample.
SndRendererResource* RecordOf(const _tdstBlockResourceMem* Mem, bool Make)
{
    if (!Mem || Mem->Type != SndResSample || Mem->Sample.Data.Streamed || !Mem->Sample.Data.Data ||
        !Mem->Sample.Data.LengthBytes)
        return nullptr;
    // The entry may already exist with only a data copy from EndTransfer; then just the record is
    // added to it.
    FResourceEntry& Entry = GResources[Mem];
    if (!Entry.Record && Make)
    {
        Entry.Record = new SndRendererResource;
        if (Entry.Record)
            Describe(*Mem, *Entry.Record);
    }
    return Entry.Record;
}

template <typename Map>
auto Find(const Map& Handles, int32_t Handle) -> typename Map::mapped_type
{
    const auto At = Handles.find(Handle);
    return At == Handles.end() ? nullptr : At->second;
}

// A resource with a stream channel routes its voices through an allocator
// of its own, made once its preparation is done.
void MakeAllocator(RDSound3D& Renderer, SndRendererResource& Record)
{
    // A stream channel of -1 means the voices are not routed. An allocator that already exists is
    // kept, so repeated preparation does not cut off its voices.
    if (Record.StreamChannel == -1 || Record.Allocator)
        return;
    Record.Allocator = new SndStreamVoiceAllocator(RDSound3D::GetVoiceCount());
    if (Record.Allocator)
        Record.Allocator->SetRoutines(&SndRendererInstanceRoutines(), &Renderer, Record.StreamChannel);
}

// Clearing the pointer makes a second call harmless and lets MakeAllocator build a new one later.
void DestroyAllocator(SndRendererResource& Record)
{
    delete Record.Allocator;
    Record.Allocator = nullptr;
}

} // namespace

uint32_t RDSound3D::GetVoiceCount()
{
    // A negative count has to become 0 before the cast, since -1 would turn into 4294967295
    // voices.
    return uint32_t(std::max(0, GetAudibleVoiceCount()));
}

void RDSound3D::SetListenerIfUnset(const SndMicrophone* Microphone)
{
    if (!Microphone || ListenerState == 1)
        return;
    const SndMicrophoneData Record{Microphone->Position, Microphone->Velocity, Microphone->Front, Microphone->Side};
    ActivateListener(&Record);
}

// ---- transfers -----------------------------------------------------------------

intptr_t RDSound3D::FixSampleResource(const _tdstBlockResourceDisk*, _tdstBlockResourceMem* Mem)
{
    if (!Mem)
        return -1;
    // A streamed or empty sample keeps the null handle and null copy, and EndTransfer then reports
    // it done at its first poll.
    FTransfer Transfer{0, Mem, SndNullHandle, nullptr};
    const SndSampleRecord& Sample = Mem->Sample;
    if (!Sample.Data.Streamed && Sample.Data.Data && Sample.Data.LengthBytes)
    {
        Transfer.Copy = static_cast<uint8_t*>(SndTransferAlloc(Sample.Data.LengthBytes, 0, 1));
        if (!Transfer.Copy)
        {
            SND_fn_vDisplayErrorEx(SndErrMemory, "Problem while Allocating memory.");
            return -1;
        }
        Transfer.Handle = SndTransferStart(Sample.Data.Data, Transfer.Copy, Sample.Data.LengthBytes, 1);
        if (Transfer.Handle == SndNullHandle)
        {
            FreeCopy(Transfer.Copy);
            return -1;
        }
    }
    // The lock covers only the id and the list; allocating and starting the transfer run before
    // it.
    std::lock_guard Guard(GTransferMutex);
    Transfer.Id = GNextTransfer++;
    GTransfers.push_back(Transfer);
    return Transfer.Id;
}

// Works on a copy of the list entry, so the transfer is polled without holding the mutex. A
// pending transfer stays listed for the next poll; a finished or failed one is removed, and asking
// for it again returns 1 as for any unknown id.
int32_t RDSound3D::EndTransfer(intptr_t Id)
{
    if (Id == 0 || Id == -1)
        return 0;
    FTransfer Transfer;
    {
        std::lock_guard Guard(GTransferMutex);
        const auto At =
            std::find_if(GTransfers.begin(), GTransfers.end(), [Id](const FTransfer& Each) { return Each.Id == Id; });
        if (At == GTransfers.end())
            return 1;
        Transfer = *At;
    }
    const int32_t Result = Transfer.Handle == SndNullHandle ? int32_t(SndTransferDone) : SndTransferEnd(Transfer.Handle);
    if (Result == SndTransferPending)
        return Result;
    {
        std::lock_guard Guard(GTransferMutex);
        // The entry is searched by id again because the list may have changed while the mutex was
        // free.
        std::erase_if(GTransfers, [Id](const FTransfer& Each) { return Each.Id == Id; });
    }
    if (Result != SndTransferDone)
    {
        FreeCopy(Transfer.Copy);
        return SndTransferFailed;
    }
    if (Transfer.Copy)
    {
        // The sample now plays from the renderer's copy, whatever becomes
        // of the block it was loaded into.
        FResourceEntry& Entry = GResources[Transfer.Resource];
        // A copy left from an earlier load of the same resource is replaced, so it is freed before
        // the new one takes its place.
        FreeCopy(Entry.Copy);
        Entry.Copy = Transfer.Copy;
        Transfer.Resource->Sample.Data.Data = Transfer.Copy;
        // Buffer pairs built from an existing record must read the new block, as the old copy is
        // gone.
        if (Entry.Record)
            Entry.Record->Sound.Data = Transfer.Copy;
    }
    return SndTransferDone;
}

// Takes everything down from the users to the data: pending transfers, then voices and buffers,
// then the record, and the copy last. Freeing the copy earlier would leave the record describing
// memory that is gone.
void RDSound3D::ReleaseSampleData(_tdstBlockResourceMem* Mem)
{
    ReleaseTransfers(Mem);
    if (Current)
        Current->ReleaseResource(Mem);
    const auto At = GResources.find(Mem);
    if (At == GResources.end())
        return;
    // With a renderer, ReleaseResource has already removed the allocator and this finds none.
    // Without one, the allocator is deleted here.
    if (At->second.Record)
    {
        DestroyAllocator(*At->second.Record);
        if (Current)
            SndReleaseResourcePairs(*Current, *At->second.Record);
        delete At->second.Record;
    }
    // The sample's pointer is cleared only while it still refers to this copy; a pointer to some
    // other block is left alone.
    if (At->second.Copy && Mem->Sample.Data.Data == At->second.Copy)
        Mem->Sample.Data.Data = nullptr;
    FreeCopy(At->second.Copy);
    GResources.erase(At);
}

// Moves the matching transfers to a local list under the mutex and ends them after releasing it,
// so other threads can keep starting and polling transfers meanwhile.
void RDSound3D::ReleaseTransfers(_tdstBlockResourceMem* Mem)
{
    std::vector<FTransfer> Dropped;
    {
        std::lock_guard Guard(GTransferMutex);
        for (const FTransfer& Each : GTransfers)
            if (Each.Resource == Mem)
                Dropped.push_back(Each);
        std::erase_if(GTransfers, [Mem](const FTransfer& Each) { return Each.Resource == Mem; });
    }
    // A transfer that is dropped still ends its handle (its copy is then unused).
    for (const FTransfer& Each : Dropped)
    {
        if (Each.Handle != SndNullHandle)
            SndTransferEnd(Each.Handle);
        FreeCopy(Each.Copy);
    }
}

// ---- prepared resources ----------------------------------------------------------

int32_t RDSound3D::PrepareResource(const _tdstBlockResourceMem* Mem, uint32_t PairCount)
{
    // Streamed and empty samples have no record and count as prepared, while a null or non-sample
    // resource returns 0.
    SndRendererResource* Record = RecordOf(Mem, true);
    if (!Record)
        return Mem && Mem->Type == SndResSample ? 1 : 0; // streamed: nothing to prepare
    MakeAllocator(*this, *Record);
    // Existing pairs are kept whatever PairCount says, so a later call with a larger count adds
    // none.
    if (Record->PreparedCount)
        return 1;
    if (Record->Prepared) // an earlier preparation that made none
        SND_fn_vFreeSnd(Record->Prepared);
    Record->Prepared = nullptr;
    return SndPrepareResourcePairs(*this, *Record, PairCount) ? 1 : 0;
}

// Stops the resource's voices and releases its pairs but keeps the record and the data copy, so
// the sample can be prepared or played again. ReleaseSampleData is what removes the entry itself.
void RDSound3D::ReleaseResource(const _tdstBlockResourceMem* Mem)
{
    const auto At = GResources.find(Mem);
    if (At == GResources.end() || !At->second.Record)
        return;
    // Voices of the resource stop before its buffers go: routed ones with
    // their allocator.
    DestroyAllocator(*At->second.Record);
    for (auto Handle = InstanceHandles.begin(); Handle != InstanceHandles.end();)
        if (Handle->second->Resource == At->second.Record)
        {
            // A routed handle has no instance of its own; its voice ended with the allocator
            // above, and only the handle is left to delete.
            if (Handle->second->Instance)
                SndStopAndRelease(*this, Handle->second->Instance);
            delete Handle->second;
            Handle = InstanceHandles.erase(Handle);
        }
        else
            ++Handle;
    // Catches instances of this resource that no handle refers to. The next pointer is read first
    // because the release may free the instance.
    for (SndVoiceInstance* Instance = Instances(); Instance;)
    {
        SndVoiceInstance* Next = Instance->Next;
        if (Instance->Resource == At->second.Record)
            SndStopAndRelease(*this, Instance);
        Instance = Next;
    }
    SndReleaseResourcePairs(*this, *At->second.Record);
}

void RDSound3D::PurgeCachedBuffers(const void* Data)
{
    if (BufferCache)
        BufferCache->Purge(Data);
}

namespace
{

// One preparation, a pair per poll.
struct FPrepareJob
{
    // A job goes from Init to NextPair, then alternates between WaitPair and NextPair until all
    // pairs are made and it reaches Done. Any of the three working states can end in Failed.
    enum EState
    {
        Init = 0,
        NextPair = 1,
        WaitPair = 2,
        Failed = 3,
        Done = 4,
    };
    // Read only at the first poll, so the resource has to live at least until then. Record is used
    // by the later polls and must outlast the job.
    const _tdstBlockResourceMem* Mem = nullptr;
    uint32_t PairCount = 0;
    SndRendererResource* Record = nullptr;
    // Owned by the job and present only while a pair is being built; the destructor covers a job
    // dropped halfway.
    SndAttackLoopBuilder* Builder = nullptr;
    int32_t State = Init;
    uint32_t Made = 0;
    ~FPrepareJob() { delete Builder; }
};

std::unordered_map<intptr_t, std::unique_ptr<FPrepareJob>> GPrepareJobs;
intptr_t GNextPrepareJob = 1;

} // namespace

// Only notes the request and does no checking, so an unusable resource shows up as a failure at
// the first poll.
intptr_t RDSound3D::BeginAsyncPrepare(const _tdstBlockResourceMem* Mem, uint32_t PairCount)
{
    auto Job = std::make_unique<FPrepareJob>();
    Job->Mem = Mem;
    Job->PairCount = PairCount;
    const intptr_t Id = GNextPrepareJob++;
    GPrepareJobs.emplace(Id, std::move(Job));
    return Id;
}

// Advances the job by one state per call, which spreads the cost over several polls. Two pairs
// need at least six: one for Init, two for each pair, and a last one that sees Made equal
// PairCount and finishes.
int32_t RDSound3D::PollAsyncPrepare(intptr_t Id)
{
    const auto At = GPrepareJobs.find(Id);
    if (At == GPrepareJobs.end())
        return 0;
    FPrepareJob& Job = *At->second;
    switch (Job.State)
    {
    case FPrepareJob::Init:
        Job.Record = RecordOf(Job.Mem, true);
        // An array left by an earlier attempt that made no pairs is freed before a new one is
        // allocated.
        if (Job.Record && !Job.Record->PreparedCount && Job.Record->Prepared)
        {
            SND_fn_vFreeSnd(Job.Record->Prepared);
            Job.Record->Prepared = nullptr;
        }
        // With nothing to build, a sample counts as done, for example when it is streamed or
        // already prepared, and anything else as failed.
        if (!Job.Record || Job.Record->PreparedCount || !Job.PairCount)
            Job.State = Job.Mem && Job.Mem->Type == SndResSample ? FPrepareJob::Done : FPrepareJob::Failed;
        else if (!(Job.Record->Prepared =
                       static_cast<SndBufferPair**>(SND_fn_pvMallocSnd(sizeof(SndBufferPair*) * Job.PairCount))))
            Job.State = FPrepareJob::Failed;
        else
            Job.State = FPrepareJob::NextPair;
        break;
    case FPrepareJob::NextPair:
        if (Job.Made == Job.PairCount)
        {
            MakeAllocator(*this, *Job.Record);
            Job.State = FPrepareJob::Done;
            break;
        }
        Job.Builder = GetDSObject() ? new SndAttackLoopBuilder(GetDSObject(), Job.Record->Sound) : nullptr;
        Job.State = Job.Builder ? FPrepareJob::WaitPair : FPrepareJob::Failed;
        break;
    case FPrepareJob::WaitPair:
        Job.Builder->Step();
        // Status 2 means the builder is still working, so the job stays in this state; 3 means the
        // buffers are ready.
        if (Job.Builder->Status() == 2)
            break;
        if (Job.Builder->Status() != 3)
        {
            SND_fn_vDisplayErrorEx(SndErrWarning, "An error occured while creating DSBufferEx.");
            Job.State = FPrepareJob::Failed;
            break;
        }
        if (auto* Pair = new SndBufferPair)
        {
            // The pair receives both buffers before the builder is deleted below.
            Job.Builder->GetBuffers(&Pair->Attack, &Pair->Loop);
            Pair->Owner = 1;
            Pair->Resource = Job.Record;
            Pair->Size = Job.Builder->AttackSize() + Job.Builder->LoopSize();
            // The count rises with each finished pair, so when a later pair fails the earlier ones
            // stay usable on the record.
            Job.Record->Prepared[Job.Record->PreparedCount++] = Pair;
            ++Job.Made;
            Job.State = FPrepareJob::NextPair;
        }
        else
            Job.State = FPrepareJob::Failed;
        delete Job.Builder;
        Job.Builder = nullptr;
        break;
    default:
        break;
    }
    const int32_t Status = Job.State == FPrepareJob::Failed ? 1 : Job.State == FPrepareJob::Done ? 3 : 2;
    // The status was taken beforehand because erasing destroys the job. Polling the same id
    // afterwards returns 0.
    if (Status != 2)
        GPrepareJobs.erase(At);
    return Status;
}

// ---- hardware voices -------------------------------------------------------------

uint32_t RDSound3D::CanPlayInHardware(const _tdstBlockResourceMem* Mem)
{
    return Mem && Mem->Type == SndResSample && Mem->Sample.Present && Mem->Sample.Hardware3D ? 1 : 0;
}

int32_t RDSound3D::CreateHardwareVoice(SndNode* Node, const _tdstBlockResourceMem* Resource, int32_t Priority,
                                       uint32_t)
{
    CHWStreamToolPC* Tool = nullptr;
    if (CreateHardwareStreamTool(Node, Resource, uint32_t(Priority), 0, &Tool) == -1 || !Tool)
        return -1;
    // Stream tools and sample voices draw from the same counter, so one number is never a handle
    // of both kinds.
    const int32_t Handle = NextVoiceHandle++;
    ToolHandles.emplace(Handle, Tool);
    return Handle;
}

// The handle is forgotten at once, while the tool stays in the renderer's list until the service
// pass frees it. Further calls with this handle return 0.
int32_t RDSound3D::ReleaseVoice(int32_t Handle)
{
    CHWStreamToolPC* Tool = Find(ToolHandles, Handle);
    if (!Tool)
        return 0;
    ToolHandles.erase(Handle);
    return ReleaseHardwareStreamTool(Tool);
}

int32_t RDSound3D::UpdateVoice(int32_t Handle, const _SoundParam& Params)
{
    CHWStreamToolPC* Tool = Find(ToolHandles, Handle);
    return Tool ? SetHardwareStreamToolParam(Tool, &Params) : 0;
}

// Starts a voice by one of two routes: through the resource's allocator when it has one, otherwise
// as a direct instance. The handle remembers the route, and every later call on the voice branches
// on its Allocator. Only the first parameter block is read.
int32_t RDSound3D::PlayVoice(const _tdstBlockResourceMem* Resource, const _SoundParam* Blocks, int32_t Priority,
                             int32_t, const void*)
{
    SndRendererResource* Record = RecordOf(Resource, true);
    if (!Record || !Blocks)
        return -1;
    auto* Handle = new SndVoiceHandle;
    if (!Handle)
        return -1;
    Handle->Resource = Record;
    if (Record->Allocator)
    {
        Handle->Allocator = Record->Allocator;
        Handle->Inner = Record->Allocator->Create(Record, Blocks[0], uint32_t(Priority));
    }
    else
        Handle->Instance = SndCreateVoiceInstance(*this, Record, Blocks[0], uint32_t(Priority));
    // Each route has its own failure sign, -1 from the allocator or a null instance. The handle is
    // then deleted before any id is used up.
    if (Handle->Allocator ? Handle->Inner == -1 : !Handle->Instance)
    {
        delete Handle;
        return -1;
    }
    const int32_t Id = NextVoiceHandle++;
    InstanceHandles.emplace(Id, Handle);
    return Id;
}

// The id leaves the map before the voice is stopped, and the handle is deleted last because it
// still holds what the stop needs.
void RDSound3D::StopVoice(int32_t Id)
{
    SndVoiceHandle* Handle = Find(InstanceHandles, Id);
    if (!Handle)
        return;
    InstanceHandles.erase(Id);
    if (Handle->Allocator)
        Handle->Allocator->StopAndRelease(Handle->Inner);
    else
        SndStopAndRelease(*this, Handle->Instance);
    delete Handle;
}

int32_t RDSound3D::UpdateVoiceParams(int32_t Id, const _SoundParam* Blocks, const void*)
{
    SndVoiceHandle* Handle = Find(InstanceHandles, Id);
    if (!Handle || !Blocks)
        return 0;
    if (Handle->Allocator ? Handle->Allocator->SetParams(Handle->Inner, Blocks[0])
                          : SndSetInstanceParams(*this, Handle->Instance, Blocks[0]))
        return 1;
    // Parameters that cannot be set mean the voice is given up: its handle goes, and later calls
    // with this id find nothing.
    InstanceHandles.erase(Id);
    delete Handle;
    return 0;
}

void RDSound3D::PauseVoice(int32_t Id)
{
    if (SndVoiceHandle* Handle = Find(InstanceHandles, Id))
    {
        if (Handle->Allocator)
            Handle->Allocator->Pause(Handle->Inner);
        else
            SndPauseInstance(Handle->Instance);
    }
}

void RDSound3D::ResumeVoice(int32_t Id)
{
    if (SndVoiceHandle* Handle = Find(InstanceHandles, Id))
    {
        if (Handle->Allocator)
            Handle->Allocator->Resume(Handle->Inner);
        else
            SndResumeInstance(*this, Handle->Instance);
    }
}

// An unknown or already released id returns -1, which sets it apart from a voice at position 0.
float RDSound3D::GetVoicePlayTime(int32_t Id) const
{
    const SndVoiceHandle* Handle = Find(InstanceHandles, Id);
    if (!Handle)
        return -1.0f;
    return Handle->Allocator ? Handle->Allocator->GetPosition(Handle->Inner) : SndGetInstancePosition(Handle->Instance);
}

// Asking also cleans up: once the voice has finished, the helper releases it and the handle is
// deleted here. A voice that nobody polls or stops keeps its handle until its resource or the
// renderer goes.
int32_t RDSound3D::IsVoicePlaying(int32_t Id)
{
    SndVoiceHandle* Handle = Find(InstanceHandles, Id);
    if (!Handle)
        return 0;
    if (Handle->Allocator ? Handle->Allocator->ReleaseIfFinished(Handle->Inner)
                          : SndReleaseIfFinished(*this, Handle->Instance))
        return 1;
    InstanceHandles.erase(Id);
    delete Handle;
    return 0;
}

void RDSound3D::AllocateStreamVoices()
{
    // Records without an allocator are passed over, since their voices are direct instances that
    // take no part in the ranking.
    for (auto& [Mem, Entry] : GResources)
        if (Entry.Record && Entry.Record->Allocator)
            Entry.Record->Allocator->Allocate();
}

void RDSound3D::ReleaseVoiceHandles()
{
    // Allocators stop their own voices; plain instances go with the
    // renderer's list.
    for (auto& [Mem, Entry] : GResources)
        if (Entry.Record)
            DestroyAllocator(*Entry.Record);
    // Only the handle objects are deleted; the instances they point to are not touched here.
    for (auto& [Id, Handle] : InstanceHandles)
        delete Handle;
    InstanceHandles.clear();
}

void RDSound3D::ReleaseRendererRecords()
{
    // Jobs go first, as they hold builders made from the device and pointers to the records
    // handled next.
    GPrepareJobs.clear();
    for (auto& [Mem, Entry] : GResources)
        if (Entry.Record)
        {
            // The records and data copies stay in the map, so the samples keep valid data after
            // the device is gone, and ReleaseSampleData frees them later.
            DestroyAllocator(*Entry.Record);
            SndReleaseResourcePairs(*this, *Entry.Record);
        }
}
