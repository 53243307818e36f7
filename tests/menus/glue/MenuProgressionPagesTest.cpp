// The progression and challenge pages against a progression manager and
// challenge definitions built in code: numbering, texts and their
// fallbacks, unlocking, the steppers (which stop when nothing is
// available), stars, ranks and medals.

#include "../MenuTestSupport.h"

#include "Live/Live.h"
#include "Live/VersusMenuFlow.h"
#include "engine/maps/MapRegistry.h"
#include "core/TaggedNew.h"
#include "engine/GamerProfileDevice.h"
#include "game/versus/EvolutionManager.h"
#include "menus/glue/MenuProfilePages.h"
#include "menus/glue/MenuProgressNotices.h"
#include "platform/win32/Clock.h"
#include "menus/glue/MenuProgressionPages.h"
#include "object/objects/Class.h"
#include "object/objects/Package.h"
#include "menus/manager/MenuManager.h"

#include <memory>
#include <tuple>
#include <vector>

namespace
{
// Answers the pages' progression queries from plain public fields. A test writes a field, calls a
// page function, and the page reads the field back through the pointer that SetUp installs. What
// the pages change (record, flags, queues, save count) lands in the same fields, so checks read it
// directly.
class FTestProgression final : public FMenuProgression
{
public:
    // The level is inclusive: at 6, challenges 1 to 6 count as unlocked. As a zero-based index the
    // last one is Level - 1.
    int32_t NextUnlockLevel() override { return Level; }
    FMenuProgressRecord& Record() override { return Progress; }
    // Returns the running count, so the result is nonzero from the first save on. The page setters
    // still answer 1 on the third save, so their result is not this count passed through.
    int32_t SaveProgressFile() override { return ++Saves; }
    const FMenuChallengeDefinition* GetChallenge(int32_t Index) override
    {
        // The sign is tested before the cast, because a negative index turned into size_t would
        // become huge. The pointer leads into the vector, so adding definitions makes earlier
        // results invalid.
        return Index >= 0 && Index < int32_t(Definitions.size()) ? &Definitions[size_t(Index)] : nullptr;
    }
    int32_t ChallengeDefinitionCount() override { return int32_t(Definitions.size()); }
    float OverallScore() override { return Score; }
    // Index 0 gives 10 and index 4 gives 50, the five steps the rank test walks through.
    float RankThreshold(int32_t Index) override { return float(Index + 1) * 10.0f; }
    // Even tests answer 0 and odd ones 1, so a medal state in the checks reveals which test it was
    // mapped to: 16 uses test 1, 3 uses test 7, and both give 1.
    int32_t MedalTest(int32_t Index) override { return Index % 2; }
    float CategoryRatio(int32_t, int32_t Set, int32_t Category) override
    {
        // Set 0 is complete everywhere, while set 1 grows by category (0, 0.25, 0.5). A blended
        // percentage therefore shows how much of each set went into it.
        return Set == 0 ? 1.0f : float(Category) * 0.25f;
    }
    int32_t AchievementEntryCount() override { return int32_t(Achievements.size()); }
    const FMenuAchievementEntry* GetAchievement(int32_t Index) override
    {
        return Index >= 0 && Index < int32_t(Achievements.size()) ? &Achievements[size_t(Index)] : nullptr;
    }

    // The mask keeps the index inside the two queues for whatever number is passed; 2 would land
    // on queue 0 again.
    int32_t AnnouncementCount(int32_t Queue) override { return int32_t(Queues[Queue & 1].size()); }
    int32_t FirstAnnouncement(int32_t Queue) override
    {
        // -1 stands for an empty queue, since calling front() on an empty vector is undefined.
        return Queues[Queue & 1].empty() ? -1 : Queues[Queue & 1].front();
    }
    void DropFirstAnnouncement(int32_t Queue) override
    {
        // Dismissing from an empty queue does nothing; erasing begin() of an empty vector would be
        // undefined.
        if (!Queues[Queue & 1].empty())
            Queues[Queue & 1].erase(Queues[Queue & 1].begin());
    }
    uint32_t AnnouncementFlags() override { return Flags; }
    int32_t CurrentChallengeScore() override { return CurrentScore; }
    // The default of -1 means no score yet, and text 18 prints it as it is.
    int32_t CurrentScore = -1;
    // Takes a mask, not a bit position: with Flags 3, clearing 1 leaves 2 and then clearing 2
    // leaves 0.
    void ClearAnnouncementFlag(uint32_t Bit) override { Flags &= ~Bit; }

    int32_t Level = 6;
    std::vector<int32_t> Queues[2];
    uint32_t Flags = 0;
    FMenuProgressRecord Progress;
    std::vector<FMenuChallengeDefinition> Definitions;
    std::vector<FMenuAchievementEntry> Achievements;
    float Score = 0.0f;
    int32_t Saves = 0;
};

// Records what the menu code sends out (events, broadcasts, page refreshes) instead of acting on
// it, so tests can check both the content and the number of calls.
class FProgressionMenuManager : public FMenuManager
{
public:
    FProgressionMenuManager() : FMenuManager(nullptr) {}
    // Null until a test sets Device, which is the state in which settings count as ready to save
    // but a save request fails.
    UGamerProfileDevice* GetProgressSaveDevice() const override { return Device; }
    void HandleEvent(int32_t Kind, FMenuRequest& Record) override
    {
        // Keeps just the kind and two parameters. For dismissals and saves these parameters come
        // from the request's Extra and RowValue, so Extra 12 and RowValue 4 are recorded as {2,
        // 12, 4}.
        Events.push_back({Kind, Record.Param1, Record.Param2});
    }
    UGamerProfileDevice* Device = nullptr;
    std::vector<std::tuple<int32_t, int32_t, int32_t>> Events;
    void BroadcastMenuEvent(int32_t Code, int32_t Argument) override { Broadcasts.push_back({Code, Argument}); }
    // Counted so that it can be compared with the number of broadcasts: each stepper action is
    // expected to do both once.
    void RefreshPageGroup() override { ++GroupRefreshes; }
    std::vector<std::pair<int32_t, int32_t>> Broadcasts;
    int32_t GroupRefreshes = 0;
};

// Twenty challenges, a recording manager and a fresh flow for each test. The pages reach the
// progression and the flow through global state, so set-up installs both and tear-down takes them
// out again.
class MenuProgressionPagesTest : public MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        Manager = std::make_unique<FProgressionMenuManager>();
        for (int32_t I = 0; I < 20; ++I)
        {
            FMenuChallengeDefinition Definition;
            // Index 3 is challenge number 4, left without a name to reach the "NoName 4" fallback.
            // Index 4 below, number 5, has no title for "NoTitle 5".
            if (I != 3)
                Definition.NameText = FString::FromFormat(u"Name%i", I + 1);
            if (I != 4)
                Definition.TitleText = FString::FromFormat(u"Title%i", I + 1);
            Definition.DescriptionText = u"Desc";
            Definition.Available = 1;
            // Runs through 0 to 7, so the list also holds 6 and 7, which lie outside the valid
            // medal types 0 to 5.
            Definition.MedalType = I % 8;
            Progression.Definitions.push_back(Definition);
        }
        // The earlier pointer is kept because tear-down must put it back: Progression is a member
        // of this fixture and dies with it, and the global must not point at it afterwards.
        Previous = SetMenuProgression(&Progression);
        Flow = VersusMenuFlow::Create();
    }
    void TearDown() override
    {
        // This also runs after a test that has already destroyed the flow itself, so Destroy is
        // called a second time there.
        VersusMenuFlow::Destroy();
        SetMenuProgression(Previous);
        Manager.reset();
        MenuTest::TearDown();
    }
    // The local player "Me" (identity 77, value 950) and "Bob" (identity 5,
    // value 900) in the lobby, playing challenge number 2.
    void SeatTwoChallengers()
    {
        // Slot 0 is the local player through LocalSlot. The counter is a one-based challenge
        // number, so the stored score that belongs to it is ChallengeScores[1].
        Flow->Players[0].Identity = 77;
        Flow->Players[0].Name = u"Me";
        Flow->Players[0].ChallengeValue = 950;
        Flow->LocalSlot = 0;
        Flow->Players[1].Identity = 5;
        Flow->Players[1].Name = u"Bob";
        Flow->Players[1].ChallengeValue = 900;
        Flow->ChallengeCounterA = 2;
    }
    void MakeNoneAvailable()
    {
        // The definitions stay in place with their texts, so a stepper that finds nothing was
        // stopped by availability and not by an empty list.
        for (FMenuChallengeDefinition& Definition : Progression.Definitions)
            Definition.Available = 0;
    }

    FTestProgression Progression;
    FMenuProgression* Previous = nullptr;
    std::unique_ptr<FProgressionMenuManager> Manager;
    VersusMenuFlow* Flow = nullptr;
};

TEST_F(MenuProgressionPagesTest, NumberingNamesAndFallbackTexts)
{
    // A challenge number is (page - 1) x 6 + slot, and its definition sits one lower. Slot
    // argument 0 means the manager's own slot.
    Manager->ChallengeSlot = 3;
    Manager->ChallengePage = 2;
    EXPECT_EQ(ResolveChallenge(*Manager, 0), 9); // page 2, slot 3: number 9 (index 8)
    EXPECT_EQ(Str(GetChallengeName(*Manager, 0, 0)), u"Name9");
    // Three different fallbacks: a definition without a name gives "NoName", and a number without
    // a definition gives "NoMission". Slot 1 on page 5 is 24 + 1 = 25, beyond the 20 definitions.
    EXPECT_EQ(Str(GetChallengeName(*Manager, 4, 1)), u"NoName 4");
    EXPECT_EQ(Str(GetChallengeName(*Manager, 1, 5)), u"NoMission 25");
    // Page 0 and slot -1 give -6 - 1 = -7. The number is not clamped; the lookup fails and the
    // text shows it as computed.
    Manager->ChallengePage = 0;
    Manager->ChallengeSlot = -1;
    EXPECT_EQ(Str(GetChallengeName(*Manager, 0, 0)), u"NoMission -7");

    // Title and description follow the flow's current challenge.
    Flow->ChallengeCounterA = 5;
    EXPECT_EQ(Str(GetChallengeTitle(*Manager)), u"NoTitle 5");
    EXPECT_EQ(Str(GetChallengeDescription(*Manager)), u"Desc");
    // In session mode the title comes from counter B, which is a zero-based index while counter A
    // is a one-based number. So 1 gives "Title2", and -1 shows as number 0.
    Manager->UseSessionChallenge = 1;
    Flow->ChallengeCounterB = 1;
    EXPECT_EQ(Str(GetChallengeTitle(*Manager)), u"Title2");
    Flow->ChallengeCounterB = -1;
    EXPECT_EQ(Str(GetChallengeTitle(*Manager)), u"NoChallenge 0");
    // Browsing with no slot shows a blank title.
    Manager->Browsing = 1;
    Manager->BrowseSlot = 0;
    EXPECT_EQ(Str(GetChallengeTitle(*Manager)), u" ");
    // Slot 2 on browsed page 3 is 12 + 2 = 14.
    Manager->BrowseSlot = 2;
    Manager->BrowsePage = 3;
    EXPECT_EQ(Str(GetChallengeTitle(*Manager)), u"Title14");
    // While browsing, the browsed page replaces the page argument: slot 1 gives 12 + 1 = 13 and
    // not 1.
    EXPECT_EQ(Str(GetChallengeName(*Manager, 1, 1)), u"Name13");
}

TEST_F(MenuProgressionPagesTest, QueriesOfMedalsTimesAndUnlocking)
{
    Manager->ChallengePage = 1;
    struct FCase
    {
        int32_t Slot, MedalType, Category, HasType;
    };
    // Medal types of definitions 1-6 are 0..5; 7 and 8 are out of range.
    for (const FCase& Case : {FCase{1, 0, 0, 0}, FCase{2, 1, 1, 1}, FCase{4, 3, 3, 1}, FCase{5, 4, 0, 1},
                              FCase{6, 5, 0, 1}})
    {
        EXPECT_EQ(GetChallengeMedalType(*Manager, Case.Slot), Case.MedalType) << Case.Slot;
        EXPECT_EQ(GetChallengeCategory(*Manager, Case.Slot), Case.Category) << Case.Slot;
        EXPECT_EQ(HasChallengeMedalType(*Manager, Case.Slot), Case.HasType) << Case.Slot;
    }
    // Slot 1 on page 2 is number 7, whose definition has type 6. Page 5 below gives number 25,
    // which has no definition, and the answer is the same 6.
    Manager->ChallengePage = 2;
    EXPECT_EQ(GetChallengeMedalType(*Manager, 1), 6); // type 6 is outside 0-5
    Manager->ChallengePage = 5;
    EXPECT_EQ(GetChallengeMedalType(*Manager, 1), 6); // no definition

    Manager->ChallengePage = 1;
    // The record stores medals in reverse of how the page shows them: a nonzero value is shown as
    // 4 minus itself, so 1 becomes 3 and 3 becomes 1, while 0 stays 0 for no medal.
    const uint8_t Medals[] = {1, 2, 3, 0, 3, 1, 2};
    for (int32_t I = 0; I < 7; ++I)
        Progression.Progress.ChallengeMedals[I] = Medals[I];
    const int32_t Shown[] = {3, 2, 1, 0, 1, 3};
    for (int32_t Slot = 1; Slot <= 6; ++Slot)
        EXPECT_EQ(GetChallengeMedal(*Manager, Slot), Shown[Slot - 1]) << Slot;
    // Raising the level to 7 brings the seventh stored medal into the counts. Argument 2 finds the
    // stored 2s of challenges 2 and 7, and argument 0 counts every medal: six of seven, as one
    // entry is 0.
    Progression.Level = 7;
    EXPECT_EQ(GetMedalCount(1), 2); // medal 3 among challenges 1-7
    EXPECT_EQ(GetMedalCount(2), 2);
    EXPECT_EQ(GetMedalCount(3), 2);
    EXPECT_EQ(GetMedalCount(0), 6);
    Progression.Progress.ChallengeTimes[0] = 31;
    Progression.Progress.ChallengeTimes[6] = 12;
    Progression.Progress.ChallengeTimes[7] = 12; // past the unlock level
    EXPECT_EQ(CountCompletedChallenges(), 2);
    Manager->ChallengePage = 1;
    EXPECT_EQ(GetChallengeTime(*Manager, 1), 31);

    // Level 7 unlocks page 2 (7 >= 2 x 6 - 5) but not page 3.
    EXPECT_EQ(IsChallengePageUnlocked(*Manager, 2), 1);
    EXPECT_EQ(IsChallengePageUnlocked(*Manager, 3), 0);
    // The override takes the place of the progression's level: page 3 needs 3 x 6 - 5 = 13. With
    // -1 the real level applies again.
    Manager->UnlockOverride = 13;
    EXPECT_EQ(IsChallengePageUnlocked(*Manager, 3), 1);
    Manager->UnlockOverride = -1;
    EXPECT_EQ(IsChallengeAvailable(*Manager, 1, 2), 1);
    EXPECT_EQ(IsChallengeAvailable(*Manager, 2, 2), 0); // number 8 is past level 7
    // Board mode leaves out the level check but still asks the definition, which is why clearing
    // Available on index 7 (number 8) brings the answer back to 0.
    Manager->BoardMode = 1; // boards list every available challenge
    EXPECT_EQ(IsChallengeAvailable(*Manager, 2, 2), 1);
    Progression.Definitions[7].Available = 0;
    EXPECT_EQ(IsChallengeAvailable(*Manager, 2, 2), 0);

    // Without a manager: the neutral answers.
    SetMenuProgression(nullptr);
    EXPECT_EQ(GetMedalCount(0), -1);
    EXPECT_EQ(GetMedalState(15), 2);
    EXPECT_EQ(IsChallengePageUnlocked(*Manager, 1), 0);
    EXPECT_EQ(GetChallengeMedalType(*Manager, 1), 6);
    EXPECT_EQ(CountCompletedChallenges(), 0);
    EXPECT_EQ(GetNextUnlockLevel(), 0);
}

TEST_F(MenuProgressionPagesTest, SteppersSkipUnavailableAndStopWhenNothingIsAvailable)
{
    Manager->ChallengePage = 1;
    Manager->ChallengeSlot = 1;
    // Index 1 is slot 2 of page 1, so the step from slot 1 must pass over it to 3. The lobby row
    // becomes slot + 6 x page - 7, here 3 + 6 - 7 = 2.
    Progression.Definitions[1].Available = 0;
    StepChallengeSlot(*Manager, 1);
    EXPECT_EQ(Manager->ChallengeSlot, 3);
    EXPECT_EQ(Flow->SelectedLobbyRow, 2);
    // Only the direction of the -5 counts: from 3 the search passes the unavailable 2 and ends on
    // 1.
    StepChallengeSlot(*Manager, -5);
    EXPECT_EQ(Manager->ChallengeSlot, 1);
    StepChallengeSlot(*Manager, -1);
    EXPECT_EQ(Manager->ChallengeSlot, 6); // wraps below 1

    // This stepper works on a zero-based index from 0 to Level - 1, thus 0 to 4. Unlike the slot
    // stepper it moves by the full amount each time, as the -3 and -2 steps show.
    Progression.Level = 5;
    Manager->SessionChallengeIndex = 4;
    StepSessionChallenge(*Manager, 1);
    EXPECT_EQ(Manager->SessionChallengeIndex, 0); // at the level it wraps to 0
    StepSessionChallenge(*Manager, -1);
    EXPECT_EQ(Manager->SessionChallengeIndex, 4); // below 0 it becomes level - 1
    StepSessionChallenge(*Manager, -3);
    EXPECT_EQ(Manager->SessionChallengeIndex, 4); // 4 - 3 = 1 is not available; 1 - 3 is below 0: level - 1
    StepSessionChallenge(*Manager, -2);
    EXPECT_EQ(Manager->SessionChallengeIndex, 2);

    // In phase 0 the search begins at the front of the list. With definitions 0 and 1 both
    // unavailable, index 2 is the first hit.
    Manager->LobbyPhase = 0;
    Progression.Definitions[0].Available = 0;
    SelectFirstAvailableChallenge(*Manager, 1);
    EXPECT_EQ(Manager->ChallengeListMode, 1);
    EXPECT_EQ(Manager->SessionChallengeIndex, 2);
    // In phase 1 the search begins at the flow's current challenge instead, turned from a
    // one-based number into an index.
    Manager->LobbyPhase = 1;
    Flow->ChallengeCounterA = 6; // index 5
    SelectFirstAvailableChallenge(*Manager, 0);
    EXPECT_EQ(Manager->SessionChallengeIndex, 5);

    // Nothing available: every stepper ends, keeping the previous choice.
    MakeNoneAvailable();
    Manager->ChallengeSlot = 4;
    StepChallengeSlot(*Manager, 1);
    EXPECT_EQ(Manager->ChallengeSlot, 4);
    Manager->SessionChallengeIndex = 3;
    StepSessionChallenge(*Manager, 1);
    EXPECT_EQ(Manager->SessionChallengeIndex, 3);
    StepSessionChallenge(*Manager, 0);
    EXPECT_EQ(Manager->SessionChallengeIndex, 3);
    SelectFirstAvailableChallenge(*Manager, 2);
    EXPECT_EQ(Manager->SessionChallengeIndex, 3);
    // At level 0 there is no valid index at all, so neither wrapping target (0 or Level - 1) may
    // be taken and the old choice stays.
    Progression.Level = 0;
    StepSessionChallenge(*Manager, 1);
    EXPECT_EQ(Manager->SessionChallengeIndex, 3);
    // Every action broadcasts and refreshes.
    EXPECT_EQ(Manager->Broadcasts.size(), size_t(Manager->GroupRefreshes));
    EXPECT_EQ(Manager->Broadcasts.back(), std::make_pair(0, -1));
}

TEST_F(MenuProgressionPagesTest, BrowsingPagesAndConfirming)
{
    // Starting to browse copies the current slot and page, so the player moves a separate choice
    // and the real one changes only on confirming.
    Manager->ChallengeSlot = 2;
    Manager->ChallengePage = 1;
    SetChallengeBrowsing(*Manager, 1);
    EXPECT_EQ(Manager->BrowseSlot, 2);
    EXPECT_EQ(Manager->BrowsePage, 1);
    // Page 3 needs level 3 x 6 - 5 = 13 and page 4 needs 19. Changing the page also clears the
    // browsed slot, because a slot belongs to the page it was picked on.
    Progression.Level = 13; // pages 1 to 3
    StepBrowsePage(*Manager, 1);
    EXPECT_EQ(Manager->BrowsePage, 2);
    EXPECT_EQ(Manager->BrowseSlot, 0);
    StepBrowsePage(*Manager, 1);
    StepBrowsePage(*Manager, 1);
    EXPECT_EQ(Manager->BrowsePage, 1); // pages 4 to 10 are locked: wraps to 1
    // From page 1 the search goes round to the top and passes the locked pages down to 3.
    StepBrowsePage(*Manager, -1);
    EXPECT_EQ(Manager->BrowsePage, 3);
    // No other unlocked page: the search stops at the starting page.
    Progression.Level = 0;
    StepBrowsePage(*Manager, 1);
    EXPECT_EQ(Manager->BrowsePage, 3);

    // While browsing, the setter writes the browsed slot and leaves the real one at 2. Confirming
    // then copies slot and page together.
    SetChallengeSlot(*Manager, 5);
    EXPECT_EQ(Manager->BrowseSlot, 5);
    EXPECT_EQ(Manager->ChallengeSlot, 2);
    EXPECT_EQ(ConfirmBrowsedChallenge(*Manager), 1);
    EXPECT_EQ(Manager->ChallengeSlot, 5);
    EXPECT_EQ(Manager->ChallengePage, 3);
    // 5 + 6 x 3 - 7 = 16, the zero-based row of challenge number 17.
    EXPECT_EQ(Flow->SelectedLobbyRow, 5 + 18 - 7);
    // With browsing off, the same kind of setter writes the real page again.
    SetChallengeBrowsing(*Manager, 0);
    SetChallengePage(*Manager, 2);
    EXPECT_EQ(Manager->ChallengePage, 2);
    // Confirming answers 0 when there is no flow to take the selected row. The fixture's Flow
    // pointer must not be used after this line.
    VersusMenuFlow::Destroy();
    EXPECT_EQ(ConfirmBrowsedChallenge(*Manager), 0);
}

TEST_F(MenuProgressionPagesTest, StarsRanksAndPercentages)
{
    struct FCase
    {
        float Percent;
        int32_t Stars;
    };
    // Exactly 0 gives no stars, and from there each started quarter adds one: 24.9 gives 1 and 25
    // gives 2. Full completion gives 5 and anything above it 6. The -1 that percentages use for
    // "no source" comes out as 1.
    for (const FCase& Case : {FCase{0.0f, 0}, FCase{-1.0f, 1}, FCase{0.5f, 1}, FCase{24.9f, 1}, FCase{25.0f, 2},
                              FCase{74.9f, 3}, FCase{75.0f, 4}, FCase{99.99f, 4}, FCase{100.0f, 5},
                              FCase{100.5f, 6}})
        EXPECT_EQ(PercentToStars(Case.Percent), Case.Stars) << Case.Percent;

    // Category 0 averages all three fractions: 1.5 / 3 is 50 percent. Categories 1 to 3 pick one
    // fraction, so 2 reads index 1. A false second argument gives -1, the answer for no source.
    const float Fractions[3] = {1.0f, 0.5f, 0.0f};
    EXPECT_FLOAT_EQ(GetCategoryPercent(Fractions, true, 0), 1.5f * 33.333332f);
    EXPECT_FLOAT_EQ(GetCategoryPercent(Fractions, true, 2), 50.0f);
    EXPECT_EQ(GetCategoryPercent(Fractions, false, 1), -1.0f);

    // Thresholds 10, 20, 30, 40, 50.
    for (const auto& [Score, Step] : {std::pair{0.0f, 0}, std::pair{0.5f, 1}, std::pair{10.0f, 2},
                                      std::pair{39.0f, 4}, std::pair{50.0f, 6}, std::pair{99.0f, 6}})
    {
        Progression.Score = Score;
        EXPECT_EQ(GetRankStep(), Step) << Score;
    }
    // First set all 1.0, second set 0, 0.25, 0.5.
    EXPECT_NEAR(GetBlendedCategoryPercent(0, 0, 100.0f), 100.0f, 0.001f);
    EXPECT_FLOAT_EQ(GetBlendedCategoryPercent(0, 3, 0.0f), 50.0f);
    EXPECT_FLOAT_EQ(GetBlendedCategoryPercent(0, 2, 50.0f), (50.0f * 25.0f + 50.0f * 100.0f) * 0.01f);
    EXPECT_EQ(GetBlendedCategoryPercent(0, 4, 50.0f), -1.0f);
    EXPECT_EQ(GetMedalState(15), 0);
    EXPECT_EQ(GetMedalState(16), 1);
    EXPECT_EQ(GetMedalState(3), 1); // test 7
    // Type 9 has no medal test behind it, so it gives 2, the same answer as without a progression.
    EXPECT_EQ(GetMedalState(9), 2);
}

TEST_F(MenuProgressionPagesTest, SettingsAchievementsAndOverrides)
{
    // One call stores the value, sets bit 1 of the flags and saves. MarkProgressFlag adds bit 2
    // below, which makes 3.
    EXPECT_EQ(SetProgressSettingA(*Manager, 3), 1);
    EXPECT_EQ(GetProgressSettingA(), 3);
    EXPECT_EQ(Progression.Progress.ProgressFlags & 1, 1);
    EXPECT_EQ(Progression.Saves, 1);
    // The setter keeps the 9 as given; the range is applied on reading.
    SetProgressSettingB(*Manager, 9);
    EXPECT_EQ(GetProgressSettingB(), 0); // 6 and above read as 0
    EXPECT_EQ(MarkProgressFlag(), 1);
    EXPECT_EQ(Progression.Progress.ProgressFlags, 3);
    SetProgressOverride(*Manager, 7, 42);
    SetProgressOverride(*Manager, 8, 42);
    EXPECT_EQ(Manager->ProgressOverrides[7], 42);

    Progression.Progress.AchievementFlags[33] = 1;
    EXPECT_EQ(IsAchievementEarned(33), 1);
    EXPECT_EQ(IsAchievementEarned(34), 0);
    // A negative index is answered with 0 and must not reach the flags array.
    EXPECT_EQ(IsAchievementEarned(-1), 0);
    FMenuAchievementEntry Entry;
    Entry.Texts[2] = u"Third";
    Entry.Value = 12;
    Progression.Achievements.push_back(Entry);
    EXPECT_EQ(CountAchievements(), 1);
    // Index -1 stands for the selected achievement. Before one is selected there is nothing to
    // read and the value is -1; after selecting entry 0 the same call gives 12.
    EXPECT_EQ(GetAchievementValue(*Manager, -1), -1);
    SelectAchievement(*Manager, 0);
    // Text numbers start at 1, so 3 reads Texts[2].
    EXPECT_EQ(Str(GetAchievementText(*Manager, -1, 3)), u"Third");
    EXPECT_EQ(GetAchievementValue(*Manager, -1), 12);
    EXPECT_EQ(Str(GetAchievementText(*Manager, 5, 1)), u"");
}
} // namespace

namespace
{
TEST_F(MenuProgressionPagesTest, ChallengeVariablesReadAndSetThroughTheGlue)
{
    // Carries the variable's id in Kind and its value in Param1, the form in which SetMenuVariable
    // expects a request.
    auto Set = [this](int32_t Id, int32_t Value)
    {
        FMenuRequest Request;
        Request.Kind = Id;
        Request.Param1 = Value;
        Manager->SetMenuVariable(&Request);
    };
    // The page is set before the slot because setting the slot works out the lobby row from both:
    // 3 + 6 x 1 - 7 = 2.
    Set(64, 1);
    Set(6, 3);
    EXPECT_EQ(GetMenuVariableOf(*Manager, 6), 3);
    EXPECT_EQ(GetMenuVariableOf(*Manager, 64), 1);
    EXPECT_EQ(Flow->SelectedLobbyRow, 2);
    EXPECT_EQ(GetMenuVariableOf(*Manager, 112, 2), 1);
    EXPECT_EQ(TestMenuVariableOf(*Manager, 65, 1, 1), 1);
    Set(136, 1);
    EXPECT_EQ(GetMenuVariableOf(*Manager, 136), 1);
    // Level 13 unlocks pages 1 to 3. The value 5 only gives the direction, so browsing moves one
    // page on, from 1 to 2.
    Progression.Level = 13;
    Set(137, 5);
    EXPECT_EQ(Manager->BrowsePage, 2);
    Set(6, 4); // browsing: the browsed slot
    // Confirms the browsed choice through the glue, which is when slot 4 and page 2 become the
    // real ones.
    Set(138, 0);
    EXPECT_EQ(Manager->ChallengeSlot, 4);
    EXPECT_EQ(Manager->ChallengePage, 2);
    Progression.Level = 6;
    Set(86, 0);
    EXPECT_EQ(GetMenuVariableOf(*Manager, 86), 5); // from -1 one step back: level - 1

    // Medals, achievements, the two settings and the save device.
    Progression.Progress.ChallengeMedals[0] = 1;
    Progression.Progress.ChallengeMedals[1] = 1;
    Progression.Progress.ChallengeMedals[2] = 2;
    Progression.Progress.AchievementFlags[1] = 1;
    Progression.Achievements.resize(2);
    const std::tuple<int32_t, int32_t, int32_t> Cases[] = {
        {42, 15, 0}, {42, 16, 1}, {42, 3, 1},  {42, 9, 2}, // medal tests 0, 1 and 7; other types 2
        {43, 1, 0},  {43, 2, 1},  {43, 3, 2},  {43, 0, 3}, // medal words 3, 2 and 1, then all three
        {87, 1, 1},  {87, 2, 0},  {88, 1, 1},  {88, 0, 0}, {88, 34, 0},
        {98, 0, 1},  {99, 0, 1},  {128, 0, 1}, // no save device: ready
    };
    for (const auto& [Id, Arg, Value] : Cases)
    {
        SCOPED_TRACE(testing::Message() << "variable " << Id << " arg " << Arg);
        EXPECT_EQ(GetMenuVariableOf(*Manager, Id, Arg), Value);
    }
    Set(98, 4);
    EXPECT_EQ(Progression.Progress.ProgressSettingA, 4);
    EXPECT_EQ(Progression.Progress.ProgressFlags & 1, 1);
    EXPECT_EQ(TestMenuVariableOf(*Manager, 98, 4, 1), 1);
    Set(99, 2);
    EXPECT_EQ(TestMenuVariableOf(*Manager, 99, 2, 1), 1);
    // One save for each of the two settings; reading and testing the variables adds none.
    EXPECT_EQ(Progression.Saves, 2);
}
} // namespace

// Without an installed progression the pages read the local player's
// evolution manager and the online layer's challenge definitions; what the
// pages change goes back into the manager's record.
TEST_F(MenuProgressionPagesTest, ThePagesReadTheEvolutionManagerWhenNothingElseIsInstalled)
{
    // With nothing installed the pages fall back to the game's own objects, looked up at each
    // call, so what is registered further down takes effect at once.
    SetMenuProgression(nullptr);
    EXPECT_EQ(GetNextUnlockLevel(), 0); // no manager
    // The class has to be registered and the pending registrations processed before Make can
    // create an object of it.
    RegisterNativeClass<AEvolutionManager>(FName(u"MenuTests", FNAME_Add), 0, UObject::StaticClass());
    ProcessPendingRegistrations();
    auto* Evolution = Make<AEvolutionManager>();
    GetSortedObjectRegistry().SetEvolutionManager(Evolution);
    EXPECT_EQ(GetNextUnlockLevel(), 0); // a manager without a record
    Evolution->SetPlayerName(u".."); // a record tied to no file
    Evolution->EnsureProgressRecord();
    // A reference into the manager's own record, so the later checks on Stored see what the pages
    // write back.
    FProgressRecord& Stored = *Evolution->GetRecord();
    Stored.UnlockedChallenges = 8;
    Stored.ChallengeResult[0] = 1; // gold
    Stored.ChallengeResult[1] = 3;
    Stored.ChallengeScore[1] = 420;
    Stored.ChallengeSuccess[1] = 1;
    Stored.MedalState[5] = 1;
    Stored.SkinSet = 1;
    // The record counts unlocked challenges, while the page asks for the next one: 8 + 1.
    EXPECT_EQ(GetNextUnlockLevel(), 9);
    Manager->ChallengePage = 1;
    // Raw results go through the same reversal as stored medals: 1 (gold) is shown as 3, and 3 as
    // 1.
    EXPECT_EQ(GetChallengeMedal(*Manager, 1), 3);
    EXPECT_EQ(GetChallengeMedal(*Manager, 2), 1);
    EXPECT_EQ(GetChallengeScore(*Manager, 2), 420);
    // Completion comes from the success mark here. Challenge 1 has a result but no mark, so only
    // challenge 2 counts.
    EXPECT_EQ(CountCompletedChallenges(), 1);
    EXPECT_EQ(IsAchievementEarned(5), 1);
    EXPECT_EQ(GetProgressSettingA(), 1);

    // The settings the page stores reach the record (the save itself is
    // refused for the file-less name).
    EXPECT_EQ(SetProgressSettingA(*Manager, 4), 1);
    EXPECT_EQ(Stored.SkinSet, 4);
    EXPECT_EQ(Stored.Flags & 1u, 1u);
    MarkProgressFlag();
    // The read refreshes the page's copy from the record. Had the mark stayed in the copy alone,
    // this call would have lost it.
    EXPECT_EQ(GetProgressSettingB(), 0); // reading again keeps the mark
    EXPECT_EQ(Stored.Flags & 2u, 2u);

    // The definitions come from the online layer, availability and texts too.
    EXPECT_EQ(Str(GetChallengeName(*Manager, 1, 1)), u"NoMission 1");
    Live::start(NETWORK_MODE_LAN);
    ChallengeDefinition Definition;
    ASSERT_TRUE(ChallengeDefinitions::ParseLine(u"1,0,3,0,300,2,2,0,0,500,300,100,0,2,Dam run,Get in,Hack", Definition));
    // Three copies of one parsed line, of which only index 1 is made available. The level is 9, so
    // the two availability answers below differ by the definition alone.
    Live::Get()->Challenges.Definitions.assign(3, Definition);
    Live::Get()->Challenges.Definitions[1].Available = 1;
    EXPECT_EQ(Str(GetChallengeName(*Manager, 1, 1)), u"Dam run");
    EXPECT_EQ(GetChallengeMedalType(*Manager, 1), 2);
    Manager->Browsing = 1;
    Manager->BrowsePage = 1;
    EXPECT_EQ(IsChallengeAvailable(*Manager, 1, 1), 0);
    EXPECT_EQ(IsChallengeAvailable(*Manager, 2, 1), 1);
    // Both the online layer and the registered manager are global, so they are taken down here to
    // keep later tests from finding them.
    Live::shutdown();
    GetSortedObjectRegistry().SetEvolutionManager(nullptr);
}

// The newly earned items wait in their queues until dismissed; each
// dismissal answers with menu event 2 (3 without a progression).
TEST_F(MenuProgressionPagesTest, AnnouncementsWaitUntilDismissed)
{
    FMenuAchievementEntry Entry;
    Entry.Texts[1] = u"Ten hacks";
    Entry.Value = 40;
    Progression.Achievements = {FMenuAchievementEntry(), Entry};
    EXPECT_EQ(HasNewAchievement(), 0);
    EXPECT_EQ(GetNewAchievementValue(), -1);
    // Queue 0 holds indices into Achievements, oldest first: entry 1 is announced before the blank
    // entry 0.
    Progression.Queues[0] = {1, 0};
    Progression.Queues[1] = {7};
    Progression.Flags = 3;
    EXPECT_EQ(HasNewAchievement(), 1);
    EXPECT_EQ(Str(GetNewAchievementText()), u"Ten hacks");
    EXPECT_EQ(GetNewAchievementValue(), 40);
    EXPECT_EQ(GetMenuVariableOf(*Manager, 75), 1);

    // Extra and RowValue travel through the action and come back as the event's parameters, so the
    // receiver can tell which request was answered.
    FMenuRequest Request;
    Request.Extra = 12;
    Request.RowValue = 4;
    // Dismissing drops the front of queue 0, which brings entry 0 forward.
    Manager->RunMenuAction(&Request, 56);
    EXPECT_EQ(Str(GetNewAchievementText()), u"No Description"); // entry 0 has no text
    Manager->RunMenuAction(&Request, 23);
    EXPECT_TRUE(Progression.Queues[1].empty());
    // Flags starts at 3, one bit for each kind of content. This action clears the first bit, and
    // the second must survive until action 69.
    Manager->RunMenuAction(&Request, 68);
    EXPECT_EQ(HasNewContent(), 0);
    EXPECT_EQ(HasNewContentB(), 1);
    Manager->RunMenuAction(&Request, 69);
    EXPECT_EQ(HasNewContentB(), 0);
    ASSERT_EQ(Manager->Events.size(), 4u);
    EXPECT_EQ(Manager->Events[0], std::make_tuple(2, 12, 4));

    // The action still answers without a progression, with event 3 instead of 2, so a waiting
    // screen gets its reply either way.
    SetMenuProgression(nullptr);
    EXPECT_EQ(Str(GetNewAchievementText()), u"No Achievement");
    Manager->RunMenuAction(&Request, 56);
    EXPECT_EQ(Manager->Events.back(), std::make_tuple(3, 12, 4));
}

// A progress save writes the file, then waits for the device's lock; a
// setting chosen while the device is busy is kept but not saved.
TEST_F(MenuProgressionPagesTest, TheProgressSaveWaitsForTheDevice)
{
    // Time moves only when the test advances it, so the lock can be seen both holding and expired
    // without a real wait.
    plat::ManualClock Clock{1'000'000'000};
    plat::SetClock(&Clock);
    FMenuRequest Request;
    Request.Extra = 5;
    Request.RowValue = -1;
    // Without a device nothing starts: the request fails at once.
    Manager->RunMenuAction(&Request, 35);
    // The file is written even though no device can take the save; only the waiting part is
    // missing, and event 5 reports the failure.
    EXPECT_EQ(Progression.Saves, 1);
    ASSERT_EQ(Manager->Events.size(), 1u);
    EXPECT_EQ(Manager->Events[0], std::make_tuple(5, 5, -1));

    auto* Device = static_cast<UGamerProfileDevice*>(
        UObject::MakeObject(UGamerProfileDevice::StaticClass(), GetTransientPackage(), FName(), 0));
    ASSERT_NE(Device, nullptr);
    // Storage and selection are in place before the manager can hand out the device, as the next
    // action uses it at once.
    Device->SetStorage(NewTagged<FPCProfileStorage>(u"new"));
    Device->Select(0);
    Manager->Device = Device;
    Manager->RunMenuAction(&Request, 35);
    EXPECT_EQ(Manager->SaveRunning, 1);
    EXPECT_EQ(IsSaveDeviceReady(*Manager), 0);
    EXPECT_EQ(SetProgressSettingB(*Manager, 3), 0); // busy: stored, not saved
    // The new value reaches the record although the call answers 0, so a later save will include
    // it. The save count stays at the 2 reached by the action above.
    EXPECT_EQ(Progression.Progress.ProgressSettingB, 3);
    EXPECT_EQ(Progression.Saves, 2);
    PollDeviceSave(*Manager);
    EXPECT_EQ(Manager->Events.size(), 1u); // the lock holds
    // Moves past the end of the lock. The next poll finishes the save and sends event 4 with the 5
    // and -1 of the request that started it, so these were kept in between.
    Clock.Advance(5'100'000'000);
    PollDeviceSave(*Manager);
    EXPECT_EQ(Manager->SaveRunning, 0);
    ASSERT_EQ(Manager->Events.size(), 2u);
    EXPECT_EQ(Manager->Events[1], std::make_tuple(4, 5, -1));
    EXPECT_EQ(IsSaveDeviceReady(*Manager), 1);
    EXPECT_EQ(SetProgressSettingB(*Manager, 2), 1);
    EXPECT_EQ(Progression.Saves, 3);
    // The global clock points at a local object, so it must be reset before this function returns.
    plat::ResetClock();
}

// The challenge record as the online service gave it, weighed against the
// lobby's players and the local stored score.
TEST_F(MenuProgressionPagesTest, TheChallengeRecordAgainstThePlayersHere)
{
    SeatTwoChallengers();
    // Index 1 belongs to challenge number 2, the one SeatTwoChallengers puts in play.
    Progression.Progress.ChallengeScores[1] = 500;
    Progression.CurrentScore = 950;
    EXPECT_EQ(IsChallengeRecordKnown(1), 0); // nothing read yet
    EXPECT_EQ(GetChallengeRecordValue(1), 0);
    EXPECT_EQ(Str(GetChallengeRecordHolder(*Manager, 1)), u"");
    // An unknown record does not block a new one: 950 is measured against the stored 500 and Bob's
    // 900 alone.
    EXPECT_EQ(IsNewChallengeRecord(*Manager, 1), 1); // beats the stored score and Bob

    Flow->ChallengeRecordUsable = 1;
    Flow->ChallengeRecordValue = 1000;
    Flow->ChallengeRecordHolder = u"Ann";
    // A usable value is not enough. The record counts as known only once a holder's identity is
    // set as well, as the next step does.
    EXPECT_EQ(IsChallengeRecordKnown(1), 0); // unbeaten here and nobody holds it
    Flow->ChallengeRecordHolderId = 9;
    EXPECT_EQ(IsChallengeRecordKnown(1), 1);
    EXPECT_EQ(GetChallengeRecordValue(1), 1000);
    EXPECT_EQ(Str(GetChallengeRecordHolder(*Manager, 1)), u"Ann");
    EXPECT_EQ(IsNewChallengeRecord(*Manager, 1), 0); // 950 does not beat 1000

    // The argument decides whether the lobby takes part: with 1 the 950 of slot 0 beats the 800
    // from the service, with 0 the 800 stands.
    Flow->ChallengeRecordValue = 800;
    EXPECT_EQ(GetChallengeRecordValue(1), 950); // the local player's slot beats it
    EXPECT_EQ(GetChallengeRecordValue(0), 800);
    EXPECT_EQ(Str(GetChallengeRecordHolder(*Manager, 1)), u"Bob");
    EXPECT_EQ(Str(GetChallengeRecordHolder(*Manager, 0)), u"Ann");
    EXPECT_EQ(IsNewChallengeRecord(*Manager, 1), 1);
    EXPECT_EQ(GetMenuVariableOf(*Manager, 80), 1);
    EXPECT_EQ(GetMenuVariableOf(*Manager, 81), 1);
    // 850 beats both the service's 800 and the stored 500, so only Bob's 900 stands in the way,
    // and only when the lobby is counted.
    Progression.CurrentScore = 850;
    EXPECT_EQ(IsNewChallengeRecord(*Manager, 1), 0); // Bob has 900
    EXPECT_EQ(IsNewChallengeRecord(*Manager, 0), 1);
    // The stored score now beats the service's 800, so the local account is named as holder even
    // without counting the lobby.
    Progression.Progress.ChallengeScores[1] = 900;
    EXPECT_EQ(Str(GetChallengeRecordHolder(*Manager, 0)), Str(GetAccountName()));

    // A failed read arrives as this marker in the holder's name. It makes the record unknown
    // although a value and an identity are still set.
    Flow->ChallengeRecordHolder = u"/*/READ_FAILED/*/";
    EXPECT_EQ(IsChallengeRecordKnown(1), 0);
    // Without a local slot there is no player here who could have set a record.
    Flow->LocalSlot = -1;
    EXPECT_EQ(IsNewChallengeRecord(*Manager, 1), 0);
}
// Texts 47 and 48 show the current challenge's record (Value: with the
// players here), text 18 the score of the challenge game just played.
TEST_F(MenuProgressionPagesTest, TheTextProviderAnswersTheChallengeRecordAndTheLastScore)
{
    // Each call starts with a fresh row filled with marker values, so an untouched field is
    // noticed. Text 18 resets the tag to -1; 47 and 48 leave it at 55.
    const auto TextOf = [this](int32_t Id, int32_t Value)
    {
        FMenuListRow Row;
        Row.Value = Value;
        Row.Tag = 55;
        Row.Text = u"before";
        Manager->GetMenuText(&Row, Id, 0);
        EXPECT_EQ(Row.Tag, Id == 18 ? -1 : 55);
        return Str(Row.Text);
    };
    SeatTwoChallengers();
    Progression.Progress.ChallengeScores[1] = 500;
    // An unknown record shows as a dash for the value but as an empty text for the holder.
    EXPECT_EQ(TextOf(47, 1), u"-"); // nothing read yet
    EXPECT_EQ(TextOf(48, 1), u"");
    EXPECT_EQ(TextOf(18, 0), u"-1");
    Progression.CurrentScore = 950;
    EXPECT_EQ(TextOf(18, 0), u"950");

    Flow->ChallengeRecordUsable = 1;
    Flow->ChallengeRecordValue = 800;
    Flow->ChallengeRecordHolder = u"Ann";
    Flow->ChallengeRecordHolderId = 9;
    const std::tuple<int32_t, int32_t, const char16_t*> Cases[] = {
        {47, 1, u"950"}, {47, 0, u"800"}, {48, 1, u"Bob"}, {48, 0, u"Ann"}};
    for (const auto& [Id, Value, Text] : Cases)
    {
        SCOPED_TRACE(testing::Message() << "text " << Id << " value " << Value);
        EXPECT_EQ(TextOf(Id, Value), Text);
    }
    // The marker is recognised in lower case too.
    Flow->ChallengeRecordHolder = u"/*/read_failed/*/";
    EXPECT_EQ(TextOf(47, 0), u"-");
    SetMenuProgression(nullptr);
    EXPECT_EQ(TextOf(18, 0), u"-1");
}

namespace
{
TEST_F(MenuProgressionPagesTest, TheTextProviderAnswersFromTheProgressionPages)
{
    // Challenges 1 to 6 unlocked: medals 1, 2, 3 on the first three, times on two.
    Progression.Progress.ChallengeMedals[0] = 1;
    Progression.Progress.ChallengeMedals[1] = 3;
    Progression.Progress.ChallengeMedals[2] = 3;
    Progression.Progress.ChallengeTimes[0] = 40;
    Progression.Progress.ChallengeTimes[4] = 9;
    Progression.Progress.ChallengeScores[1] = 77; // challenge 2: medal type 1
    FMenuAchievementEntry Entry;
    Entry.Texts[0] = u"First";
    Entry.Texts[1] = u"Second";
    Entry.Texts[2] = u"Third";
    Entry.Texts[3] = u"Fourth";
    Entry.Value = 8;
    Progression.Achievements.push_back(Entry);
    Manager->ChallengeSlot = 2;
    Manager->ChallengePage = 1;
    Flow->ChallengeCounterA = 2;

    struct FCase
    {
        int32_t Id;
        int32_t Value;
        int32_t Weight;
        const char16_t* Text;
        int32_t Tag;
    };
    // The tag shows how a text is answered: 55 is left alone by texts that only fill the string,
    // -1 is set by the number texts, and text 20 puts the achievement's value there, or -1 when
    // there is no such entry.
    const FCase Cases[] = {
        {15, 0, 0, u"3", -1},         // medals of any kind
        {15, 1, 0, u"2", -1},         // the best medal
        {16, 0, 100, u"100 '/.", -1}, // the first set only
        {17, 3, 0, u"50 '/.", -1},    // the second set only
        {16, 10, 0, u"-1 '/.", -1},   // the overall completion without a source
        {20, 0, 0, u"Second", 8},     // the entry's second text and its value
        {20, 3, 0, u"", -1},          // no such entry
        {21, 0, 0, u"2", -1},         // challenges with a time
        {22, 0, 0, u"6", -1},         // the next unlock level
        {31, 1, 0, u"Name1", 55},     {31, 4, 0, u"NoName 4", 55}, {32, 0, 0, u"Title2", 55}, // the flow's challenge
        {33, 0, 0, u"Desc", 55},      {34, 2, 0, u"77", 55},                                  // medal type 1: the score
        {34, 8, 0, u"", 55},                                                                  // medal type 0: no score
        {59, 0, 0, u"Fourth", 55},    {60, 0, 0, u"First", 55},    {69, 0, 0, u"Third", 55},
        {77, 0, 0, u"-1 '/.", -1}, // no progress snapshot
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << "text " << Case.Id << " value " << Case.Value);
        FMenuListRow Row;
        Row.Value = Case.Value;
        Row.Weight = Case.Weight;
        Row.Tag = 55;
        Row.Text = u"before";
        Manager->GetMenuText(&Row, Case.Id, 0);
        EXPECT_EQ(Str(Row.Text), Case.Text);
        EXPECT_EQ(Row.Tag, Case.Tag);
        // The provider uses the row's value as input and must leave it as it was.
        EXPECT_EQ(Row.Value, Case.Value);
    }

    // Without a progression every answer takes its neutral form.
    SetMenuProgression(nullptr);
    // One row is reused for all four calls, so each must replace the text left by the one before.
    FMenuListRow Row;
    Manager->GetMenuText(&Row, 15, 0);
    EXPECT_EQ(Str(Row.Text), u"-1");
    Manager->GetMenuText(&Row, 16, 0);
    EXPECT_EQ(Str(Row.Text), u"-1 '/.");
    Manager->GetMenuText(&Row, 22, 0);
    EXPECT_EQ(Str(Row.Text), u"0");
    // With no slot given in the row, the name is that of the manager's slot 2 on page 1. Its
    // definition can't be found any more, so the fallback shows the number.
    Manager->GetMenuText(&Row, 31, 0);
    EXPECT_EQ(Str(Row.Text), u"NoMission 2");
}
} // namespace
