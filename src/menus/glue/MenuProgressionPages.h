#pragma once
// The progression, achievement and challenge pages: category percentages
// and stars, the rank step, medals, achievements and the challenge pages
// (six challenges a page, ten pages) with their names, medals, best results
// and the steppers that choose a challenge.
//
// The progression manager and the challenge definitions are reached through
// FMenuProgression, installed by whoever owns them; without one every query
// gives its neutral answer and actions only refresh.

#include "core/String.h"

#include <cstdint>

class FMenuManagerBase;

inline constexpr int32_t ChallengeSlotsPerPage = 6;
inline constexpr int32_t ChallengePageCount = 10;
inline constexpr int32_t ChallengeCount = ChallengeSlotsPerPage * ChallengePageCount;
inline constexpr int32_t AchievementCount = 34;

// The progression record as the pages read it (challenge number n >= 1 at
// index n - 1).
struct FMenuProgressRecord
{
    uint8_t ChallengeMedals[ChallengeCount] = {};
    int16_t ChallengeScores[ChallengeCount] = {};
    int32_t ChallengeTimes[ChallengeCount] = {};
    int16_t AchievementFlags[AchievementCount] = {};
    uint8_t ProgressSettingA = 0;
    uint8_t ProgressSettingB = 0;
    int32_t ProgressFlags = 0;
};

// A challenge definition; an empty text stands for a missing text object.
struct FMenuChallengeDefinition
{
    FString NameText;
    FString TitleText;
    FString DescriptionText;
    uint8_t Available = 0;
    int32_t MedalType = 0;
};

// One achievement entry: four texts and a value.
struct FMenuAchievementEntry
{
    FString Texts[4];
    int32_t Value = 0;
};

// The progression manager and the challenge definitions.
class FMenuProgression
{
public:
    virtual ~FMenuProgression() = default;
    virtual int32_t NextUnlockLevel() = 0;
    virtual FMenuProgressRecord& Record() = 0;
    // Writes the progression file; nonzero on success.
    virtual int32_t SaveProgressFile() = 0;
    // The 0-based challenge definition; null past the table.
    virtual const FMenuChallengeDefinition* GetChallenge(int32_t Index) = 0;
    virtual int32_t ChallengeDefinitionCount() = 0;
    // The overall score and the five rank thresholds (rising).
    virtual float OverallScore() = 0;
    virtual float RankThreshold(int32_t Index) = 0;
    // Medal test 0 to 8 (0 or 1).
    virtual int32_t MedalTest(int32_t Index) = 0;
    // Set (0 first, 1 second) of the category ratio (0 to 2), each capped
    // at 1.0, of variant 0 (A) or 1 (B).
    virtual float CategoryRatio(int32_t Variant, int32_t Set, int32_t Category) = 0;
    virtual int32_t AchievementEntryCount() = 0;
    virtual const FMenuAchievementEntry* GetAchievement(int32_t Index) = 0;

    // The two announcement queues of newly earned items (queue 0: the
    // achievements, as achievement entry indices) and the two announcement
    // flags (bits 0 and 1). None by default.
    virtual int32_t AnnouncementCount(int32_t /*Queue*/) { return 0; }
    // The first entry of a queue; -1 when it is empty.
    virtual int32_t FirstAnnouncement(int32_t /*Queue*/) { return -1; }
    virtual void DropFirstAnnouncement(int32_t /*Queue*/) {}
    virtual uint32_t AnnouncementFlags() { return 0; }
    virtual void ClearAnnouncementFlag(uint32_t /*Bit*/) {}
    // The score of the challenge game just played; -1 when none is known.
    virtual int32_t CurrentChallengeScore() { return -1; }
};

FMenuProgression* GetMenuProgression();
// The installed progression, else the local player's evolution manager's;
// null when there is neither.
FMenuProgression* GetActiveMenuProgression();
FMenuProgression* SetMenuProgression(FMenuProgression* Progression);

// Challenge numbering and texts.
int32_t ResolveChallenge(const FMenuManagerBase& Manager, int32_t Slot);
int32_t GetNextUnlockLevel();
FString GetChallengeName(const FMenuManagerBase& Manager, int32_t Slot, int32_t Page);
FString GetChallengeTitle(const FMenuManagerBase& Manager);
FString GetChallengeDescription(const FMenuManagerBase& Manager);
// Challenge queries.
int32_t GetChallengeMedalType(const FMenuManagerBase& Manager, int32_t Slot);
int32_t GetChallengeCategory(const FMenuManagerBase& Manager, int32_t Slot);
int32_t HasChallengeMedalType(const FMenuManagerBase& Manager, int32_t Slot);
int32_t GetChallengeMedal(const FMenuManagerBase& Manager, int32_t Slot);
int32_t GetChallengeScore(const FMenuManagerBase& Manager, int32_t Slot);
int32_t GetChallengeTime(const FMenuManagerBase& Manager, int32_t Slot);
int32_t IsChallengePageUnlocked(const FMenuManagerBase& Manager, int32_t Page);
int32_t IsChallengeAvailable(const FMenuManagerBase& Manager, int32_t Slot, int32_t Page);
int32_t CountCompletedChallenges();
// Challenge actions. The steppers stop at an available definition; when
// none is available within one full cycle the previous choice stays.
void SelectFirstAvailableChallenge(FMenuManagerBase& Manager, int32_t Mode);
void StepSessionChallenge(FMenuManagerBase& Manager, int32_t Delta);
void StepChallengeSlot(FMenuManagerBase& Manager, int32_t Delta);
void SetChallengeBrowsing(FMenuManagerBase& Manager, int32_t On);
void SetChallengePage(FMenuManagerBase& Manager, int32_t Page);
void SetChallengeSlot(FMenuManagerBase& Manager, int32_t Slot);
void StepBrowsePage(FMenuManagerBase& Manager, int32_t Delta);
int32_t ConfirmBrowsedChallenge(FMenuManagerBase& Manager);

// Scores, ranks and medals.
float GetCategoryPercent(const float Fractions[3], bool Valid, int32_t Kind);
int32_t PercentToStars(float Percent);
int32_t GetRankStep();
int32_t GetMedalState(int32_t Type);
int32_t GetMedalCount(int32_t Kind);
float GetBlendedCategoryPercent(int32_t Variant, int32_t Kind, float Weight);
int32_t GetProgressSettingA();
int32_t GetProgressSettingB();
int32_t SetProgressSettingA(FMenuManagerBase& Manager, int32_t Value);
int32_t SetProgressSettingB(FMenuManagerBase& Manager, int32_t Value);
int32_t MarkProgressFlag();
void SetProgressOverride(FMenuManagerBase& Manager, int32_t Index, int32_t Value);

// Achievements.
int32_t CountAchievements();
int32_t IsAchievementEarned(int32_t Index);
void SelectAchievement(FMenuManagerBase& Manager, int32_t Index);
// Text 1 to 4 of an entry (-1: the selected one); empty when missing.
FString GetAchievementText(const FMenuManagerBase& Manager, int32_t Index, int32_t Which);
int32_t GetAchievementValue(const FMenuManagerBase& Manager, int32_t Index);
// The current profile's second count (the score of the challenge game just
// played); -1 without a progression.
int32_t GetProfileCountB();
