// What one rifle shot looks like on each machine: a warmer barrel, a casing
// thrown from the ejection bone, entry and exit marks on thin surfaces the
// shot passes through (with a light shaft behind a surface that lets light
// through), the mark or blood at the end of the shot, and now and then a
// tracer. Between shots the barrel cools, the clip's skin follows the
// cartridges left and the bolt moves while the trigger is held.

#include "game/weapons/Scann772Gun.h"

#include "core/MemoryStack.h"
#include "core/Random.h"
#include "engine/EngineServices.h"
#include "engine/actor/ActorSounds.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/DestroyedReferences.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "engine/level/LevelWorld.h"
#include "engine/model/Model.h"
#include "game/actors/LocalPlayer.h"
#include "game/weapons/BulletImpact.h"
#include "game/weapons/ImpactManager.h"
#include "game/weapons/ShotEffects.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "physics/bodies/PhysicsObject.h"
#include "render_base/materials/Material.h"

#include <algorithm>
#include <cmath>

MG_IMPLEMENT_CLASS(ASleeveWeapon)
MG_IMPLEMENT_CLASS(AWeaponSmokeEffect)

namespace
{
// The shot effects' trace: the level's model with its surfaces' materials,
// pawns, other actors and world geometry actors, like the shot itself.
constexpr uint32_t EffectTraceFlags = Trace_Level | Trace_Pawns | Trace_Actors | Trace_WorldGeometry | Trace_Material;
// A tracer is drawn on every fifth shot, on a draw above this, or after a pause.
constexpr int32_t TracerEvery = 5;
// RandomUnitFloat has to beat this value, so raising it makes tracers rarer.
constexpr float TracerChance = 0.85f;
// Measured in level time against fLastFireTime, which still holds the previous shot's time when
// the tracer is chosen.
constexpr float TracerPause = 0.4f;
// The barrel glows up to this before a shot adds no more.
constexpr float GlowCap = 0.7f;
// Each shot fired below the cap starts this wait again, so the barrel holds its glow for half a
// second after such a shot.
constexpr float GlowCoolDelay = 0.5f;
// Glow lost per second once the wait is over: a barrel at 0.7 needs 3.5 seconds to go dark.
constexpr float GlowCoolRate = 0.2f;
constexpr float SleeveGlowCoolRate = 0.1f;

// Scales a vector to length 1. One too short to divide by comes back unchanged, so callers that
// multiply the result by a range get a trace of almost no length, not a division by zero.
FVector UnitOrSame(const FVector& V)
{
    const float Length = V.Length();
    return Length > 1e-6f ? V * (1.0f / Length) : V;
}

// Whether a contact is on a backdrop surface of the level's model.
bool IsBackdropHit(const FCheckHit& Hit, const AActor* LevelInfo, UObject* ModelObject)
{
    // Hit.Item is read as a node of the level's model only when the contact is on the level info
    // actor; on other actors it must not index Nodes.
    if (!Hit.Actor || Hit.Actor != LevelInfo)
        return false;
    auto* Model = Cast<UModel>(ModelObject);
    if (!Model || Hit.Item < 0 || Hit.Item >= Model->Nodes.Num())
        return false;
    const int32_t Surface = Model->Nodes[Hit.Item].SurfaceIndex;
    // A node's surface index is checked at both ends before use, so a node without a valid surface
    // counts as no backdrop.
    return Surface >= 0 && Surface < Model->Surfaces.Num() &&
           (Model->Surfaces[Surface].SurfaceFlags & SurfaceFlag_Backdrop) != 0;
}

bool IsWindow(const AActor* Actor)
{
    // The class is matched by name up the chain of super classes, so classes derived from it count
    // too. A null actor gives false.
    static const FName WindowClass(u"BreakableWindow");
    for (const UClass* Class = Actor ? Actor->GetClass() : nullptr; Class; Class = Class->GetSuperClass())
        if (Class->GetFName() == WindowClass)
            return true;
    return false;
}
} // namespace

// ---------------------------------------------------------------------------
// One shot.

void AScann772Gun::PlayFireEffects(const FVector* HitLocation)
{
    AMGXWeapon::PlayFireEffects(HitLocation);
    ++FireCountSeen;
    // The glow is tested before it is added to, so it can end up to one fGlowPerShot above the
    // cap. At or over the cap a shot neither adds glow nor restarts the cooling delay.
    if (BarrelGlow < GlowCap)
    {
        fGlowCoolDelay = GlowCoolDelay;
        BarrelGlow += fGlowPerShot;
    }
    ThrowNextSleeve();
    FVector Start;
    FRotator FireAim;
    GetFireStart(Start, FireAim);
    const FVector Delta = ShotDelta(HitLocation, Start, FireAim);
    PlayShotTrail(Start, Delta, FireAim);
    // Written last because PlayShotTrail measures the pause since the previous shot from it; set
    // earlier, that pause would always be zero.
    fLastFireTime = Level ? Level->TimeSeconds : 0.0f;
}

// Takes the next casing from a ring of RifleSleeveCount actors, so the casing thrown longest ago
// is used again and none is spawned while firing.
void AScann772Gun::ThrowNextSleeve()
{
    if (SleeveIndex >= RifleSleeveCount)
        SleeveIndex = 0;
    AActor* Local = LocalPlayerControllerOf(this);
    // The flag belongs to the player at this machine, not to the shooter, so it governs the
    // casings of each rifle he sees. Without a local player nothing is thrown and SleeveIndex
    // stays where it is.
    const uint8_t* Flags = Local ? ScriptMembers::MemberOf<UByteProperty, uint8_t>(Local, PlayerFlashFlagsMember) : nullptr;
    if (!Flags || !(*Flags & FlashFlag_ThrowSleeves))
        return;
    auto* Sleeve = Cast<ASleeveWeapon>(Sleeves[SleeveIndex]);
    // Stands in when the mesh instance or the bone is missing: the casing then leaves from the
    // gun's own location along the world axes.
    FCoords Bone(msPosition.Location, FVector(1, 0, 0), FVector(0, 1, 0), FVector(0, 0, 1));
    if (auto* Instance = Cast<USkeletalMeshInstance>(GetMeshInstance()))
        if (const int32_t Index = Instance->BoneIndexByName(FName(u"Fx_douille")); Index >= 0)
            Instance->BoneCoords(Index, Bone, true, false);
    // An empty slot throws nothing, yet the index still moves on so that the next shot tries the
    // next slot.
    if (Sleeve)
        Sleeve->ThrowFrom(Bone);
    ++SleeveIndex;
}

// Gives the vector from Start that the effects trace follows, fRange long. A known hit decides it
// first, then the local owner's aim point, then the gun's rotation or the fire aim.
FVector AScann772Gun::ShotDelta(const FVector* HitLocation, const FVector& Start, const FRotator& FireAim)
{
    // Only the direction to the hit matters, as the vector is made unit length; the trace
    // therefore runs on past the hit up to fRange. The hit already includes any spread, so none is
    // added here.
    if (HitLocation)
        return UnitOrSame((*HitLocation - Start) * 2.0f) * fRange;
    const bool bLocalOwner =
        OwnerPawn && OwnerPawn->Controller && OwnerPawn->Controller == LocalPlayerControllerOf(this);
    if (bLocalOwner && ScriptMembers::BoolMember(OwnerPawn, PawnAimPointValidMember))
    {
        // The aim is taken from Start to the aim point, so the shot heads for what the view points
        // at even though it starts beside the view.
        FRotator Aim = (OwnerPawn->AimPoint - Start).ToRotator();
        ApplySpread(Aim, GetSpread(), (OwnerPawn->AimPoint - Start).Length());
        return RotatorToDirection(Aim) * fRange;
    }
    // A local owner whose view has traced no aim point (a client that draws
    // nothing) keeps no aim of his own either: his shot went along the gun,
    // as the server traces it, and so do its effects.
    if (bLocalOwner)
        return RotatorToDirection(msPosition.Rotation) * fRange;
    FRotator Aim = FireAim;
    if (OwnerPawn)
        ApplySpread(Aim, GetSpread(), fRange);
    return RotatorToDirection(Aim) * fRange;
}

// Collects up to RifleShotHits contacts into a local array, marks the thin surfaces before the
// last one, treats the last one as the end of the shot, and then decides on a tracer.
void AScann772Gun::PlayShotTrail(const FVector& Start, const FVector& Delta, const FRotator& FireAim)
{
    if (!OwningLevel)
        return;
    struct FContact
    {
        FCheckHit Hit;
        bool bBackdrop = false;
    };
    FContact Contacts[RifleShotHits];
    int32_t Count = 0;
    {
        // The contact list lives on the memory stack and is gone after Mark.Pop, so what is needed
        // later is copied out first.
        FMemoryStackMark Mark(GMemoryStack);
        for (const FCheckHit* Check =
                 OwningLevel->MultiLineCheck(GMemoryStack, Start, Start + Delta, FVector(), Level, EffectTraceFlags, this);
             Check && Count < RifleShotHits; Check = Check->Next)
        {
            // Skipped before counting, so pass-through contacts do not use up the three places.
            if (Check->PassThrough)
                continue;
            Contacts[Count].Hit = *Check;
            // The copy must not keep a pointer into the list that is about to be released.
            Contacts[Count].Hit.Next = nullptr;
            Contacts[Count].bBackdrop = IsBackdropHit(*Check, Level, OwningLevel->Model);
            ++Count;
        }
        Mark.Pop();
    }
    auto* Manager = Cast<ASImpactManager>(FindLevelImpactManager(OwningLevel));
    const FVector Direction = UnitOrSame(Delta);

    // Thin surfaces the shot goes through leave a mark on both sides.
    bool bShaft = false;
    FVector ExitPoint;
    FRotator ExitRotation;
    // The last contact is left out because the code below handles it as the end of the shot: with
    // three contacts this visits 0 and 1, with one contact none.
    for (int32_t Index = 0; Index + 1 < Count; ++Index)
    {
        const FCheckHit& Hit = Contacts[Index].Hit;
        UMaterial* Material = HitMaterial(Hit.Material);
        // A backdrop, a missing material or a surface that stops shots ends the walk; a surface
        // that merely lacks the thin flags is passed over without marks.
        if (Contacts[Index].bBackdrop || !Material || (Material->MaterialFlags & MaterialFlag_StopsShots))
            break;
        if (!(Material->MaterialFlags & (MaterialFlag_ShotThrough | MaterialFlag_LightShaft)))
            continue;
        if (Material->MaterialFlags & MaterialFlag_LightShaft)
            bShaft = true;
        if (GImpactEffectsEnabled && Manager)
        {
            const uint8_t Surface = HitSurfaceKind(Hit.Material);
            const uint8_t Kind = HitMaterialKind(Hit.Material);
            // The entry mark sits one normal in front of the surface. The exit mark sits one
            // normal behind it, with normal and direction both reversed so that it faces the far
            // side.
            Manager->AddImpact(ImpactType, Surface, Kind, Hit.Location + Hit.Normal, Hit.Normal, Direction, true);
            Manager->AddImpact(ImpactType, Surface, Kind, Hit.Location - Hit.Normal, Hit.Normal * -1.0f,
                               Direction * -1.0f, true);
        }
        // Overwritten at each thin surface, so the light shaft starts behind the last one the shot
        // went through.
        ExitPoint = Hit.Location - Hit.Normal;
        ExitRotation = Direction.ToRotator();
    }
    // The shaft runs from the exit point to the last contact, which gives its length.
    if (bShaft && Count > 0)
        if (UClass* RayClass = ALightRay::StaticClass())
            if (auto* Ray = Cast<ALightRay>(OwningLevel->SpawnActorOfClass(RayClass, FName(), ExitPoint, ExitRotation)))
                Ray->StartLightRay((Contacts[Count - 1].Hit.Location - ExitPoint).Length(), 0, 0, 0);

    // The end of the shot: blood on a pawn, a mark on anything else.
    if (Count > 0)
    {
            const FCheckHit& Last = Contacts[Count - 1].Hit;
        // The end of the shot leaves nothing on a backdrop, on the shooter himself or on a window.
        if (!Contacts[Count - 1].bBackdrop && Last.Actor != OwnerPawn && Last.Actor && !IsWindow(Last.Actor))
        {
            if (Cast<APawn>(Last.Actor))
            {
                // The blood's direction is reversed to point from the hit back towards the gun.
                if (Manager)
                    Manager->SpawnBloodEffect(ImpactType, UnitOrSame(Last.Location - msPosition.Location) * -1.0f,
                                              Last.Location);
                if (OwnerPawn)
                    if (UObject** Sound = ScriptMembers::ObjectMember(OwnerPawn, PawnHitConfirmSoundMember);
                        Sound && *Sound)
                        PlayActorSound(OwnerPawn, 4, *Sound);
            }
            else if (Last.Material && GImpactEffectsEnabled && Manager)
                Manager->AddImpact(ImpactType, HitSurfaceKind(Last.Material), HitMaterialKind(Last.Material),
                                   Last.Location, Last.Normal, Direction, false);
        }
    }

    // Now and then a tracer from the muzzle to the first contact.
    const float Now = Level ? Level->TimeSeconds : 0.0f;
    const bool bEvery = FireCountSeen % TracerEvery == 0;
    // fLastFireTime is 0 until the first shot, which therefore does not count as coming after a
    // pause. A fifth shot is settled by bEvery and draws no random number.
    const bool bDrawn = bEvery || RandomUnitFloat() > TracerChance || (fLastFireTime != 0.0f && Now - fLastFireTime > TracerPause);
    if (!bDrawn)
        return;
    // Contacts[0] is the nearest surface, thin ones included, so a tracer ends there even when the
    // shot goes on.
    const FVector End = Count > 0 ? Contacts[0].Hit.Location : Start + RotatorToDirection(FireAim) * fRange;
    // The tracer starts at the effects bone while the trace started at Start, so its rotation is
    // worked out anew from the muzzle.
    const FVector Muzzle = GetFXBoneLocation();
    if (auto* Trace = Cast<AFireTrace>(
            OwningLevel->SpawnActorOfClass(AFireTrace::StaticClass(), FName(), Muzzle, (End - Muzzle).ToRotator())))
        Trace->StartFireTrace(End);
}

// ---------------------------------------------------------------------------
// Between shots.

void AScann772Gun::TickRifle(float DeltaSeconds)
{
    // The delay and the cooling take turns: the tick that uses up the delay does not cool the
    // barrel yet.
    if (fGlowCoolDelay > 0.0f)
        fGlowCoolDelay -= DeltaSeconds;
    else if (BarrelGlow > 0.0f)
        BarrelGlow = std::max(0.0f, BarrelGlow - GlowCoolRate * DeltaSeconds);
    else
        BarrelGlow = 0.0f;
    UpdateClipSkin();
    const bool bFiring = (FireFlags & FireFlag_Firing) != 0;
    // While firing, the bolt changes ends on each tick. The exact comparison works because the
    // offset is assigned only 0 or fBoltTravel. At rest, an empty clip holds the bolt at
    // fBoltTravel.
    if (bFiring)
        fBoltOffset = fBoltOffset == fBoltTravel ? 0.0f : fBoltTravel;
    else
        fBoltOffset = iClipAmmo <= 0 ? fBoltTravel : 0.0f;
    // The bone is set only when the offset changes, not on each tick at rest.
    if (fBoltOffset != fLastBoltOffset)
    {
        if (auto* Instance = Cast<USkeletalMeshInstance>(GetMeshInstance()))
            Instance->SetBoneTranslation(FName(u"culasse"), 0x402, FVector(fBoltOffset, 0, 0), 0.25f, 0.0f);
        fLastBoltOffset = fBoltOffset;
    }
}

// ---------------------------------------------------------------------------
// Casings.

void AWeaponSmokeEffect::StaticConstructor(UObject* Defaults)
{
    if (auto* Gun = DeclareProperty<UObjectProperty>(Defaults->GetClass(), u"OwnerGun",
                                                     NativeMemberOffset(Defaults, &AWeaponSmokeEffect::OwnerGun)))
        Gun->ObjectClass = AScann772Gun::StaticClass();
}

void AWeaponSmokeEffect::SetOwner(AActor* NewOwner)
{
    AEmitter::SetOwner(NewOwner);
    OwnerGun = Cast<AScann772Gun>(NewOwner);
}

void AWeaponSmokeEffect::TearDown()
{
    // The gun's pointer is cleared only while it still names this effect, so smoke that has since
    // replaced it stays attached.
    if (OwnerGun && OwnerGun->SmokeEffect == this)
        OwnerGun->SmokeEffect = nullptr;
    OwnerGun = nullptr;
    AEmitter::TearDown();
}

int32_t AWeaponSmokeEffect::ClearDestroyedNativeReferences()
{
    // The base's count is carried on, so the result covers its references and OwnerGun together.
    int32_t Cleared = AEmitter::ClearDestroyedNativeReferences();
    ClearIfDestroyed(OwnerGun, Cleared);
    return Cleared;
}

void ASleeveWeapon::StaticConstructor(UObject* Defaults)
{
    DeclareProperty<UFloatProperty>(Defaults->GetClass(), u"SleeveGlow",
                                    NativeMemberOffset(Defaults, &ASleeveWeapon::SleeveGlow));
}

// Serves the first throw and each later one, so everything a previous flight changed, such as
// pose, speed and glow, has to be set again here.
void ASleeveWeapon::ThrowFrom(const FCoords& Bone)
{
    ActorFlags &= ~AF_Hidden;
    msPosition.Location = Bone.Origin;
    msPosition.Rotation = Bone.GetRotation();
    SetZone(0, 0);
    // Mostly along the bone's X axis at 300 to 400, plus 100 in a random direction, so the
    // casing's speed lies between 200 and 500.
    const FVector Linear = RandomUnitVector() * 100.0f + Bone.XAxis * (300.0f + 100.0f * RandomUnitFloat());
    const FVector Angular = RandomUnitVector() * 30.0f;
    // The physics body is set up on the first throw; later throws find PT_Simulated already set
    // and use the same body again.
    if (PhysicsType != PT_Simulated)
    {
        PhysicsType = PT_Simulated;
        if (GEngineServices.Physics)
            GEngineServices.Physics->InitActorPhysics(this);
    }
    if (GEngineServices.Physics)
    {
        // Must follow the change of location and rotation, or the body would fly from where it
        // last lay. It is woken because a body at rest may be asleep.
        GEngineServices.Physics->SetActorBodyPose(this);
        GEngineServices.Physics->WakeActorBody(this);
    }
    if (auto* Body = dynamic_cast<FPhysicsObject*>(msPhysics.PhysicsObject))
        if (FBodyPhysicsObject* Rigid = Body->AsBody())
        {
            Rigid->SetLinearVelocity(Linear, true);
            Rigid->SetAngularVelocity(Angular, true);
        }
    SetVelocity(Linear);
    // The glow comes from the class defaults, so a casing used again starts as hot as a new one.
    if (const auto* Defaults = Cast<ASleeveWeapon>(GetClass()->GetDefaultObject()))
        SleeveGlow = Defaults->SleeveGlow;
    ActorFlags2 &= ~1u;
}

int32_t ASleeveWeapon::TickActor(float DeltaSeconds, int32_t TickType)
{
    // A casing becomes simulated in ThrowFrom, so a parked one does not cool before its first
    // throw.
    if (PhysicsType == PT_Simulated && SleeveGlow > 0.0f)
        SleeveGlow = std::max(0.0f, SleeveGlow - SleeveGlowCoolRate * DeltaSeconds);
    return AActor::TickActor(DeltaSeconds, TickType);
}
