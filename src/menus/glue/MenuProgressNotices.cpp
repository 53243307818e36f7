// Announcements of newly earned items and the device save (see the header).

#include "menus/glue/MenuProgressNotices.h"

#include "Live/VersusMenuFlow.h"
#include "engine/Engine.h"
#include "engine/GamerProfileDevice.h"
#include "menus/glue/MenuProfilePages.h"
#include "menus/glue/MenuProgressionPages.h"
#include "menus/manager/MenuManagerBase.h"

namespace
{
// The queue numbers given to the progression's announcement calls. Reading and dismissing must use
// the same one, or dismissing an achievement would drop an item.
constexpr int32_t AchievementQueue = 0;
constexpr int32_t ItemQueue = 1;

// Looks at the head of the queue without removing it, so the text and the value describe the same
// achievement until DismissAnnouncement drops it. A negative index means an empty queue and gives
// null.
const FMenuAchievementEntry* FirstNewAchievement(FMenuProgression& Progression)
{
    const int32_t Index = Progression.FirstAnnouncement(AchievementQueue);
    return Index >= 0 ? Progression.GetAchievement(Index) : nullptr;
}
} // namespace

FString GetNewAchievementText()
{
    FMenuProgression* Progression = GetActiveMenuProgression();
    if (!Progression)
        return FString(u"No Achievement");
    const FMenuAchievementEntry* Entry = FirstNewAchievement(*Progression);
    // The two placeholders differ: "No Achievement" means there is no progression, "No
    // Description" an empty queue or an entry without text.
    return Entry && !Entry->Texts[1].IsEmpty() ? Entry->Texts[1] : FString(u"No Description");
}

int32_t GetNewAchievementValue()
{
    FMenuProgression* Progression = GetActiveMenuProgression();
    if (!Progression)
        return -1;
    const FMenuAchievementEntry* Entry = FirstNewAchievement(*Progression);
    return Entry ? Entry->Value : -1;
}

// Tests the flag that DismissAnnouncement clears for FlagA; HasNewContentB does the same for
// FlagB.
int32_t HasNewContent()
{
    FMenuProgression* Progression = GetActiveMenuProgression();
    return Progression && (Progression->AnnouncementFlags() & 1u) ? 1 : 0;
}

int32_t HasNewContentB()
{
    FMenuProgression* Progression = GetActiveMenuProgression();
    return Progression && (Progression->AnnouncementFlags() & 2u) ? 1 : 0;
}

int32_t HasNewAchievement()
{
    FMenuProgression* Progression = GetActiveMenuProgression();
    return Progression && Progression->AnnouncementCount(AchievementQueue) > 0 ? 1 : 0;
}

void DismissAnnouncement(FMenuManagerBase& Manager, const FMenuRequest& Request, EMenuAnnouncement What)
{
    FMenuProgression* Progression = GetActiveMenuProgression();
    if (Progression)
    {
        switch (What)
        {
        case EMenuAnnouncement::NewItem: Progression->DropFirstAnnouncement(ItemQueue); break;
        case EMenuAnnouncement::NewAchievement: Progression->DropFirstAnnouncement(AchievementQueue); break;
        case EMenuAnnouncement::FlagA: Progression->ClearAnnouncementFlag(1u); break;
        case EMenuAnnouncement::FlagB: Progression->ClearAnnouncementFlag(2u); break;
        }
    }
    FMenuRequest Event;
    // Kind 2 says that a progression was there to act on, even if its queue was already empty;
    // kind 3 that there was none.
    Event.Kind = Progression ? 2 : 3;
    Event.Param1 = Request.Extra;
    Event.Param2 = Request.RowValue;
    Manager.HandleEvent(Event.Kind, Event);
}

// ---------------------------------------------------------------------------
// The challenge record.

namespace
{
// Stands in the holder's name when the record could not be read; IsChallengeRecordKnown then
// answers 0.
constexpr const char16_t* FailedRecordRead = u"/*/read_failed/*/";

// The best challenge result of the occupied slots other than Skip; -1 when
// there is none. Slot: the slot it is in.
int32_t BestSlotValue(const VersusMenuFlow& Flow, const VersusPlayerRecord* Skip, int32_t* Slot = nullptr)
{
    int32_t Best = -1;
    for (int32_t I = 0; I < VersusMenuFlow::PlayerCount; ++I)
    {
        const VersusPlayerRecord& Player = Flow.Players[I];
        // Identity 0 marks an empty slot. While Best is negative any result is taken, afterwards
        // only a larger one, so the first slot wins a tie: 40, 70, 70 gives slot 1.
        if (Player.Identity == 0 || &Player == Skip || (Best >= 0 && Player.ChallengeValue <= Best))
            continue;
        Best = Player.ChallengeValue;
        if (Slot)
            *Slot = I;
    }
    return Best;
}

// The local stored score of the current challenge; 0 without one.
int32_t StoredChallengeScore(const FMenuManagerBase& Manager)
{
    return GetChallengeScore(Manager, -1);
}
} // namespace

int32_t IsChallengeRecordKnown(int32_t WithPlayers)
{
    const VersusMenuFlow* Flow = VersusMenuFlow::Get();
    if (!Flow || !Flow->ChallengeRecordUsable || Flow->ChallengeRecordHolder.MatchesTextNoCase(FailedRecordRead))
        return 0;
    const int32_t Best = WithPlayers ? BestSlotValue(*Flow, nullptr) : -1;
    // A record that the players here have reached needs no holder: record 50 with a best of 60 is
    // known at once, while record 80 with the same best needs a holder id.
    if (Flow->ChallengeRecordValue <= Best)
        return 1;
    return Flow->ChallengeRecordHolderId != 0 ? 1 : 0;
}

int32_t GetChallengeRecordValue(int32_t WithPlayers)
{
    if (!IsChallengeRecordKnown(WithPlayers))
        return 0;
    // Not null here, since IsChallengeRecordKnown answers 0 without a flow.
    const VersusMenuFlow* Flow = VersusMenuFlow::Get();
    const int32_t Best = WithPlayers ? BestSlotValue(*Flow, nullptr) : -1;
    return Flow->ChallengeRecordValue > Best ? Flow->ChallengeRecordValue : Best;
}

FString GetChallengeRecordHolder(const FMenuManagerBase& Manager, int32_t WithPlayers)
{
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    const VersusPlayerRecord* Local = Flow ? Flow->GetLocalPlayer() : nullptr;
    if (!Local || !IsChallengeRecordKnown(WithPlayers))
        return FString();
    const int32_t Stored = StoredChallengeScore(Manager);
    if (WithPlayers)
    {
        int32_t Slot = -1;
        // The local player is skipped because the stored score speaks for them.
        const int32_t Best = BestSlotValue(*Flow, Local, &Slot);
        // Another player counts only when above the stored score, and the record holder only when
        // above that player. With 50 stored and a best of 70, a record of 80 names the holder and
        // a record of 70 names the slot's player.
        if (Slot >= 0 && Best > Stored)
            return Flow->ChallengeRecordValue > Best ? Flow->ChallengeRecordHolder : Flow->Players[Slot].Name;
    }
    // A tie with the record goes to the local account: 80 stored against a record of 80 gives
    // GetAccountName.
    return Stored < Flow->ChallengeRecordValue ? Flow->ChallengeRecordHolder : GetAccountName();
}

int32_t IsNewChallengeRecord(const FMenuManagerBase& Manager, int32_t WithPlayers)
{
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    const VersusPlayerRecord* Local = Flow ? Flow->GetLocalPlayer() : nullptr;
    if (!Local)
        return 0;
    FMenuProgression* Progression = GetActiveMenuProgression();
    // Without a progression the score of -1 is below the stored 0, so the answer becomes 0.
    const int32_t Score = Progression ? Progression->CurrentChallengeScore() : -1;
    // Without a progression there is no stored score either.
    const int32_t Stored = Progression ? StoredChallengeScore(Manager) : 0;
    const int32_t Best = WithPlayers ? BestSlotValue(*Flow, Local) : -1;
    // Equalling the stored score or the best of the others is enough here; only a known record has
    // to be beaten outright, so 80 against a record of 80 answers 0.
    const bool BeatsHere = Score >= Stored && Score >= Best;
    if (IsChallengeRecordKnown(WithPlayers))
        return BeatsHere && Score > Flow->ChallengeRecordValue ? 1 : 0;
    return BeatsHere ? 1 : 0;
}

// ---------------------------------------------------------------------------
// The device save.

UGamerProfileDevice* FMenuManagerBase::GetProgressSaveDevice() const
{
    return Engine ? Engine->GamerProfileDevice : nullptr;
}

int32_t IsSaveDeviceReady(const FMenuManagerBase& Manager)
{
    const UGamerProfileDevice* Device = Manager.GetProgressSaveDevice();
    // Only an active device that is busy counts as not ready; a missing or inactive one gives
    // nothing to wait for.
    return !Device || !Device->bActive || !Device->bBusy ? 1 : 0;
}

void SaveProgress(FMenuManagerBase& Manager, const FMenuRequest& Request)
{
    FMenuProgression* Progression = GetActiveMenuProgression();
    // Once the file is saved, StartDeviceSave takes over completing the command; a failed save
    // completes it here with 0.
    if (Progression && Progression->SaveProgressFile() != 0)
        StartDeviceSave(Manager, Request);
    else
        Manager.CompleteCommandCopy(Request, 0);
}

void StartDeviceSave(FMenuManagerBase& Manager, const FMenuRequest& Request)
{
    // The request is kept because its completion may come from a later PollDeviceSave.
    Manager.PendingSaveRequest = Request;
    Manager.SaveRunning = 0;
    if (UGamerProfileDevice* Device = Manager.GetProgressSaveDevice())
        Manager.SaveRunning = Device->BeginOperation() != 0 ? 1 : 0;
    // No device, or one that did not begin, completes the command at once, since PollDeviceSave
    // returns early when no save runs.
    if (!Manager.SaveRunning)
        Manager.CompleteCommandCopy(Request, 0);
}

void PollDeviceSave(FMenuManagerBase& Manager)
{
    if (!Manager.SaveRunning)
        return;
    UGamerProfileDevice* Device = Manager.GetProgressSaveDevice();
    if (!Device)
    {
        // The device went away under the save: nothing will end it.
        Manager.SaveRunning = 0;
        Manager.CompleteCommandCopy(Manager.PendingSaveRequest, 0);
        return;
    }
    // Read before OperationDone is called, so the result below rests on the state before that
    // call.
    const bool WasBusy = Device->bBusy != 0;
    if (!Device->OperationDone())
        return;
    // Cleared before the completion, so a save is completed once and a new one started from there
    // keeps its mark.
    Manager.SaveRunning = 0;
    // Failure is possible only for a device that was busy and has a storage whose report is 0;
    // otherwise the answer is 1.
    const int32_t Ok = WasBusy ? (Device->Storage ? (Device->Storage->ReportReady() != 0 ? 1 : 0) : 1) : 1;
    Manager.CompleteCommandCopy(Manager.PendingSaveRequest, Ok);
}
