#pragma once
// The one queue of system messages about online play (errors,
// disconnections, reasons for returning to the menus), identified by small
// numbers. Every frame the online update asks it to process its first
// message: normally the message becomes a popup of the menus; while a map
// is being loaded it becomes a loading screen request instead, so that the
// loading screen shows it. Once shown, its type decides what happens next.

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

struct FMessageRecord
{
    int32_t MessageId = 0;
    int32_t Kind = 0;
    FString MessageText;
    FString Caption;
    TArray<FString> Buttons;
    int32_t Flag = 0;
    int32_t TextIndex = 0;
    int32_t Popup = 0;
};

// One row of the message table.
struct FMessageRow
{
    int32_t Kind;
    int32_t TextIndex;
    int32_t Popup;
    int32_t Button1;
    int32_t Button2;
    int32_t Flag;
    int32_t Type;
};
inline constexpr int32_t MessageCount = 11;
inline constexpr int32_t NoButton = 6;
const FMessageRow& GetMessageRow(int32_t MessageId);

class FMessagePopupQueue
{
public:
    virtual ~FMessagePopupQueue() = default;
    // The menus exist and can show a popup now.
    virtual bool CanUseMenus();
    // The online update's step (game thread, every frame).
    virtual void Process();

    // False when the queue is empty or a message is current.
    bool FillRecord(FMessageRecord& Record);
    void PopFront();
    bool HandleAnswer(int32_t Answer, int32_t Flag);
    void ShowAsLoadingScreen(const FMessageRecord& Record);

    int32_t Unused = 0;
    TArray<int32_t> Messages; // in display order
    int32_t CurrentMessage = 0;
    int32_t bCurrentHandled = 0;
    int32_t Unused2 = 0;
    uint32_t LastLoadingRequestTime = 0;
};

// The engine's one queue (null before start-up).
extern FMessagePopupQueue* GMessagePopupQueue;

// Whether the engine's start-up has come far enough for messages to be
// shown: its start-up state has left 0 (the first frame ran). Without an
// engine object there is nothing to wait for. Tests may replace it.
bool EngineStartupReached();
extern bool (*GPopupStartupReached)();
