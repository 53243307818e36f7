#pragma once
// The objective manager and the mission of a versus level, and the Recovery
// objectives: terminals the spies hack and the drop zone where a spy who
// carries enough hacked data secures a file. The manager is the game info's
// one entry to the objectives: whether they are done, the hacking rate, the
// hacked total.

#include "core/Array.h"
#include "engine/actor/Actor.h"
#include "game/versus/Objective.h"
#include "object/objects/NativeTables.h"

#include <cstdint>

class AController;
class AMission;
class AMGXGameInfo;
class AObjective_FlagDropZone;
class AObjective_Recovery;

class AObjectiveManager : public AActor
{
    MG_DECLARE_CLASS(AObjectiveManager, AActor, u"ObjectiveManager")

public:
    AObjectiveManager() = default;
    // Binds the members script replicates (the hacked totals, the music level).
    static void StaticConstructor(UObject* DefaultObject);
    void SerializeContents(FSerializer& Ar) override;
    // The actor's list, then on the authority the hacked totals and the
    // music level when they differ from what the connection last received.
    int32_t* BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context) override;

    virtual bool CheckVictory() { return false; }
    virtual void PreGameHook() {}
    virtual float HackingRate() { return 0.0f; }
    virtual int32_t ObjectiveCount() { return 0; }
    virtual AObjective* ObjectiveAt(int32_t) { return nullptr; }
    // The hacked total in percent of the needed total (0 with nothing needed).
    virtual float HackedPercent();
    // Finds the mission of the mode and gathers its objectives (once).
    virtual void FindMission() {}
    virtual void StartMission() {}
    AMission* GetMission() { return Mission; }
    // A drop zone secured a file worth Amount.
    void AddHackedFile(float Amount, AMGXGameInfo* Game);
    // The tension music of the hacking modes: on the authority every half
    // second the level follows how many spies carry a full file (one more
    // once a file was secured); every machine then plays the change.
    void MusicTick(float DeltaSeconds);
    // Stops the previous level's music and starts the current one's.
    void UpdateMusic();

protected:
    // What the hacking modes (Recovery, Challenge) answer from their mission.
    float MissionHackingRate();
    int32_t MissionObjectiveCount();
    AObjective* MissionObjectiveAt(int32_t Index);
    // Takes the level's first mission of the class (once), gathers its
    // terminals by objective number and hands the drop zones this manager
    // (a Challenge mission lists them too); false without a mission.
    bool GatherHackingMission(UClass* MissionClass);

public:

    AActor* Spawner = nullptr;
    float fTotalHackingPercent = 0.0f;
    float fTotalHackingPercentNeeded = 0.0f;
    int32_t PreviousMusic = -1;
    int32_t iCurrentMusic = -1;
    UObject* MusicStartSounds[3] = {};
    UObject* MusicStopSounds[3] = {};
    float MusicAccumulator = 0.0f;
    AMission* Mission = nullptr;
};

class AOM_Recovery : public AObjectiveManager
{
    MG_DECLARE_CLASS(AOM_Recovery, AObjectiveManager, u"OM_Recovery")

public:
    AOM_Recovery() = default;
    // The hacked total reached the needed total (equality counts).
    bool CheckVictory() override { return fTotalHackingPercent >= fTotalHackingPercentNeeded; }
    float HackingRate() override;
    int32_t ObjectiveCount() override;
    AObjective* ObjectiveAt(int32_t Index) override;
    void FindMission() override;
    void StartMission() override;
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
};

// The Secret's manager: the checkpoints of its mission, in number order.
// The Secret game info decides the end itself; the checkpoints count as no
// hacking objectives.
class AOM_Secret : public AObjectiveManager
{
    MG_DECLARE_CLASS(AOM_Secret, AObjectiveManager, u"OM_Secret")

public:
    AOM_Secret() = default;
    void FindMission() override;
    // The mission's named events, scheduled on the authority.
    void StartMission() override;
};

// The Challenge's manager: the Recovery's terminals and drop zones, with the
// needed total and the end decided by the challenge type.
class AOM_Challenge : public AObjectiveManager
{
    MG_DECLARE_CLASS(AOM_Challenge, AObjectiveManager, u"OM_Challenge")

public:
    AOM_Challenge() = default;
    // Type 5: a player secured enough files; types 1 to 3 never end here;
    // types 0 and 4 (or no Challenge game): the hacked total reached.
    bool CheckVictory() override;
    float HackingRate() override { return MissionHackingRate(); }
    int32_t ObjectiveCount() override { return MissionObjectiveCount(); }
    AObjective* ObjectiveAt(int32_t Index) override { return MissionObjectiveAt(Index); }
    void FindMission() override;
    // The event list of the current challenge type, scheduled on the
    // authority with the type plus one as the tag.
    void StartMission() override;
    // The music, except in the challenge modes 1 and 3.
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
};

class AMission : public APlayerInteractions
{
    MG_DECLARE_CLASS(AMission, APlayerInteractions, u"Mission")

public:
    AMission() = default;
    // Declares the properties a map sets (HackingTotalNeeded, HackingRate).
    static void StaticConstructor(UObject* DefaultObject);
    void SerializeContents(FSerializer& Ar) override;

    // Secret: named events scheduled at the start; the hacking modes: the
    // mission's objective groups (the names).
    TArray<AActor::FEventDelay> MissionNames;
    // Whether a hacking mission takes only the terminals of its groups.
    virtual bool UsesObjectiveGroups() const { return false; }
    // Whether one of the terminal's groups is one of the mission's.
    bool SharesGroupWith(const AObjective_Recovery& Terminal) const;
    AObjectiveManager* OM = nullptr;
    int32_t HackingTotalNeeded = 100;
    float HackingRate = 10.0f;
    TArray<AObjective*> Objectives; // by objective number
};

// Bit 0 of the hacking missions' flag word.
inline constexpr uint32_t MissionFlag_UseObjectiveGroups = 0x1;

class AMission_Recovery : public AMission
{
    MG_DECLARE_CLASS(AMission_Recovery, AMission, u"Mission_Recovery")

public:
    AMission_Recovery() = default;
    // Declares bUseObjectiveGroups for maps to set.
    static void StaticConstructor(UObject* DefaultObject);
    bool UsesObjectiveGroups() const override { return MissionFlags & MissionFlag_UseObjectiveGroups; }

    uint32_t MissionFlags = 0;
    float PulseTime = 0.0f; // seconds of the current pulse (restarts past 0.2)
};

class AMission_Secret : public AMission
{
    MG_DECLARE_CLASS(AMission_Secret, AMission, u"Mission_Secret")

public:
    AMission_Secret() = default;

    float MissionTime = 0.0f;
};

class AMission_Challenge : public AMission
{
    MG_DECLARE_CLASS(AMission_Challenge, AMission, u"Mission_Challenge")

public:
    AMission_Challenge() = default;
    // Declares the needed totals of types 0 and 5 and bUseObjectiveGroups
    // for maps to set.
    static void StaticConstructor(UObject* DefaultObject);
    void SerializeContents(FSerializer& Ar) override;
    bool UsesObjectiveGroups() const override { return MissionFlags & MissionFlag_UseObjectiveGroups; }

    uint32_t MissionFlags = 0;
    TArray<AActor::FEventDelay> TypeEvents[6]; // by challenge type 0 to 5
    TArray<AObjective_FlagDropZone*> DropZones;
    float MissionTime = 0.0f;
    int32_t NeededTotalType0 = 0;
    int32_t NeededTotalType5 = 0;
};

// The objective number of the Recovery terminals and the drop zone.
class AObjective_Recovery : public AObjective
{
    MG_DECLARE_CLASS(AObjective_Recovery, AObjective, u"Objective_Recovery")

public:
    AObjective_Recovery() = default;
    // Declares the properties a map sets (ObjectiveNumber, ObjectiveGroups).
    static void StaticConstructor(UObject* DefaultObject);
    // On the authority: the hacking step; the terminal switches between
    // active and hacking as the hackers make progress or stop.
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    // Whether the player may gain on this terminal (read through the level's
    // game, so that a dedicated server hacks too).
    bool MayHack(const struct FVersusPlayer& Player);
    // One hacking step: every spy hacking this terminal gains; whether any did.
    bool HackersStep(float DeltaSeconds);
    int32_t GetObjectiveNumber() const override { return ObjectiveNumber; }
    void Deactivate() override { bForceInactive = true; }

    int32_t ObjectiveNumber = 1;
    TArray<FName> ObjectiveGroups; // a mission using groups takes the terminal of one of its groups
    bool bHacking = false;
    bool bForceInactive = false;
};

// A checkpoint of the Secret race: players reach them in number order.
class AObjective_Secret : public AObjective
{
    MG_DECLARE_CLASS(AObjective_Secret, AObjective, u"Objective_Secret")

public:
    AObjective_Secret() = default;
    // Declares the property a map sets (ObjectiveNumber).
    static void StaticConstructor(UObject* DefaultObject);
    int32_t GetObjectiveNumber() const override { return ObjectiveNumber; }
    void Deactivate() override { bForceInactive = true; }
    // On a machine with a local player: hides a passed or switched-off
    // checkpoint, turns and highlights the next one, and tells the server
    // when the drone the player drives arrives at it.
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    void CheckpointTick(float DeltaSeconds);

    int32_t ObjectiveNumber = 0;
    bool bForceInactive = false;
    float LastArrivalCheck = -1.0f;
    uint8_t Highlight = 0; // 255: the next checkpoint of the local player
};

// How near (in units) a drone must come to a checkpoint to take it; the
// server allows some slack for the drone's motion while the claim travels.
inline constexpr float CheckpointArrivalRadius = 100.0f;
inline constexpr float CheckpointClaimRadius = 150.0f;
// The checkpoint the player works on next, as its replication info carries
// it (0 without one).
int32_t CurrentObjectiveOf(AController* Controller);

// The natives of the managers, missions and checkpoints, and the server's
// side of a checkpoint claim.
const FNativeFunctionRow* GetObjectiveNativeRows(int32_t& Count);

class AObjective_FlagDropZone : public AObjective
{
    MG_DECLARE_CLASS(AObjective_FlagDropZone, AObjective, u"Objective_FlagDropZone")

public:
    AObjective_FlagDropZone() = default;
    // Declares the properties a map sets (ObjectiveNumber, DropThreshold).
    static void StaticConstructor(UObject* DefaultObject);
    // On the authority, every 0.3 s: a spy in the zone carrying DropThreshold secures a file.
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    void CheckDrops();

    int32_t ObjectiveNumber = 0;
    float DropThreshold = 100.0f;
    float DropRadius = 128.0f;
    float LastDropCheck = -1.0f;
};

// Who is hacking what: the hacking gun's answer for a pawn's controller (its
// target, or null when the gun does not hack). Until the gadgets are built
// a player hacks through the game's hack command.
using FHackTargetQuery = AActor* (*)(AController* Controller);
extern FHackTargetQuery GHackTargetQuery;
