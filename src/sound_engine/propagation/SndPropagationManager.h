#pragma once
// The sound propagation's manager and its world: listening points (the
// microphone, sound objects, portals), portals and their route table, the
// propagated object types and objects, and the thread that recomputes
// paths. One manager per process, behind the RPSP_ interface (RPSP.h) and
// its global lock; path computations also take the manager's second lock.

#include "platform/win32/Clock.h"
#include "platform/win32/Sync.h"
#include "platform/win32/Threads.h"
#include "sound_engine/events/SndEventEngine.h"
#include "sound_engine/base/SndHandleTable.h"
#include "sound_engine/base/SndMemory.h"
#include "sound_engine/base/SndTimer.h"
#include "sound_engine/propagation/SndPropagationTypes.h"
#include "sound_engine/propagation/SndZone.h"

#include <atomic>
#include <cstdint>

class SNDPropagationManager;
class SNDSoundObject;

// A point that hears or is heard: its position and the wall nodes it sees.
class SNDListeningPoint : public CRivoAllocator
{
public:
    virtual ~SNDListeningPoint() = default;
    // The wall nodes the point sees in Zone (cached until it moves, its
    // radius grows or the zone's geometry changes).
    virtual const SndVisibleSet& GetVisibleNodes(const SNDZone* Zone);
    virtual bool HasMoved() const { return true; }

    void InvalidateVisible() { Visible.Invalidate(); }

    SndVisibleSet Visible;
    SNDNode Position;
    float InaudibleDistance2 = SndNoPath;
};

// The microphone as the game last gave it (state A) and as the thread
// computes with it (state B).
struct SNDMicroState : SNDListeningPoint
{
    int32_t Changed = 0;
    float Z = 0.f;
};

class SNDPortal : public SNDListeningPoint
{
public:
    bool Build(const SNDPortalDescription& Description);
    const SndVisibleSet& GetVisibleNodes(const SNDZone* Zone) override;
    bool HasMoved() const override { return false; }
    // One of the portal's two zones.
    bool Touches(const SNDZone* Zone) const { return Zone && (Zone == ZoneA || Zone == ZoneB); }

    SndVisibleSet VisibleA, VisibleB, VisibleOther;
    SNDZone* ZoneA = nullptr;
    SNDZone* ZoneB = nullptr;
    int32_t OccluderId = 0;
    SNDNode Centre, End1, End2;
    float BottomHeight = 0.f, TopHeight = 0.f;
    uint32_t Index = 0; // its row in the portal path table
};

// One entry of the portal path table.
struct SNDPortalPathEntry
{
    float Distance = SndNoPath;
    SNDPortal* Next = nullptr;
    SndPointList Points;
};

// A portal route between two points (the best or the second).
struct SndPortalRoute
{
    float Total = SndNoPath;
    SndPointList FromNodes;  // wall nodes from the first point to the first portal
    SndPointList ToNodes;    // wall nodes from the second point to the last portal
    SndPointList Points;     // the points between the portals
    SndPropArray<SNDPortal*> Portals;

    void Reset()
    {
        Total = SndNoPath;
        FromNodes.Empty();
        ToNodes.Empty();
        Points.Empty();
        Portals.Empty();
    }
};

// The game's callbacks of a propagated object type (eleven entries).
using SNDGamePositionQuery = void (*)(uint32_t Game, float* X, float* Y, float* Z, SNDZone** Zone);
using SNDGameForward = intptr_t (*)(uint32_t Game, intptr_t A1, intptr_t A2, intptr_t A3, intptr_t A4, intptr_t A5);
using SNDGameVirtualPosition = void (*)(uint32_t Game, float X, float Y, float Z, float Unused, SNDZone* Zone, float* Out);
// Fills the five-word buffer: an opening count, then (value, state) pairs.
using SNDGameExtraOpenings = void (*)(uint32_t Game, uint32_t* Buffer);
using SNDGameBatch = intptr_t (*)(void* Entries, intptr_t Count);

struct SNDPropagatedTypeDescription
{
    SNDGamePositionQuery Position = nullptr;           // entry 0
    SNDGameForward Forward[6] = {};                    // entries 1 to 6 (6: roll-off query)
    SNDGameVirtualPosition VirtualPosition = nullptr;  // entry 7
    SNDGameExtraOpenings ExtraOpenings = nullptr;      // entry 8
    SNDGameBatch Batch8 = nullptr;                     // entry 9
    SNDGameBatch Batch20 = nullptr;                    // entry 10
};

struct SNDPropagatedType : CRivoAllocator
{
    SNDPropagatedTypeDescription Game; // entries 9 and 10 stay empty
    int32_t TypeId = 0;
};

// What the openings callback fills for the sound engine (26 words).
struct SNDPathOpenings
{
    uint32_t PathCount;
    float Weight1;
    uint32_t Count1;
    uint32_t Pairs1[10];
    float Weight2;
    uint32_t Count2;
    uint32_t Pairs2[10];
    float Obstruction;
};
static_assert(sizeof(SNDPathOpenings) == 26 * 4, "the openings record is 26 words");

// A deferred command or a play record.
struct SNDCommand
{
    int32_t Kind; // 0 play, 1 set instance parameter, 2 set object event parameter, 3 pause, 4 resume
    int32_t PlayId;
    int32_t InstanceId;
    int32_t TypeId;
    SndEventPlayArguments Play;
    float Value;
    uint32_t Extra;
};

// An opening a path crosses, found again by its zone and occluder id when
// reported (the zone's arrays may be rebuilt meanwhile).
struct SNDCrossedOpening
{
    SNDZone* Zone;
    int32_t OccluderId;
    int32_t Reserved; // zero: the arrays compare records byte for byte
};

// One computed path of an object.
struct SNDObjectPath
{
    float Obstruction = 0.f;
    float Length = SndNoPath;
    SndPointList Points;
    SndPropArray<SNDCrossedOpening> Openings;
    SNDNode End;
    float Height = 0.f;
    float VirtualX = 0.f, VirtualY = 0.f;
};

struct SNDSmoothing
{
    int32_t Initialised = 0;
    float Smoothed[4] = {};
    float Target[4] = {};
};

class SNDSoundObject : public SNDListeningPoint
{
public:
    bool HasMoved() const override { return Moved != 0; }
    // The largest inaudibility distance of the object's plays.
    void UpdateInaudibleDistance(float ReceptionDistance);

    SndPropArray<SNDCommand> Plays;
    SndPropArray<SNDCommand> Deferred;
    SNDPropagatedType* Type = nullptr;
    uint32_t GameHandle = 0;
    float Z = 0.f;
    SNDZone* Zone = nullptr;
    float Blend = 0.f;
    int32_t Processed = 0;
    int32_t Moved = 0;
    int32_t UpToDate = 0;
    float SavedVolume = 0.f;
    int32_t Muted = 0;
    SNDObjectPath Path1, Path2;
    int32_t PortalHeights = 0;
    SNDPortal* LastPortal = nullptr;
    SNDSmoothing PositionSmoothing;
    int32_t ObstructionInitialised = 0;
    float ObstructionLast = 0.f;
    float ObstructionSmoothed = 0.f;
    // The handle (slot and generation) results are written back through: a
    // released object is never written.
    SndHandle Handle = SndNullHandle;
    SNDSoundObject* Shared = nullptr; // of the working copy: the object computed
    // Moves with every new input, so a result computed from older inputs
    // does not mark the object up to date.
    uint32_t InputSerial = 0;
};

// A sleep the thread takes between steps; tests replace it (with a clock).
using SndPropagationSleep = void (*)(uint32_t Milliseconds);

// The hooks of cell streaming (no operation of the interface installs them).
using SndCellQueryHook = void (*)(SNDZone* Zone, int32_t* WantUpdate, uint32_t* AddCount, const uint32_t** Sizes,
                                  const uint8_t* const** Descriptions, uint32_t* RemoveCount, const int32_t** RemoveIds);
using SndCellAfterUpdateHook = void (*)(SNDZone* Zone);

class SNDPropagationManager : public CRivoAllocator
{
public:
    SNDPropagationManager();
    ~SNDPropagationManager();
    SNDPropagationManager(const SNDPropagationManager&) = delete;
    SNDPropagationManager& operator=(const SNDPropagationManager&) = delete;

    bool StartThread();
    // Sets the stop flag and joins the thread (reported when it takes over
    // the limit).
    void StopThread(uint32_t LimitMilliseconds);

    // Zones and portals.
    SNDZone* AddZone(const SNDZoneDescription& Description);
    SNDZone* AddBinaryZone(const uint8_t* Data, size_t Size);
    bool RemoveZone(SNDZone* Zone);
    SNDPortal* CreatePortal(const SNDPortalDescription& Description);
    bool DestroyPortal(SNDPortal* Portal);
    bool BuildPortalGraph();
    bool HasZone(const SNDZone* Zone) const { return Zones.Find(const_cast<SNDZone*>(Zone)) >= 0; }

    // Routes and paths (under the second lock).
    void PortalNeighbours(const SNDPortal* X, const SNDPortal* From, SndPropArray<SNDPortal*>& Out) const;
    static SNDZone* SharedZone(const SNDPortal* X, const SNDPortal* Y);
    float PortalDistance(const SNDPortal* X, const SNDPortal* Y);
    SNDPortalPathEntry* TableEntry(const SNDPortal* From, const SNDPortal* To);
    bool FindPortalRoute(SNDSoundObject& Object, SNDMicroState& Micro, SndPortalRoute& Best, SndPortalRoute& Second);
    bool FindPortalRouteBetweenPoints(const SNDPosition& A, const SNDPosition& B, SndPortalRoute& Best,
                                      SndPortalRoute& Second);
    void ComputeObject(SNDSoundObject& Object);
    void ComputeOutputs(SNDSoundObject& Object);
    float PathObstruction(const SndPointList& Path, SndPropArray<SNDCrossedOpening>& Openings);
    // The opening of a crossed record, or null when its zone or door went.
    const SNDDynamicOpening* ResolveOpening(const SNDCrossedOpening& Crossed) const;
    int32_t GetPathInfo(float X1, float Y1, SNDZone* Zone1, float X2, float Y2, SNDZone* Zone2, float* Length,
                        float* Obstruction, uint32_t* OpeningPairs, uint32_t OpeningCount);

    // Objects.
    SNDSoundObject* FindObject(uint32_t GameHandle, const SNDPropagatedType* Type) const;
    SNDSoundObject* CreateObject(uint32_t GameHandle, SNDPropagatedType* Type);
    void DestroyObject(SNDSoundObject* Object);
    bool UpdateMicro();
    void UpdateObject(SNDSoundObject& Object);
    void FlushDeferredCommands(SNDSoundObject& Object);
    int32_t NextPlayId();
    void UpdateMicroInaudibleDistance();
    void Update();

    // The thread's work.
    bool TakeNextObject();
    void CopyMicroToThread();
    void SyncObject();
    void QueryCells();
    // One object step of a pass as the thread runs it, with its sleep; false
    // when the pass has ended.
    bool RunStep(SndTimerHandle PassTimer, SndTimerHandle IdleTimer, SndReal Target);
    // One whole pass on the calling thread, without sleeping (a manager
    // whose thread was not started: tests and tools).
    void RunPassNow();

    SndReal Period = 6553;
    float ObstructionScale = 3.f;
    float ReceptionDistance = SndNoPath;
    SndObjectTypeCallbacks TypeTable{};
    int32_t Incremental = 1;
    SndCellQueryHook CellQuery = nullptr;
    SndCellAfterUpdateHook AfterCellUpdate = nullptr;
    void (*MicroCallback)(float* XY, float* Z, SNDZone** Zone) = nullptr;
    void* MicroOrientationCallback = nullptr;
    SNDMicroState MicroA, MicroB;
    SndPropArray<SNDSoundObject*> Objects;
    SndPropArray<SNDPropagatedType*> Types;
    SndPropArray<SNDZone*> Zones;
    SndPropArray<SNDPortal*> Portals;
    SNDPortalPathEntry* PortalTable = nullptr;
    uint32_t PortalRows = 0;
    plat::CriticalSection PathLock; // the second lock
    int32_t PlayIdCounter = 0;
    SndTimerHandle Timer = nullptr;
    std::atomic<int32_t> StopFlag{0};
    SNDSoundObject* Working = nullptr;

private:
    bool ComputeSameZonePaths(SNDSoundObject& Object);
    void ComputeStackedPaths(SNDSoundObject& Object);
    void ComputePortalPaths(SNDSoundObject& Object);
    void RefinePathEnds(SNDSoundObject& Object, SndPortalRoute& Route, SNDObjectPath& Path, const SNDNode* SecondEnd);
    void AdjustOpeningPoint(const SNDPortal& Portal, SNDNode& X, const SNDPosition& Previous, const SNDPosition& Next);
    float PathHeight(const SNDPortal& Portal, const SndPointList& Path, int32_t Index, float Z, float Length) const;
    void VirtualPosition(SNDSoundObject& Object, SNDObjectPath& Path);
    float CostToPortal(const SNDPosition& Point, SNDListeningPoint* Cache, SNDPortal* Portal, SndPointList& Nodes,
                       bool BetweenPoints);
    void ReleasePortalTable();
    // Appends a built zone (its id unused) or destroys it; the zone or null.
    SNDZone* Adopt(SNDZone* Zone, bool Built);
    static void ThreadMain(void* Argument);

    plat::Thread Thread;
};

// The one manager, and the global lock around it (RPSP.h enters it).
SNDPropagationManager* SndGetPropagationManager();
plat::CriticalSection* SndGetPropagationLock();
// Replaces the thread's sleep (null: the system's); tests drive time with it.
void SndSetPropagationSleep(SndPropagationSleep Sleep);
void SndPropagationSleepFor(uint32_t Milliseconds);
// Whether RPSP_InitSoundPropagation starts the thread (tests that step
// the passes themselves clear it).
void SndSetPropagationThreadEnabled(bool Enabled);
// The thread's join limit (25 s).
inline constexpr uint32_t SndPropagationJoinLimitMs = 25000;
// The kind under which sound objects are named in the handle table.
inline constexpr uint32_t SndPropagatedObjectHandleKind = 0x50524F50u;
