// The progression pages over the evolution manager (see the header).

#include "menus/glue/MenuProgressionSupplier.h"

#include "Live/Live.h"
#include "engine/maps/MapRegistry.h"
#include "game/versus/EvolutionManager.h"
#include "object/objects/Class.h"

#include <algorithm>

// Serves the progression pages from a private copy of the bound manager's record, which Record()
// hands out by reference. Edits to the two settings and the flag word reach the manager only at
// the next Record() or SaveProgressFile() call. The other queries read the manager, the online
// layer or the notice queues directly and fall back to zero, null or -1 without a source.
// FindEvolutionProgression must run first, since it binds the manager, and binding a different one
// drops pending edits.
void FEvolutionProgression::Bind(AEvolutionManager* InManager)
{
    // A manager that went away may be freed already: what the pages changed
    // and did not save stays with it.
    if (InManager == Manager)
        return;
    Manager = InManager;
    CopyValid = false;
}

void FEvolutionProgression::WriteBack()
{
    // CopyValid keeps a copy that was never filled, as after a new Bind, from overwriting the
    // record with defaults.
    FProgressRecord* Stored = Manager && CopyValid ? Manager->GetRecord() : nullptr;
    if (!Stored)
        return;
    // Only these three fields travel back; medals, scores and completions flow one way, so edits
    // to them are lost at the next refresh.
    Stored->SkinSet = Copy.ProgressSettingA;
    Stored->OptionValue = Copy.ProgressSettingB;
    Stored->Flags = uint32_t(Copy.ProgressFlags);
}

void FEvolutionProgression::Refresh()
{
    // Must come first: the next line blanks the copy, and pending edits would go with it. For the
    // three shared fields the copy therefore wins over the manager's value.
    WriteBack();
    Copy = FMenuProgressRecord();
    const FProgressRecord* Stored = Manager ? Manager->GetRecord() : nullptr;
    CopyValid = Stored != nullptr;
    if (!Stored)
        return;
    for (int32_t I = 0; I < ProgressChallengeCount; ++I)
    {
        Copy.ChallengeMedals[I] = Stored->ChallengeResult[I];
        Copy.ChallengeScores[I] = int16_t(Stored->ChallengeScore[I]);
        Copy.ChallengeTimes[I] = int32_t(Stored->ChallengeSuccess[I]);
    }
    // Stops at the smaller of the two sizes; flags past it keep the fresh copy's defaults.
    for (int32_t I = 0; I < ProgressMedalCount && I < AchievementCount; ++I)
        Copy.AchievementFlags[I] = int16_t(Stored->MedalState[I]);
    Copy.ProgressSettingA = Stored->SkinSet;
    Copy.ProgressSettingB = Stored->OptionValue;
    Copy.ProgressFlags = int32_t(Stored->Flags);
}

int32_t FEvolutionProgression::NextUnlockLevel()
{
    return Manager ? Manager->NextUnlockLevel() : 0;
}

FMenuProgressRecord& FEvolutionProgression::Record()
{
    Refresh();
    return Copy;
}

int32_t FEvolutionProgression::SaveProgressFile()
{
    WriteBack();
    return Manager && Manager->SaveProgressFile() ? 1 : 0;
}

// The result points into Challenges. A later look-up may rewrite the entry or, when the definition
// count changed, move the vector, so don't keep the pointer.
const FMenuChallengeDefinition* FEvolutionProgression::GetChallenge(int32_t Index)
{
    const Live* Layer = Live::Get();
    if (!Layer || Index < 0 || size_t(Index) >= Layer->Challenges.Definitions.size())
        return nullptr;
    // The definitions may change while the layer runs: the entry is made
    // afresh from the layer's on every look-up.
    Challenges.resize(Layer->Challenges.Definitions.size());
    const ChallengeDefinition& Source = Layer->Challenges.Definitions[size_t(Index)];
    FMenuChallengeDefinition& Entry = Challenges[size_t(Index)];
    Entry.NameText = Source.NameText;
    Entry.TitleText = Source.TitleText;
    Entry.DescriptionText = Source.DescriptionText;
    Entry.Available = Source.Available;
    Entry.MedalType = Source.MedalType;
    return &Entry;
}

int32_t FEvolutionProgression::ChallengeDefinitionCount()
{
    const Live* Layer = Live::Get();
    return Layer ? int32_t(Layer->Challenges.Definitions.size()) : 0;
}

float FEvolutionProgression::OverallScore()
{
    return Manager ? Manager->OverallProgress() : 0.0f;
}

float FEvolutionProgression::RankThreshold(int32_t Index)
{
    return Manager && Index >= 0 && Index < 5 ? Manager->ProgressThresholds[Index] : 0.0f;
}

int32_t FEvolutionProgression::MedalTest(int32_t Index)
{
    // The nine tests are the manager's first milestones: the progress ones
    // (0 to 5) and the challenge medal ones (6 to 8).
    return Manager && Index >= 0 && Index <= 8 && Manager->MilestoneReached(Index) ? 1 : 0;
}

float FEvolutionProgression::CategoryRatio(int32_t, int32_t Set, int32_t Category)
{
    // Two sets of three categories: the manager's six statistic groups.
    if (!Manager || Set < 0 || Set > 1 || Category < 0 || Category > 2)
        return 0.0f;
    // Set 1, category 2 reads group 5. Only the upper end is capped.
    return std::min(Manager->GroupProgress(Set * 3 + Category), 1.0f);
}

namespace
{
TArray<uint8_t>* NoticeQueue(int32_t Queue)
{
    FProgressNotices& Notices = GetProgressNotices();
    return Queue == 0 ? &Notices.NewMedals : Queue == 1 ? &Notices.NewMilestones : nullptr;
}
} // namespace

int32_t FEvolutionProgression::AnnouncementCount(int32_t Queue)
{
    const TArray<uint8_t>* Entries = NoticeQueue(Queue);
    return Entries ? Entries->Num() : 0;
}

int32_t FEvolutionProgression::FirstAnnouncement(int32_t Queue)
{
    const TArray<uint8_t>* Entries = NoticeQueue(Queue);
    // -1 marks an empty or unknown queue, because 0 can be a real entry.
    return Entries && Entries->Num() > 0 ? int32_t((*Entries)[0]) : -1;
}

void FEvolutionProgression::DropFirstAnnouncement(int32_t Queue)
{
    TArray<uint8_t>* Entries = NoticeQueue(Queue);
    if (Entries && Entries->Num() > 0)
        Entries->Remove(0);
}

uint32_t FEvolutionProgression::AnnouncementFlags()
{
    return GetProgressNotices().NoticeFlags;
}

void FEvolutionProgression::ClearAnnouncementFlag(uint32_t Bit)
{
    // Bit is a mask, not a bit number: 4 clears the third bit alone.
    GetProgressNotices().NoticeFlags &= ~Bit;
}

int32_t FEvolutionProgression::CurrentChallengeScore()
{
    return GetProgressNotices().LastChallengeScore;
}

FMenuProgression* FindEvolutionProgression()
{
    // One object serves every caller, so pending edits survive between queries.
    static FEvolutionProgression Progression;
    // The menus ask on every progression query; the registry is one object
    // for the process's life.
    static const FSortedObjectRegistry& Registry = GetSortedObjectRegistry();
    AEvolutionManager* Manager =
        Registry.HasEvolutionManager() ? Cast<AEvolutionManager>(Registry.GetEvolutionManager()) : nullptr;
    if (Manager && !Manager->GetRecord())
        Manager = nullptr;
    // Runs for null too, so the shared object doesn't keep a pointer to a manager that has gone.
    Progression.Bind(Manager);
    return Manager ? &Progression : nullptr;
}
