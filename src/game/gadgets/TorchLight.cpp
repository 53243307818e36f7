/*
 * Switches, dims, places and replicates torch spot lights, and lets the local player's pawn notice
 * another pawn's beam. A press or a gauge step changes the owner's copy first, then goes by script
 * event to the server functions, whose fields BuildReplicationList offers to the other
 * connections. TickActor copies power and diameter into the weapon torch's light, while
 * UpdateLevelTorchLights, run after the camera, moves the torches to their gun or drone. The
 * in-use bit of TorchFlags ties switching, lighting and the beam listener together; the listener
 * also reads the torch's position and power, so it depends on that placement.
 */
#include "game/gadgets/TorchLight.h"

#include "core/MemoryStack.h"
#include "engine/actor/ActorReplicationList.h"
#include "engine/actor/ActorSounds.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/collision/CheckHit.h"
#include "engine/level/Level.h"
#include "engine/level/LevelActorLists.h"
#include "game/gadgets/GadgetContext.h"
#include "game/weapons/InventoryManager.h"
#include "game/weapons/Weapon.h"
#include "game/weapons/WeaponRemoteFunctions.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"

#include <algorithm>

MG_IMPLEMENT_CLASS(ATorchLight)
MG_IMPLEMENT_CLASS(AWeaponTorchLight)
MG_IMPLEMENT_CLASS(ADroneTorchLight)
MG_IMPLEMENT_CLASS(ATorchLightSound)

namespace
{
// The pawn's torch-exposure value and torch-sound flag word (script members).
constexpr const char16_t* PawnTorchExposureMember = u"TorchExposure";
constexpr const char16_t* PawnTorchSoundFlagsMember = u"TorchSoundFlags";
// The network flag that sends the actor's instigator: every machine's torch
// update lights the torch only for a visible instigator.
constexpr uint32_t TorchNetFlag_ReplicateInstigator = 0x100;
// The beam listener's trace and the reach within which the beam touches the pawn.
constexpr uint32_t BeamTraceFlags = 16;
// The instigator's signed visibility byte (script member): a negative one hides the beam.
constexpr const char16_t* PawnVisibilityMember = u"Visibility";

// Without an instigator the answer is no, so a torch whose instigator has not yet arrived stays
// dark. A pawn class lacking the member counts as visible. The byte is read as signed: 0x7F is 127
// and visible, 0x80 is -128 and hidden.
bool IsInstigatorVisible(AActor* Instigator)
{
    if (!Instigator)
        return false;
    const uint8_t* Visibility = ByteMemberOf(Instigator, PawnVisibilityMember);
    return !Visibility || int8_t(*Visibility) >= 0;
}
// A squared distance, compared with SizeSquared to save a root: 10000 means within 100 units of
// the beam's line.
constexpr float BeamTouchDistanceSquared = 10000.0f;

template <class TClass>
void DeclareFloat(UObject* Defaults, const char16_t* Name, float TClass::*Member, uint32_t Flags = 0)
{
    DeclareProperty<UFloatProperty>(Defaults->GetClass(), Name, NativeMemberOffset(Defaults, Member), Flags);
}

// The zero-length swept move that turns and places the torch after a teleport.
void PlaceTorch(AActor* Torch, const FVector& Location, const FRotator& Rotation)
{
    ULevel* Level = Torch->OwningLevel;
    if (!Level)
        return;
    Level->TeleportActor(Torch, Location, false, true, false);
    FMoveHit Hit;
    Level->MoveActorSwept(Torch, FVector(), Rotation, Hit);
}

bool IsNetOwnerConnection(const AActor* Actor)
{
    return (Actor->msNetwork.NetFlags & NF_NetOwner) != 0;
}

bool IsInitialReplication(const AActor* Actor)
{
    return (Actor->msNetwork.NetFlags & NF_InitialReplication) != 0;
}

void execTorchPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    static_cast<ATorchLight*>(Object)->TorchPostNetBeginPlay();
}

// The parameters must be read in the order SetOn adds them, controller first and then the bool.
// The controller is therefore read even though its value is dropped; without that read the bool
// would be taken from the wrong place.
void execServerUseTorchLight(UObject* Object, void* Block, void*, uint32_t* Bits)
{
    FNativeParams Params(Block, Bits);
    Params.Get<UObject*>(); // the controller: the torch knows its own
    static_cast<ATorchLight*>(Object)->ServerUseTorchLight(Params.GetBool());
}

void execServerUpdateTorchParameters(UObject* Object, void* Block, void*, uint32_t* Bits)
{
    FNativeParams Params(Block, Bits);
    const float Diameter = Params.Get<float>();
    const float Power = Params.Get<float>();
    static_cast<AWeaponTorchLight*>(Object)->ServerUpdateTorchParameters(Diameter, Power);
}

void execWeaponTorchPostBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    static_cast<AWeaponTorchLight*>(Object)->TorchPostBeginPlay();
}

void execWeaponTorchDestroyed(UObject* Object, void*, void*, uint32_t*)
{
    static_cast<AWeaponTorchLight*>(Object)->TorchDestroyed();
}

// The functions above cast their object without a check, so each row has to name the class its
// function casts to.
const FNativeFunctionRow Rows[] = {
    {2363, &execServerUseTorchLight, u"ATorchLight", u"execserverUseTorchLight"},
    {2853, &execTorchPostNetBeginPlay, u"ATorchLight", u"execPostNetBeginPlay"},
    {3605, &execWeaponTorchPostBeginPlay, u"AWeaponTorchLight", u"execPostBeginPlay"},
    {3606, &execServerUpdateTorchParameters, u"AWeaponTorchLight", u"execserverUpdateTorchParameters"},
    {3607, &execWeaponTorchDestroyed, u"AWeaponTorchLight", u"execDestroyed"},
};
} // namespace

// ---------------------------------------------------------------------------
// The base torch.

void ATorchLight::StaticConstructor(UObject* Defaults)
{
    DeclareGadgetReference(Defaults, u"UseSound", &ATorchLight::UseSound, UObject::StaticClass());
    UClass* Class = Defaults->GetClass();
    // Both bools live in the one TorchFlags word, so they share an offset and differ only by mask.
    // Only bInUse is marked replicated; bInUseApplied is each machine's own note of what its gun
    // already shows.
    const int32_t FlagsAt = NativeMemberOffset(Defaults, &ATorchLight::TorchFlags);
    if (auto* InUse = DeclareProperty<UBoolProperty>(Class, u"bInUse", FlagsAt, PropReplicated))
        InUse->Mask = TorchFlag_InUse;
    if (auto* Applied = DeclareProperty<UBoolProperty>(Class, u"bInUseApplied", FlagsAt))
        Applied->Mask = TorchFlag_InUseApplied;
    DeclareInventoryRemoteFunctions(Class);
}

void ATorchLight::SetOn(bool bOn)
{
    if (bOn)
        TorchFlags |= TorchFlag_InUse;
    else
        TorchFlags &= ~TorchFlag_InUse;
    // The bit is written before this call, so the owner sees the switch without waiting for the
    // server. The argument order is the one execServerUseTorchLight reads.
    FScriptEventCall(this, FName(u"serverUseTorchLight"))
        .Add(FScriptEventValue(static_cast<UObject*>(ControllerOf(this))))
        .AddBool(bOn)
        .Call();
}

void ATorchLight::TorchPostNetBeginPlay()
{
    PostNetBeginPlay();
    ActorFlags |= TorchActorFlag_Begun;
}

void ATorchLight::ServerUseTorchLight(bool bOn)
{
    // The comparison has to come before the bit is written, since it is what tells a real change
    // from a repeated request; a repeat plays no sound.
    if (IsActive() != bOn)
        SendSoundToListeners(this, 0, this, UseSound);
    if (bOn)
        TorchFlags |= TorchFlag_InUse;
    else
        TorchFlags &= ~TorchFlag_InUse;
}

int32_t* ATorchLight::BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context)
{
    Cursor = AGadget::BuildReplicationList(Recent, Cursor, Context);
    // The owner's connection is left out because SetOn has already set the bit there.
    if (Recent && msNetwork.Role == ROLE_Authority && !IsNetOwnerConnection(this))
        AddNamedPropertyIfChanged(ATorchLight::StaticClass(), u"bInUse", this, Recent, Cursor, Context);
    return Cursor;
}

// Touches only the light and leaves TorchFlags alone, so a torch darkened while gadgets are
// blocked is still on and lights again once UpdateAfterCamera gets past that check.
void ATorchLight::Darken()
{
    msLight.LightType = 0;
    msLight.LightFlags &= ~TorchLightFlag_OwnerVisible;
}

bool ATorchLight::LocalGadgetsBlocked() const
{
    return IsGadgetBlocked(LocalPlayerOfLevel(this));
}

// ---------------------------------------------------------------------------
// The weapon torch.

void AWeaponTorchLight::StaticConstructor(UObject* Defaults)
{
    DeclareGadgetReference(Defaults, u"pWeapon", &AWeaponTorchLight::pWeapon, AMGXWeapon::StaticClass(), PropReplicated);
    DeclareFloat(Defaults, u"fPowerAtMin", &AWeaponTorchLight::fPowerAtMin);
    DeclareFloat(Defaults, u"fPowerAtMax", &AWeaponTorchLight::fPowerAtMax);
    DeclareFloat(Defaults, u"fLastSentGauge", &AWeaponTorchLight::fLastSentGauge);
    DeclareFloat(Defaults, u"fGauge", &AWeaponTorchLight::fGauge);
    DeclareFloat(Defaults, u"fGaugeStep", &AWeaponTorchLight::fGaugeStep);
    DeclareFloat(Defaults, u"fdiameter", &AWeaponTorchLight::fdiameter, PropReplicated);
    DeclareFloat(Defaults, u"fpower", &AWeaponTorchLight::fpower, PropReplicated);
    DeclareGadgetReference(Defaults, u"TorchSound", &AWeaponTorchLight::TorchSound, ATorchLightSound::StaticClass());
    auto* Torch = static_cast<AWeaponTorchLight*>(Defaults);
    // Set on this class's own defaults: a package gives each class its own
    // network flags, so the base torch's would not reach the weapon torch.
    Torch->msNetwork.NetFlags |= TorchNetFlag_ReplicateInstigator;
    Torch->ButtonMask = WeaponTorchButtonMask;
    const FWeaponTorchSetup& Setup = WeaponTorchDemoSetup;
    Torch->fPowerAtMin = Setup.PowerAtMin;
    Torch->fPowerAtMax = Setup.PowerAtMax;
    // The two gauges start equal, so the first update to the server is measured from the starting
    // brightness.
    Torch->fGauge = Torch->fLastSentGauge = Setup.Gauge;
    Torch->fGaugeStep = Setup.GaugeStep;
    Torch->fdiameter = Setup.Diameter;
    // Needs both power limits and the gauge set first. With the setup's values, gauge 50 gives 0.5
    // * 300 + 0.5 * 1200 = 750.
    Torch->BlendPower();
    DeclareInventoryRemoteFunctions(Defaults->GetClass());
}

void AWeaponTorchLight::SetOn(bool bOn)
{
    ATorchLight::SetOn(bOn);
}

int32_t AWeaponTorchLight::OnButtonsPressed(uint8_t)
{
    // Asked before SetOn flips the state, so switching on is counted and switching off is not.
    if (!IsActive())
        CountGadgetStat(PlayerOf(this), 2, EStatCounter::E);
    SetOn(!IsActive());
    return 0;
}

int32_t AWeaponTorchLight::Deactivate()
{
    // A torch that is already off sends nothing to the server, so calling this repeatedly does no
    // harm. While the binocular check holds, the torch keeps its state.
    if (!IsItemBinocularInUse(this) && IsActive())
    {
        SetOn(false);
        msLight.LightFlags &= ~TorchLightFlag_OwnerVisible;
    }
    return 0;
}

bool AWeaponTorchLight::AcceptsInput()
{
    APawn* Pawn = OwnerPawnOf(this);
    return Pawn && Pawn->Health > 0;
}

// Linear blend between the two power limits, with the gauge as a percentage. It must follow every
// gauge change, because the light, the beam trace and the server update use fpower and not the
// gauge.
void AWeaponTorchLight::BlendPower()
{
    const float G = fGauge * 0.01f;
    fpower = (1.0f - G) * fPowerAtMin + G * fPowerAtMax;
}

void AWeaponTorchLight::DimStep()
{
    if (fGauge <= 0.0f)
        return;
    fGauge = std::max(fGauge - fGaugeStep, 0.0f);
    BlendPower();
    // Sending only after a larger drop spares the network a call per frame. From 50 in steps of 2,
    // gauge 30 is a drop of exactly 20 and sends nothing; 28 is a drop of 22 and sends power 0.72
    // * 300 + 0.28 * 1200 = 552. The owner's own light follows each step regardless.
    if (fLastSentGauge - fGauge > TorchDimSendStep)
    {
        FScriptEventCall(this, FName(u"serverUpdateTorchParameters")).Add(fdiameter).Add(fpower).Call();
        fLastSentGauge = fGauge;
    }
}

void AWeaponTorchLight::BrightenStep()
{
    if (fGauge >= 100.0f)
        return;
    fGauge = std::min(fGauge + fGaugeStep, 100.0f);
    BlendPower();
    // Mirrors DimStep with the smaller threshold: from 50, gauge 60 is not yet enough and 62 sends
    // power 858. Both directions share fLastSentGauge, so after a change of direction the distance
    // still counts from the last value sent.
    if (fGauge - fLastSentGauge > TorchBrightenSendStep)
    {
        FScriptEventCall(this, FName(u"serverUpdateTorchParameters")).Add(fdiameter).Add(fpower).Call();
        fLastSentGauge = fGauge;
    }
}

// Sets the results only and leaves the server's fGauge as it was. TickActor then puts the values
// into the light, and BuildReplicationList offers them to the connections other than the owner's.
void AWeaponTorchLight::ServerUpdateTorchParameters(float Diameter, float Power)
{
    fdiameter = Diameter;
    fpower = Power;
}

void AWeaponTorchLight::TorchPostBeginPlay()
{
    if (OwningLevel)
        if (auto* Sound = Cast<ATorchLightSound>(OwningLevel->SpawnActorOfClass(
                ATorchLightSound::StaticClass(), FName(), msPosition.Location, msPosition.Rotation, nullptr, 0,
                this)))
        {
            // The link goes both ways: the listener reads the beam through Torch, and
            // TorchDestroyed finds the listener through TorchSound.
            Sound->Torch = this;
            TorchSound = Sound;
        }
    // Records the starting state as already shown, so the first tick sends the gun no SetTorch
    // event unless the state has changed since.
    if (IsActive())
        TorchFlags |= TorchFlag_InUseApplied;
    else
        TorchFlags &= ~TorchFlag_InUseApplied;
}

// The listener exists only for this torch and is destroyed with it. The pointer is cleared even
// when there is no level to destroy it in.
void AWeaponTorchLight::TorchDestroyed()
{
    if (TorchSound && OwningLevel)
        OwningLevel->DestroyLevelActor(TorchSound);
    TorchSound = nullptr;
}

int32_t AWeaponTorchLight::TickActor(float DeltaSeconds, int32_t TickType)
{
    // Copied on every tick, so a change shows up the same way whether it came from the local gauge
    // or from the network.
    msLight.LightMultiplier = fpower;
    msUmbrallLighting.SpotHeight = fdiameter;
    msUmbrallLighting.SpotWidth = fdiameter;
    const bool bApplied = (TorchFlags & TorchFlag_InUseApplied) != 0;
    // The applied bit lags behind the in-use bit until the gun has been told. Without a weapon the
    // difference simply stays, and the event goes out on the first tick after pWeapon is set. The
    // bits differ here, so the toggle makes them equal.
    if (pWeapon && IsActive() != bApplied)
    {
        // The gun shows its torch as the torch is on or off.
        FScriptEventCall(pWeapon, FName(u"SetTorch")).AddBool(IsActive()).Call();
        TorchFlags ^= TorchFlag_InUseApplied;
    }
    return ATorchLight::TickActor(DeltaSeconds, TickType);
}

int32_t* AWeaponTorchLight::BuildReplicationList(const uint8_t* Recent, int32_t* Cursor,
                                                 FRepReferenceContext* Context)
{
    Cursor = ATorchLight::BuildReplicationList(Recent, Cursor, Context);
    if (!Recent || msNetwork.Role != ROLE_Authority)
        return Cursor;
    UClass* Class = AWeaponTorchLight::StaticClass();
    // The owner works out both values itself in DimStep and BrightenStep, so they go to the others
    // only.
    if (!IsNetOwnerConnection(this))
    {
        AddNamedPropertyIfChanged(Class, u"fdiameter", this, Recent, Cursor, Context);
        AddNamedPropertyIfChanged(Class, u"fpower", this, Recent, Cursor, Context);
    }
    // The weapon goes to every connection, the owner's included, but only with the actor's first
    // replication. UpdateAfterCamera does nothing on a machine until it has arrived.
    if (IsInitialReplication(this))
        AddNamedPropertyIfChanged(Class, u"pWeapon", this, Recent, Cursor, Context);
    return Cursor;
}

void AWeaponTorchLight::UpdateAfterCamera()
{
    if (!pWeapon)
        return;
    if (LocalGadgetsBlocked())
    {
        Darken();
        return;
    }
    // Set on each pass because Darken may have put it to 0 on an earlier one; the checks below can
    // darken it again.
    msLight.LightType = 1;
    FVector Point;
    FRotator Rotation;
    auto* Instance = Cast<USkeletalMeshInstance>(pWeapon->GetMeshInstance());
    const int32_t Bone = Instance ? Instance->BoneIndexByName(FName(u"FX_Torche")) : -1;
    // The bone's rotation is taken only when its location was found too, so point and direction
    // come from one source. A missing mesh instance, bone or location falls back to the weapon's
    // fire start.
    if (Bone >= 0 && Instance->BoneLocation(Bone, Point, true))
        Rotation = Instance->BoneRotation(Bone);
    else
        pWeapon->GetFireStart(Point, Rotation);
    // The torch is moved even while it is off, so it is already in place when switched on.
    PlaceTorch(this, Point, Rotation);
    if (IsActive() && IsInstigatorVisible(Instigator))
    {
        // The owner sees his own beam by the spot on the wall, not the light cone.
        APlayerController* Player = PlayerOf(this);
        if (Player && Player == LocalPlayerOfLevel(this))
            msLight.LightFlags &= ~TorchLightFlag_OwnerVisible;
        else
            msLight.LightFlags |= TorchLightFlag_OwnerVisible;
    }
    else
        Darken();
    SetZone(0, 0);
}

// ---------------------------------------------------------------------------
// The drone torch.

void ADroneTorchLight::StaticConstructor(UObject* Defaults)
{
    DeclareGadgetReference(Defaults, u"pDrone", &ADroneTorchLight::pDrone, AActor::StaticClass(), PropReplicated);
}

void ADroneTorchLight::UpdateAfterCamera()
{
    if (!pDrone)
        return;
    if (LocalGadgetsBlocked())
    {
        Darken();
        return;
    }
    msLight.LightType = 1;
    const FRotator Rotation = pDrone->msPosition.Rotation;
    // Offset along the drone's facing: a drone at (100, 0, 50) looking along +X puts the torch at
    // (115, 0, 50).
    PlaceTorch(this, pDrone->msPosition.Location + RotatorToDirection(Rotation) * DroneTorchOffset, Rotation);
    msLight.LightFlags |= TorchLightFlag_OwnerVisible;
    SetZone(0, 0);
}

int32_t* ADroneTorchLight::BuildReplicationList(const uint8_t* Recent, int32_t* Cursor,
                                                FRepReferenceContext* Context)
{
    Cursor = ATorchLight::BuildReplicationList(Recent, Cursor, Context);
    // Sent only with the first replication; until it arrives, UpdateAfterCamera returns at once
    // and the torch is not placed.
    if (Recent && msNetwork.Role == ROLE_Authority && IsInitialReplication(this))
        AddNamedPropertyIfChanged(ADroneTorchLight::StaticClass(), u"pDrone", this, Recent, Cursor, Context);
    return Cursor;
}

// ---------------------------------------------------------------------------
// The beam listener.

void ATorchLightSound::StaticConstructor(UObject* Defaults)
{
    DeclareFloat(Defaults, u"fLastCosine", &ATorchLightSound::fLastCosine);
    DeclareGadgetReference(Defaults, u"Torch", &ATorchLightSound::Torch, AWeaponTorchLight::StaticClass());
    DeclareFloat(Defaults, u"fBeamDistance", &ATorchLightSound::fBeamDistance);
}

int32_t ATorchLightSound::TickActor(float DeltaSeconds, int32_t TickType)
{
    const int32_t Ticked = AActor::TickActor(DeltaSeconds, TickType);
    APlayerController* Local = LocalPlayerOfLevel(this);
    APawn* Pawn = Local ? Local->Pawn : nullptr;
    // The player's own beam is ignored, and the power test keeps the division by fpower below from
    // dividing by zero.
    if (!Torch || Torch->IsBeingDeleted() || !Torch->IsActive() || !Pawn || Pawn == Torch->Instigator ||
        !OwningLevel || Torch->fpower <= 0.0f)
        return Ticked;
    const FVector Start = Torch->msPosition.Location;
    const FVector Forward = RotatorToDirection(Torch->msPosition.Rotation);
    FMemoryStackMark Mark(GMemoryStack);
    const FCheckHit* Hit = OwningLevel->MultiLineCheck(GMemoryStack, Start, Start + Forward * Torch->fpower, FVector(),
                                                       OwningLevel->GetLevelInfoActor(), BeamTraceFlags, Torch);
    // A beam that meets nothing or stops at a pawn, whichever pawn it is, counts as reaching; a
    // wall or other actor ends the step. The hit list lies on the memory stack, so it must be read
    // before the mark is popped.
    const bool bReaches = !Hit || Cast<APawn>(Hit->Actor) != nullptr;
    Mark.Pop();
    if (!bReaches)
        return Ticked;
    const FVector ToPawn = Pawn->msPosition.Location - Start;
    const float Distance = ToPawn.Length();
    fBeamDistance = Distance;
    // The dot product over the distance is the cosine of the angle between beam and pawn. A pawn
    // exactly at the torch counts as straight ahead, which avoids dividing by zero.
    const float Cosine = Distance > 0.0f ? (Forward | ToPawn) / Distance : 1.0f;
    // A pawn behind the torch is skipped. An unchanged cosine is skipped too, so a still pawn in a
    // still beam does not start the sound again every tick.
    if (Cosine > 0.0f && Cosine != fLastCosine)
    {
        // The point on the beam's line closest to the pawn. At distance 500 and cosine 0.98 it
        // lies 490 along the beam and about 99.5 from the pawn, which just counts as a touch.
        const FVector Nearest = Start + Forward * (Distance * Cosine);
        if (!GetHidden())
            OwningLevel->TeleportActor(this, Nearest, false, true, false);
        if ((Nearest - Pawn->msPosition.Location).SizeSquared() < BeamTouchDistanceSquared)
        {
            // Exposure falls with distance: 300 away from a torch of power 750 gives (1 - 0.4) *
            // 100 = 60.
            if (float* Exposure = ScriptMembers::FloatMember(Pawn, PawnTorchExposureMember))
                *Exposure = (1.0f - Distance / Torch->fpower) * 100.0f;
            FScriptEventCall(Pawn, FName(u"PlayTorchSound")).Call();
        }
        else if (int32_t* Flags = ScriptMembers::IntMember(Pawn, PawnTorchSoundFlagsMember))
            *Flags |= 0x1;
    }
    fLastCosine = Cosine;
    return Ticked;
}

void UpdateLevelTorchLights(ULevel* Level)
{
    if (!Level)
        return;
    // The base torch's update does nothing, so only the weapon and drone torches move here.
    for (AActor* Actor : Level->Actors.Lists[ActorList_All].Actors)
        if (auto* Torch = Cast<ATorchLight>(Actor); Torch && !Torch->IsBeingDeleted())
            Torch->UpdateAfterCamera();
}

const FNativeFunctionRow* GetTorchLightNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
