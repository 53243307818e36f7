/*
 * Runs a panel that is hacked by adding time to it. AddHackTime records the progress and the
 * moment it came; the active tick sees a fresh moment and starts the hack, and the hack tick ends
 * it, either finished or abandoned. Messages 0 to 3 switch the panel between active, passive,
 * hacked and repaired, and entering or leaving a state sends the output lists. The state bodies
 * set the display skin and the offered interactions to match, and the hack time is replicated from
 * the authority.
 */
#include "game/devices/HackingPanel.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/DestroyedReferences.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "object/objects/Property.h"

#include <cstring>

MG_IMPLEMENT_CLASS(AHackingPanel)

namespace
{
const FNativeMember PanelMembers[] = {
    MG_NATIVE_MEMBER(AHackingPanel, iHackTimeNeeded, u"iHackTimeNeeded"),
    MG_NATIVE_MEMBER(AHackingPanel, iInteractionMode, u"iInteractionMode"),
    MG_NATIVE_MEMBER(AHackingPanel, iOutputEventCount, u"iOutputEventCount"),
    MG_NATIVE_MEMBER(AHackingPanel, m_HackingPawn, u"m_HackingPawn"),
    MG_NATIVE_MEMBER(AHackingPanel, m_LastHackingPawn, u"m_LastHackingPawn"),
    MG_NATIVE_MEMBER(AHackingPanel, m_SkinActive, u"m_SkinActive"),
    MG_NATIVE_MEMBER(AHackingPanel, m_SkinHack, u"m_SkinHack"),
    MG_NATIVE_MEMBER(AHackingPanel, m_SkinOff, u"m_SkinOff"),
    MG_NATIVE_MEMBER(AHackingPanel, fLastHackTime, u"fLastHackTime"),
    MG_NATIVE_MEMBER(AHackingPanel, fHackTime, u"fHackTime"),
};

// The lookup by name is done once. The separate flag remembers that it took place, so a property
// that was not found is not searched for at each replication.
UProperty* GHackTimeProperty = nullptr;
bool GHackTimeLookedUp = false;

AHackingPanel* Panel(AInterestPoint* Device)
{
    return static_cast<AHackingPanel*>(Device);
}

// Mode 0 offers the hack alone, mode 1 the other interaction alone, and any other value, such as
// 2, offers both.
void OfferByMode(AHackingPanel* Device)
{
    const int32_t Mode = Device->iInteractionMode;
    OfferInteraction(Device, PanelInteraction_Hack, Mode != 1);
    OfferInteraction(Device, PanelInteraction_Other, Mode != 0);
}

void WithdrawInteractions(AHackingPanel* Device)
{
    OfferInteraction(Device, PanelInteraction_Hack, false);
    OfferInteraction(Device, PanelInteraction_Other, false);
}

// sCOH_Active and sCOH_Repaired: a fresh hack can start.
void BeginActive(AInterestPoint* Device, float)
{
    AHackingPanel* P = Panel(Device);
    P->ShowDisplay(P->m_SkinActive);
    OfferByMode(P);
    // An abandoned hack starts again from nothing. Clearing the time of the last progress matters
    // as well: TickActive would otherwise take the old moment for a new one and restart the hack
    // at once.
    P->fHackTime = 0.0f;
    P->fLastHackTime = 0.0f;
}

// Progress added within the last tick starts the hack (the level clock is a
// double rounded to float: a millisecond of slack keeps an addition made
// just before the tick from being missed by a rounding). A panel nobody has
// added progress to (no progress time yet) stays: otherwise the level's
// first tick, whose time is its delta, would start a hack.
void TickActive(AInterestPoint* Device, float DeltaSeconds)
{
    AHackingPanel* P = Panel(Device);
    // With progress at 10.00 and a tick of 0.05, a clock of 10.04 starts the hack, since 10.05 has
    // not been passed. A clock of 10.10 does not, because that progress is older than one tick.
    if (P->fLastHackTime > 0.0f && P->fLastHackTime + DeltaSeconds + HackTimeTolerance >= DeviceLevelTime(P))
        P->DispatchOwnEvent(IE_Custom, PanelInteraction_Hack);
}

void BeginHack(AInterestPoint* Device, float)
{
    AHackingPanel* P = Panel(Device);
    P->ShowDisplay(P->m_SkinHack);
    // The progress gathered so far is not reset here, so the addition that started the hack counts
    // towards it.
    P->TimerDelay = float(P->iHackTimeNeeded);
    APawn* User = Cast<APawn>(P->InteractionUser);
    // The user may be a pawn or a controller; for a controller its pawn is taken. If neither fits,
    // both pawn members become null.
    if (!User)
        if (auto* Controller = Cast<AController>(P->InteractionUser))
            User = Controller->Pawn;
    P->m_HackingPawn = User;
    // Kept after the hack ends, while EndHack clears m_HackingPawn, so the last hacker can still
    // be told.
    P->m_LastHackingPawn = User;
    WithdrawInteractions(P);
}

// A second without progress aborts; enough hack time completes.
void TickHack(AInterestPoint* Device, float)
{
    AHackingPanel* P = Panel(Device);
    // Only the authority decides how a hack ends; other machines wait for the state to change.
    if (!IsDeviceAuthority(P))
        return;
    // With the last progress at 12.0, the hack is dropped from 13.0 on. Whoever hacks has to add
    // time more often than once a second.
    if (DeviceLevelTime(P) >= P->fLastHackTime + 1.0f)
        P->DispatchOwnEvent(IE_Done, InterestAnyValue);
    if (P->fHackTime >= float(P->iHackTimeNeeded))
        P->DispatchOwnEvent(IE_Custom, PanelEvent_HackComplete);
}

void EndHack(AInterestPoint* Device, float)
{
    Panel(Device)->m_HackingPawn = nullptr;
}

// Shared by the passive state and both hacked states. It leaves fHackTime as it is, so
// GetHackPercent keeps reporting the progress reached.
void BeginOff(AInterestPoint* Device, float)
{
    AHackingPanel* P = Panel(Device);
    P->ShowDisplay(P->m_SkinOff);
    WithdrawInteractions(P);
}

void execPanelPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* P = Cast<AHackingPanel>(Object))
        P->StartDevice();
}

// Active and repaired share their bodies, as do the three off states, so a change to one of these
// functions reaches several rows.
const FNativeFunctionRow Rows[] = {
    {2250, &ExecDeviceBody<AHackingPanel, &BeginActive>, u"AHackingPanel", u"execsCOH_Repaired_BeginState"},
    {2561, &ExecDeviceTick<AHackingPanel, &TickActive>, u"AHackingPanel", u"execsCOH_Active_Tick"},
    {2796, &ExecDeviceTick<AHackingPanel, &TickActive>, u"AHackingPanel", u"execsCOH_Repaired_Tick"},
    {3036, &ExecDeviceTick<AHackingPanel, &TickHack>, u"AHackingPanel", u"execsCOH_Hack_Tick"},
    {3065, &ExecDeviceBody<AHackingPanel, &BeginOff>, u"AHackingPanel", u"execsCOH_HackedNotByEcc_BeginState"},
    {3066, &ExecDeviceBody<AHackingPanel, &BeginOff>, u"AHackingPanel", u"execsCOH_HackedByEcc_BeginState"},
    {3094, &execPanelPostNetBeginPlay, u"AHackingPanel", u"execPostNetBeginPlay"},
    {3095, &ExecDeviceBody<AHackingPanel, &BeginActive>, u"AHackingPanel", u"execsCOH_Active_BeginState"},
    {3096, &ExecDeviceBody<AHackingPanel, &BeginHack>, u"AHackingPanel", u"execsCOH_Hack_BeginState"},
    {3097, &ExecDeviceBody<AHackingPanel, &EndHack>, u"AHackingPanel", u"execsCOH_Hack_EndState"},
    {3098, &ExecDeviceBody<AHackingPanel, &BeginOff>, u"AHackingPanel", u"execsCOH_Passive_BeginState"},
};
} // namespace

void AHackingPanel::StaticConstructor(UObject* DefaultObject)
{
    // A class of another package may share the name: it is not this record.
    if (!DefaultObject->IsA(StaticClass()))
        return;
    AInterestPoint::StaticConstructor(DefaultObject);
    DefaultObject->GetClass()->SetNativeMembers(PanelMembers);
    FDeviceProperties(DefaultObject, StaticClass())
        .Int(u"iHackTimeNeeded", &AHackingPanel::iHackTimeNeeded)
        .Int(u"iInteractionMode", &AHackingPanel::iInteractionMode)
        .Names(u"aInputEvents0", &AHackingPanel::aInputEvents0)
        .Names(u"aInputEvents1", &AHackingPanel::aInputEvents1)
        .Names(u"aInputEvents2", &AHackingPanel::aInputEvents2)
        .Names(u"aInputEvents3", &AHackingPanel::aInputEvents3)
        .Events(u"aOutputRepaired", &AHackingPanel::aOutputRepaired)
        .Events(u"aOutputHackStart", &AHackingPanel::aOutputHackStart)
        .Events(u"aOutputHacked", &AHackingPanel::aOutputHacked)
        .Events(u"aOutputHackedBySpy", &AHackingPanel::aOutputHackedBySpy)
        .Events(u"aOutputHackEnd", &AHackingPanel::aOutputHackEnd);
    // The cached property belongs to the class being set up, so it is dropped here and looked up
    // again at the next replication.
    GHackTimeProperty = nullptr;
    GHackTimeLookedUp = false;
}

// A state reacts to the events it has rows for. Message 0 thus wakes a passive panel only, and a
// hacked panel is brought back by message 2, not by message 0.
void AHackingPanel::BuildTables()
{
    FDeviceClassTables& T = Tables();
    T.Reset();
    T.States({u"sCOH_Active", u"sCOH_Repaired", u"sCOH_Hack", u"sCOH_HackedByEcc", u"sCOH_HackedNotByEcc",
              u"sCOH_Passive"});
    // Message ids 0 to 3 and output ids 4 to 8 share one numbering with BindDeviceLists; a change
    // here has to be made there too.
    T.Events({0, 1, 2, 3}, {PanelInteraction_Hack, PanelEvent_HackComplete});
    T.Outputs({4, 5, 6, 7, 8});
    for (const char16_t* Open : {u"sCOH_Active", u"sCOH_Repaired", u"sCOH_Hack"})
    {
        T.Row(Open, IE_SMS, 1, u"sCOH_Passive");
        T.Row(Open, IE_SMS, 3, u"sCOH_HackedByEcc");
    }
    T.Row(u"sCOH_Active", IE_Custom, PanelInteraction_Hack, u"sCOH_Hack");
    // A completion that reaches an active panel counts as a finished hack as well, without passing
    // through the hack state.
    T.Row(u"sCOH_Active", IE_Custom, PanelEvent_HackComplete, u"sCOH_HackedNotByEcc");
    T.Row(u"sCOH_Repaired", IE_Custom, PanelInteraction_Hack, u"sCOH_Hack");
    T.Row(u"sCOH_Hack", IE_Custom, PanelEvent_HackComplete, u"sCOH_HackedNotByEcc");
    T.Row(u"sCOH_Hack", IE_Done, InterestAnyValue, u"sCOH_Active");
    T.Row(u"sCOH_HackedByEcc", IE_SMS, 2, u"sCOH_Repaired");
    T.Row(u"sCOH_HackedNotByEcc", IE_SMS, 2, u"sCOH_Repaired");
    T.Row(u"sCOH_Passive", IE_SMS, 0, u"sCOH_Active");
    T.OnEnter(u"sCOH_Repaired", IA_SendEvents, 4);
    T.OnEnter(u"sCOH_Hack", IA_SendEvents, 5);
    T.OnEnter(u"sCOH_HackedNotByEcc", IA_SendEvents, 6);
    // A finished hack sends list 7 on top of list 6, while a panel taken down by message 3 sends
    // list 6 alone. Receivers can so tell the two causes apart.
    T.OnEnter(u"sCOH_HackedNotByEcc", IA_SendEvents, 7);
    T.OnEnter(u"sCOH_HackedByEcc", IA_SendEvents, 6);
    // Sent however the hack ends: finished, abandoned, or cut short by message 1 or 3.
    T.OnLeave(u"sCOH_Hack", IA_SendEvents, 8);
    T.Bodies(u"sCOH_Active", &BeginActive, nullptr, &TickActive);
    T.Bodies(u"sCOH_Repaired", &BeginActive, nullptr, &TickActive);
    T.Bodies(u"sCOH_Hack", &BeginHack, &EndHack, &TickHack);
    T.Bodies(u"sCOH_HackedByEcc", &BeginOff);
    T.Bodies(u"sCOH_HackedNotByEcc", &BeginOff);
    T.Bodies(u"sCOH_Passive", &BeginOff);
    T.Finish();
}

// Connects the lists to the ids used in BuildTables: the first four receive messages, the other
// five send events.
void AHackingPanel::BindDeviceLists()
{
    BindReceiveList(this, &aInputEvents0, 0);
    BindReceiveList(this, &aInputEvents1, 1);
    BindReceiveList(this, &aInputEvents2, 2);
    BindReceiveList(this, &aInputEvents3, 3);
    BindSendList(this, &aOutputRepaired, 4);
    BindSendList(this, &aOutputHackStart, 5);
    BindSendList(this, &aOutputHacked, 6);
    BindSendList(this, &aOutputHackedBySpy, 7);
    BindSendList(this, &aOutputHackEnd, 8);
}

void AHackingPanel::BeginDevice()
{
    // One skin per material of the mesh, so that the display slot exists.
    const auto* Mesh = Cast<UStaticMesh>(GetStaticMesh());
    // Emptied first, so that starting the device again does not append a second set of skins.
    EmptySkins();
    if (Mesh)
        for (const FStaticMeshMaterial& Material : Mesh->Materials)
            AddSkin(Material.Material);
}

void AHackingPanel::ShowDisplay(UObject* Material)
{
    // A mesh with fewer than two materials still gets its display slot.
    while (GetSkinCount() < 2)
        AddSkin(nullptr);
    // Slot 1 is the display; slot 0 keeps the mesh's own material. With no skins at all, the loop
    // above adds two empty entries before this one is set.
    SetSkin(1, Material);
}

// Both pawns can die while the panel still points at them, so both are cleared along with the
// base's references.
int32_t AHackingPanel::ClearDestroyedNativeReferences()
{
    int32_t Cleared = AInterestPoint::ClearDestroyedNativeReferences();
    ClearIfDestroyed(m_HackingPawn, Cleared);
    ClearIfDestroyed(m_LastHackingPawn, Cleared);
    return Cleared;
}

int32_t* AHackingPanel::BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context)
{
    Cursor = AInterestPoint::BuildReplicationList(Recent, Cursor, Context);
    // Without a recent copy there is nothing to compare with, and only the authority sends the
    // hack time.
    if (!Recent || !IsDeviceAuthority(this))
        return Cursor;
    if (!GHackTimeLookedUp)
    {
        GHackTimeLookedUp = true;
        GHackTimeProperty = FindNamedProperty(StaticClass(), u"fHackTime");
    }
    float RecentTime = 0.0f;
    // Recent is a raw byte image of the object, so the old value is copied out from the member's
    // offset instead of being read through a cast pointer.
    std::memcpy(&RecentTime, Recent + NativeMemberOffset(this, &AHackingPanel::fHackTime), sizeof(RecentTime));
    if (RecentTime != fHackTime && GHackTimeProperty)
        *Cursor++ = GHackTimeProperty->ReplicationIndex;
    return Cursor;
}

// These are the three states that messages 1 and 3 can still shut down; a passive or hacked panel
// is no target.
bool AHackingPanel::IsValidDeviceTarget()
{
    const FName State = GetCurrentStateName();
    return State == FName(u"sCOH_Active") || State == FName(u"sCOH_Hack") || State == FName(u"sCOH_Repaired");
}

float AHackingPanel::GetHackPercent()
{
    // A needed time of zero or less counts as complete, which also avoids dividing by zero.
    // Otherwise 3 seconds out of 4 give 75.
    if (iHackTimeNeeded <= 0)
        return 100.0f;
    return fHackTime * 100.0f / float(iHackTimeNeeded);
}

void AHackingPanel::AddHackTime(float Seconds)
{
    // Once the needed time is reached, further calls change neither the progress nor its moment.
    // The last addition is not cut: with 5 needed, 4.9 plus 0.3 gives 5.2, which GetHackPercent
    // reports as 104.
    if (fHackTime >= float(iHackTimeNeeded))
        return;
    // TickActive and TickHack both read this moment, the one to start a hack and the other to
    // notice that it has stalled.
    fLastHackTime = DeviceLevelTime(this);
    fHackTime += Seconds;
}

const FNativeFunctionRow* GetHackingPanelNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
