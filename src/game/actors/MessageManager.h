#pragma once
// The message manager: the timed text messages the HUD shows the local
// player (the active list, which expires, and a bounded history), the
// localized messages built from message definitions, the server's broadcast
// to every player and team text (lobby chat lines or, in game, every team
// member's manager). Each player controller owns one. Game thread only.

#include "core/Array.h"
#include "core/String.h"
#include "engine/actor/Actor.h"
#include "object/objects/NativeTables.h"

#include <cstdint>
#include <vector>

struct FTimedMessage
{
    FString Text;
    int32_t Kind = 0;        // 0..20
    float Lifetime = 0.0f;   // whole seconds
    float StartTime = 0.0f;  // level time when added
    float LayoutStamp = 0.0f;
    int32_t Sequence = 0;
    UObject* Source = nullptr; // the message object the text came from
};

class AMessageManager : public AActor
{
    MG_DECLARE_CLASS(AMessageManager, AActor, u"MessageManager")

public:
    AMessageManager() = default;
    static void StaticConstructor(UObject* DefaultObject);
    void SerializeContents(FSerializer& Ar) override;
    // Replaces the script-and-timer tick with the expiry scan.
    void TickScriptAndTimers(float DeltaSeconds) override;

    TArray<FTimedMessage> History; // newest first, at most MaxHistory
    int32_t MaxHistory = 0;
    TArray<FTimedMessage> Active; // newest first
    float ExpiryClock = 0.0f;
    int32_t MessageSequence = 0;
};

// The highest message kind; larger kinds are stored as 0.
inline constexpr int32_t MaxMessageKind = 20;
// The lobby's line width: lines break at a space after 37 characters, or are
// cut with "-" at 45.
inline constexpr int32_t LobbyLineSoftWidth = 37;
inline constexpr int32_t LobbyLineHardWidth = 45;

void InsertTimedMessage(AMessageManager* Manager, const FString& Text, UObject* Source, int32_t Kind, float Lifetime);
// Adds DeltaSeconds to the expiry clock; past a second, removes every active
// message older than its lifetime.
void ExpireMessages(AMessageManager* Manager, float DeltaSeconds);
// Empties both lists.
void ClearMessages(AMessageManager* Manager);
// Fills Format's "%s" in order from Arguments; a "%s" beyond the supplied
// arguments is left out rather than read, "%%" is one "%"; at most 256
// characters.
FString FormatMessageText(const FString& Format, const std::vector<FString>& Arguments);
// The lobby chat lines of a team text ("|" removed).
std::vector<FString> SplitLobbyText(const FString& Text);
// While the versus flow is in its lobby: the text's lines go to the other
// players and into the chat history through the flow; false (nothing done)
// outside the lobby.
bool PostLobbyChatText(const FString& Text);
// In game: SimpleStringToClient on the message manager of every controller
// whose team is Team (any team when negative).
void SendTextToTeam(AMessageManager* Manager, const FString& Text, int32_t Team, uint8_t Kind, float Lifetime);
// On the authority (the sender's role): ToClientLocal on every player
// controller's manager.
void BroadcastToPlayerControllers(AActor* Sender, UObject* Definition, uint8_t Switch, uint8_t Index,
                                  uint8_t Kind, float Lifetime, UObject* Related1, UObject* Related2,
                                  UObject* Related3, bool bPlaySound);
// The player controller's message manager (its script member "MessageManager").
AMessageManager* MessageManagerOf(AActor* Controller);

const FNativeFunctionRow* GetMessageManagerNativeRows(int32_t& Count);
