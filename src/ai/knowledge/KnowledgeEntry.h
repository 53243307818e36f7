#pragma once
// Knowledge entries: one thing a mercenary has perceived or been told about
// (a pawn, a gadget, a door, a noise, a point of the navigation mesh). The
// entries live in their knowledge base's per-type rows; the factory creates
// them there, each class clones itself for messages to teammates, and the
// thinking thread ages the ones not perceived lately.

#include "core/Array.h"
#include "core/math/Vector.h"

#include <cstdint>
#include <memory>
#include <vector>

class AActor;
class UObject;
class UAIKnowledgeBase;
class AAIController;
struct FAIMessage;

// Entry type codes; the row of a type is the knowledge base's array of
// entries of that type.
enum EAIKBType : int32_t
{
    AIKB_EnemyPawn = 0,
    AIKB_Gadget = 1,
    AIKB_RemoteCam = 2,
    AIKB_Jammer = 3,
    AIKB_Disturbance = 4,
    AIKB_Objective = 5,
    AIKB_Type6 = 6,
    AIKB_ECC = 7,
    AIKB_VisualLight = 8,
    AIKB_Door = 9,
    AIKB_PushButton = 10,
    AIKB_GadgetStock = 11,
    AIKB_Interactive = 12,
    AIKB_FriendNPC = 13,
    AIKB_FriendPlayer = 14,
    AIKB_Type15 = 15,
    AIKB_PointOfInterest = 16,
    AIKB_RoutePoint = 17,
    AIKB_Spot18 = 18,
    AIKB_Spot19 = 19,
    AIKB_Spot20 = 20,
    AIKB_Type21 = 21,
    AIKB_Type22 = 22,
    AIKB_Zone = 23,
    AIKB_SpyMoveStation = 24,
    AIKB_SpyMoveDetection = 25,
    AIKB_DistantNoise = 26,
    AIKB_Type27 = 27,
    AIKB_Type28 = 28,
    AIKB_Other = 29,
    AIKB_NumTypes = 30,
};

// Scores exchanged with the decision network: a fraction times 32768.
inline uint32_t ToQ15(float Fraction)
{
    const float Scaled = Fraction * 32768.0f;
    return Scaled <= 0.0f ? 0u : uint32_t(Scaled);
}

// A path from the mercenary to an entry, owned by the entry (the path
// requests fill it).
// A cached path length from a request's goal to another goal triangle.
struct FAIPathDistance
{
    int32_t Triangle = -1;
    float Distance = -1.0f; // -1: unreachable
};

struct FAIPathInfo
{
    std::vector<FAIPathDistance> DistanceCache; // newest first after the pinned records
    int32_t PinnedCacheCount = 0;
    TArray<int32_t> MacroPath;
    TArray<int32_t> TrianglePath; // the corridor, refined so far
    FVector ReachablePoint;       // the goal placed on the mesh; (-1, -1, -1) when unreachable
    float PathLength = -1.0f;     // -1: no path
    int32_t PathExposure = 0;
    int32_t Triangle = -1; // the goal's triangle; -1: not located
    int32_t NextMacroNode = -1;
    int32_t Located = 0; // the entry fixed Triangle; it is never searched again
    int32_t Searched = 0; // a path search ran (a length of -1 before it is no finding)
    int32_t ResolvedThisStep = 0;
    float Progress = 0.0f; // how far along the path the mercenary is; zeroed at each synchronisation
};

class FAIKBEntry
{
public:
    virtual ~FAIKBEntry();

    virtual bool IsType(int32_t InType) const { return Type == InType; }
    // A stimulus reached the entry; Changed is set when the knowledge base
    // must learn that its knowledge changed.
    virtual void Perceive(AAIController* Controller, AActor* InObject, const FVector& InLocation,
                          int32_t InStimulusFlags, int32_t& Changed, int32_t Extra);
    virtual void MergeFrom(const FAIKBEntry& Other);
    virtual void Touch(float Now);
    void ClearPerceived() { PerceivedNow = 0; }
    virtual void SetFreshness(float Value) { Freshness = Value; }
    virtual FVector GetNavLocation() const { return Location; }
    virtual FVector GetLocation() const { return Location; }
    virtual FVector GetPredictedLocation() const { return Location; }
    void SetCause(UObject* InCause, float Score);
    AActor* GetObject() const { return Object; }
    bool IsKnown() const { return Awareness != 0; }
    virtual void Forget() { Awareness = 0; }
    bool IsConfirmed() const { return Awareness == 2; }
    void SetAwareness(bool Confirmed) { Awareness = Confirmed ? 2 : 1; }
    bool IsPersistent() const { return Persistent != 0; }
    // Created on first use; the registry index is the owner's and unused here.
    virtual FAIPathInfo* GetPathInfo(int32_t RegistryIndex);
    virtual bool IsAvailable() const { return true; }
    // Freshness falls linearly to 0 over the owner pawn's memory duration.
    virtual void Age(float Now, float MemoryDuration);
    virtual bool AllowsAction(int32_t) const { return true; }
    virtual bool IsClaimed(const void*, float, const void*) const { return (Marks & 1) != 0; }
    virtual bool IsDone() const { return (Marks & 2) != 0; }
    virtual bool IsDoneBy(const void*, const void*) const { return (Marks & 2) != 0; }
    virtual void SetClaimed(void*, bool On, float, const void*) { Marks = On ? (Marks | 1) : (Marks & ~1); }
    virtual void SetDone(void*, bool On, const void*) { Marks = On ? (Marks | 2) : (Marks & ~2); }
    virtual void ClearMarks(void*, const void*) { Marks = 0; }
    // A copy of its own class; the copy shares neither path nor message.
    virtual std::unique_ptr<FAIKBEntry> Clone() const = 0;
    virtual int32_t GetRecordMark(const void*) const { return 0; }
    // Several pawn entries (the real one and search hypotheses) may describe one pawn.
    virtual bool IsUniquePerObject() const { return true; }

    int32_t Tag = 0;
    int32_t Type = AIKB_Other;
    uint8_t Marks = 0;     // bit 0 claimed, bit 1 done
    uint8_t Awareness = 1; // 0 forgotten, 1 suspected, 2 confirmed
    int32_t StimulusFlags = 0;
    int32_t PerceivedNow = 0;
    float LastPerceivedTime = 0.0f;
    float FirstPerceivedTime = 0.0f;
    float Freshness = 1.0f;
    float Intensity = 0.0f;
    int32_t Persistent = 0;
    UAIKnowledgeBase* Owner = nullptr;
    UObject* Cause = nullptr; // what made the strongest report (often a controller)
    uint32_t CauseScore = 0;
    int32_t Unseen = 0;
    int32_t MessageCopy = 0;
    std::unique_ptr<FAIPathInfo> PathInfo;
    AActor* Object = nullptr;
    FVector Location;
    FVector Direction;
    FAIMessage* Message = nullptr; // the message carrying this entry; handed back on destruction

protected:
    explicit FAIKBEntry(UAIKnowledgeBase* InOwner) : Owner(InOwner) {}
    FAIKBEntry(const FAIKBEntry&) = delete;
    FAIKBEntry& operator=(const FAIKBEntry&) = delete;
    // Copies the base fields for a clone, without the owned path and message.
    void CopyBaseTo(FAIKBEntry& Copy) const;
};

// Copies Tag, Type, Marks, Awareness and the base fields from StimulusFlags
// on. The path information is copied into a record of the copy's own; the
// message is not shared.
void CopyEntryBase(FAIKBEntry& Dst, const FAIKBEntry& Src);

// The types without behaviour of their own.
class FAIKBGenericEntry : public FAIKBEntry
{
public:
    explicit FAIKBGenericEntry(UAIKnowledgeBase* InOwner) : FAIKBEntry(InOwner) {}
    std::unique_ptr<FAIKBEntry> Clone() const override;
};

// What a spot entry (types 18, 19 and 20) copies of its record's visit
// stamp at every knowledge update, and whether this controller arrived at it
// since (types 19 and 20).
struct FAIKBSpotTiming
{
    float SpotTime = -1.0f; // -1.0: never visited
    uint8_t SpotFresh = 0;
};

// What a grenade spot (type 23) knows beyond its place: whether it is in
// use, the region record whose value the throw takes, the two claim slots
// of the mercenaries that mean to throw there, how many reports named it
// and when the last one came, and the two link words of its record (a spot
// linked only through the second word is held back).
struct FAIKBFragSpot
{
    // Who means to throw from here with what interest: a controller that
    // holds a slot renews it, else it takes a free slot or the weaker one
    // when its interest is higher. Null claimers are ignored.
    void Claim(AAIController* Who, uint32_t Score);
    // The controller lets go of its slot here (if it holds one).
    void Release(const AAIController* Who);
    // Takes one report of an enemy beyond the spot, made at Time: the spot
    // is in use from now on and counts one report more.
    void Report(float Time);

    int32_t Active = 1;
    int32_t RegionIndex = -1; // -1: no region record
    AAIController* ClaimerA = nullptr;
    uint32_t ClaimScoreA = 0; // Q15
    AAIController* ClaimerB = nullptr;
    uint32_t ClaimScoreB = 0; // Q15
    int32_t ReportCount = 0;
    float MarkTime = 0.0f;
    int32_t LinkA = 0;
    int32_t LinkB = 0;
};

// A family class that only sets its type code (its own behaviour comes
// with the families' later work).
class FAIKBTypedEntry : public FAIKBEntry
{
public:
    FAIKBTypedEntry(UAIKnowledgeBase* InOwner, int32_t InType) : FAIKBEntry(InOwner) { Type = InType; }
    std::unique_ptr<FAIKBEntry> Clone() const override;

    int32_t RecordIndex = -1; // a level point's record in its navigation-mesh list
    int32_t RecordParam = 0;  // the route point's second parameter
    FAIKBSpotTiming Spot;     // spots of types 18 and 20
    // Route points (type 17) as look points: when the point was last looked
    // at (its record's last-seen time) and its distance from the eye, both
    // renewed at every knowledge update.
    float LookPointTime = -99.0f;
    float LookPointRange = 0.0f;
    // A spy-move station (type 24): its spy score, renewed at every update.
    float StationValue = 0.0f;
    FAIKBFragSpot Frag; // grenade spots (type 23)
};

// Objectives and usable points (types 5 to 12): known for good, and also
// counted as plain interactives.
class FAIKBInteractionEntry : public FAIKBEntry
{
public:
    FAIKBInteractionEntry(UAIKnowledgeBase* InOwner, int32_t InType) : FAIKBEntry(InOwner)
    {
        Type = InType;
        Persistent = 1;
        Awareness = 2;
    }
    bool IsType(int32_t InType) const override { return Type == InType || InType == AIKB_Interactive; }
    std::unique_ptr<FAIKBEntry> Clone() const override;

    int32_t InteractionValue = 0; // the usable point or value the entry stands for
    // Interest spread to this interaction from the states wanted of its
    // thing (StateInterest.h).
    float InterestSum = 0.0f;
    int32_t InterestCount = 0;
    float InterestAverage = 0.0f;
    std::vector<uint8_t> TargetStates; // the state numbers wanted of the thing
    uint8_t Updated = 0;              // the thing's interest was spread

protected:
    // Copies the base fields, the value and the interest.
    void CopyInteractionTo(FAIKBInteractionEntry& Copy) const;
};

// An objective (type 5): when the controllers last checked it and how often
// it wants checking, whether it is being hacked, and when this controller
// last looked at it.
class FAIKBObjectiveEntry : public FAIKBInteractionEntry
{
public:
    explicit FAIKBObjectiveEntry(UAIKnowledgeBase* InOwner) : FAIKBInteractionEntry(InOwner, AIKB_Objective) {}
    std::unique_ptr<FAIKBEntry> Clone() const override;

    float CheckTime = -999.0f;     // -999: never checked
    float CheckPeriod = -1.0f;     // seconds between checks
    float PeriodBandHigh = -1.0f;  // the longest period (-1: none)
    float PeriodBandLow = 7.0f;    // the shortest period
    int32_t ObjectiveState = 0;    // 1 while it is being hacked
    float GlanceTime = -99.0f;     // when the controller last looked at it
    float Weight = 0.0f;           // how much it matters (0 unless its class says)
};

// The spot of list D, which also answers as a spot of list C.
class FAIKBSpot19Entry : public FAIKBEntry
{
public:
    explicit FAIKBSpot19Entry(UAIKnowledgeBase* InOwner) : FAIKBEntry(InOwner) { Type = AIKB_Spot19; }
    bool IsType(int32_t InType) const override { return InType == AIKB_Spot19 || InType == AIKB_Spot20; }
    std::unique_ptr<FAIKBEntry> Clone() const override;
    int32_t RecordIndex = -1;
    FAIKBSpotTiming Spot;
};

// Pawns: enemies, friendly mercenaries and friendly players. Several entries
// may describe one pawn: the real one and search hypotheses spread from it.
class FAIKBPawnEntry : public FAIKBEntry
{
public:
    FAIKBPawnEntry(UAIKnowledgeBase* InOwner, AActor* InObject, int32_t InType);
    bool IsUniquePerObject() const override { return false; }
    void Perceive(AAIController* Controller, AActor* InObject, const FVector& InLocation, int32_t InStimulusFlags,
                  int32_t& Changed, int32_t Extra) override;
    // Takes a teammate's (or another hypothesis's) view of the pawn: its
    // place, alert state and search progress.
    void MergeFrom(const FAIKBEntry& Other) override;
    FVector GetNavLocation() const override { return ObservedFrom; }
    FVector GetPredictedLocation() const override;
    // Fades with time; an unseen enemy whose place the mercenary has looked
    // at gives way to search hypotheses on the neighbouring triangles.
    void Age(float Now, float MemoryDuration) override;
    std::unique_ptr<FAIKBEntry> Clone() const override;
    // More than five confirmed entries of the pawn: forgets the weakest;
    // whether that was this one.
    bool ForgetWeakestWhenCrowded();
    // The pawn was perceived here: forgets the other places believed for it
    // but the one copy that must survive the confirmation; whether one was
    // kept.
    bool DropOtherPlacesOfThePawn();
    // Touched as the base; the triangle is looked up again, and a dead
    // pawn's freshness is its fading confidence.
    void Touch(float Now) override;
    // The pawn's AI profile decides whether it is engaged (its counter below
    // its limit) and its threat value (0 once dead).
    void UpdateEngagement();
    // The own pawn keeps alert memory, an alert about this pawn expired more
    // than twice the pawn's longest alert duration ago, and the pawn is
    // believed within its second-to-last alert radius.
    bool AlertLongExpiredNearby(float Now) const;
    // A new entry of the same pawn in row 0 with this entry's base fields
    // (enemies only; null for other types).
    FAIKBPawnEntry* SpawnDerivedEntry();

    FVector Velocity;
    FVector PrevVelocity;
    FVector PrevLocation; // Location at the first stimulus of the previous period
    FVector ObservedFrom; // where the pawn was perceived from, or the place to search from
    FVector SearchOrigin;
    float Confidence = 1.0f; // scales the freshness
    int32_t IsDerived = 0;   // 1 on a search hypothesis spread from the real entry
    int32_t Propagated = 0;  // handed on to the derived copies
    int32_t ModeAlerted = 0;
    int32_t Triangle = -1; // the navigation triangle of Location
    int32_t SearchReached = 0;
    float SearchTime = 0.0f;
    FVector SearchCenter;
    float SearchRadius = 0.0f; // 0: unbounded
    int32_t SearchTriangle = -1;
    int32_t SearchCursor = 0;
    int32_t SearchState = 0; // 0 none, 1 a point is chosen, 2 reached or exhausted
    float AlertStartTime = -999.0f;
    // The grenade launch solution, refreshed by the thinking step.
    float LaunchTime = 0.0f;
    FVector LaunchFrom;
    FVector LaunchAt;
    int32_t LaunchPitch = 0;
    float LaunchSpeed = 0.0f;
    int32_t LaunchAimed = 0;
    // Not copied with the entry.
    std::vector<AActor*> GroupList; // a friendly player's group (type 14)
    int32_t OwnAlertState = 0;      // the alert state of a friend (types 13, 14)
    int32_t AlertChanged = 0;
    int32_t TeamActivity = 0;    // what a teammate does about this pawn (from its claims)
    int32_t SpawnPending = 0;    // a copy must survive the next confirmation
    int32_t CanTakeDown = 0;     // the takedown test's answer while the pawn is suspicious
    int32_t Armed = 0;           // the pawn's armed word is non-zero
    FVector ClaimLocation;       // where the claiming teammate places the pawn
    int32_t Sticky = 0;       // held aside from the enemies the decision weighs (kept by merging)
    int32_t RecordIndex = -1; // the actor record (type 0)
    int32_t Group = 0;        // 0: the actor record's
    float LastSightingTime = -999.0f;
    float LostTime = -999.0f; // when the alert state last left 2
    int32_t SpotCounted = 0;  // this sighting is on the pawn's spotted counter
};

// Creates an entry of the type's class in row Type of the knowledge base and
// returns its index there; Value is an interaction entry's value.
int32_t CreateKnowledgeEntry(UAIKnowledgeBase& KnowledgeBase, AActor* Object, int32_t Type, int32_t Value);
