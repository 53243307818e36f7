/*
 * Runs two visual effects from the tick: a stretched tracer that spins, widens and fades, and a
 * light shaft whose size and glow follow a summed light intensity. Each start method sizes its
 * actor and puts private material copies at the front of its skins, because the ticks write
 * opacity straight into those material objects. Rays close together form a group: the first
 * becomes leader and sums the lights, and later ones copy its base intensity and are counted in
 * its FollowerCount. That count keeps the leader from fading, so it has to fall again when a
 * follower finishes.
 */
#include "game/weapons/ShotEffects.h"

#include "engine/actor/ActorSounds.h"
#include "engine/actor/InfoActors.h"
#include "engine/collision/Primitive.h"
#include "engine/level/Level.h"
#include "mesh_anim/Mesh.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "render_base/materials/ModernMaterial.h"

#include <algorithm>
#include <cmath>

MG_IMPLEMENT_CLASS(AFireTrace)
MG_IMPLEMENT_CLASS(ALightRay)

namespace
{
// The flags of a private material copy (public; a copy).
constexpr uint32_t PrivateCopyFlags = 0x80004;

void execFireTracePostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    static_cast<AFireTrace*>(Object)->PostNetBeginPlay();
}

// Ties a number to its handler, class name and function name. The handler casts without checking,
// so a row must name the class that its handler casts to.
const FNativeFunctionRow Rows[] = {
    {2982, &execFireTracePostNetBeginPlay, u"AFireTrace", u"execPostNetBeginPlay"},
};

// Reads 0 without a level. A ray started in that condition sees no time pass and so never reaches
// its fade.
float Now(const AActor* Actor)
{
    return Actor->Level ? Actor->Level->TimeSeconds : 0.0f;
}

// The material of every slot of a mesh, in slot order.
TArray<UObject*> MeshMaterials(UObject* Mesh)
{
    // A mesh of neither kind yields an empty list, and then no copies are made.
    TArray<UObject*> Out;
    if (auto* Lod = Cast<ULodMesh>(Mesh))
        Out = Lod->Materials;
    else if (auto* Static = Cast<UStaticMesh>(Mesh))
        for (const FStaticMeshMaterial& Slot : Static->Materials)
            Out.AddItem(Slot.Material);
    return Out;
}

// The copies a tracer or a ray made for itself go with it; the level's own
// tear-down takes everything at once.
void ReleasePrivateSkins(AActor* Actor)
{
    Actor->EmptySkins();
}

// Writes into the material objects themselves, so a skin shared with another actor would fade
// there too. Skins that are not transparent basic materials are passed over, and a null Glow
// leaves the emissive strength as it is.
void FadeSkins(AActor* Actor, float Opacity, const float* Glow)
{
    for (int32_t i = 0; i < Actor->GetSkinCount(); ++i)
    {
        auto* Skin = Cast<UTranspBasicModernMaterial>(Actor->GetSkin(i));
        if (!Skin)
            continue;
        Skin->Opacity = Opacity;
        if (Glow)
            if (auto* Emissive = Cast<UTranspEmissiveModernMaterial>(Skin))
                Emissive->TranspEmissiveStrength = *Glow;
    }
}

// Light kinds lit through a frustum rather than a sphere.
bool IsSpotKind(uint8_t Kind)
{
    return Kind == 3 || Kind == 4 || Kind == 6;
}

bool IsExcludedLight(AActor* Light)
{
    static const FName TorchClass(u"TorchLight");
    static const FName SpyLightClass(u"LightEffects");
    // Walks up the superclasses, so a light derived from either named class is excluded as well.
    for (UClass* Class = Light->GetClass(); Class; Class = Class->GetSuperClass())
        if (Class->GetFName() == TorchClass || Class->GetFName() == SpyLightClass)
            return true;
    return false;
}

// Whether a light reaches a place: a spot when the place lies inside its
// cone, another kind within 25 times its radius (plus one).
bool LightReaches(AActor* Light, const FVector& At)
{
    const FVector ToPlace = At - Light->msPosition.Location;
    const float Distance = ToPlace.Length();
    if (IsSpotKind(Light->msLight.LightType))
    {
        // A light exactly at the place has no direction to it, and the cosine below would divide
        // by zero.
        if (Distance <= 0.0f)
            return true;
        const float Cone = std::clamp(Light->msLight.LightCone / 256.0f, 0.0f, 1.0f);
        const float Cosine = (RotatorToDirection(Light->msPosition.Rotation) | ToPlace) / Distance;
        // The test is on the angle alone, so distance and radius do not limit a spot. LightCone
        // 128 gives Cone 0.5, which accepts a cosine of 0.5 or more, that is up to 60 degrees off
        // the axis.
        return Cosine >= 1.0f - Cone;
    }
    // Radius 10 reaches 25 * 11 = 275 units, and radius 0 still reaches 25.
    return Distance <= 25.0f * (Light->msLight.LightRadius + 1.0f);
}
} // namespace

void InsertPrivateMaterialCopies(AActor* Actor, UClass* MaterialClass)
{
    const TArray<UObject*> Materials = MeshMaterials(Actor->GetMesh());
    int32_t At = 0;
    for (UObject* Source : Materials)
    {
        // Skipped materials leave no gap, since the insert position advances only after a copy is
        // placed. Materials A, none, B become copies of A and B at skins 0 and 1, with the earlier
        // skins moved up behind them.
        if (!Source || (MaterialClass && !Source->IsA(MaterialClass)))
            continue;
        UObject* Copy = UObject::CreateAndConstruct(Source->GetClass(), UObject::FindOutermost(Source), FName(),
                                                    PrivateCopyFlags, Source);
        if (!Copy)
            continue;
        if (auto* Modern = Cast<UModernMaterial>(Copy))
        {
            // The device prepares the copy afresh.
            Modern->DeviceRecord = nullptr;
            // The copy is built from the source's own class, so when the source passes this cast
            // the copy has the same type and the static_cast holds.
            if (auto* From = Cast<UTranspBasicModernMaterial>(Source))
                static_cast<UTranspBasicModernMaterial*>(Copy)->Opacity = From->Opacity;
        }
        Actor->InsertZeroedSkins(At, 1);
        Actor->SetSkin(At++, Copy);
    }
}

// ---------------------------------------------------------------------------
// Tracer

void AFireTrace::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    DeclareProperty<UFloatProperty>(Class, u"fTraceSpeed", NativeMemberOffset(Defaults, &AFireTrace::fTraceSpeed));
    DeclareProperty<UFloatProperty>(Class, u"fTraceTime", NativeMemberOffset(Defaults, &AFireTrace::fTraceTime));
}

void AFireTrace::StartFireTrace(const FVector& End)
{
    TraceEnd = End;
    float HalfLength = 0.0f;
    if (auto* Mesh = Cast<UPrimitive>(GetMesh()))
        HalfLength = 0.5f * (Mesh->BoundingBox.Max.X - Mesh->BoundingBox.Min.X);
    // Measured before the location is overwritten below; afterwards the distance would be 0.
    const float Distance = (End - msPosition.Location).Length();
    // The scale is the distance over the mesh's full X extent. A mesh 200 long over a distance of
    // 1000 gets 1000 / (2 * 100) = 5. Without a primitive mesh, or with a flat one, it stays 1.
    const float LengthScale = HalfLength > 0.0f ? Distance / (2.0f * HalfLength) : 1.0f;
    SetDrawScale3D(FVector(LengthScale, 0.1f, 0.1f));
    msPosition.Location = End;
    InsertPrivateMaterialCopies(this, nullptr);
    TraceFlags |= TraceFlag_Active;
    fTraceTime = 0.0f;
    NoteChange();
}

void AFireTrace::PostNetBeginPlay()
{
    // The velocity is taken from the rotation once, so the rotation has to be set before this
    // call.
    SetVelocity(RotatorToDirection(msPosition.Rotation) * fTraceSpeed);
    if (ActorSound)
        PlayActorSound(this, 4, ActorSound);
}

int32_t AFireTrace::TickActor(float DeltaSeconds, int32_t TickType)
{
    const int32_t Ticked = AActor::TickActor(DeltaSeconds, TickType);
    // The base tick runs first and its result is passed on. A tracer that was not started, or that
    // has ended, goes no further.
    if (!Ticked || !IsActive())
        return Ticked;
    msPosition.Rotation.Roll += int32_t(DeltaSeconds * 4000.0f);
    fTraceTime += DeltaSeconds;
    // Falls from 0.8 to 0 over the first second and stays there.
    fTraceGlow = std::max(0.0f, 0.8f - 0.8f * fTraceTime);
    // The factor is 1 / 0.7, the inverse of the time between fade start and end of life. Opacity
    // is 1 at 1.8 s, about 0.5 at 2.15 s and about 0 at 2.5 s.
    if (fTraceTime > TraceFadeStartSeconds)
        FadeSkins(this, 1.0f - (fTraceTime - TraceFadeStartSeconds) * 1.4285713f, nullptr);
    if (fTraceTime < TraceLifeSeconds)
    {
        FVector& Scale = GetDrawScale3D();
        // Over the full 2.5 s the length scale loses 0.5, while Y and Z grow from 0.1 to about
        // 0.475.
        Scale.X -= 0.2f * DeltaSeconds;
        Scale.Y += 0.15f * DeltaSeconds;
        Scale.Z += 0.15f * DeltaSeconds;
    }
    else
    {
        // The tracer is hidden and stops updating, but it is not destroyed here.
        ActorFlags |= AF_Hidden;
        TraceFlags &= ~TraceFlag_Active;
    }
    NoteChange();
    return Ticked;
}

void AFireTrace::TearDown()
{
    ReleasePrivateSkins(this);
    AActor::TearDown();
}

// ---------------------------------------------------------------------------
// Light ray

void ALightRay::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    DeclareProperty<UFloatProperty>(Class, u"fBaseIntensity", NativeMemberOffset(Defaults, &ALightRay::fBaseIntensity));
    DeclareProperty<UIntProperty>(Class, u"FollowerCount", NativeMemberOffset(Defaults, &ALightRay::FollowerCount));
}

float LightRayBaseIntensity(ALightRay* Ray)
{
    float Sum = 0.0f;
    for (AActor* Light : Ray->NearbyLights)
        if (Light && !Light->IsBeingDeleted())
            Sum += Light->msLight.LightMultiplier;
    return Sum;
}

void ALightRay::StartLightRay(float MaxLength, int32_t ValueA, int32_t ValueB, int32_t ValueC)
{
    // Cleared first because the search below decides the role anew.
    RayFlags &= ~RayFlag_Leader;
    SetupValues[0] = ValueA;
    SetupValues[1] = ValueB;
    SetupValues[2] = ValueC;
    fMaxLength = MaxLength;

    ALightRay* Leader = nullptr;
    if (OwningLevel)
        for (AActor* Actor : OwningLevel->Actors[ActorList_All].Actors)
        {
            auto* Other = Cast<ALightRay>(Actor);
            if (!Other || Other == this || !Other->IsLeader() || Other->IsBeingDeleted() || Other->GetHidden())
                continue;
            // The limit is about 173 units, the square root of 30000. The first leader in list
            // order wins, not the nearest. Only leaders qualify, so a follower never hangs on
            // another follower.
            if ((Other->msPosition.Location - msPosition.Location).SizeSquared() <= RayShareSquaredDistance)
            {
                Leader = Other;
                break;
            }
        }
    if (Leader)
    {
        LeaderRay = Leader;
        ++Leader->FollowerCount;
        fBaseIntensity = Leader->fBaseIntensity;
    }
    else
    {
        RayFlags |= RayFlag_Leader;
        // The lights that reach the ray are gathered once.
        NearbyLights.Empty();
        // Lights that appear or move later do not change the list; only the brightness of the
        // gathered ones is read again.
        if (OwningLevel)
            for (AActor* Actor : OwningLevel->Actors[ActorList_All].Actors)
                if (Actor && Actor != this && Actor->msLight.LightType != 0 && !Actor->IsBeingDeleted() &&
                    !IsExcludedLight(Actor) && LightReaches(Actor, msPosition.Location))
                    NearbyLights.AddItem(Actor);
        fBaseIntensity = LightRayBaseIntensity(this);
    }
    InsertPrivateMaterialCopies(this, UTranspEmissiveModernMaterial::StaticClass());
    ApplyIntensity(fTorchIntensity + fBaseIntensity);
    fSpawnTime = Now(this);
}

void ALightRay::ApplyIntensity(float X)
{
    float Length = 0.02f * X + 0.5f;
    if (Length > fMaxLength)
        Length = fMaxLength * 0.0416666679f * 0.75f;
    // Width is 1 below 100 and steps to 1.2 at 100, then grows by 0.01 per unit, giving 2 at 180.
    const float Width = X < 100.0f ? 1.0f : (X - 80.0f) * 0.01f + 1.0f;
    SetDrawScale3D(FVector(Length, Width, Width));
    // Runs from 0.1 at intensity 0 through 0.55 at 50 to 1 at 100 and above, so a fading ray keeps
    // a faint opacity until it is destroyed.
    const float Opacity = std::min(X, 100.0f) * 0.009f + 0.1f;
    const float Glow = X < 100.0f ? 0.0f : X * 100.0f;
    for (int32_t i = 0; i < GetSkinCount(); ++i)
        if (auto* Skin = Cast<UTranspEmissiveModernMaterial>(GetSkin(i)))
        {
            Skin->Opacity = Opacity;
            Skin->TranspEmissiveStrength = Glow;
        }
    NoteChange();
}

float ALightRay::TorchIntensity() const
{
    // Torches are not gathered yet: their on switch and aim belong to the
    // torch's own class.
    return 0.0f;
}

void ALightRay::ReleaseLeader()
{
    if (LeaderRay && LeaderRay->FollowerCount > 0)
        --LeaderRay->FollowerCount;
    LeaderRay = nullptr;
}

int32_t ALightRay::TickActor(float DeltaSeconds, int32_t TickType)
{
    if (IsBeingDeleted())
        return AActor::TickActor(DeltaSeconds, TickType);
    fRecomputeTimer += DeltaSeconds;
    const bool bSecondPassed = fRecomputeTimer > 1.0f;
    fTorchIntensity = TorchIntensity();

    const float Time = Now(this);
    const bool bLivedOut = Time - fSpawnTime > RayLifeSeconds;
    if (IsLeader())
    {
        // Followers cancel a fade that has already begun. A start time of 0 means not fading, and
        // the life test takes over again once the last follower has gone.
        if (FollowerCount > 0)
            fFadeStartTime = 0.0f;
        else if (bLivedOut && fFadeStartTime == 0.0f)
            fFadeStartTime = Time;
        if (FollowerCount > 0 || fFadeStartTime == 0.0f)
            if (bSecondPassed)
                fBaseIntensity = LightRayBaseIntensity(this);
    }
    else
    {
        // A follower lives out its own 15 s whatever its leader does. Until its fade begins it
        // takes over the leader's base intensity about once a second.
        if (bLivedOut && fFadeStartTime == 0.0f)
            fFadeStartTime = Time;
        else if (fFadeStartTime == 0.0f && bSecondPassed && LeaderRay && !LeaderRay->IsBeingDeleted())
            fBaseIntensity = LeaderRay->fBaseIntensity;
    }

    float Intensity = fTorchIntensity + fBaseIntensity;
    if (fFadeStartTime != 0.0f)
    {
        const float Fading = Time - fFadeStartTime;
        if (Fading > RayFadeSeconds)
        {
            // Done before the destruction so that the leader's count falls and the leader can fade
            // in turn. For a leader this changes nothing, as its LeaderRay is null.
            ReleaseLeader();
            if (OwningLevel)
                OwningLevel->DestroyLevelActor(this);
            return 1;
        }
        // Scales from 1 down to 0 over the half second: 0.25 s into the fade the factor is (0.5 -
        // 0.25) * 2 = 0.5.
        Intensity *= (RayFadeSeconds - Fading) * 2.0f;
    }
    ApplyIntensity(Intensity);
    if (bSecondPassed)
    {
        RefreshFlags |= RayRefresh_Due;
        // Restarts from 0 and drops the excess, so the interval is always somewhat more than a
        // second.
        fRecomputeTimer = 0.0f;
    }
    return AActor::TickActor(DeltaSeconds, TickType);
}

void ALightRay::TearDown()
{
    ReleasePrivateSkins(this);
    AActor::TearDown();
}

const FNativeFunctionRow* GetShotEffectNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
