#pragma once
// The gadget stock: a side's supply crate. A player of the crate's team who
// stands close and holds the use input opens a selection of his gadgets,
// picks one with the stick and, on release, gets the picked gadget and his
// frag launcher recharged; an AI mercenary using the crate gets its frag
// launcher recharged. The selection runs on the local player's machine.
//
// The gadget handover point is the interaction point through which a player
// hands a gadget to a team-mate; it keeps the interaction point's ways and
// replicates its offered-actions mask.

#include "engine/actor/PlayerInteractions.h"
#include "game/devices/Device.h"

class AController;
class AGadget;
class AInventoryItem;
class APawn;
class APlayerController;

// The crate's interactions: the AI's restock, open the selection, close it
// into the reload.
inline constexpr uint8_t StockInteraction_Restock = 56;
inline constexpr uint8_t StockInteraction_Open = 57;
inline constexpr uint8_t StockInteraction_Close = 58;
// AGadgetStock::StockFlags.
inline constexpr uint32_t StockFlag_NeedsHudRegistration = 0x1;
inline constexpr uint32_t StockFlag_UserInRange = 0x2;
// The progression counters a use of the crate counts: a spy's (group C),
// a mercenary's (group F).
inline constexpr int32_t StockStat_SpyUse = 10;
inline constexpr int32_t StockStat_MercUse = 7;

class AGadgetStock : public TDevice<AInterestPoint>
{
    MG_DECLARE_CLASS(AGadgetStock, AInterestPoint, u"GadgetStock")

public:
    AGadgetStock() = default;
    static void StaticConstructor(UObject* DefaultObject);
    MG_DEVICE_TABLES()
    int32_t ClearDestroyedNativeReferences() override;
    // The crate registers itself once in the HUD of a local player of its
    // team, then the actor tick.
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    // The base step; an AI user's restock recharges its frag launcher.
    int32_t NextInteractionStep(AActor* User, int32_t Type) override;
    // The crate's mesh by its team.
    void ShowTeamMesh();
    // The HUD's question: the local player is in range and the crate waits.
    bool IsAvailable() const;

    // The state bodies.
    void WaitTick();
    void WaitEnd();
    void SelectBegin();
    void SelectTick();
    void SelectEnd();
    void ReloadBegin();
    void ReloadTick();

    APawn* m_UserPawn = nullptr;
    APlayerController* m_UserController = nullptr;
    AInventoryItem* m_SelectedItem = nullptr;
    UObject* m_MeshTeamOther = nullptr;
    UObject* m_MeshTeamZero = nullptr;
    UObject* m_ReloadSound = nullptr;
    UObject* m_SelectSound = nullptr;
    int32_t iTeam = 0;
    int32_t iUseRadius = 0;
    int32_t iSelectionStart = 0;
    int32_t iSelectedIndex = 0;
    uint32_t StockFlags = StockFlag_NeedsHudRegistration;
};

class AGiveGadgetToMate : public APlayerInteractions
{
    MG_DECLARE_CLASS(AGiveGadgetToMate, APlayerInteractions, u"GiveGadgetToMate")

public:
    AGiveGadgetToMate() = default;
    static void StaticConstructor(UObject* DefaultObject);
    // The interaction point's list, then on the authority the owner (one the
    // connection cannot name yet waits) and the actions mask when they changed.
    int32_t* BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context) override;

    int32_t m_possibleActionsMask = 0;
};

// Recharges every charge of an item: its script's serverReloadAllCharge,
// or the gadget's own reload when its class has no script.
void ReloadAllCharge(AActor* Item);
// A controller's stand-in for the pending use request: cleared so that one
// hold of the use input does not start another interaction.
void ClearUseRequest(AController* Controller);

const FNativeFunctionRow* GetGadgetStockNativeRows(int32_t& Count);
