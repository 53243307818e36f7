/*
 * Keeps a gadget's selection flag and charge, and carries both between client and server. Select
 * and Unselect change the flag locally and then raise serverSetSelected, whose native handler ends
 * in ServerSetSelected. Charge and list index travel the other way, through the replication list.
 * A client's copy enters its manager's list from one of two places, whichever first finds the
 * manager known.
 */
#include "game/weapons/Gadget.h"

#include "core/LogOutput.h"
#include "game/weapons/WeaponRemoteFunctions.h"

#include "engine/actor/ActorReplicationList.h"
#include "game/weapons/InventoryManager.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"

#include <algorithm>

MG_IMPLEMENT_CLASS(AGadget)

namespace
{
void execServerSetSelected(UObject* Object, void* Block, void*, uint32_t* Bits)
{
    FNativeParams Params(Block, Bits);
    static_cast<AGadget*>(Object)->ServerSetSelected(Params.GetBool());
}

void execServerReloadAllCharge(UObject* Object, void* Block, void*, uint32_t* Bits)
{
    FNativeParams Params(Block, Bits);
    auto* Gadget = static_cast<AGadget*>(Object);
    // The reload runs before the role test, so the log line shows the new charge; the returned
    // change is dropped.
    Gadget->ReloadCharge(Params.Get<int32_t>());
    // The server's record of a recharge (a stock's reload asks for it).
    if (Gadget->msNetwork.Role == ROLE_Authority)
        FLogOutput::WriteFormatted(GLogOutput, u"Gadget: %s of %s recharged to %d", *FString(Gadget->GetName()),
                                   Gadget->Owner ? *FString(Gadget->Owner->GetName()) : u"nobody", Gadget->Charge);
}

void execGadgetPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    static_cast<AGadget*>(Object)->PostNetBeginPlay();
}

// The handlers cast their object without a check, so these rows must be bound to functions of
// AGadget or its subclasses.
const FNativeFunctionRow Rows[] = {
    {1414, &execGadgetPostNetBeginPlay, u"AGadget", u"execPostNetBeginPlay"},
    {2984, &execServerReloadAllCharge, u"AGadget", u"execserverReloadAllCharge"},
    {3116, &execServerSetSelected, u"AGadget", u"execserverSetSelected"},
};
} // namespace

void AGadget::StaticConstructor(UObject* Defaults)
{
    // Properties are declared at the offsets of the C++ members, so script and native code share
    // the same storage. The names Charge, InventoryIndex and bSelected are looked up again in
    // BuildReplicationList and must match there.
    UClass* Class = Defaults->GetClass();
    const auto Byte = [&](const char16_t* Name, uint8_t AGadget::*Member)
    { DeclareProperty<UByteProperty>(Class, Name, NativeMemberOffset(Defaults, Member)); };
    const auto Int = [&](const char16_t* Name, int32_t AGadget::*Member, uint32_t Flags = 0)
    { DeclareProperty<UIntProperty>(Class, Name, NativeMemberOffset(Defaults, Member), Flags); };
    Byte(u"ButtonMask", &AGadget::ButtonMask);
    Byte(u"HeldButtons", &AGadget::HeldButtons);
    Byte(u"ExclusiveGroup", &AGadget::ExclusiveGroup);
    // Both booleans live in the same GadgetFlags word, and their masks (0x1 and 0x2) keep them
    // apart.
    const int32_t FlagsAt = NativeMemberOffset(Defaults, &AGadget::GadgetFlags);
    if (auto* Selected = DeclareProperty<UBoolProperty>(Class, u"bSelected", FlagsAt, PropReplicated))
        Selected->Mask = GadgetFlag_Selected;
    if (auto* Permanent = DeclareProperty<UBoolProperty>(Class, u"bPermanent", FlagsAt))
        Permanent->Mask = GadgetFlag_Permanent;
    Int(u"MaxCharge", &AGadget::MaxCharge);
    Int(u"Charge", &AGadget::Charge, PropReplicated);
    Int(u"InventoryIndex", &AGadget::InventoryIndex, PropReplicated);
    Int(u"GadgetResourceID", &AGadget::GadgetResourceID);
    DeclareProperty<UFloatProperty>(Class, u"ReuseInterval", NativeMemberOffset(Defaults, &AGadget::ReuseInterval));
    DeclareProperty<UFloatProperty>(Class, u"LastUseTime", NativeMemberOffset(Defaults, &AGadget::LastUseTime));
    DeclareInventoryRemoteFunctions(Defaults->GetClass());
}

void AGadget::ReportSelection()
{
    // Sends the selected bit alone. The permanent bit, which IsSelected also counts, is left out.
    FScriptEventCall(this, FName(u"serverSetSelected")).AddBool((GadgetFlags & GadgetFlag_Selected) != 0).Call();
}

bool AGadget::Select(bool)
{
    // The flag must be set before the report, which reads it.
    GadgetFlags |= GadgetFlag_Selected;
    ReportSelection();
    return true;
}

bool AGadget::Unselect(bool)
{
    // The result tells whether the selected bit is still set, so false means the gadget was let
    // go. A permanent gadget keeps the bit as it was and reports it again.
    if (!IsPermanent())
        GadgetFlags &= ~GadgetFlag_Selected;
    ReportSelection();
    return (GadgetFlags & GadgetFlag_Selected) != 0;
}

int32_t AGadget::UseCharge(int32_t N)
{
    if (Charge < 0)
        return Charge;
    // With a charge of 2 and N = 3 this returns 2 and leaves 0; with 5 and N = 3 it takes the
    // normal path and returns the 2 that remain.
    if (Charge < N)
    {
        const int32_t Old = Charge;
        Charge = 0;
        return Old;
    }
    Charge -= N;
    return Charge;
}

int32_t AGadget::AddCharge(int32_t N)
{
    if (Charge < 0)
        return Charge;
    // The caller learns how much was offered over the cap: the sum before it.
    const int32_t Sum = Charge + N;
    // With a charge of 3, N = 4 and a maximum of 5, the charge becomes 5 and the caller gets 7, so
    // 2 were over.
    Charge = std::min(Sum, MaxCharge);
    return Sum;
}

int32_t AGadget::ReloadCharge(int32_t N)
{
    // Answers 0 even though the charge may have changed. A negative charge is not spared as in
    // UseCharge and AddCharge, so a gadget stays unlimited after a fill only if MaxCharge is
    // negative too.
    if (N == -1)
    {
        Charge = MaxCharge;
        return 0;
    }
    // With a maximum of 5 and a charge of 2, N = 9 stores 5 and returns 3, while N = 1 stores 1
    // and returns -1.
    const int32_t New = std::min(N, MaxCharge);
    const int32_t Change = New - Charge;
    Charge = New;
    return Change;
}

void AGadget::ServerSetSelected(bool bNewSelected)
{
    // Written straight to the flag, because going through Select would raise serverSetSelected
    // again.
    if (bNewSelected)
        GadgetFlags |= GadgetFlag_Selected;
    else
        GadgetFlags &= ~GadgetFlag_Selected;
    // The server chose a gadget of its own when the inventory was built, and
    // the owning client never saw that choice, so it never unselects it: the
    // client's choice replaces every other one here, as selecting through the
    // manager does on the client (permanent gadgets stay selected).
    if (!bNewSelected || msNetwork.Role != ROLE_Authority)
        return;
    // Empty entries and items that are not gadgets fail the cast and are passed over, as is this
    // gadget itself.
    if (auto* Manager = Cast<AInventoryManager>(InventoryManager))
        for (int32_t At = 0; At < Manager->GetGadgetCount(); ++At)
            if (auto* Other = Cast<AGadget>(Manager->GetGadgetAt(At)); Other && Other != this && !Other->IsPermanent())
                Other->GadgetFlags &= ~GadgetFlag_Selected;
}

void AGadget::JoinManagerList()
{
    if (msNetwork.Role == ROLE_Authority)
        return;
    auto* Manager = Cast<AInventoryManager>(InventoryManager);
    // The search makes repeated calls harmless: this runs at net begin play and again after later
    // replicated updates.
    if (Manager && Manager->InventoryItems.FindItemIndex(this) == INDEX_NONE)
        Manager->AddItem(this);
}

void AGadget::PostNetBeginPlay()
{
    JoinManagerList();
    ReloadCharge(-1);
}

void AGadget::ApplyReplicatedState(FReplicatedState& Saved)
{
    // The base goes first, because the join below depends on the manager reference and role as
    // they stand after the update.
    AInventoryItem::ApplyReplicatedState(Saved);
    // A copy still among the pending actors joins at its net begin play.
    if (!(msNetwork.NetFlags & NF_PendingActor))
        JoinManagerList();
}

int32_t* AGadget::BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context)
{
    Cursor = AInventoryItem::BuildReplicationList(Recent, Cursor, Context);
    // Without a recent state there is nothing to compare against, so the list ends with what the
    // base class added.
    if (!Recent)
        return Cursor;
    UClass* Class = AGadget::StaticClass();
    // The role decides the direction: the authority never sends bSelected from here, and a client
    // never sends the charge or index.
    if (msNetwork.Role == ROLE_Authority)
    {
        AddNamedPropertyIfChanged(Class, u"Charge", this, Recent, Cursor, Context);
        AddNamedPropertyIfChanged(Class, u"InventoryIndex", this, Recent, Cursor, Context);
    }
    else
        AddNamedPropertyIfChanged(Class, u"bSelected", this, Recent, Cursor, Context);
    return Cursor;
}

const FNativeFunctionRow* GetGadgetNativeRows(int32_t& Count)
{
    // The count is derived from the table, so a new row needs no change here.
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
