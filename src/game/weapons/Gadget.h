#pragma once
// The base of every selectable item of a player's inventory: a selection
// flag the owning client reports to the server, the input buttons the item
// listens to, an exclusivity group, a charge counter with its maximum and the
// index that orders the inventory list. The gadgets override the input and
// activation operations; the inventory manager drives them all alike.

#include "game/weapons/Weapon.h"

#include <cstdint>

// AGadget::GadgetFlags.
inline constexpr uint32_t GadgetFlag_Selected = 0x1;
inline constexpr uint32_t GadgetFlag_Permanent = 0x2;

class AGadget : public AInventoryItem
{
    MG_DECLARE_CLASS(AGadget, AInventoryItem, u"Gadget")

public:
    AGadget() = default;
    static void StaticConstructor(UObject* DefaultObject);

    // Selection: the new state goes to the server through serverSetSelected.
    virtual bool Select(bool Param);
    // A permanent gadget stays selected.
    virtual bool Unselect(bool Param);
    virtual bool IsSelected() { return (GadgetFlags & (GadgetFlag_Selected | GadgetFlag_Permanent)) != 0; }
    virtual bool IsActive() { return false; }
    virtual bool UsesThrowStrength() { return false; }
    virtual int32_t OnButtonsPressed(uint8_t /*Pressed*/) { return 0; }
    virtual int32_t OnButtonsReleased(uint8_t /*Released*/) { return 0; }
    virtual int32_t Deactivate() { return 0; }
    virtual bool AcceptsInput() { return false; }
    virtual bool HasSecondaryAction() { return false; }
    virtual int32_t SecondaryAction() { return 0; }
    // Charges: a negative charge is unlimited and never changes.
    // Uses N: the charge left, or the old charge when fewer than N were left.
    virtual int32_t UseCharge(int32_t N);
    // Adds N up to the maximum; answers the sum before the cap.
    virtual int32_t AddCharge(int32_t N);
    virtual int32_t GetCharge() { return Charge; }
    virtual int32_t GetMaxCharge() { return MaxCharge; }
    // -1 fills up and answers 0; else stores min(N, max) and answers the change.
    virtual int32_t ReloadCharge(int32_t N);
    virtual void ResetCharge() { Charge = MaxCharge; }

    // The natives' bodies.
    void ServerSetSelected(bool bNewSelected);
    // A client's copy joins its manager's list; every machine fills the charge.
    void PostNetBeginPlay();
    bool IsPermanent() const { return (GadgetFlags & GadgetFlag_Permanent) != 0; }

    // A client's copy whose manager reference arrives after its net begin
    // play (the manager was not yet known to the connection) joins the
    // manager's list then.
    void ApplyReplicatedState(FReplicatedState& Saved) override;
    // The authority sends Charge and InventoryIndex; the owning client bSelected.
    int32_t* BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context) override;

    uint8_t ButtonMask = 0;
    uint8_t HeldButtons = 0;
    uint8_t ExclusiveGroup = 0;
    uint8_t GadgetByte = 0;
    uint32_t GadgetFlags = 0;
    int32_t MaxCharge = 0;
    int32_t Charge = 0;
    // The launchers' reuse interval and the level time of their last use.
    float ReuseInterval = 0.0f;
    float LastUseTime = 0.0f;
    int32_t InventoryIndex = 0;
    int32_t GadgetResourceID = 0;

private:
    void ReportSelection();
    // A client's copy joins its manager's list once (not the authority's:
    // the manager there added it when it spawned it).
    void JoinManagerList();
};

const FNativeFunctionRow* GetGadgetNativeRows(int32_t& Count);
