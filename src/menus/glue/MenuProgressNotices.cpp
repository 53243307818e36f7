// Announcements of newly earned items and the device save (see the header).

#include "menus/glue/MenuProgressNotices.h"

#include "engine/Engine.h"
#include "engine/GamerProfileDevice.h"
#include "menus/glue/MenuProgressionPages.h"
#include "menus/manager/MenuManagerBase.h"

namespace
{
constexpr int32_t AchievementQueue = 0;
constexpr int32_t ItemQueue = 1;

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
    Event.Kind = Progression ? 2 : 3;
    Event.Param1 = Request.Extra;
    Event.Param2 = Request.RowValue;
    Manager.HandleEvent(Event.Kind, Event);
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
    return !Device || !Device->bActive || !Device->bBusy ? 1 : 0;
}

void SaveProgress(FMenuManagerBase& Manager, const FMenuRequest& Request)
{
    FMenuProgression* Progression = GetActiveMenuProgression();
    if (Progression && Progression->SaveProgressFile() != 0)
        StartDeviceSave(Manager, Request);
    else
        Manager.CompleteCommandCopy(Request, 0);
}

void StartDeviceSave(FMenuManagerBase& Manager, const FMenuRequest& Request)
{
    Manager.PendingSaveRequest = Request;
    Manager.SaveRunning = 0;
    if (UGamerProfileDevice* Device = Manager.GetProgressSaveDevice())
        Manager.SaveRunning = Device->BeginOperation() != 0 ? 1 : 0;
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
    const bool WasBusy = Device->bBusy != 0;
    if (!Device->OperationDone())
        return;
    Manager.SaveRunning = 0;
    const int32_t Ok = WasBusy ? (Device->Storage ? (Device->Storage->ReportReady() != 0 ? 1 : 0) : 1) : 1;
    Manager.CompleteCommandCopy(Manager.PendingSaveRequest, Ok);
}
