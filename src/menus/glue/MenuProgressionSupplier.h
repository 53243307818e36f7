#pragma once
// The progression pages' view of the local player's evolution manager (the
// one the map registry holds) and of the online layer's challenge
// definitions.
//
// The record the pages read is a copy of the manager's progression record:
// challenge medals, scores and completions for the record's 30 challenges,
// the medals as the achievement flags, the skin set and the option byte as
// the two progression settings, and the flag word. What the pages change
// (the two settings and the flag word) goes back into the manager's record
// before the copy is next refreshed and before every save.

#include "menus/glue/MenuProgressionPages.h"

#include <vector>

class AEvolutionManager;

class FEvolutionProgression final : public FMenuProgression
{
public:
    // The manager the queries read; null when it has no record.
    void Bind(AEvolutionManager* InManager);
    AEvolutionManager* Bound() const { return Manager; }

    int32_t NextUnlockLevel() override;
    FMenuProgressRecord& Record() override;
    int32_t SaveProgressFile() override;
    const FMenuChallengeDefinition* GetChallenge(int32_t Index) override;
    int32_t ChallengeDefinitionCount() override;
    float OverallScore() override;
    float RankThreshold(int32_t Index) override;
    int32_t MedalTest(int32_t Index) override;
    float CategoryRatio(int32_t Variant, int32_t Set, int32_t Category) override;
    int32_t AchievementEntryCount() override { return 0; }
    const FMenuAchievementEntry* GetAchievement(int32_t) override { return nullptr; }
    // The game's notices after a game: the new medals (queue 0), the new
    // milestones (queue 1) and the notice flags.
    int32_t AnnouncementCount(int32_t Queue) override;
    int32_t FirstAnnouncement(int32_t Queue) override;
    void DropFirstAnnouncement(int32_t Queue) override;
    uint32_t AnnouncementFlags() override;
    void ClearAnnouncementFlag(uint32_t Bit) override;
    int32_t CurrentChallengeScore() override;

private:
    void WriteBack();
    void Refresh();

    AEvolutionManager* Manager = nullptr;
    bool CopyValid = false;
    FMenuProgressRecord Copy;
    std::vector<FMenuChallengeDefinition> Challenges;
};

// The progression of the local player's evolution manager when it has a
// record; null otherwise. The pages use it when nobody installed another.
FMenuProgression* FindEvolutionProgression();
