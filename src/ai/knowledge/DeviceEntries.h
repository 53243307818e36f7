#pragma once
// Devices in a mercenary's knowledge: consoles (ECC), circuit breakers,
// lights and push buttons. Each reads its device's script state as a small
// state number, knows which actions that state allows while the device is
// in sight, and keeps a stamp per state number for the choice of what to
// make of it. Where to stand to use a device is put on the walkable mesh.

#include "ai/knowledge/KnowledgeEntry.h"
#include "core/Names.h"

#include <vector>

class UAIKnowledgeBase;

// One choice of a device's state with its current stamp.
struct FStateStamp
{
    int32_t State = 0;
    float Stamp = 0.0f;
};

// A device's state table: the script state names that read as a state
// number (every other name reads as Other), and the names each state
// number is made of (a transition may belong to a state without reading
// as it).
struct FDeviceStateName
{
    const char16_t* Name;
    uint8_t State;
};
struct FDeviceStates
{
    const FDeviceStateName* Read;
    int32_t ReadCount;
    uint8_t Other;
    const FDeviceStateName* Members;
    int32_t MemberCount;
};

class FAIKBDeviceEntry : public FAIKBInteractionEntry
{
public:
    FAIKBDeviceEntry(UAIKnowledgeBase* InOwner, int32_t InType) : FAIKBInteractionEntry(InOwner, InType) {}

    // The table the device's class reads its state with.
    virtual const FDeviceStates& States() const = 0;
    uint8_t StateFromName(FName Name) const;
    // The script states that make up a state number; false for none.
    bool ListStateNames(int32_t InState, std::vector<FName>& Out) const;
    // The device's state number now (its script state; no state reads as
    // the table's other number).
    uint8_t ReadState() const;
    // Count stamps {i, -0.1}, the current state's +0.1.
    void InitChoices(int32_t Count, int32_t Current);
    // What the class does once its device is known (state, choices, use).
    virtual void SetUp() {}
    // The state follows the device's script state.
    void Perceive(AAIController* Controller, AActor* InObject, const FVector& InLocation, int32_t InStimulusFlags,
                  int32_t& Changed, int32_t Extra) override;
    FVector GetNavLocation() const override { return UseLocation; }
    // Ages as any entry; usable again 5 s after it was last perceived.
    void Age(float InNow, float MemoryDuration) override;

    FVector UseLocation;
    int32_t Usable = 1;
    float LastUseTime = 0.0f; // when the device was last noted in use
    FName HomeState;          // the thing's state when it became known (its state at the level's start)
    uint8_t State = 0;
    uint8_t StateChanged = 0;
    std::vector<FStateStamp> StateStamps;

protected:
    void CopyDeviceTo(FAIKBDeviceEntry& Copy) const;
};

// A circuit breaker (type 6).
class FAIKBCCBEntry : public FAIKBDeviceEntry
{
public:
    explicit FAIKBCCBEntry(UAIKnowledgeBase* InOwner) : FAIKBDeviceEntry(InOwner, AIKB_Type6) {}
    const FDeviceStates& States() const override;
    void SetUp() override;
    std::unique_ptr<FAIKBEntry> Clone() const override;
};

// A console (type 7): actions 1..7 each need their own state while seen.
class FAIKBECCEntry : public FAIKBDeviceEntry
{
public:
    explicit FAIKBECCEntry(UAIKnowledgeBase* InOwner) : FAIKBDeviceEntry(InOwner, AIKB_ECC) {}
    const FDeviceStates& States() const override;
    bool AllowsAction(int32_t Action) const override;
    void SetUp() override;
    // Notes the time of each entry into the system error.
    void Perceive(AAIController* Controller, AActor* InObject, const FVector& InLocation, int32_t InStimulusFlags,
                  int32_t& Changed, int32_t Extra) override;
    std::unique_ptr<FAIKBEntry> Clone() const override;

    float SystemErrorTime = -1.0f; // -1: never seen in system error
    // How much trouble the console's errors make, read when it is
    // perceived: its count of error messages and, while it has any, two
    // more for each of the level's doors hacked open or being hacked open.
    int32_t TroubleCount = 0;
    float Weight = 1.0f; // how much the console matters
};

// The state numbers of a console.
inline constexpr uint8_t ECCState_SystemError = 6;

// A light (type 8): its class (plain, unshootable, alternative) has its own
// state names; actions 17..20 need the lit, stuck, destroyed and off states.
class FAIKBVisualLightEntry : public FAIKBDeviceEntry
{
public:
    explicit FAIKBVisualLightEntry(UAIKnowledgeBase* InOwner) : FAIKBDeviceEntry(InOwner, AIKB_VisualLight) {}
    const FDeviceStates& States() const override;
    bool AllowsAction(int32_t Action) const override;
    void SetUp() override;
    std::unique_ptr<FAIKBEntry> Clone() const override;
};

// A push button (type 10).
class FAIKBPushButtonEntry : public FAIKBDeviceEntry
{
public:
    explicit FAIKBPushButtonEntry(UAIKnowledgeBase* InOwner) : FAIKBDeviceEntry(InOwner, AIKB_PushButton) {}
    const FDeviceStates& States() const override;
    void SetUp() override;
    std::unique_ptr<FAIKBEntry> Clone() const override;
    // The list of uses a button offers: only the press (5).
    static void ResetUse(std::vector<int32_t>& Uses);
};

// The row an actor's knowledge belongs in: doors, lights, buttons,
// consoles, breakers, objectives; another interest point is interactive
// (12); other actors are pawns of a team (0, 13, 14) or nothing of these (29).
int32_t KnowledgeTypeOfActor(const AActor* Actor, const UAIKnowledgeBase& KnowledgeBase);

// Places the interaction entry at Index of the row: where to stand to use
// its thing (on the walkable mesh, within MaxDistance when not 0), where
// the thing is, the facing its use asks for.
void PlaceInteractionEntry(UAIKnowledgeBase& KnowledgeBase, int32_t Type, int32_t Index, float MaxDistance);
