#include "game/gadgets/StickyLauncher.h"

#include "core/MemoryStack.h"
#include "engine/SpecialDecalActor.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/collision/CheckHit.h"
#include "engine/level/Level.h"
#include "engine/level/LevelWorld.h"
#include "game/actors/MobileStaticMesh.h"
#include "game/camera/StickyCam.h"
#include "game/devices/BreakableWindow.h"
#include "game/gadgets/GadgetContext.h"
#include "game/weapons/InventoryManager.h"
#include "game/weapons/WeaponRemoteFunctions.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"

MG_IMPLEMENT_CLASS(AStickyCamLauncher)
MG_IMPLEMENT_CLASS(AStickyCamNetwork)

namespace
{
// The launcher's shot meets the level, pawns, actors and world geometry.
constexpr uint32_t StickyShotTraceFlags = Trace_Level | Trace_Pawns | Trace_Actors | Trace_WorldGeometry;
constexpr uint8_t StickyShotDamageType = 1;
constexpr int32_t StickyStatGroup = 6;
// The physics modes in which a pawn may use the camera network.
constexpr uint8_t NetworkPhysicsLow = 9;
constexpr uint8_t NetworkPhysicsHigh = 14;
constexpr uint8_t NetworkPhysicsAlso = 6;

// Hits the shot passes through, damaging them: breakable windows and
// mobile meshes that have a physics body.
bool IsPassThrough(AActor* Actor)
{
    if (Cast<ABreakableWindow>(Actor))
        return true;
    auto* Mesh = Cast<AMobileStaticMeshActor>(Actor);
    return Mesh && Mesh->msPhysics.PhysicsObject != nullptr;
}

// A surface a camera sticks to: the level, a static mesh or a special decal.
bool IsStickSurface(AActor* Actor)
{
    return Actor && (Cast<ALevelInfo>(Actor) || Cast<ASpecialDecalActor>(Actor) ||
                     ScriptMembers::IsOfClassNamed(Actor, FName(u"StaticMeshActor", FNAME_Add)));
}

bool HandGadgetsLocked(AController* Controller)
{
    const uint8_t* Lock = ByteMemberOf(Controller, ControllerGadgetLockMember);
    return Lock && *Lock != 0;
}

void execLauncherPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    static_cast<AStickyCamLauncher*>(Object)->LauncherPostNetBeginPlay();
}

void execServerUseStickyLauncher(UObject* Object, void* Block, void*, uint32_t* Bits)
{
    FNativeParams Params(Block, Bits);
    static_cast<AStickyCamLauncher*>(Object)->ServerUseStickyLauncher(Cast<AController>(Params.Get<UObject*>()));
}

void execServerUseStickyNetwork(UObject* Object, void* Block, void*, uint32_t* Bits)
{
    FNativeParams Params(Block, Bits);
    static_cast<AStickyCamNetwork*>(Object)->ServerUseStickyNetwork(Cast<AController>(Params.Get<UObject*>()));
}

const FNativeFunctionRow Rows[] = {
    {1701, &execServerUseStickyNetwork, u"AStickyCamNetwork", u"execserverUseStickyNetwork"},
    {2121, &execServerUseStickyLauncher, u"AStickyCamLauncher", u"execserverUseStickyLauncher"},
    {2399, &execLauncherPostNetBeginPlay, u"AStickyCamLauncher", u"execPostNetBeginPlay"},
};
} // namespace

// ---------------------------------------------------------------------------
// The launcher.

void AStickyCamLauncher::StaticConstructor(UObject* Defaults)
{
    DeclareProperty<UIntProperty>(Defaults->GetClass(), u"GasCharges",
                                  NativeMemberOffset(Defaults, &AStickyCamLauncher::GasCharges));
    auto* Launcher = static_cast<AStickyCamLauncher*>(Defaults);
    Launcher->MaxCharge = StickyDemoCharges;
    Launcher->ButtonMask = StickyDemoButtonMask;
    DeclareInventoryRemoteFunctions(Defaults->GetClass());
}

bool AStickyCamLauncher::AcceptsInput()
{
    AController* Controller = ControllerOf(this);
    return Controller && EventCanUseWeaponGadget(Controller) != 0 && !IsItemBinocularInUse(this);
}

int32_t AStickyCamLauncher::OnButtonsPressed(uint8_t)
{
    AController* Controller = ControllerOf(this);
    if (Controller && !HandGadgetsLocked(Controller) && Charge > 0)
        FScriptEventCall(this, FName(u"serverUseStickyLauncher")).Add(FScriptEventValue(Controller)).Call();
    return 0;
}

void AStickyCamLauncher::ResetCharge()
{
    AGadget::ResetCharge();
    GasCharges = MaxCharge;
    if (AStickyCamManager* Manager = LevelStickyCamManager(this))
        if (AController* Controller = ControllerOf(this))
            Manager->RemoveCamsOfOwner(Controller);
}

void AStickyCamLauncher::LauncherPostNetBeginPlay()
{
    PostNetBeginPlay();
    GasCharges = MaxCharge;
}

void AStickyCamLauncher::ServerUseStickyLauncher(AController* Controller)
{
    AInventoryManager* Inventory = ManagerOf(this);
    AMGXWeapon* Weapon = Inventory ? Inventory->Weapon : nullptr;
    AStickyCamManager* Cameras = LevelStickyCamManager(this);
    if (Charge <= 0 || !Controller || ViewsRemoteCamera(Controller) || !Weapon || !Cameras || !OwningLevel)
        return;
    FVector Start;
    FRotator Aim;
    Weapon->GetFireStart(Start, Aim);
    const FVector End = Start + RotatorToDirection(Aim) * StickyShotRange;
    bool bPlaced = false;
    bool bRefused = false;
    FVector Point;
    {
        FMemoryStackMark Mark(GMemoryStack);
        const FCheckHit* Hit = OwningLevel->MultiLineCheck(GMemoryStack, Start, End, FVector(),
                                                           OwningLevel->GetLevelInfoActor(), StickyShotTraceFlags,
                                                           Weapon);
        for (int32_t Count = 0; Hit && Count < StickyShotMaxHits && !bPlaced && !bRefused; Hit = Hit->Next, ++Count)
        {
            if (Hit->Actor && IsPassThrough(Hit->Actor))
            {
                Hit->Actor->ReceiveImpulse(StickyShotPassDamage, Instigator, *Hit, Hit->Normal * -1.0f,
                                           StickyShotDamageType, Hit->Item, StickyShotDamageType, Instigator);
                continue;
            }
            if (Hit->Actor == Controller->Pawn || Hit->Actor == Inventory->OwnerPawn)
                continue;
            if (!IsStickSurface(Hit->Actor))
            {
                bRefused = true;
                break;
            }
            bPlaced = true;
            Point = Hit->Location + Hit->Normal;
        }
        Mark.Pop();
    }
    // A shot that met something the camera cannot stick to uses no charge.
    if (bRefused)
        return;
    if (bPlaced)
    {
        const bool bGas = GasCharges > 0;
        if (bGas)
            --GasCharges;
        Cameras->PlaceStickyCam(!bGas, Controller, Point);
        CountGadgetStat(Controller, StickyStatGroup, EStatCounter::F);
    }
    UseCharge(1);
}

// ---------------------------------------------------------------------------
// The camera network.

void AStickyCamNetwork::StaticConstructor(UObject* Defaults)
{
    static_cast<AStickyCamNetwork*>(Defaults)->ButtonMask = StickyDemoButtonMask;
    DeclareInventoryRemoteFunctions(Defaults->GetClass());
}

bool AStickyCamNetwork::AcceptsInput()
{
    AController* Controller = ControllerOf(this);
    if (!Controller || IsItemBinocularInUse(this))
        return false;
    const uint8_t Physics = Controller->Pawn ? Controller->Pawn->msPhysics.Physics : 0;
    if (Controller->Pawn && (Physics == NetworkPhysicsAlso || (Physics >= NetworkPhysicsLow && Physics <= NetworkPhysicsHigh)))
        return true;
    // A controller whose script answers neither readiness query (a program
    // without the game's script packages) takes its walking states' native
    // answers: a walking mercenary may use the network, a walking spy when
    // his weapon is loaded.
    if (!FScriptEventCall(Controller, FName(u"CanUseHandGadget")).IsFound() &&
        !FScriptEventCall(Controller, FName(u"CanUseWeaponGadget")).IsFound())
        return Controller->Pawn && Physics == PHYS_Walking && (!Controller->Pawn->bIsSpy || Controller->Pawn->WeaponLoaded == 1);
    return EventCanUseHandGadget(Controller) != 0 || EventCanUseWeaponGadget(Controller) != 0;
}

int32_t AStickyCamNetwork::OnButtonsPressed(uint8_t)
{
    AController* Controller = ControllerOf(this);
    if (Controller && !HandGadgetsLocked(Controller))
        FScriptEventCall(this, FName(u"serverUseStickyNetwork")).Add(FScriptEventValue(Controller)).Call();
    return 0;
}

void AStickyCamNetwork::ServerUseStickyNetwork(AController* Controller)
{
    if (AStickyCamManager* Manager = Controller ? LevelStickyCamManager(this) : nullptr)
        Manager->UseNetwork(Controller);
}

const FNativeFunctionRow* GetStickyLauncherNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
