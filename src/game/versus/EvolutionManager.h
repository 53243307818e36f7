#pragma once
// The evolution manager: a player's long-term progression. The server counts
// the player's actions of a game in session counters and, at the end, sends
// them with the game's outcome to the player's own machine, which keeps the
// progression record (ProgressFile.h), awards milestones and medals and
// saves the record. The settings (caps, weights, thresholds) are the class
// defaults the script gives; the values below stand until it does.

#include "core/Array.h"
#include "engine/actor/Actor.h"
#include "game/versus/ProgressFile.h"
#include "object/objects/NativeTables.h"

#include <cstdint>
#include <memory>

// What the menus show after a game (the engine's persistent data in the
// original layout; kept here until the menus read it).
struct FProgressNotices
{
    float GroupProgressValues[ProgressGroupCount] = {};
    TArray<uint8_t> NewMilestones; // newest first
    TArray<uint8_t> NewMedals;
    uint32_t ProgressFlags = 0; // bit 0: the last versus game was won
    int32_t LastChallengeScore = 0;
    uint8_t LastChallengeMedal = 0;
    uint32_t NoticeFlags = 0; // bit 0: a challenge changed its medal; bit 1: new challenges unlocked
};
FProgressNotices& GetProgressNotices();

class AEvolutionManager : public AActor
{
    MG_DECLARE_CLASS(AEvolutionManager, AActor, u"EvolutionManager")

public:
    AEvolutionManager();
    ~AEvolutionManager() override;
    // The class defaults' network roles (see the constructor).
    static void StaticConstructor(UObject* DefaultObject);

    // Counting, N from 1: with a record the record's counter below its cap,
    // else (the server's copy of a remote player) the session counter.
    void IncrementStatGroupA(int32_t N) { IncrementStatGroup(0, N); }
    void IncrementStatGroupB(int32_t N) { IncrementStatGroup(1, N); }
    void IncrementStatGroupC(int32_t N) { IncrementStatGroup(2, N); }
    void IncrementStatGroupD(int32_t N) { IncrementStatGroup(3, N); }
    void IncrementStatGroupE(int32_t N) { IncrementStatGroup(4, N); }
    void IncrementStatGroupF(int32_t N) { IncrementStatGroup(5, N); }
    void IncrementStatGroup(int32_t Group, int32_t N);

    // The record of the player's own machine: made (reset, then loaded from
    // the player's file) when missing.
    void EnsureProgressRecord();
    void ReleaseRecord();
    FProgressRecord* GetRecord() { return Record.get(); }
    // The player name whose file the record lives in.
    void SetPlayerName(const FString& Name) { PlayerName = Name; }
    const FString& GetPlayerName() const { return PlayerName; }
    bool SaveProgressFile();
    // The gadget last chosen at a gadget stock, kept per side in the record
    // (the spy's byte while the owning player's pawn is a spy, else the
    // mercenary's): 0 for an owner that is no player or without a record,
    // where setting does nothing.
    int32_t SavedGadgetIndex() const;
    void SetSavedGadgetIndex(int32_t Index);

    // The owning client's copy: once it knows it is the local player's, the
    // local player's inventory selects the gadget the record kept (the
    // inventory may have been built before this copy was complete).
    void ApplyReplicatedState(FReplicatedState& Saved) override;

    // The outcomes the server sends.
    void ClientSetStat(const uint8_t (&Block)[ProgressCounterCount]);
    // A map index outside the record's eight is refused (still reported).
    void ClientSetVersusGameInfo(int32_t Team, int32_t Map, int32_t Winner);
    void ClientSetMedalInChallenge(int32_t Challenge, uint8_t Medal, int32_t Score, bool bSuccess);

    // Queries.
    int32_t NextUnlockLevel() const;
    int32_t CountChallenges(int32_t Kind) const;
    float GroupProgress(int32_t Group) const;
    float OverallProgress() const;
    bool MilestoneReached(int32_t Milestone) const;
    int32_t HighestProgressMilestone() const;
    bool SkinSetAvailable(int32_t Kind) const;

    void UpdateEvolutionLevel();
    void AwardMilestones();
    void AwardMedals(bool bNotices);
    void UnlockChallenges();
    void PublishGroupProgress();

    uint8_t MilestoneFlags[ProgressMilestoneCount] = {};
    int32_t MedalCount = ProgressMedalCount;
    uint8_t SessionCounters[ProgressCounterCount] = {};
    uint8_t LevelThresholds[6] = {10, 3, 3, 30, 10, 10};
    uint8_t MapCount = 1;
    uint8_t ChallengeMedalTarget = 5;
    TArray<float> Caps[ProgressGroupCount];
    TArray<float> Weights[ProgressGroupCount];
    float GroupMaxima[ProgressGroupCount] = {};
    float ProgressThresholds[5] = {0.1f, 0.25f, 0.5f, 0.75f, 1.0f};
    int32_t MapMilestonePlayed = 5;
    int32_t MapMilestoneSpyWins = 2;
    int32_t MapMilestoneMercWins = 2;
    // The challenge mode's first unlock step (its class default).
    uint8_t FirstUnlockedChallenges = 6;
    // Whether the team outcome was reported to the owner (the controller's part).
    int32_t ReportedOutcomes = 0;

private:
    std::unique_ptr<FProgressRecord> Record;
    // The local player's inventory took the saved gadget from this copy.
    bool bSavedGadgetApplied = false;
    FString PlayerName;
};

// The statistics entry points for other subsystems: the manager of the
// acting pawn's controller (script member "myEvolutionManager").
AEvolutionManager* EvolutionManagerOf(AActor* Controller);

const FNativeFunctionRow* GetEvolutionManagerNativeRows(int32_t& Count);
