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

// The record of the current challenge (WithPlayers: the lobby's players'
// results count too).
// Known: the online service's record is usable, its read did not fail, and
// it is beaten by a player here or names a holder.
int32_t IsChallengeRecordKnown(int32_t WithPlayers);
// The larger of the record and the best player here; 0 unless known.
int32_t GetChallengeRecordValue(int32_t WithPlayers);
// Who holds the record as this machine knows it: the record's holder, the
// best other player here that beats the local stored score, or the local
// account; empty unless the record is known and there is a local player.
FString GetChallengeRecordHolder(const FMenuManagerBase& Manager, int32_t WithPlayers);
// 1 when the challenge game just played beats the stored score, the other
// players here and (when known) the record.
int32_t IsNewChallengeRecord(const FMenuManagerBase& Manager, int32_t WithPlayers);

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
