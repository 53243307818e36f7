/*
 * Keeps a player's progression: capped counters, map results, challenge medals, milestones and
 * unlocks. EnsureProgressRecord loads the record, the Client methods add the outcome of a match to
 * it, and SaveProgressFile writes it out; without a record most methods do nothing or return a
 * neutral value. After an outcome the derived awards are worked out again, milestones before
 * medals because medals read the milestone flags. What the player should be told gathers in one
 * FProgressNotices object shared by all managers in the process.
 */
#include "game/versus/EvolutionManager.h"

#include "core/LogOutput.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "game/GameCalls.h"
#include "game/weapons/InventoryManager.h"
#include "net/ReplicationPass.h"
#include "object/objects/Class.h"
#include "object/script/NativeParams.h"
#include "pawn/core/PawnClasses.h"

#include <algorithm>
#include <cmath>

MG_IMPLEMENT_CLASS(AEvolutionManager)

namespace
{
// The map of each map milestone 9..16.
constexpr int32_t MilestoneMaps[8] = {0, 3, 4, 6, 5, 1, 2, 7};
// Subtracted from a milestone number to index MilestoneMaps, so milestone 9 reads entry 0 and
// milestone 16 reads entry 7.
constexpr int32_t FirstMapMilestone = 9;
// Medals below this number follow the milestone of the same number; from here on they follow
// challenge results.
constexpr int32_t FirstChallengeMedal = 17;

// Adds in 32 bits and clamps, so a full counter stays at 255 instead of wrapping round to 0.
void SaturatingAdd(uint8_t& Counter, int32_t Amount)
{
    Counter = uint8_t(std::clamp(int32_t(Counter) + Amount, 0, 255));
}
} // namespace

FProgressNotices& GetProgressNotices()
{
    // Built on the first call and kept for the life of the process, so notices outlast the manager
    // that raised them.
    static FProgressNotices Notices;
    return Notices;
}

namespace
{
// The record lives on the player's own machine: the manager has a copy there
// (and only there), which the server's end-of-game calls reach and the local
// inventory reads its saved gadget from.
void SendToItsOwnerOnly(AActor& Manager)
{
    Manager.msNetwork.RemoteRole = ROLE_SimulatedProxy;
    Manager.msNetwork.NetFlags |= NF_OwnerRelevantOnly;
}
} // namespace

AEvolutionManager::AEvolutionManager()
{
    SendToItsOwnerOnly(*this);
    for (int32_t Group = 0; Group < ProgressGroupCount; ++Group)
    {
        // Every counter starts with a cap of 50 and a weight of 1, and the group's maximum is its
        // number of counters. A group therefore reaches exactly 1.0 when all its counters are at
        // their caps.
        for (int32_t N = 0; N < ProgressGroupSizes[Group]; ++N)
        {
            Caps[Group].AddItem(50.0f);
            Weights[Group].AddItem(1.0f);
        }
        GroupMaxima[Group] = float(ProgressGroupSizes[Group]);
    }
}

AEvolutionManager::~AEvolutionManager() = default;

void AEvolutionManager::StaticConstructor(UObject* DefaultObject)
{
    if (auto* Defaults = Cast<AEvolutionManager>(DefaultObject))
        SendToItsOwnerOnly(*Defaults);
}

void AEvolutionManager::ApplyReplicatedState(FReplicatedState& Saved)
{
    AActor::ApplyReplicatedState(Saved);
    // Tried again with each replicated update until it succeeds, since the owner, the level or the
    // inventory may not have arrived yet. The authority and machines where the owner is not the
    // local player stay out of it.
    if (bSavedGadgetApplied || msNetwork.Role == ROLE_Authority || !Owner || !Level ||
        Owner != Level->LocalPlayerController)
        return;
    if (AInventoryManager* Inventory = InventoryManagerOf(Owner))
        bSavedGadgetApplied = Inventory->SelectSavedGadget(this);
}

void AEvolutionManager::IncrementStatGroup(int32_t Group, int32_t N)
{
    // N counts from 1 within its group, which is why the lookups below use N - 1.
    if (Group < 0 || Group >= ProgressGroupCount || N < 1 || N > ProgressGroupSizes[Group])
        return;
    if (Record)
    {
        uint8_t* Counter = Record->Counter(Group, N);
        // The counter stops at its cap, and a missing cap counts as 0, which blocks counting.
        const float Cap = N - 1 < Caps[Group].Num() ? Caps[Group][N - 1] : 0.0f;
        if (Counter && Cap > float(*Counter))
            SaturatingAdd(*Counter, 1);
        return;
    }
    // Without a record the count goes to a flat array, group after group. If the groups before
    // held 4 counters, N = 2 would land at 4 + 2 - 1 = 5. This path knows no caps, just the limit
    // of 255.
    int32_t Offset = 0;
    for (int32_t G = 0; G < Group; ++G)
        Offset += ProgressGroupSizes[G];
    SaturatingAdd(SessionCounters[Offset + N - 1], 1);
}

void AEvolutionManager::EnsureProgressRecord()
{
    if (Record)
        return;
    Record = std::make_unique<FProgressRecord>();
    // Reset comes before the load, whose result is not checked, so the record is initialised
    // whatever the load finds. PlayerName and MapCount must be set before the first call, as later
    // calls return early.
    Record->Reset(MapCount);
    LoadProgressFile(*PlayerName, MapCount, *Record);
    // Copies the milestones already earned, so AwardMilestones does not announce them as new.
    std::copy(std::begin(Record->Milestones), std::end(Record->Milestones), MilestoneFlags);
    Record->Flags |= ProgressFlag_ThirdSpySkins;
}

void AEvolutionManager::ReleaseRecord()
{
    // Drops the record without saving it; unsaved progress is lost, and the next
    // EnsureProgressRecord reads the file again.
    Record.reset();
}

namespace
{
// The record's byte for the owning player's side; null without one.
uint8_t* SavedGadgetByte(const AEvolutionManager& Manager, FProgressRecord* Record)
{
    auto* Player = Cast<APlayerController>(Manager.Owner);
    if (!Player || !Record)
        return nullptr;
    // A player without a pawn falls to the merc side, so the side is known reliably only once the
    // pawn exists.
    const bool bSpy = Player->Pawn && Player->Pawn->IsA(APawnSpy::StaticClass());
    return bSpy ? &Record->SavedGadgetSpy : &Record->SavedGadgetMerc;
}
} // namespace

int32_t AEvolutionManager::SavedGadgetIndex() const
{
    const uint8_t* Byte = SavedGadgetByte(*this, Record.get());
    return Byte ? *Byte : 0;
}

void AEvolutionManager::SetSavedGadgetIndex(int32_t Index)
{
    // The index is kept in one byte, so 300 is stored as 255 and a negative index as 0.
    if (uint8_t* Byte = SavedGadgetByte(*this, Record.get()))
        *Byte = uint8_t(std::clamp(Index, 0, 255));
}

bool AEvolutionManager::SaveProgressFile()
{
    // The leading colons pick the free function; without them the name would find this method.
    return Record && ::SaveProgressFile(*PlayerName, *Record);
}

void AEvolutionManager::ClientSetStat(const uint8_t (&Block)[ProgressCounterCount])
{
    // The authority does not add a block to its own record; the block is meant for the copy on the
    // owner's machine.
    if (msNetwork.Role == ROLE_Authority || !Record)
        return;
    // Index runs through the groups in the same order as the flat offset in IncrementStatGroup,
    // and the two must stay in step.
    int32_t Index = 0;
    for (int32_t Group = 0; Group < ProgressGroupCount; ++Group)
        for (int32_t N = 1; N <= ProgressGroupSizes[Group]; ++N, ++Index)
        {
            uint8_t* Counter = Record->Counter(Group, N);
            const float Cap = N - 1 < Caps[Group].Num() ? Caps[Group][N - 1] : 0.0f;
            // Summed in 32 bits before capping: 40 plus 20 under a cap of 50 gives 50. A counter
            // already above its cap is brought down to it.
            int32_t Sum = int32_t(*Counter) + Block[Index];
            if (float(Sum) >= Cap)
                Sum = int32_t(Cap);
            *Counter = uint8_t(std::clamp(Sum, 0, 255));
        }
}

void AEvolutionManager::ClientSetVersusGameInfo(int32_t Team, int32_t Map, int32_t Winner)
{
    if (!Record)
        return;
    // Counted before the map is checked, so a report with a negative or unknown map still
    // registers as an outcome.
    ++ReportedOutcomes;
    if (Map < 0)
        return;
    if (Map >= ProgressMapCount)
    {
        FLogOutput::WriteFormatted(GLogOutput, u"Progression: map index %d is outside the record", Map);
        return;
    }
    SaturatingAdd(Record->GamesPlayed[Map], 1);
    FProgressNotices& Notices = GetProgressNotices();
    if (Team == Winner)
    {
        // Bit 0 tells whether the latest valid report was a win for this player's team; the other
        // branch clears it.
        Notices.ProgressFlags |= 1u;
        if (Team == 0)
            SaturatingAdd(Record->SpyWins[Map], 1);
        else if (Team == 1)
            SaturatingAdd(Record->MercWins[Map], 1);
    }
    else
        Notices.ProgressFlags &= ~1u;
    // The order matters: AwardMedals reads the flags AwardMilestones sets, so swapping them would
    // delay a medal until the next report.
    UpdateEvolutionLevel();
    AwardMilestones();
    AwardMedals(true);
}

void AEvolutionManager::ClientSetMedalInChallenge(int32_t Challenge, uint8_t Medal, int32_t Score, bool bSuccess)
{
    if (!Record)
        return;
    ++ReportedOutcomes;
    FProgressNotices& Notices = GetProgressNotices();
    // Challenges up to 18 must lie within the unlocked range, whose top index is included; higher
    // ones need no unlock.
    const bool bValid = Challenge >= 0 && Challenge < ProgressChallengeCount &&
                        (Challenge > 18 || Challenge <= Record->UnlockedChallenges);
    if (bValid)
    {
        // The medal is replaced along with the score, so a better score keeps its own medal even
        // when that one is lower.
        if (Score > int32_t(Record->ChallengeScore[Challenge]))
        {
            if (Medal != Record->ChallengeResult[Challenge])
                Notices.NoticeFlags |= 1u;
            Record->ChallengeResult[Challenge] = std::min<uint8_t>(Medal, 3);
            // The score is stored in 16 bits, so 70000 is kept as 65535, while the notice below
            // carries the full value.
            Record->ChallengeScore[Challenge] = uint16_t(std::min(Score, 0xFFFF));
        }
        if (bSuccess)
            Record->ChallengeSuccess[Challenge] = 1;
        Notices.LastChallengeScore = Score;
        Notices.LastChallengeMedal = Medal;
        // Comes after the result is stored, because the unlock rule counts stored results.
        UnlockChallenges();
    }
    else
    {
        Notices.LastChallengeScore = 0;
        Notices.LastChallengeMedal = 0;
    }
    AwardMilestones();
    AwardMedals(true);
}

int32_t AEvolutionManager::NextUnlockLevel() const
{
    if (!Record)
        return 6;
    const int32_t Unlocked = Record->UnlockedChallenges;
    // Turns the highest unlocked index into a count: an index of 11 means 12 challenges, 0 to 11,
    // unless the starting number is larger.
    return Unlocked < FirstUnlockedChallenges ? FirstUnlockedChallenges : Unlocked + 1;
}

int32_t AEvolutionManager::CountChallenges(int32_t Kind) const
{
    if (!Record)
        return 0;
    // Results beyond the unlocked challenges are left out, and the second bound keeps the loop
    // inside the array.
    const int32_t Limit = std::min(NextUnlockLevel(), ProgressChallengeCount);
    int32_t Count = 0;
    for (int32_t I = 0; I < Limit; ++I)
    {
        const uint8_t R = Record->ChallengeResult[I];
        // Kind 0 counts any medal, 1 and 2 exactly that medal, 3 medals above 1, and any other
        // kind medal 3.
        const bool bCounts = Kind == 0 ? R != 0 : Kind == 1 ? R == 1 : Kind == 2 ? R == 2 : Kind == 3 ? R > 1 : R == 3;
        Count += bCounts ? 1 : 0;
    }
    return Count;
}

float AEvolutionManager::GroupProgress(int32_t Group) const
{
    if (!Record || Group < 0 || Group >= ProgressGroupCount)
        return 0.0f;
    float Score = 0.0f;
    for (int32_t N = 1; N <= ProgressGroupSizes[Group]; ++N)
    {
        const float Cap = N - 1 < Caps[Group].Num() ? Caps[Group][N - 1] : 0.0f;
        const float Weight = N - 1 < Weights[Group].Num() ? Weights[Group][N - 1] : 0.0f;
        // Skips a counter without a positive cap, which would otherwise divide by zero.
        if (!(Cap > 0.0f))
            continue;
        // The cast is needed because Counter is not const; the value is only read.
        const float Count = float(*const_cast<FProgressRecord&>(*Record).Counter(Group, N));
        // A counter gives its weight times the filled share: 25 of 50 with weight 1 adds 0.5. One
        // at or above its cap adds the whole weight and no more.
        Score += Cap > Count ? Weight * (Count / Cap) : Weight;
    }
    const float Maximum = GroupMaxima[Group];
    if (!(Maximum > 0.0f))
        return 0.0f;
    return Score > Maximum ? 1.0f : Score / Maximum;
}

float AEvolutionManager::OverallProgress() const
{
    // A plain mean over the groups, so a small group weighs as much as a large one.
    float Sum = 0.0f;
    for (int32_t Group = 0; Group < ProgressGroupCount; ++Group)
        Sum += GroupProgress(Group);
    return Sum / float(ProgressGroupCount);
}

bool AEvolutionManager::MilestoneReached(int32_t M) const
{
    if (!Record || M < 0 || M >= ProgressMilestoneCount)
        return false;
    // Milestone 0 needs more than one percent overall, 1 to 5 the rising thresholds, 6 to 8 enough
    // challenge medals, and the rest a map's played and won games.
    if (M == 0)
        return OverallProgress() > 0.01f;
    if (M <= 5)
        return OverallProgress() >= ProgressThresholds[M - 1];
    if (M <= 8)
    {
        // Looks at every challenge result, including those beyond the unlocked range that
        // CountChallenges leaves out.
        int32_t Count = 0;
        for (uint8_t R : Record->ChallengeResult)
            Count += (M == 6 ? R >= 1 : M == 7 ? R > 1 : R == 3) ? 1 : 0;
        return Count >= ChallengeMedalTarget;
    }
    // Milestone 10, for example, reads entry 1 and so judges map 3.
    const int32_t Map = MilestoneMaps[M - FirstMapMilestone];
    return Record->GamesPlayed[Map] >= MapMilestonePlayed && Record->SpyWins[Map] >= MapMilestoneSpyWins &&
           Record->MercWins[Map] >= MapMilestoneMercWins;
}

int32_t AEvolutionManager::HighestProgressMilestone() const
{
    // Goes from the top down, so the first one reached is the highest; 0 also stands for none.
    for (int32_t M = 5; M >= 1; --M)
        if (MilestoneReached(M))
            return M;
    return 0;
}

bool AEvolutionManager::SkinSetAvailable(int32_t Kind) const
{
    // Without a record no medal counts as earned, which leaves kinds 0 and 3 as the ones
    // available.
    const auto Earned = [this](int32_t Medal) { return Record && Record->MedalState[Medal] != 0; };
    switch (Kind)
    {
    case 0:
    case 3:
        return true;
    case 1:
    case 4:
        return Earned(0);
    case 2:
    case 5:
        return Earned(3);
    default:
        return false;
    }
}

void AEvolutionManager::UpdateEvolutionLevel()
{
    if (!Record)
        return;
    int32_t Played = 0, Spy = 0, Merc = 0;
    for (int32_t Map = 0; Map < std::min<int32_t>(MapCount, ProgressMapCount); ++Map)
    {
        Played += Record->GamesPlayed[Map];
        Spy += Record->SpyWins[Map];
        Merc += Record->MercWins[Map];
    }
    // The first three thresholds lead to level 1 and the next three to level 2, each as games
    // played, or spy wins together with merc wins. The else below allows one level per call,
    // however high the totals are.
    const uint8_t* T = LevelThresholds;
    if (Record->EvolutionLevel == 0 && (Played >= T[0] || (Spy >= T[1] && Merc >= T[2])))
        Record->EvolutionLevel = 1;
    else if (Record->EvolutionLevel == 1 && (Played >= T[3] || (Spy >= T[4] && Merc >= T[5])))
        Record->EvolutionLevel = 2;
}

void AEvolutionManager::AwardMilestones()
{
    if (!Record)
        return;
    FProgressNotices& Notices = GetProgressNotices();
    for (int32_t M = 0; M < ProgressMilestoneCount; ++M)
    {
        // A milestone once reached stays reached, even if the values behind it fall later.
        if (MilestoneFlags[M] || !MilestoneReached(M))
            continue;
        // The flag stops a repeat in this session and the record's copy is what gets saved, so
        // both are set.
        MilestoneFlags[M] = 1;
        Record->Milestones[M] = 1;
        // Each goes to the front: two reached at once read in reverse.
        Notices.NewMilestones.InsertItem(uint8_t(M), 0);
    }
}

void AEvolutionManager::AwardMedals(bool bNotices)
{
    if (!Record)
        return;
    FProgressNotices& Notices = GetProgressNotices();
    for (int32_t I = 0; I < std::min(MedalCount, ProgressMedalCount); ++I)
    {
        if (Record->MedalState[I] != 0)
            continue;
        // Medal 17 looks at challenge 2 (17 - 15), medal 18 at challenge 3, and so on; a result of
        // 3 earns it.
        const bool bEarned = I < FirstChallengeMedal ? MilestoneFlags[I] != 0
                                                     : Record->ChallengeResult[I - 15] == 3;
        if (!bEarned)
            continue;
        Record->MedalState[I] = 1;
        // With bNotices false the medal is still recorded, just without telling the player.
        if (bNotices)
            Notices.NewMedals.AddUniqueItem(uint8_t(I));
    }
}

void AEvolutionManager::UnlockChallenges()
{
    if (!Record)
        return;
    // Taken before the unlock changes, because the notice test at the end compares it with the old
    // value.
    const int32_t Before = NextUnlockLevel();
    const uint8_t Old = Record->UnlockedChallenges;
    const int32_t Results = CountChallenges(0);
    // Two steps: 5 becomes 11 with two results, and 11 becomes 17 with six. Other values are left
    // alone, and one call takes at most one step.
    if (Old == 5 && Results >= 2)
        Record->UnlockedChallenges = 11;
    else if (Old == 11 && Results > 5)
        Record->UnlockedChallenges = 17;
    else
        return;
    if (Before == Old + 1)
        GetProgressNotices().NoticeFlags |= 2u;
}

void AEvolutionManager::PublishGroupProgress()
{
    if (!Record)
        return;
    // A snapshot: counters that rise later do not show in the notices until this is called again.
    for (int32_t Group = 0; Group < ProgressGroupCount; ++Group)
        GetProgressNotices().GroupProgressValues[Group] = GroupProgress(Group);
}

AEvolutionManager* EvolutionManagerOf(AActor* Controller)
{
    // The unchecked cast relies on ControllerCompanion returning an object of the class passed to
    // it, or null.
    return static_cast<AEvolutionManager*>(
        ControllerCompanion(Controller, u"myEvolutionManager", AEvolutionManager::StaticClass()));
}

namespace
{
AEvolutionManager* Manager(UObject* Object)
{
    return Cast<AEvolutionManager>(Object);
}

void execstartGame(UObject* Object, void*, void*, uint32_t*)
{
    if (AEvolutionManager* M = Manager(Object))
    {
        // The record must exist before publishing, which returns at once without one.
        M->EnsureProgressRecord();
        M->PublishGroupProgress();
    }
}

void execclientSaveSettings(UObject* Object, void*, void*, uint32_t*)
{
    if (AEvolutionManager* M = Manager(Object))
        M->SaveProgressFile();
}

void execclientLogStat(UObject*, void*, void*, uint32_t*) {}

void execclientSetStat(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    uint8_t Block[ProgressCounterCount];
    // Takes the counters one by one in the order ClientSetStat walks them, and reads the full
    // block before the manager is looked up.
    for (uint8_t& Counter : Block)
        Counter = P.Get<uint8_t>();
    if (AEvolutionManager* M = Manager(Object))
        M->ClientSetStat(Block);
}

void execclientsetVersusGameInfo(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    // Read in separate statements because each Get advances through the parameters; C++ does not
    // fix the order in which arguments of a single call are evaluated.
    const int32_t Team = P.Get<int32_t>();
    const int32_t Map = P.Get<int32_t>();
    const int32_t Winner = P.Get<int32_t>();
    if (AEvolutionManager* M = Manager(Object))
        M->ClientSetVersusGameInfo(Team, Map, Winner);
}

void execclientsetMedalInChallenge(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const int32_t Challenge = P.Get<int32_t>();
    const uint8_t Medal = P.Get<uint8_t>();
    const int32_t Score = P.Get<int32_t>();
    const bool bSuccess = P.GetBool();
    if (AEvolutionManager* M = Manager(Object))
        M->ClientSetMedalInChallenge(Challenge, Medal, Score, bSuccess);
}
} // namespace

// The native indices of the evolution manager's script functions are given
// by the MGXSpecific table (registration); these rows name its bodies.
const FNativeFunctionRow* GetEvolutionManagerNativeRows(int32_t& Count)
{
    static const FNativeFunctionRow Rows[] = {
        {0, &execstartGame, u"AEvolutionManager", u"execstartGame"},
        {0, &execclientSaveSettings, u"AEvolutionManager", u"execclientSaveSettings"},
        {0, &execclientLogStat, u"AEvolutionManager", u"execclientLogStat"},
        {0, &execclientSetStat, u"AEvolutionManager", u"execclientSetStat"},
        {0, &execclientsetVersusGameInfo, u"AEvolutionManager", u"execclientsetVersusGameInfo"},
        {0, &execclientsetMedalInChallenge, u"AEvolutionManager", u"execclientsetMedalInChallenge"},
    };
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
