#pragma once
// The announcements of newly earned items after a game (the earned
// achievements waiting to be shown, two "new" flags) and the progress save
// that runs on the gamer profile device: started, then polled every front-end
// tick until the device's five-second lock ends.

#include "core/String.h"

#include <cstdint>

class FMenuManagerBase;
struct FMenuRequest;

// The first newly earned achievement: its description (the entry's second
// text), "No Description" when it has none, "No Achievement" without a
// progression; its value, -1 without one.
FString GetNewAchievementText();
int32_t GetNewAchievementValue();
// 1 with a progression whose announcement flag bit 0 (A) or 1 (B) is set.
int32_t HasNewContent();
int32_t HasNewContentB();
// 1 with a progression whose achievement queue is not empty.
int32_t HasNewAchievement();

// What a dismissal removes: the first entry of a queue or one flag.
enum class EMenuAnnouncement : int32_t
{
    NewItem,        // the first entry of the second queue
    NewAchievement, // the first entry of the achievement queue
    FlagA,
    FlagB,
};
// Removes it, then raises menu event 2 (3 without a progression) with the
// request's Extra and RowValue.
void DismissAnnouncement(FMenuManagerBase& Manager, const FMenuRequest& Request, EMenuAnnouncement What);

// 1 without a device, when it is not open or not busy; else 0.
int32_t IsSaveDeviceReady(const FMenuManagerBase& Manager);
// Writes the progression file, then runs the device save; fails at once
// (completing the request) without a progression or when the write fails.
void SaveProgress(FMenuManagerBase& Manager, const FMenuRequest& Request);
// Keeps the request and starts the device's save; completes with failure
// when nothing started.
void StartDeviceSave(FMenuManagerBase& Manager, const FMenuRequest& Request);
// Ends a running save once the device's lock is over: ok is the device's
// result when it was busy, else 1.
void PollDeviceSave(FMenuManagerBase& Manager);
