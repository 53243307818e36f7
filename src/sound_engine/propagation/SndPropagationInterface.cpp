// The RPSP_ operations over the one manager, and the propagation thread.
#include "sound_engine/propagation/RPSP.h"

#include "sound_engine/base/SndError.h"

#include <cmath>
#include <new>

SndObjectTypeCallbacks SndPropagatedTypeTable();
SndObjectNameFormatter SndPropagatedNameFormatter();
SndObjectCallback SndPropagatedRollOffForwarder();

namespace
{

// Null until RPSP_InitSoundPropagation sets it and null again after RPSP_DesinitSoundPropagation.
// The RPSP_ calls read and write it under the lock, while the lock pointer below has to be tested
// before anything can be locked.
SNDPropagationManager* GManager = nullptr;
plat::CriticalSection* GLock = nullptr;
// Null selects the platform sleep in SndPropagationSleepFor. It is atomic because the propagation
// thread loads it while another thread may be replacing it.
std::atomic<SndPropagationSleep> GSleep{nullptr};
// Looked at once, during initialisation. Changing it later neither starts nor stops a thread for
// the manager that already exists.
std::atomic<bool> GThreadEnabled{true};

} // namespace

SNDPropagationManager* SndGetPropagationManager()
{
    return GManager;
}

plat::CriticalSection* SndGetPropagationLock()
{
    return GLock;
}

void SndSetPropagationSleep(SndPropagationSleep Sleep)
{
    GSleep.store(Sleep);
}

void SndSetPropagationThreadEnabled(bool Enabled)
{
    GThreadEnabled.store(Enabled);
}

void SndPropagationSleepFor(uint32_t Milliseconds)
{
    // One load serves both the test and the call, so a replacement made in between cannot turn a
    // tested pointer into null.
    if (SndPropagationSleep Sleep = GSleep.load())
        Sleep(Milliseconds);
    else
        plat::SleepMilliseconds(Milliseconds);
}

// Enters the global lock; the body runs only while a manager exists.
#define RPSP_ENTER(Default)                                                                                            \
    if (!GLock)                                                                                                        \
        return Default;                                                                                                \
    plat::ScopeLock Guard(*GLock);                                                                                     \
    SNDPropagationManager* Manager = GManager;                                                                         \
    if (!Manager)                                                                                                      \
        return Default;

// ---------------------------------------------------------------------------
// Life

int32_t RPSP_InitSoundPropagation()
{
    // The lock has to exist before the manager, since the other calls take it to look for the
    // manager. It is created with nothing guarding it, so this call must not overlap another RPSP_
    // call. If a manager already exists, the lock is reused and the result is 0.
    if (!GLock)
    {
        void* Block = SND_fn_pvMallocSnd(sizeof(plat::CriticalSection));
        if (!Block)
            return 0;
        // Placement new on a block from the engine's allocator, which is why
        // RPSP_DesinitSoundPropagation runs the destructor by hand and then frees the block.
        GLock = new (Block) plat::CriticalSection();
    }
    plat::ScopeLock Guard(*GLock);
    if (GManager)
        return 0;
    SNDPropagationManager* Manager = new SNDPropagationManager;
    if (!Manager)
        return 0;
    Manager->TypeTable = SndPropagatedTypeTable();
    GManager = Manager;
    // A thread that cannot start is reported but does not fail the call: the manager stays in
    // place and the result is still 1. Without a thread, a pass can be run through RunPassNow.
    if (GThreadEnabled.load() && !Manager->StartThread())
        SND_fn_vDisplayError(SndErrCreateThread, "The sound propagation thread could not be created.");
    return 1;
}

// Shuts down in a fixed order: objects, stop flag, join, manager, lock. No other RPSP_ call may be
// in progress, because the lock they wait on is itself destroyed at the end.
void RPSP_DesinitSoundPropagation()
{
    if (!GLock)
        return;
    SNDPropagationManager* Manager = nullptr;
    {
        plat::ScopeLock Guard(*GLock);
        Manager = GManager;
        if (!Manager)
            return;
        while (!Manager->Objects.IsEmpty())
        {
            SNDSoundObject* Object = Manager->Objects.Last();
            // The engine knows the event by the object's address, so it is told with a value of 0
            // while the object still lives. SetObjectParameter keeps the same order.
            SndEventEngine::SetObjectEventParameter(Object, Object->Type->TypeId, 0.f, 0);
            Manager->DestroyObject(Object);
        }
        Manager->StopFlag.store(1);
    }
    // The thread takes the global lock between steps: it is joined outside.
    Manager->StopThread(SndPropagationJoinLimitMs);
    {
        // The manager's destructor calls StopThread as well, and here it runs with the lock held.
        // The join above must therefore come first, or the destructor could wait for a thread that
        // is waiting for this lock.
        plat::ScopeLock Guard(*GLock);
        GManager = nullptr;
        delete Manager;
    }
    plat::CriticalSection* Lock = GLock;
    GLock = nullptr;
    Lock->~CriticalSection();
    SND_fn_vFreeSnd(Lock);
}

// Changes how often the thread starts a pass over the objects and returns the previous rate, or 0
// if there is no manager. The period is held in 1/65536 of a second: 32 passes per second give
// 65536 / 32 = 2048, and 65536 / 2048 gives 32 back.
float RPSP_SetUpdateFrequency(float PassesPerSecond)
{
    // The macro declares Guard and Manager in the function's own scope, so the global lock stays
    // held until the function returns.
    RPSP_ENTER(0.f)
    const float Previous = Manager->Period > 0 ? 65536.f / float(Manager->Period) : 0.f;
    // Written with negated comparisons so that a NaN rate is refused together with zero and
    // negative ones. The second test keeps the quotient below 2^31, which means the rate must be
    // above 1/32768 of a pass per second.
    if (!(PassesPerSecond > 0.f) || !(65536.f / PassesPerSecond < 2147483648.f))
        return Previous; // a period that cannot be had changes nothing
    Manager->Period = SndReal(65536.f / PassesPerSecond);
    // Rates above 65536 give a quotient below 1. A rate of 131072 gives 0.5, and the period
    // becomes 1 instead of 0.
    if (Manager->Period < 1)
        Manager->Period = 1;
    return Previous;
}

// ---------------------------------------------------------------------------
// World

SNDZone* RPSP_AddZone(const SNDZoneDescription& Description)
{
    // The global lock is taken first and PathLock second, the order QueryCells also uses. Taking
    // them the other way round elsewhere could deadlock with the thread.
    RPSP_ENTER(nullptr)
    plat::ScopeLock Paths(Manager->PathLock);
    return Manager->AddZone(Description);
}

SNDZone* RPSP_AddBinaryZone(const void* Data, uint32_t Size)
{
    RPSP_ENTER(nullptr)
    plat::ScopeLock Paths(Manager->PathLock);
    return Manager->AddBinaryZone(static_cast<const uint8_t*>(Data), Size);
}

int32_t RPSP_RemoveZone(SNDZone* Zone)
{
    RPSP_ENTER(0)
    plat::ScopeLock Paths(Manager->PathLock);
    return Manager->RemoveZone(Zone) ? 1 : 0;
}

int32_t RPSP_RemoveAllZones()
{
    RPSP_ENTER(0)
    plat::ScopeLock Paths(Manager->PathLock);
    // RemoveZone takes the zone out of the list, so index 0 names a new zone each time round. The
    // first failure ends the loop with 0, leaving the zones not yet removed in place.
    while (!Manager->Zones.IsEmpty())
        if (!Manager->RemoveZone(Manager->Zones[0]))
            return 0;
    return 1;
}

SNDPortal* RPSP_CreatePortal(const SNDPortalDescription& Description)
{
    RPSP_ENTER(nullptr)
    plat::ScopeLock Paths(Manager->PathLock);
    return Manager->CreatePortal(Description);
}

int32_t RPSP_DestroyPortal(SNDPortal* Portal)
{
    RPSP_ENTER(0)
    plat::ScopeLock Paths(Manager->PathLock);
    return Manager->DestroyPortal(Portal) ? 1 : 0;
}

int32_t RPSP_BuildPortalGraph()
{
    // PathLock is not taken here as in the neighbouring calls, because BuildPortalGraph takes it
    // itself.
    RPSP_ENTER(0)
    Manager->BuildPortalGraph();
    return 1;
}

int32_t RPSP_SetDynamicOccluderId(int32_t OldId, int32_t NewId)
{
    RPSP_ENTER(0)
    if (!Manager->Objects.IsEmpty())
        SND_fn_vDisplayErrorEx(SndErrFatal,
                               "There is some sound playing, changing the dynamic occluder id can give unexpected result");
    if (NewId == RPSP_INVALID_DYN_OCC_ID)
        SND_fn_vDisplayError(SndErrFatal, "-1 (RPSP_INVALID_DYN_OCC_ID) is a reserved Handle for dynamic occluder Id");
    plat::ScopeLock Paths(Manager->PathLock);
    // The zones are searched in list order and the first opening with OldId is renamed. Later
    // openings with the same id keep it, and 0 means that no zone had one.
    for (SNDZone* Zone : Manager->Zones)
    {
        const int32_t Index = Zone->FindOpeningByOccluder(OldId);
        if (Index >= 0)
        {
            Zone->Openings[Index].OccluderId = NewId;
            return 1;
        }
    }
    return 0;
}

int32_t RPSP_AddDynamicOpening(int32_t Id, uint32_t ActorHandle)
{
    // The actor's handle becomes the opening's occluder id. Handles from 0x80000000 upwards turn
    // into negative ids, so RPSP_SetDynamicOpeningState has to be given the same signed value.
    return RPSP_SetDynamicOccluderId(Id, int32_t(ActorHandle));
}

void RPSP_SetDynamicOpeningState(SNDZone* Zone, int32_t OccluderId, float State)
{
    // NaN is handled before the range test because it compares false with both 0 and 1 and would
    // slip through. Other values are clamped with a warning: 1.5 becomes 1 and -0.2 becomes 0.
    RPSP_ENTER()
    if (std::isnan(State))
        State = 0.f; // no openness is a closed door
    else if (State < 0.f || State > 1.f)
    {
        SND_fn_vDisplayErrorEx(SndErrWarning, "The state of a dynamic opening should be between 0 and 1");
        State = State < 0.f ? 0.f : 1.f;
    }
    // The zone pointer comes from the caller, so it is looked up among the manager's zones before
    // it is dereferenced.
    if (!Manager->HasZone(Zone))
        return;
    plat::ScopeLock Paths(Manager->PathLock);
    const int32_t Index = Zone->FindOpeningByOccluder(OccluderId);
    if (Index >= 0)
        Zone->Openings[Index].State = State;
}

SNDPropagatedType* RPSP_CreateSoundObjectType(const SNDPropagatedTypeDescription& Description, const void* NameObject)
{
    RPSP_ENTER(nullptr)
    SNDPropagatedType* Type = new SNDPropagatedType;
    if (!Type)
    {
        SND_fn_vDisplayError(SndErrMemory, "Not enought memory");
        return nullptr;
    }
    // The description is copied into the type, so the two entries cleared next are cleared in the
    // copy and the caller's description is untouched.
    Type->Game = Description;
    Type->Game.Batch8 = nullptr; // entries 9 and 10 are never taken
    Type->Game.Batch20 = nullptr;
    // TypeId comes from the engine and is the key for the later calls on this type, so
    // registration comes before the formatter and roll-off calls that use it.
    Type->TypeId = SndEventEngine::RegisterObjectType(Manager->TypeTable, NameObject);
    SndEventEngine::SetObjectTypeNameFormatter(Type->TypeId, SndPropagatedNameFormatter());
    SND_fn_vSetRetRollOffSoundObjectType(Type->TypeId, SndPropagatedRollOffForwarder());
    if (!Manager->Types.Add(Type))
    {
        delete Type;
        return nullptr;
    }
    return Type;
}

void RPSP_SetSoundObjectTypeVolume(SNDPropagatedType* Type, float Volume, float Fade, uint32_t Extra)
{
    RPSP_ENTER()
    if (Manager->Types.Find(Type) >= 0)
        SndEventEngine::ChangeTypeVolumeWithFade(Type->TypeId, Volume, Fade, Extra);
}

void RPSP_SetMicroCallBack(void (*Callback)(float* XY, float* Z, SNDZone** Zone))
{
    RPSP_ENTER()
    Manager->MicroCallback = Callback;
}

void RPSP_SetMicroOrientationCallBack(void* Callback)
{
    RPSP_ENTER()
    Manager->MicroOrientationCallback = Callback;
}

int32_t RPSP_GetPathInfo(float X1, float Y1, SNDZone* Zone1, float X2, float Y2, SNDZone* Zone2, float* Length,
                         float* Obstruction, uint32_t* OpeningPairs, uint32_t OpeningCount)
{
    RPSP_ENTER(0)
    return Manager->GetPathInfo(X1, Y1, Zone1, X2, Y2, Zone2, Length, Obstruction, OpeningPairs, OpeningCount);
}

// ---------------------------------------------------------------------------
// Events

namespace
{

// A command must wait while the object has no path yet, and also while earlier commands are still
// waiting. The second test keeps the order: a pause sent after a waiting play joins the queue
// behind it and cannot reach the engine first.
bool MustDefer(const SNDSoundObject& Object)
{
    return Object.Path1.Points.IsEmpty() || !Object.Deferred.IsEmpty();
}

// Fills the fields that the waiting commands share. The kinds used here are 0 for a play, 1 for an
// instance parameter, 2 for an object parameter, 3 for a pause and 4 for a resume. The ids stay at
// -1 unless the caller sets them.
SNDCommand MakeCommand(int32_t Kind, const SNDSoundObject& Object, float Value, uint32_t Extra)
{
    SNDCommand Command{};
    Command.Kind = Kind;
    Command.PlayId = -1;
    Command.InstanceId = -1;
    Command.TypeId = Object.Type->TypeId;
    Command.Value = Value;
    Command.Extra = Extra;
    return Command;
}

void PauseOrResume(SNDSoundObject& Object, bool Pause, float Time, uint32_t Extra)
{
    if (MustDefer(Object))
        Object.Deferred.Add(MakeCommand(Pause ? 3 : 4, Object, Time, Extra));
    else if (Pause)
        SndEventEngine::PauseObjectEvent(&Object, Object.Type->TypeId, Time, Extra);
    else
        SndEventEngine::ResumeObjectEvent(&Object, Object.Type->TypeId, Time, Extra);
}

// Answers whether the object still exists.
bool SetObjectParameter(SNDPropagationManager& Manager, SNDSoundObject& Object, float Value, uint32_t Extra)
{
    // A value other than 0 is passed on or queued. The value 0 means stop: it goes to the engine
    // at once, even when commands are waiting, and the object is destroyed, so the caller must not
    // use the reference after a false result.
    if (Value != 0.f)
    {
        if (MustDefer(Object))
            Object.Deferred.Add(MakeCommand(2, Object, Value, Extra));
        else
            SndEventEngine::SetObjectEventParameter(&Object, Object.Type->TypeId, Value, Extra);
        return true;
    }
    SndEventEngine::SetObjectEventParameter(&Object, Object.Type->TypeId, 0.f, Extra);
    Manager.DestroyObject(&Object);
    return false;
}

} // namespace

void RPSP_Update()
{
    RPSP_ENTER()
    Manager->Update();
}

// Finds or creates the object for this handle and type, then either starts the event now or queues
// it until a path exists. The result is -1 without a manager, for an unknown type or when no
// object can be created.
int32_t RPSP_PlayObjectEvent(uint32_t GameHandle, SNDPropagatedType* Type, const uint32_t& EventHandle,
                             uint32_t Argument1, uint32_t Argument2, uint32_t Argument3, float Value)
{
    RPSP_ENTER(-1)
    if (Manager->Types.Find(Type) < 0)
        return -1;
    SNDSoundObject* Object = Manager->FindObject(GameHandle, Type);
    if (!Object && !(Object = Manager->CreateObject(GameHandle, Type)))
        return -1;
    Manager->UpdateMicro();
    Manager->UpdateObject(*Object);
    SNDCommand Command = MakeCommand(0, *Object, Value, 0);
    // The arguments are stored in the command as well as passed below, because a queued play is
    // started later, after the caller's variables are gone.
    Command.Play = {EventHandle, {Argument1, Argument2, Argument3}, Value};
    if (!MustDefer(*Object))
    {
        const int32_t Instance = SndEventEngine::PlayObjectEvent(Object, Type->TypeId, EventHandle, Argument1,
                                                                 Value, int32_t(Argument2), Argument3);
        // An object whose event is not active after the play is not kept, and no play is recorded
        // for it.
        if (!SndEventEngine::IsObjectEventActive(Object, Type->TypeId))
        {
            Manager->DestroyObject(Object);
            return Instance;
        }
        // The caller's id is the manager's own play id, and InstanceId links it to the engine's
        // instance. A queued play has no instance yet, so its id has to be independent of the
        // engine.
        Command.PlayId = Manager->NextPlayId();
        Command.InstanceId = Instance;
        Object->Plays.Add(Command);
        Object->UpdateInaudibleDistance(Manager->ReceptionDistance);
        return Command.PlayId;
    }
    // Without a computed path the virtual position starts at the object's real position.
    Object->Path1.VirtualX = Object->Position.X;
    Object->Path1.VirtualY = Object->Position.Y;
    Command.PlayId = Manager->NextPlayId();
    Object->Deferred.Add(Command);
    return Command.PlayId;
}

void RPSP_SetInstanceParameter(int32_t PlayId, float Value, uint32_t Extra)
{
    // Plays that are still waiting are searched before started ones. For a waiting play the
    // parameter is queued behind it, so it is applied after the play has started.
    RPSP_ENTER()
    for (SNDSoundObject* Object : Manager->Objects)
        for (const SNDCommand& Command : Object->Deferred)
            if (Command.Kind == 0 && Command.PlayId == PlayId)
            {
                // Built as a local and added just before returning: the loops are walking this
                // same array, and adding to it may move its elements.
                SNDCommand Parameter = MakeCommand(1, *Object, Value, Extra);
                Parameter.PlayId = PlayId;
                Object->Deferred.Add(Parameter);
                return;
            }
    for (SNDSoundObject* Object : Manager->Objects)
        for (const SNDCommand& Play : Object->Plays)
            if (Play.PlayId == PlayId)
            {
                SndEventEngine::SetInstanceParameter(Play.InstanceId, Value, Extra);
                return;
            }
}

int32_t RPSP_IsInstanceActive(int32_t PlayId)
{
    // A queued play counts as active although the engine has not seen it. The test on Kind matters
    // because a queued instance parameter carries the same PlayId as its play.
    RPSP_ENTER(0)
    for (SNDSoundObject* Object : Manager->Objects)
        for (const SNDCommand& Command : Object->Deferred)
            if (Command.Kind == 0 && Command.PlayId == PlayId)
                return 1;
    for (SNDSoundObject* Object : Manager->Objects)
        for (int32_t Index = 0; Index < Object->Plays.Num(); ++Index)
            if (Object->Plays[Index].PlayId == PlayId)
            {
                if (SndEventEngine::IsInstanceActive(Object->Plays[Index].InstanceId))
                    return 1;
                // Finished plays are dropped when somebody asks about them, so this query can
                // change the object's list. The loop uses an index because RemoveAt needs one, and
                // it returns before the shifted elements are visited.
                Object->Plays.RemoveAt(Index);
                return 0;
            }
    return 0;
}

int32_t RPSP_IsObjectEventActive(uint32_t GameHandle, SNDPropagatedType* Type)
{
    RPSP_ENTER(-1)
    SNDSoundObject* Object = Manager->FindObject(GameHandle, Type);
    if (!Object)
        return 0;
    // Waiting commands are tested first, since the engine cannot report a play that it has not
    // received. With nothing waiting and nothing active, the query destroys the object, so a
    // handle may have no object after it returns 0.
    if (!Object->Deferred.IsEmpty() || SndEventEngine::IsObjectEventActive(Object, Type->TypeId))
        return 1;
    Manager->DestroyObject(Object);
    return 0;
}

void RPSP_PauseObjectEvent(uint32_t GameHandle, SNDPropagatedType* Type, float Time, uint32_t Extra)
{
    RPSP_ENTER()
    if (SNDSoundObject* Object = Manager->FindObject(GameHandle, Type))
        PauseOrResume(*Object, true, Time, Extra);
}

void RPSP_ResumeObjectEvent(uint32_t GameHandle, SNDPropagatedType* Type, float Time, uint32_t Extra)
{
    RPSP_ENTER()
    if (SNDSoundObject* Object = Manager->FindObject(GameHandle, Type))
        PauseOrResume(*Object, false, Time, Extra);
}

void RPSP_PauseTypeEvents(SNDPropagatedType* Type, float Time, uint32_t Extra)
{
    RPSP_ENTER()
    for (SNDSoundObject* Object : Manager->Objects)
        if (Object->Type == Type)
            PauseOrResume(*Object, true, Time, Extra);
}

void RPSP_SetObjectEventParameter(uint32_t GameHandle, SNDPropagatedType* Type, float Value, uint32_t Extra)
{
    RPSP_ENTER()
    if (SNDSoundObject* Object = Manager->FindObject(GameHandle, Type))
        SetObjectParameter(*Manager, *Object, Value, Extra);
}

void RPSP_SetTypeEventParameter(SNDPropagatedType* Type, float Value, uint32_t Extra)
{
    // Walks backwards because a value of 0 destroys the object and takes it out of the list. Going
    // forwards, removing index 2 would move the element at 3 into its place and the loop would
    // skip it.
    RPSP_ENTER()
    for (int32_t Index = Manager->Objects.Num() - 1; Index >= 0; --Index)
        if (Manager->Objects[Index]->Type == Type)
            SetObjectParameter(*Manager, *Manager->Objects[Index], Value, Extra);
}

void RPSP_StopObjectEvent(uint32_t GameHandle, SNDPropagatedType* Type, float Value, float Fade, uint32_t Extra)
{
    RPSP_ENTER()
    if (SNDSoundObject* Object = Manager->FindObject(GameHandle, Type))
        SndEventEngine::StopObjectEvent(Object, Type->TypeId, Value, Fade, Extra);
}

// ---------------------------------------------------------------------------
// The thread

namespace
{

// Carries the inputs of a computation from the shared object to the thread's working copy, under
// the global lock. Paths, blend and last portal are not copied here; they are results and travel
// the other way in SyncObject.
void CopyInputs(SNDSoundObject& To, const SNDSoundObject& From)
{
    To.GameHandle = From.GameHandle;
    To.Type = From.Type;
    To.Position = From.Position;
    To.Z = From.Z;
    To.Zone = From.Zone;
    To.InaudibleDistance2 = From.InaudibleDistance2;
    To.Processed = From.Processed;
    To.Moved = From.Moved;
    To.UpToDate = From.UpToDate;
    To.Visible = From.Visible;
    To.Muted = From.Muted;
    To.SavedVolume = From.SavedVolume;
    To.PositionSmoothing.Initialised = From.PositionSmoothing.Initialised;
    To.ObstructionInitialised = From.ObstructionInitialised;
    To.Handle = From.Handle;
    To.InputSerial = From.InputSerial;
}

} // namespace

// Picks the first object that is neither done in this pass nor up to date and copies it into
// Working, so the computation can run without the global lock. True means the pass is over, and
// the marks are then cleared for the next one.
bool SNDPropagationManager::TakeNextObject()
{
    for (SNDSoundObject* Object : Objects)
        if (!Object->Processed && !Object->UpToDate)
        {
            CopyInputs(*Working, *Object);
            // Remembered so that SyncObject can check that the handle still resolves to this same
            // object.
            Working->Shared = Object;
            return false;
        }
    for (SNDSoundObject* Object : Objects)
        Object->Processed = 0;
    return true;
}

void SNDPropagationManager::CopyMicroToThread()
{
    // Differences are measured from the last copied position, so small horizontal steps add up:
    // moves of 0.3 and 0.3 leave the first alone and copy at 0.6. Until then MicroB keeps its
    // position and the visible nodes collected for it.
    if (MicroA.Position.Zone != MicroB.Position.Zone || std::fabs(MicroA.Position.X - MicroB.Position.X) > 0.5f ||
        std::fabs(MicroA.Position.Y - MicroB.Position.Y) > 0.5f || std::fabs(MicroA.Z - MicroB.Z) > 0.2f)
    {
        MicroB.Position = MicroA.Position;
        MicroB.InvalidateVisible();
    }
    MicroB.Z = MicroA.Z;
    if (std::fabs(MicroA.InaudibleDistance2 - MicroB.InaudibleDistance2) > 0.001f)
    {
        // A larger range can bring in nodes that were not collected, so the cached set is dropped.
        // A smaller one keeps the set.
        if (MicroA.InaudibleDistance2 > MicroB.InaudibleDistance2)
            MicroB.InvalidateVisible();
        MicroB.InaudibleDistance2 = MicroA.InaudibleDistance2;
    }
}

void SNDPropagationManager::SyncObject()
{
    // Only the object the inputs came from, while it lives: a released one
    // (stale handle) is never written.
    SNDSoundObject* Shared =
        static_cast<SNDSoundObject*>(SndGetHandleTable().Resolve(Working->Handle, SndPropagatedObjectHandleKind));
    if (!Shared || Shared != Working->Shared)
        return;
    // If the inputs changed during the computation, UpToDate and Visible are not written back, so
    // the result is not taken as current for the new inputs. Processed is set in either case, or
    // the pass would pick the same object again and might never end.
    const bool Current = Shared->InputSerial == Working->InputSerial;
    Shared->Processed = 1;
    if (Current)
    {
        Shared->UpToDate = Working->UpToDate;
        Shared->Visible = Working->Visible;
    }
    Shared->Muted = Working->Muted;
    Shared->SavedVolume = Working->SavedVolume;
    // Only a cleared flag is passed back. A flag that is set in Working does not overwrite a reset
    // made on the shared object in the meantime.
    if (!Working->PositionSmoothing.Initialised)
        Shared->PositionSmoothing.Initialised = 0;
    if (!Working->ObstructionInitialised)
        Shared->ObstructionInitialised = 0;
    Shared->Path1 = Working->Path1;
    Shared->Path2 = Working->Path2;
    Shared->Blend = Working->Blend;
    Shared->PortalHeights = Working->PortalHeights;
    Shared->LastPortal = Working->LastPortal;
}

void SNDPropagationManager::QueryCells()
{
    if (!CellQuery)
        return;
    // The list is copied under the lock and walked without it, so the callback never runs with the
    // global lock held and zones may come and go meanwhile.
    SndPropArray<SNDZone*> Snapshot;
    {
        plat::ScopeLock Guard(*GLock);
        Snapshot = Zones;
    }
    for (SNDZone* Zone : Snapshot)
    {
        int32_t Want = 0;
        uint32_t AddCount = 0, RemoveCount = 0;
        const uint32_t* Sizes = nullptr;
        const uint8_t* const* Descriptions = nullptr;
        const int32_t* RemoveIds = nullptr;
        CellQuery(Zone, &Want, &AddCount, &Sizes, &Descriptions, &RemoveCount, &RemoveIds);
        if (!Want)
            continue;
        {
            plat::ScopeLock Guard(*GLock);
            plat::ScopeLock Paths(PathLock);
            // The zone may have been removed while the callback ran, so it is looked up again
            // under both locks before its cells are changed.
            if (!HasZone(Zone))
                SND_fn_vDisplayError(SndErrFatal, "The zone handle is invalid");
            else
                Zone->UpdateCells(AddCount, Sizes, Descriptions, RemoveCount, RemoveIds, Incremental != 0);
        }
        if (AfterCellUpdate)
            AfterCellUpdate(Zone);
    }
}

// Does one object: take it, refresh the cells and the microphone, compute, write back. The global
// lock is taken for the copies and released for the computation. False means the pass had no
// object left.
bool SNDPropagationManager::RunStep(SndTimerHandle PassTimer, SndTimerHandle IdleTimer, SndReal Target)
{
    int32_t Active = 0;
    {
        plat::ScopeLock Guard(*GLock);
        if (TakeNextObject())
            return false;
    }
    QueryCells();
    {
        plat::ScopeLock Guard(*GLock);
        CopyMicroToThread();
    }
    SND_fn_vPauseTimer(IdleTimer);
    ComputeObject(*Working);
    ComputeOutputs(*Working);
    SND_fn_vResumeTimer(IdleTimer);
    {
        plat::ScopeLock Guard(*GLock);
        SyncObject();
        Active = Objects.Num();
    }
    // Spreads the rest of the period over the objects. With 0.1 s wanted, 0.02 s used and 4
    // objects, the step sleeps 0.08 * 1000 / 4 = 20 ms. The test on Active also prevents a
    // division by zero.
    const float Left = SND_fn_fConvertRealTimeToFloatTime(Target) - SND_fn_fGetCurrentTime(PassTimer);
    if (Left > 0.f && Active > 0)
        SndPropagationSleepFor(uint32_t(Left * 1000.f / float(Active)));
    return true;
}

void SNDPropagationManager::RunPassNow()
{
    // The thread owns Working while it runs, so a pass from outside is refused then. The working
    // object made here is kept for later calls and deleted by the manager's destructor.
    if (Thread.IsStarted())
        return;
    if (!Working && !(Working = new SNDSoundObject))
        return;
    SndTimerHandle PassTimer = SND_fn_hCreateTimer();
    SndTimerHandle IdleTimer = SND_fn_hCreateTimer();
    while (RunStep(PassTimer, IdleTimer, 0))
    {
    }
    SND_fn_vDestroyTimer(PassTimer);
    SND_fn_vDestroyTimer(IdleTimer);
}

void SNDPropagationManager::ThreadMain(void* Argument)
{
    SNDPropagationManager* Manager = static_cast<SNDPropagationManager*>(Argument);
    SndTimerHandle PassTimer = SND_fn_hCreateTimer();
    SndTimerHandle IdleTimer = SND_fn_hCreateTimer();
    SND_fn_vResetTimer(IdleTimer);
    Manager->Working = new SNDSoundObject;
    while (Manager->Working && !Manager->StopFlag.load())
    {
        SndReal Target;
        {
            plat::ScopeLock Guard(*GLock);
            // Read again for each pass, so a rate set by RPSP_SetUpdateFrequency applies from the
            // next pass on.
            Target = Manager->Period;
        }
        SND_fn_vResetTimer(PassTimer);
        SND_fn_vResetTimer(IdleTimer);
        while (!Manager->StopFlag.load() && Manager->RunStep(PassTimer, IdleTimer, Target))
        {
        }
        // Sleeps what the steps left of the period. This is also the only wait of a pass that had
        // nothing to compute, and it keeps an idle thread from spinning.
        const float Left = SND_fn_fConvertRealTimeToFloatTime(Target) - SND_fn_fGetCurrentTime(PassTimer);
        if (Left > 0.f && !Manager->StopFlag.load())
            SndPropagationSleepFor(uint32_t(Left * 1000.f));
    }
    delete Manager->Working;
    // Cleared because the manager's destructor deletes Working too.
    Manager->Working = nullptr;
    SND_fn_vDestroyTimer(PassTimer);
    SND_fn_vDestroyTimer(IdleTimer);
}
