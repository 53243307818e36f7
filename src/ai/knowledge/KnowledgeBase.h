#pragma once
// The knowledge base: one AI controller's memory and the meeting point of
// the game thread and the AI thinking thread. It holds the per-type rows of
// knowledge entries, the stimuli posted on the game thread, the actors
// destroyed since the last synchronisation, alert records, a snapshot of the
// controller's own state, the published order and four locks:
//   ThinkLock         held by whichever thread works on the knowledge; both
//                     only try to enter it, a busy base is skipped
//   MessageInboxLock  the messages of teammates
//   StimulusLock      pending stimuli, destroyed actors, actor-keyed lists
//   OrderLock         the order (the game thread's locomotion reads it while
//                     the thinking step writes it); the snapshot and the copy
//                     of the alerts are made under ThinkLock
// Lock order: ThinkLock, then OrderLock (the thread's AILock before both).

#include "ai/controller/AIGrenadeLaunch.h"
#include "ai/controller/AIOrder.h"
#include "ai/knowledge/KnowledgeEntry.h"
#include "ai/nav/NavCostMap.h"
#include "core/math/Rotator.h"
#include "object/objects/Object.h"
#include "platform/win32/Sync.h"

#include <array>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class AAIController;
class APawn;
class UNavMesh;
struct FPathCostMemo;
struct FAIBrain;
struct FAIMessage;

struct FAIKBPendingStimulus
{
    AActor* Source = nullptr;
    FVector Location;
    float Intensity = 0.0f;
    int32_t Flags = 0;
};

struct FAIKBAlertRecord
{
    FVector Location; // where this AI's pawn stood
    float Time = 0.0f;
    float Value = 0.0f;
    AActor* Subject = nullptr;
    int32_t Kind = 0; // index into the pawn's alert durations
    int32_t Active = 1;
};

// A flash blinding the eye: a sphere that turns with the head (its centre
// lies Distance along the eye's rotation plus Offset). Factor 0 blinds
// fully and rises back to 1, when the record goes.
struct FAIViewOccluder
{
    FRotator Offset;
    float Distance = 0.0f;
    float Radius = 0.0f;
    float Factor = 0.0f;
    float Time = 0.0f;
};

// A smoke cloud of the level between the eye and what it looks at, rebuilt
// on every perception pass.
struct FAISmokeOccluder
{
    AActor* Emitter = nullptr;
    FVector Centre;
    float Radius = 0.0f;
    int32_t Hit = 0; // a sight line passed through it this pass
};

struct FAIKBLookDirection
{
    int32_t Yaw = 0;
    int32_t Pitch = 0;
    float Weight = -1.0f;
    float Timer = 0.0f;
    int32_t Count = 0;
};

// The tactical record of one hostile actor (ActorRecords.h). Records are
// never removed: a destroyed actor's is only freed.
struct FAIKBActorRecord
{
    AActor* Actor = nullptr; // null: freed
    int32_t GroupId = 0;     // the objective group; 0: none
    int32_t AlertState = 0;  // 0, 1, 2 (engaged), 3 (dead or gone)
    int32_t Trusted = 1;
    float ThreatValue = -1.0f; // 100 and above: a threat
    float LastTime = -999.0f;  // the last seen stimulus about the actor
};

// Recent positions of one actor (at most 15) and the sum of the squared
// steps between them.
struct FAIActorTrail
{
    std::vector<FVector> Points;
    float StepSum = 0.0f;
};

// What the thinking thread reads of the controller and its pawn, copied on
// the game thread field by field.
struct FAIKBSnapshot
{
    FVector SelfLocation;
    FVector EyeLocation;
    FVector ViewDirection;
    FVector MoveDirection; // the controller's walking direction
    FVector AimOrigin;     // where the weapon aims from (the launch planning moves it back)
    FRotator AimRotation;
    float GroundSpeed = 0.0f;     // the pawn's walking speed
    int32_t SelfRotation[3] = {}; // pitch, yaw, roll
    int32_t Health = 0;
    int32_t Halted = 0;
    int32_t RespawnCount = 0;
    int32_t NavTriangle = -1;
    int32_t NavCellState = 0;
    int32_t PathGoalTriangle = -1;
    float TargetDistance = -1.0f;
    int32_t Mode = 0;
    int32_t Stance = 0;
    int32_t Team = -1;
    int32_t ForceReplan = 0; // the controller asked for a new path search (one shot)
    int32_t HasLauncher = 0; // the pawn carries a grenade launcher, set up as Launch
    FAILaunchSettings Launch;
    // The held weapon's fills and the grenades carried (the inventory's word).
    float WeaponClipFill = 0.0f;
    float WeaponAmmoFill = 0.0f;
    int32_t GrenadeCount = 0;
    int32_t ItemBusy = 0; // the current item is in an action or a reload
    // For the decision network's self values.
    int32_t TorchOn = 0;        // the controller's torch is on
    uint8_t VisionMode = 0;     // bit 1: the "MTV" mode, bit 2: the "EMF" mode
    int32_t PawnMode23 = 0;     // the pawn's movement state is 23
    int32_t StanceReady = 0;    // neither crouched nor busy with its item
    int32_t TeamZeroWithLives = 0; // players of team 0 with lives left
    float CooldownStamp = -1.0f;   // the last rotative attack (-1: none yet)
    float ModeChangeTime = 0.0f;   // the last torch or vision change
    // The match's modes: challenge 2 of game mode 2 is flagged; in its
    // challenges 1 and 3 no threat counts as open.
    int32_t ChallengeTwoFlag = 0;
    int32_t ThreatsUncounted = 0;
};

// A behaviour of the decision side that the mercenary's skill enables. The
// decision network's objects register in the knowledge's behaviour lists;
// each change of skill asks every one for the least skill level (0..3) it
// needs on the level's navigation mesh and enables it when the mercenary's
// level reaches that.
class FAIBehaviour
{
public:
    virtual ~FAIBehaviour() = default;
    virtual int32_t MinimumSkillLevel(const UNavMesh* Mesh) const = 0;
    int32_t Enabled = 1;
};
inline constexpr int32_t AINumBehaviourLists = 5;

class UAIKnowledgeBase : public UObject
{
    MG_DECLARE_CLASS(UAIKnowledgeBase, UObject, u"AIKnowledgeBase")

public:
    UAIKnowledgeBase();
    ~UAIKnowledgeBase() override;

    using FRow = std::vector<std::unique_ptr<FAIKBEntry>>;

    FAIKBEntry* Entry(int32_t Type, int32_t Index) const;
    // The entry of the row about Object (the first one); null when none.
    FAIKBEntry* FindEntryFor(int32_t Type, const AActor* Object) const;
    // The pawn that owns the knowledge (through the controller); may be null.
    APawn* OwnPawn() const;
    float MemoryDuration() const;

    // Producers on the game thread; stimuli of one source in one period merge.
    void PostStimulus(AActor* Source, const FVector& InLocation, float InIntensity, int32_t Flags);
    // Hands the pending stimuli to the intake and empties the list.
    void DrainStimuli();
    // Forgets the actor in every actor-keyed list now; its entries lose it at
    // the next synchronisation.
    void NotifyActorDestroyed(AActor* Actor);
    void NotifyPawnDied(APawn* Pawn);
    // Once per game-thread update: times, destroyed actors, purge, ageing
    // marks, the outgoing message, expired alerts.
    void SynchroniseKnowledge(float InNow);
    // Drops the non-persistent entries (every entry with All) and resets the order.
    void ResetKnowledge(bool All);
    // Copies the controller's, the pawn's and the order's state for the
    // thinking side; takes ThinkLock (the Locked form: the caller holds it).
    void SnapshotControllerState();
    void SnapshotControllerStateLocked();
    void SetMode(int32_t Value);
    // Whether the entry may be destroyed now (none of the order's selections,
    // no message in flight).
    bool IsPurgeable(const FAIKBEntry& Entry) const;

    // The locks (kept apart so that an object's copy never copies them).
    std::unique_ptr<plat::CriticalSection> ThinkLock;
    std::unique_ptr<plat::CriticalSection> MessageInboxLock;
    std::unique_ptr<plat::CriticalSection> StimulusLock;
    std::unique_ptr<plat::CriticalSection> OrderLock;

    int32_t RegistryIndex = 0; // this AI's slot in the navigation mesh's AI pawn list
    int32_t Registered = 0;    // RegistryIndex names a slot
    AAIController* Controller = nullptr;
    FAIKBSnapshot Snapshot;
    std::vector<FAIKBAlertRecord> AlertCopy;
    FAIOrder Order;
    FAIBrain* Brain = nullptr;
    std::array<FRow, AIKB_NumTypes> Rows;
    std::vector<FAIKBPendingStimulus> PendingStimuli;
    std::vector<AActor*> DestroyedActors;
    std::vector<FAIKBAlertRecord> ActiveAlerts;
    std::vector<FAIKBAlertRecord> ExpiredAlerts;
    std::vector<AActor*> WatchedActors;
    int32_t VisibleSamples = 0;
    int32_t TotalSamples = 0;
    int32_t TrailMinPoints = 5;
    std::unordered_map<const AActor*, FAIActorTrail> ActorTrails; // keyed by the actor itself
    // The triangles recorded for each actor, oldest first (at most 100).
    std::unordered_map<const AActor*, std::vector<int32_t>> ActorTriangles;
    // The triangles looked at while searching for each pawn.
    std::unordered_map<const AActor*, std::unordered_set<int32_t>> SearchedTriangles;
    float Now = 0.0f;
    float DeltaTime = 0.0f;
    uint8_t Mode = 3;
    float RelaxedConfirmThreshold = 0.35f;
    float AlertConfirmThreshold = 0.18f;
    float ConfirmThreshold = 0.35f;
    int32_t ResetGeneration = 0;
    int32_t SightCursors[7] = {};
    FNavCostMap CostMap;
    FNavCostMap PublishedCostMap;
    FAIKBLookDirection LookDirections[14];
    int32_t SpaceCursor = 0;
    int32_t AtRoutePoint = 0;
    int32_t LookRouteValue = 0;
    int32_t GameModeFlag = 0;
    int32_t Populated = 0; // the level's lasting things have their entries
    float ObjectiveDistanceMin = -1.0f;
    float ObjectiveDistanceMid = -1.0f;
    int32_t IsSecondary = 0;
    std::vector<FAIMessage*> Messages;
    std::vector<std::pair<UAIKnowledgeBase*, FAIMessage*>> MessageInbox;
    float LastBroadcastTime = 0.0f;
    std::vector<FAIKBActorRecord> ActorRecords;
    int32_t BusyFriends = 0;           // teammates pursuing an alerted enemy or holding a spot, at the last refresh
    int32_t UntrustedActors = 0;       // records left untrusted at the last refresh
    int32_t SeveralAlertedEnemies = 0; // more than one enemy player is an alerted threat
    float HighestForeignClaim = 0.0f;  // the strongest claim of another mercenary on a list D spot
    float SkillValues[3] = {};         // what the skill curves hand the knowledge
    UNavMesh* NavMesh = nullptr;       // the level's navigation mesh (null without one)
    // What the decision passes remember of their path searches (made by the
    // first pass; the thinking side's).
    std::unique_ptr<FPathCostMemo> PathCosts;
    // Perception (the game thread, under ThinkLock).
    std::vector<FAIViewOccluder> ViewOccluders;
    std::vector<FAISmokeOccluder> SmokeOccluders;
    float LightLevel = -1.0f;     // how lit the looked-at thing or the way ahead is, 0..1 (-1: not measured)
    float ProximityWeight = 0.5f; // k of the electromagnetic proximity report
    std::vector<FAIBehaviour*> BehaviourLists[AINumBehaviourLists]; // not owned: the decision side's

private:
    void ForgetActorInLists(AActor* Actor);
};

// The knowledge's own controller of an entry's cause, when the cause is an
// AI controller.
AAIController* CauseController(const FAIKBEntry& Entry);
