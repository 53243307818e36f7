#pragma once
// The online message pages: the player's messages (up to three, each with
// a read flag, an id and five texts) are read, deleted, selected, opened
// and shown; a message can be sent. The messaging object of the online
// layer is reached through FMenuMessaging; without one every message
// action completes with failure at once.

#include "core/String.h"

#include <cstdint>

class FMenuManagerBase;
struct FMenuListRow;
struct FMenuRequest;

inline constexpr int32_t MenuMessageSlots = 3;

struct FMenuMessage
{
    int32_t bRead = 0;
    int32_t Id = 0;
    FString Texts[5];
};

// The online layer's messaging object and its message-sending object.
class FMenuMessaging
{
public:
    virtual int32_t GetMessageCount() = 0;
    // Slot 0 to 2; null when empty.
    virtual FMenuMessage* GetMessageSlot(int32_t Slot) = 0;
    // Starts reading the list (the answer comes as online event 24).
    virtual void readMessages() = 0;
    virtual void deleteMessages() = 0;
    // Marks message Id read (the answer comes as online event 25).
    virtual void readMessage(int32_t Id) = 0;
    // The message-sending object: whether there is one, and its state.
    virtual bool HasSender() = 0;
    virtual int32_t GetSenderState() = 0;
    virtual void SetSenderState(int32_t State) = 0;

protected:
    ~FMenuMessaging() = default;
};

// The messaging object in use (null: none).
FMenuMessaging* GetMenuMessaging();
void SetMenuMessaging(FMenuMessaging* Messaging);

// 3 without a sender; its state 0 or 2 -> 1, 1 -> 2, 3 -> 3, other -> 0.
int32_t GetMessagingState();
void StartMessagingRequest(FMenuManagerBase& Manager, FMenuRequest& Request);
void ReadMessages(FMenuManagerBase& Manager, FMenuRequest& Request);
void DeleteMessages(FMenuManagerBase& Manager, FMenuRequest& Request);
void OpenSelectedMessage(FMenuManagerBase& Manager, FMenuRequest& Request);
void SetMessageShown(FMenuManagerBase& Manager, int32_t Value);
void SelectMessage(FMenuManagerBase& Manager, int32_t Index);
// Copies the three slots into the manager; the message at Index (-1: the
// selected one) when it is within the count; null otherwise.
FMenuMessage* GetMessage(FMenuManagerBase& Manager, int32_t Index);
// Text 1 to 5 of the message; null without the message.
const FString* GetMessageText(FMenuManagerBase& Manager, int32_t Index, int32_t Text);
int32_t HasMessageText5(FMenuManagerBase& Manager, int32_t Index);

// The message variables (58 selected message, 113 opened, 126 messaging
// state, 135 shown): true with the value when Id is one of them.
inline constexpr int32_t MessageVariableIds[] = {58, 113, 126, 135};
bool GetMessageVariable(FMenuManagerBase& Manager, int32_t Id, int32_t& Out);
// The message texts (ids 23, 24, 26, 27, 28: texts 1 to 5 of message
// Row.Value): true when TextId is one of them.
bool FillMessageText(FMenuManagerBase& Manager, FMenuListRow& Row, int32_t TextId);
