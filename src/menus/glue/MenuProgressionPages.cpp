// The progression, achievement and challenge pages (see the header).

#include "menus/glue/MenuProgressionPages.h"

#include "Live/VersusMenuFlow.h"
#include "menus/glue/MenuPendingHandlers.h"
#include "menus/glue/MenuProgressNotices.h"
#include "menus/glue/MenuProgressionSupplier.h"
#include "menus/manager/MenuManagerBase.h"

namespace
{
// Answers menu queries about challenges, medals, scores and achievements, and carries out the menu
// actions that change the chosen challenge, page, slot or progress settings. Queries read through
// ActiveProgression, which is looked up afresh on each use, so the pages follow a progression
// installed later. Challenges are numbered from 1 (slot plus six per earlier page), while
// definitions, flow selections and record arrays are indexed from 0, so most methods convert
// between the two. The choice itself lives in the manager, in one slot and page pair for normal
// use and a second for browsing. Actions that change it finish by broadcasting and refreshing the
// page group.
FMenuProgression* GProgression = nullptr;

// The installed progression, else the local player's evolution manager's.
FMenuProgression* ActiveProgression()
{
    // An installed progression takes precedence; the lookup runs only while none is installed. The
    // result can be null, so callers test it before use.
    return GProgression ? GProgression : FindEvolutionProgression();
}

// The challenge definition of challenge number n (1-based); null for a
// number outside the table or without a manager.
const FMenuChallengeDefinition* DefinitionOfNumber(int32_t Number)
{
    // Number 1 is table index 0. The lower bound is tested here because the table's own promise
    // covers only indices past its end.
    return ActiveProgression() && Number >= 1 ? ActiveProgression()->GetChallenge(Number - 1) : nullptr;
}

const FMenuChallengeDefinition* DefinitionOfIndex(int32_t Index)
{
    return ActiveProgression() && Index >= 0 ? ActiveProgression()->GetChallenge(Index) : nullptr;
}

bool IsIndexAvailable(int32_t Index)
{
    // A missing definition counts as unavailable, so the steppers pass over gaps in the table just
    // as they pass over disabled entries.
    const FMenuChallengeDefinition* Definition = DefinitionOfIndex(Index);
    return Definition && Definition->Available;
}

// The unlock level: the manager's override, else the manager's.
int32_t UnlockLevel(const FMenuManagerBase& Manager)
{
    // -1 means no override. Any other value replaces the progression's level, 0 included, and
    // works even without a progression.
    if (Manager.UnlockOverride != -1)
        return Manager.UnlockOverride;
    return ActiveProgression() ? ActiveProgression()->NextUnlockLevel() : 0;
}

bool PageUnlocked(const FMenuManagerBase& Manager, int32_t Page)
{
    // A page opens with its first challenge: page 1 needs level 1, page 2 needs 2 * 6 - 5 = 7,
    // page 10 needs 55.
    return UnlockLevel(Manager) >= Page * ChallengeSlotsPerPage - 5;
}

// The versus flow's current challenge number; 0 without a flow.
int32_t FlowChallengeNumber(const FMenuManagerBase& Manager)
{
    const VersusMenuFlow* Flow = VersusMenuFlow::Get();
    if (!Flow)
        return 0;
    // The two counters have different bases: B is an index and needs the + 1, A is already a
    // number. SelectFirstAvailableChallenge makes the opposite adjustment when it wants an index.
    return Manager.UseSessionChallenge ? Flow->ChallengeCounterB + 1 : Flow->ChallengeCounterA;
}

// The record's entry of challenge number n; null outside 1 to 60.
template <class T> const T* RecordEntry(const T (&Entries)[ChallengeCount], int32_t Number)
{
    // Taking the array by reference to its full size ties the bound to ChallengeCount, so a record
    // array of another length won't compile here.
    return Number >= 1 && Number <= ChallengeCount ? &Entries[Number - 1] : nullptr;
}

void SelectThroughFlow(int32_t Index)
{
    // Index is 0-based. Without a flow the selection is dropped, and only the manager's own fields
    // hold the choice.
    if (VersusMenuFlow* Flow = VersusMenuFlow::Get())
        Flow->SelectPlayer(Index);
}

void BroadcastAndRefresh(FMenuManagerBase& Manager)
{
    // The broadcast comes first, then the refresh. Actions call this even when the choice did not
    // change.
    Manager.BroadcastMenuEvent(0, -1);
    Manager.RefreshPageGroup();
}

// The number of challenges counted by the level-bound queries.
int32_t CountedChallenges()
{
    const int32_t Level = ActiveProgression() ? ActiveProgression()->NextUnlockLevel() : 0;
    // Clamping to 0 to 60 keeps loops over the record arrays in bounds. Without a progression the
    // result is 0, so those loops never reach their unchecked ActiveProgression() calls.
    return Level < 0 ? 0 : Level > ChallengeCount ? ChallengeCount : Level;
}

int32_t WrapPage(int32_t Page)
{
    // Adding the page count before the second remainder handles negative steps, since C++ keeps
    // the sign of the dividend. Page 0 gives -1, then 9, then page 10; page 11 gives page 1.
    return ((Page - 1) % ChallengePageCount + ChallengePageCount) % ChallengePageCount + 1;
}
} // namespace

FMenuProgression* GetMenuProgression()
{
    // Returns only the installed progression, without the fallback that GetActiveMenuProgression
    // applies.
    return GProgression;
}

FMenuProgression* GetActiveMenuProgression()
{
    return ActiveProgression();
}

FMenuProgression* SetMenuProgression(FMenuProgression* Progression)
{
    // The previous pointer goes back to the caller, who can reinstall it later. Nothing is deleted
    // here, and installing null brings the fallback lookup back.
    FMenuProgression* Previous = GProgression;
    GProgression = Progression;
    return Previous;
}

// ---------------------------------------------------------------------------
// Numbering and texts.

int32_t ResolveChallenge(const FMenuManagerBase& Manager, int32_t Slot)
{
    // While browsing, any slot below 1 means the browsed slot, and the flow is not consulted. A
    // browse page below 1 falls back to the normal page.
    if (Manager.Browsing)
    {
        const int32_t S = Slot >= 1 ? Slot : Manager.BrowseSlot;
        const int32_t P = Manager.BrowsePage >= 1 ? Manager.BrowsePage : Manager.ChallengePage;
        return S + (P - 1) * ChallengeSlotsPerPage;
    }
    // Outside browsing, -1 asks for the flow's current challenge, whereas 0 means the manager's
    // chosen slot. The two can name different challenges.
    if (Slot == -1)
        return FlowChallengeNumber(Manager);
    const int32_t S = Slot >= 1 ? Slot : Manager.ChallengeSlot;
    // Slot 2 on page 3 gives 2 + 2 * 6 = 14.
    return S + (Manager.ChallengePage - 1) * ChallengeSlotsPerPage;
}

int32_t GetNextUnlockLevel()
{
    return ActiveProgression() ? ActiveProgression()->NextUnlockLevel() : 0;
}

FString GetChallengeName(const FMenuManagerBase& Manager, int32_t Slot, int32_t Page)
{
    // The rules differ from ResolveChallenge: a slot below 1 means ChallengeSlot even while
    // browsing, and the flow's current challenge is never used.
    const int32_t S = Slot >= 1 ? Slot : Manager.ChallengeSlot;
    int32_t P = Page >= 1 ? Page : Manager.ChallengePage;
    // Browsing overrides the Page argument, even a valid one.
    if (Manager.Browsing)
        P = Manager.BrowsePage >= 1 ? Manager.BrowsePage : Manager.ChallengePage;
    const int32_t Number = S + (P - 1) * ChallengeSlotsPerPage;
    const FMenuChallengeDefinition* Definition = Number > 0 ? DefinitionOfNumber(Number) : nullptr;
    // Missing data yields a visible placeholder with the computed number, so a missing definition
    // and an empty name can be told apart.
    if (!Definition)
        return FString::FromFormat(u"NoMission %i", Number);
    return Definition->NameText.IsEmpty() ? FString::FromFormat(u"NoName %i", Number) : Definition->NameText;
}

namespace
{
FString ChallengeText(const FMenuManagerBase& Manager, FString FMenuChallengeDefinition::*Text, const char16_t* Missing)
{
    // StepBrowsePage sets the browsed slot to 0, meaning nothing is picked yet. The text is then a
    // single space instead of a "NoChallenge" placeholder.
    if (Manager.Browsing && Manager.BrowseSlot < 1)
        return FString(u" ");
    const int32_t Number = ResolveChallenge(Manager, -1);
    const FMenuChallengeDefinition* Definition = Number >= 1 ? DefinitionOfNumber(Number) : nullptr;
    if (!Definition)
        return FString::FromFormat(u"NoChallenge %i", Number);
    // Missing is used as a format string and must hold exactly one integer placeholder, which
    // receives the challenge number.
    return (Definition->*Text).IsEmpty() ? FString::FromFormat(Missing, Number) : Definition->*Text;
}
} // namespace

FString GetChallengeTitle(const FMenuManagerBase& Manager)
{
    return ChallengeText(Manager, &FMenuChallengeDefinition::TitleText, u"NoTitle %i");
}

FString GetChallengeDescription(const FMenuManagerBase& Manager)
{
    return ChallengeText(Manager, &FMenuChallengeDefinition::DescriptionText, u"NoDescription %i");
}

// ---------------------------------------------------------------------------
// Challenge queries.

int32_t GetChallengeMedalType(const FMenuManagerBase& Manager, int32_t Slot)
{
    const int32_t Number = ResolveChallenge(Manager, Slot);
    const FMenuChallengeDefinition* Definition = Number > 0 ? DefinitionOfNumber(Number) : nullptr;
    // 6 is the answer for a missing definition or a type outside 0 to 5, so callers can tell it
    // from a stored 0.
    return Definition && Definition->MedalType >= 0 && Definition->MedalType <= 5 ? Definition->MedalType : 6;
}

int32_t GetChallengeCategory(const FMenuManagerBase& Manager, int32_t Slot)
{
    const int32_t Type = GetChallengeMedalType(Manager, Slot);
    // Types 1 to 3 pass through unchanged; 0, 4, 5 and the missing marker 6 all become 0.
    return Type >= 1 && Type <= 3 ? Type : 0;
}

int32_t HasChallengeMedalType(const FMenuManagerBase& Manager, int32_t Slot)
{
    const int32_t Type = GetChallengeMedalType(Manager, Slot);
    // Both 0 and the missing marker 6 count as having no medal type.
    return Type >= 1 && Type <= 5 ? 1 : 0;
}

int32_t GetChallengeMedal(const FMenuManagerBase& Manager, int32_t Slot)
{
    // RecordEntry returns null for a number outside 1 to 60, which ends in the same 0 as a missing
    // progression.
    const uint8_t* Medal = ActiveProgression() ? RecordEntry(ActiveProgression()->Record().ChallengeMedals,
                                                      ResolveChallenge(Manager, Slot))
                                        : nullptr;
    if (!Medal)
        return 0;
    // The stored order is reversed for the pages: stored 1 is shown as 3 and stored 3 as 1.
    // GetMedalCount uses the same reversed numbering for its kinds.
    switch (*Medal)
    {
    case 1: return 3;
    case 2: return 2;
    case 3: return 1;
    default: return 0;
    }
}

int32_t GetChallengeScore(const FMenuManagerBase& Manager, int32_t Slot)
{
    const int16_t* Score =
        ActiveProgression() ? RecordEntry(ActiveProgression()->Record().ChallengeScores, ResolveChallenge(Manager, Slot)) : nullptr;
    // 0 stands both for a stored zero and for no record, so this value alone does not show whether
    // the challenge was played.
    return Score ? *Score : 0;
}

int32_t GetChallengeTime(const FMenuManagerBase& Manager, int32_t Slot)
{
    const int32_t* Time =
        ActiveProgression() ? RecordEntry(ActiveProgression()->Record().ChallengeTimes, ResolveChallenge(Manager, Slot)) : nullptr;
    return Time ? *Time : 0;
}

int32_t IsChallengePageUnlocked(const FMenuManagerBase& Manager, int32_t Page)
{
    // A page of 0 or less means the manager's normal page, not the browsed one.
    if (Page <= 0)
        Page = Manager.ChallengePage;
    // The progression is required even when the manager's unlock override is set.
    if (Page <= 0 || !ActiveProgression())
        return 0;
    return PageUnlocked(Manager, Page) ? 1 : 0;
}

int32_t IsChallengeAvailable(const FMenuManagerBase& Manager, int32_t Slot, int32_t Page)
{
    int32_t Number = 0;
    if (Manager.Browsing)
    {
        // Here only -1 selects the fallback, so a slot of 0 is used as given. With -1, the browsed
        // slot is preferred if one is picked, else the normal slot.
        const int32_t S = Slot != -1 ? Slot : Manager.BrowseSlot >= 1 ? Manager.BrowseSlot : Manager.ChallengeSlot;
        const int32_t P = Manager.BrowsePage >= 1 ? Manager.BrowsePage : Manager.ChallengePage;
        Number = S + (P - 1) * ChallengeSlotsPerPage;
    }
    else if (Slot == -1)
        Number = FlowChallengeNumber(Manager);
    else
    {
        const int32_t S = Slot >= 1 ? Slot : Manager.ChallengeSlot;
        const int32_t P = Page >= 1 ? Page : Manager.ChallengePage;
        Number = S + (P - 1) * ChallengeSlotsPerPage;
    }
    if (Number <= 0 || !ActiveProgression())
        return 0;
    // The unlock level matters only in board mode 0. A challenge is unlocked when its number does
    // not exceed the level: level 7 admits number 7 but not 8.
    if (Manager.BoardMode == 0 && UnlockLevel(Manager) < Number)
        return 0;
    // The definition's Available mark is consulted only while browsing or in a board mode. A
    // number without a definition passes this test.
    if (Manager.Browsing || Manager.BoardMode)
        if (const FMenuChallengeDefinition* Definition = DefinitionOfNumber(Number); Definition && !Definition->Available)
            return 0;
    return 1;
}

int32_t CountCompletedChallenges()
{
    int32_t Count = 0;
    // A nonzero stored time marks a challenge as completed. Only numbers up to the unlock level,
    // at most 60, are counted.
    for (int32_t N = 1, Last = CountedChallenges(); N <= Last; ++N)
        Count += ActiveProgression()->Record().ChallengeTimes[N - 1] != 0 ? 1 : 0;
    return Count;
}

// ---------------------------------------------------------------------------
// Challenge actions.

void SelectFirstAvailableChallenge(FMenuManagerBase& Manager, int32_t Mode)
{
    Manager.ChallengeListMode = Mode;
    int32_t Start = 0;
    // Outside a lobby the search starts at index 0. In a lobby it starts at the flow's current
    // challenge, which is kept if it is available.
    if (Manager.LobbyPhase != 0)
    {
        const VersusMenuFlow* Flow = VersusMenuFlow::Get();
        // Both counters are brought to a 0-based index: B is one already, A is a number and loses
        // 1.
        Start = !Flow ? -1 : Manager.UseSessionChallenge ? Flow->ChallengeCounterB : Flow->ChallengeCounterA - 1;
    }
    // A negative index is missing: the search starts at the table's start.
    // It ends at the table's end; with nothing available there the previous
    // choice stays.
    const int32_t Count = ActiveProgression() ? ActiveProgression()->ChallengeDefinitionCount() : 0;
    // The search runs forward only and does not wrap, so available entries before Start are not
    // considered.
    for (int32_t Index = Start < 0 ? 0 : Start; Index < Count; ++Index)
        if (IsIndexAvailable(Index))
        {
            Manager.SessionChallengeIndex = Index;
            SelectThroughFlow(Index);
            break;
        }
    BroadcastAndRefresh(Manager);
}

void StepSessionChallenge(FMenuManagerBase& Manager, int32_t Delta)
{
    // The progression's own level is the bound here; the manager's unlock override is not applied.
    const int32_t Level = ActiveProgression() ? ActiveProgression()->NextUnlockLevel() : 0;
    // One full cycle over the unlocked challenges at most; with nothing
    // available in it the previous choice stays.
    int32_t Index = Manager.SessionChallengeIndex;
    for (int32_t Step = 0; Level > 0 && Step < Level; ++Step)
    {
        Index += Delta;
        // Wrapping jumps to the opposite end instead of carrying the remainder. With level 8,
        // stepping by 1 from index 7 gives 0, and by -1 from 0 gives 7.
        if (Index < 0)
            Index = Level - 1;
        else if (Index >= Level)
            Index = 0;
        if (IsIndexAvailable(Index))
        {
            Manager.SessionChallengeIndex = Index;
            SelectThroughFlow(Index);
            break;
        }
    }
    BroadcastAndRefresh(Manager);
}

void StepChallengeSlot(FMenuManagerBase& Manager, int32_t Delta)
{
    // Only the sign of Delta counts, and 0 steps backwards. The move is one slot at a time and
    // stays on the current page.
    const int32_t Direction = Delta > 0 ? 1 : -1;
    int32_t Slot = Manager.ChallengeSlot;
    // Six steps cover the whole page and end on the starting slot, so the current slot is chosen
    // again if it is the only available one.
    for (int32_t Step = 0; Step < ChallengeSlotsPerPage; ++Step)
    {
        Slot += Direction;
        if (Slot > ChallengeSlotsPerPage)
            Slot = 1;
        else if (Slot <= 0)
            Slot = ChallengeSlotsPerPage;
        const int32_t Number = Slot + (Manager.ChallengePage - 1) * ChallengeSlotsPerPage;
        if (Number > 0 && IsIndexAvailable(Number - 1))
        {
            Manager.ChallengeSlot = Slot;
            // The flow takes the 0-based index, number - 1: slot 1 on page 1 gives 1 + 6 - 7 = 0,
            // and slot 2 on page 3 gives 13.
            SelectThroughFlow(Slot + Manager.ChallengePage * ChallengeSlotsPerPage - 7);
            break;
        }
    }
    BroadcastAndRefresh(Manager);
}

void SetChallengeBrowsing(FMenuManagerBase& Manager, int32_t On)
{
    Manager.Browsing = On;
    // Browsing starts from the normal choice. Switching it off leaves the normal pair untouched,
    // so browsed changes take effect only through ConfirmBrowsedChallenge.
    if (On)
    {
        Manager.BrowseSlot = Manager.ChallengeSlot;
        Manager.BrowsePage = Manager.ChallengePage;
    }
    BroadcastAndRefresh(Manager);
}

void SetChallengePage(FMenuManagerBase& Manager, int32_t Page)
{
    (Manager.Browsing ? Manager.BrowsePage : Manager.ChallengePage) = Page;
    BroadcastAndRefresh(Manager);
}

void SetChallengeSlot(FMenuManagerBase& Manager, int32_t Slot)
{
    // A browsed slot stays local to the manager; only a normal choice is passed on to the flow.
    if (Manager.Browsing)
        Manager.BrowseSlot = Slot;
    else
    {
        Manager.ChallengeSlot = Slot;
        SelectThroughFlow(Slot + Manager.ChallengePage * ChallengeSlotsPerPage - 7);
    }
    BroadcastAndRefresh(Manager);
}

void StepBrowsePage(FMenuManagerBase& Manager, int32_t Delta)
{
    const int32_t Start = Manager.BrowsePage;
    int32_t Page = Start;
    // Ten steps are enough to visit each page. A larger Delta may return to Start sooner, which
    // ends the search with the page unchanged.
    for (int32_t Step = 0; ActiveProgression() && Step < ChallengePageCount; ++Step)
    {
        Page = WrapPage(Page + Delta);
        if (Page == Start)
            break;
        if (PageUnlocked(Manager, Page))
        {
            Manager.BrowsePage = Page;
            // The old slot belonged to the page just left, so it is cleared; the title and
            // description stay blank until a slot is picked.
            Manager.BrowseSlot = 0;
            break;
        }
    }
    BroadcastAndRefresh(Manager);
}

int32_t ConfirmBrowsedChallenge(FMenuManagerBase& Manager)
{
    // The browsed pair is copied before the flow is told, because the index is computed from the
    // normal fields. Browsing itself stays on.
    Manager.ChallengeSlot = Manager.BrowseSlot;
    Manager.ChallengePage = Manager.BrowsePage;
    const bool HasFlow = VersusMenuFlow::Get() != nullptr;
    SelectThroughFlow(Manager.ChallengeSlot + Manager.ChallengePage * ChallengeSlotsPerPage - 7);
    BroadcastAndRefresh(Manager);
    // 0 reports that there was no flow to receive the selection; the manager's fields have been
    // changed all the same.
    return HasFlow ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Scores, ranks and medals.

float GetCategoryPercent(const float Fractions[3], bool Valid, int32_t Kind)
{
    if (!Valid)
        return -1.0f;
    // Kind 0 is the mean of the three fractions as a percentage: 1.0, 0.5 and 0.0 give 1.5 *
    // 33.333332, about 50.
    if (Kind == 0)
        return (Fractions[0] + Fractions[1] + Fractions[2]) * 33.333332f;
    return Kind >= 1 && Kind <= 3 ? Fractions[Kind - 1] * 100.0f : -1.0f;
}

int32_t PercentToStars(float Percent)
{
    // An invalid percentage (-1) gives one star, as the pages always showed.
    if (Percent == 0.0f)
        return 0;
    // The bounds are exclusive, so exactly 25 gives two stars and 99.9 gives four. Five stars need
    // exactly 100, and anything above gives six.
    if (Percent < 25.0f)
        return 1;
    if (Percent < 50.0f)
        return 2;
    if (Percent < 75.0f)
        return 3;
    if (Percent < 100.0f)
        return 4;
    return Percent == 100.0f ? 5 : 6;
}

int32_t GetRankStep()
{
    if (!ActiveProgression())
        return 0;
    const float Score = ActiveProgression()->OverallScore();
    // Thresholds rise, so the search from the top finds the highest one reached. Reaching
    // thresholds 0 and 1 but not 2 gives step 3; reaching none gives 1 for a score above 0.01,
    // else 0.
    for (int32_t I = 4; I >= 0; --I)
        if (Score >= ActiveProgression()->RankThreshold(I))
            return I + 2;
    return Score > 0.01f ? 1 : 0;
}

int32_t GetMedalState(int32_t Type)
{
    if (!ActiveProgression())
        return 2;
    // Two separate type ranges map onto the nine medal tests: 15 to 20 become tests 0 to 5, and 2
    // to 4 become tests 6 to 8. Other types give 2, which no test returns.
    if (Type >= 15 && Type <= 20)
        return ActiveProgression()->MedalTest(Type - 15);
    if (Type >= 2 && Type <= 4)
        return ActiveProgression()->MedalTest(Type + 4);
    return 2;
}

int32_t GetMedalCount(int32_t Kind)
{
    if (!ActiveProgression())
        return -1;
    int32_t ByMedal[4] = {};
    // Medal values outside 1 to 3 are skipped, which also keeps the index inside ByMedal.
    for (int32_t N = 1, Last = CountedChallenges(); N <= Last; ++N)
        if (const uint8_t Medal = ActiveProgression()->Record().ChallengeMedals[N - 1]; Medal >= 1 && Medal <= 3)
            ++ByMedal[Medal];
    switch (Kind)
    {
    case 0: return ByMedal[1] + ByMedal[2] + ByMedal[3];
    case 1: return ByMedal[3];
    case 2: return ByMedal[2];
    case 3: return ByMedal[1];
    default: return 0;
    }
}

float GetBlendedCategoryPercent(int32_t Variant, int32_t Kind, float Weight)
{
    if (!ActiveProgression() || Kind < 0 || Kind > 3)
        return -1.0f;
    float Sets[2] = {};
    for (int32_t Set = 0; Set < 2; ++Set)
    {
        if (Kind == 0)
            Sets[Set] = (ActiveProgression()->CategoryRatio(Variant, Set, 0) + ActiveProgression()->CategoryRatio(Variant, Set, 1) +
                         ActiveProgression()->CategoryRatio(Variant, Set, 2)) *
                        33.333332f;
        else
            Sets[Set] = ActiveProgression()->CategoryRatio(Variant, Set, Kind - 1) * 100.0f;
    }
    // Weight is a percentage given to set 0, the rest going to set 1. With Weight 25, set 0 at 80
    // and set 1 at 40, the result is (75 * 40 + 25 * 80) * 0.01 = 50.
    return ((100.0f - Weight) * Sets[1] + Weight * Sets[0]) * 0.01f;
}

int32_t GetProgressSettingA()
{
    const uint8_t Value = ActiveProgression() ? ActiveProgression()->Record().ProgressSettingA : 0;
    // Valid settings are 0 to 5; a larger stored byte reads as 0, and the record is left as it is.
    return Value < 6 ? Value : 0;
}

int32_t GetProgressSettingB()
{
    const uint8_t Value = ActiveProgression() ? ActiveProgression()->Record().ProgressSettingB : 0;
    return Value < 6 ? Value : 0;
}

namespace
{
int32_t StoreProgressSetting(FMenuManagerBase& Manager, uint8_t FMenuProgressRecord::*Field, int32_t Value, bool IsA)
{
    if (!ActiveProgression())
    {
        BroadcastAndRefresh(Manager);
        return 0;
    }
    FMenuProgressRecord& Record = ActiveProgression()->Record();
    // The record changes before the device is checked, so a return of 0 with a progression means
    // the new value is in memory but was not written by this call.
    Record.*Field = uint8_t(Value);
    if (IsA && Value > 2)
        Record.ProgressFlags |= 1;
    // A save the device still runs is not written over.
    if (!IsSaveDeviceReady(Manager))
    {
        BroadcastAndRefresh(Manager);
        return 0;
    }
    // The write's own result is not passed on: 1 means that it was attempted.
    ActiveProgression()->SaveProgressFile();
    BroadcastAndRefresh(Manager);
    return 1;
}
} // namespace

int32_t SetProgressSettingA(FMenuManagerBase& Manager, int32_t Value)
{
    return StoreProgressSetting(Manager, &FMenuProgressRecord::ProgressSettingA, Value, true);
}

int32_t SetProgressSettingB(FMenuManagerBase& Manager, int32_t Value)
{
    return StoreProgressSetting(Manager, &FMenuProgressRecord::ProgressSettingB, Value, false);
}

int32_t MarkProgressFlag()
{
    // Sets bit 1 in memory only, without a save, and keeps bit 0, which StoreProgressSetting sets.
    if (ActiveProgression())
        ActiveProgression()->Record().ProgressFlags |= 2;
    return 1;
}

void SetProgressOverride(FMenuManagerBase& Manager, int32_t Index, int32_t Value)
{
    // Indices outside 0 to 7 are ignored, and no refresh follows.
    if (ActiveProgression() && Index >= 0 && Index <= 7)
        Manager.ProgressOverrides[Index] = Value;
}

// ---------------------------------------------------------------------------
// Achievements.

int32_t CountAchievements()
{
    return ActiveProgression() ? ActiveProgression()->AchievementEntryCount() : 0;
}

int32_t IsAchievementEarned(int32_t Index)
{
    return ActiveProgression() && Index >= 0 && Index < AchievementCount &&
                   ActiveProgression()->Record().AchievementFlags[Index] != 0
               ? 1
               : 0;
}

void SelectAchievement(FMenuManagerBase& Manager, int32_t Index)
{
    Manager.SelectedAchievement = Index;
    BroadcastAndRefresh(Manager);
}

namespace
{
const FMenuAchievementEntry* AchievementOf(const FMenuManagerBase& Manager, int32_t Index)
{
    // -1 means the selected achievement. If that is negative too, the later test turns it into
    // null.
    if (Index == -1)
        Index = Manager.SelectedAchievement;
    return ActiveProgression() && Index >= 0 ? ActiveProgression()->GetAchievement(Index) : nullptr;
}
} // namespace

FString GetAchievementText(const FMenuManagerBase& Manager, int32_t Index, int32_t Which)
{
    const FMenuAchievementEntry* Entry = AchievementOf(Manager, Index);
    return Entry && Which >= 1 && Which <= 4 ? Entry->Texts[Which - 1] : FString();
}

int32_t GetAchievementValue(const FMenuManagerBase& Manager, int32_t Index)
{
    const FMenuAchievementEntry* Entry = AchievementOf(Manager, Index);
    return Entry ? Entry->Value : -1;
}

// The progression actions. The announcement queues (23, 56, 68, 69) belong
// to the gamer profile device, which keeps none in this build: they only
// refresh. 26 checks the progress record (ok with a manager); 35 saves it
// through the save-game device, which the menus cannot reach in this build:
// it fails, as a save that did not start does.
void RunProgressionAction(FMenuManagerBase& Manager, int32_t Action, FMenuRequest& Request)
{
    switch (Action)
    {
    // 26 completes the request at once, while 35 hands it to SaveProgress, which may complete it
    // later, when the device has finished.
    case 26: Manager.CompleteCommandCopy(Request, ActiveProgression() ? 1 : 0); break;
    case 35: SaveProgress(Manager, Request); break;
    case 23: DismissAnnouncement(Manager, Request, EMenuAnnouncement::NewItem); break;
    case 56: DismissAnnouncement(Manager, Request, EMenuAnnouncement::NewAchievement); break;
    case 68: DismissAnnouncement(Manager, Request, EMenuAnnouncement::FlagA); break;
    case 69: DismissAnnouncement(Manager, Request, EMenuAnnouncement::FlagB); break;
    default: BroadcastAndRefresh(Manager); break;
    }
}

int32_t GetProfileCountB()
{
    FMenuProgression* Progression = ActiveProgression();
    // -1 can also come from the progression itself, when it knows no score for the game just
    // played.
    return Progression ? Progression->CurrentChallengeScore() : -1;
}
