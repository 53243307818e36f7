/*
 * Turns a reported hit into a decal, a spark or debris effect, a blood effect and a sound, asking
 * the impact type's default object how each should look. Hits sent through script enter by the
 * exec functions, which drop those the local player's own controller caused. AddImpact copies the
 * decal actors into plain records, lets the pool rules choose a slot on those records, then writes
 * the result back between a detach and an attach. Effects sit in a separate list, placed by
 * distance from the player when they spawn and cut off at MaxEffects. The closing functions find
 * or spawn the level's manager and call its blood event by name.
 */
#include "game/weapons/ImpactManager.h"

#include "core/Random.h"
#include "engine/actor/ActorSounds.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "engine/level/LevelActorLists.h"
#include "game/actors/LocalPlayer.h"
#include "game/weapons/BulletImpact.h"
#include "game/weapons/DemoGunValues.h"
#include "game/weapons/ImpactTypes.h"
#include "game/weapons/Weapon.h"
#include "game/weapons/WeaponRemoteFunctions.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"

#include <algorithm>
#include <cmath>
#include <cstring>

MG_IMPLEMENT_CLASS(ASImpactManager)

namespace
{
// The cast is unchecked: it relies on the rows below being bound to this class, so Object must be
// an impact manager.
ASImpactManager* ManagerOf(UObject* Object)
{
    return static_cast<ASImpactManager*>(Object);
}

void execAddImpact(UObject* Object, void* Block, void*, uint32_t* Bits)
{
    FNativeParams Params(Block, Bits);
    // The arguments come off the block one after another, so these reads must keep the order and
    // types of the script declaration. They go into locals first because C++ does not fix the
    // order in which the arguments of a call are evaluated.
    auto* Type = Cast<UClass>(Params.Get<UObject*>());
    const uint8_t Surface = Params.Get<uint8_t>();
    const uint8_t Material = Params.Get<uint8_t>();
    const FVector Location = Params.GetStruct<FVector>();
    const FVector Normal = Params.GetStruct<FVector>();
    const FVector Direction = Params.GetStruct<FVector>();
    auto* Instigating = Cast<AActor>(Params.Get<UObject*>());
    if (!ManagerOf(Object)->IsOwnImpact(Instigating))
        ManagerOf(Object)->AddImpact(Type, Surface, Material, Location, Normal, Direction, false);
}

void execAddBloodEffect(UObject* Object, void* Block, void*, uint32_t* Bits)
{
    FNativeParams Params(Block, Bits);
    auto* Type = Cast<UClass>(Params.Get<UObject*>());
    const FVector Location = Params.GetStruct<FVector>();
    const FVector Direction = Params.GetStruct<FVector>();
    auto* Instigating = Cast<AActor>(Params.Get<UObject*>());
    // SpawnBloodEffect takes the direction before the location, the reverse of the order read
    // above. Both are FVector, so a swap would still compile.
    if (!ManagerOf(Object)->IsOwnImpact(Instigating))
        ManagerOf(Object)->SpawnBloodEffect(Type, Direction, Location);
}

void execNotifyDestroyedEffect(UObject* Object, void* Block, void*, uint32_t* Bits)
{
    FNativeParams Params(Block, Bits);
    ManagerOf(Object)->NotifyDestroyedEffect(Cast<AActor>(Params.Get<UObject*>()));
}

const FNativeFunctionRow Rows[] = {
    {2548, &execNotifyDestroyedEffect, u"ASImpactManager", u"execNotifyDestroyedEffect"},
    {2580, &execAddImpact, u"ASImpactManager", u"execAddImpact"},
    {3411, &execAddBloodEffect, u"ASImpactManager", u"execAddBloodEffect"},
};

// Passed in place of a surface kind, so a blood effect is found by the same question as a spark.
constexpr int32_t BloodEffectKind = 18;

// The decal fields as their script class declares them.
float FloatOr(UObject* Object, const char16_t* Name, float Default)
{
    // A null pointer means the object has no such field; the caller's default then stands in, so a
    // decal or type of any class can be read.
    const float* Value = ScriptMembers::FloatMember(Object, Name);
    return Value ? *Value : Default;
}

int32_t IntOr(UObject* Object, const char16_t* Name, int32_t Default)
{
    const int32_t* Value = ScriptMembers::IntMember(Object, Name);
    return Value ? *Value : Default;
}

// The impact type's question: a class from its script, else from the
// bullet tables it holds.
UClass* EffectClassOf(UObject* TypeDefaults, uint32_t SurfaceKind, const FVector& Direction)
{
    FScriptEventCall Ask(TypeDefaults, FName(u"GetEffectClass"));
    // A script answer is final: when the function exists and gives null there is no effect, and
    // the native tables below are not tried.
    if (Ask.IsFound())
    {
        Ask.Add(FScriptEventValue(int32_t(SurfaceKind))).Add(Direction).Call();
        UObject* Answer = nullptr;
        // The slot is a byte pointer with no promise of pointer alignment, so the answer is copied
        // out rather than read in place. Without a slot Answer stays null.
        if (const uint8_t* Slot = Ask.ResultSlot())
            std::memcpy(&Answer, Slot, sizeof(Answer));
        return Cast<UClass>(Answer);
    }
    if (auto* Native = Cast<ASImpactEffectBase>(TypeDefaults))
        return Native->GetEffectClass(SurfaceKind, Direction);
    // A type that script declares: the bullet tables it holds by name.
    return BulletEffectClass(TypeDefaults, SurfaceKind, Direction);
}

// Asks in the same order as EffectClassOf: the script function, the native class, then the bullet
// tables held by name. False tells AddImpact to leave the slot empty.
bool PrepareDecalOf(UObject* TypeDefaults, uint32_t SurfaceKind, AActor* Decal)
{
    FScriptEventCall Ask(TypeDefaults, FName(u"PrepareDecal"));
    if (Ask.IsFound())
    {
        Ask.Add(FScriptEventValue(int32_t(SurfaceKind))).Add(FScriptEventValue(static_cast<UObject*>(Decal))).Call();
        return Ask.ResultWord() != 0;
    }
    if (auto* Native = Cast<ASImpactEffectBase>(TypeDefaults))
        return Native->PrepareDecal(SurfaceKind, Decal);
    // A negative group means the surface takes no mark. It is tested first, so the projector's
    // material set is not touched for such a surface.
    if (auto* Projector = Cast<AProjector>(Decal))
        return BulletDecalGroup(SurfaceKind) >= 0 &&
               LoadDecalMaterial(Projector, BulletDecalMaterial(TypeDefaults, SurfaceKind));
    // A decal that is not a projector has no material set, so it is handed the material through
    // its ProjTexture field, looked up by name.
    const EBulletDecal Kind = ClassifyBulletDecal(SurfaceKind, BulletDecalMaterial(TypeDefaults, SurfaceKind));
    if (Kind == EBulletDecal::Bitmap || Kind == EBulletDecal::ModernMaterial)
    {
        if (UObject** Texture = ScriptMembers::ObjectMember(Decal, u"ProjTexture"))
            *Texture = BulletDecalMaterial(TypeDefaults, SurfaceKind);
        return true;
    }
    return false;
}
// A pooled decal that is a projector is taken off the surfaces it lies on
// before it moves and thrown again once placed (the level carries both out).
void DetachDecal(AActor* Decal)
{
    auto* Projector = Cast<AProjector>(Decal);
    if (Projector && ULevel::IsLive(Projector->OwningLevel))
        Projector->OwningLevel->QueueProjectorDetach(Projector);
}

void AttachDecal(AActor* Decal)
{
    auto* Projector = Cast<AProjector>(Decal);
    if (Projector && ULevel::IsLive(Projector->OwningLevel))
        Projector->OwningLevel->QueueProjectorAttach(Projector);
}
} // namespace

// The actor's own fields are found by name, since a pooled decal may be of a class declared in
// script. A null decal gives a default record, and a missing field leaves its default in place.
FPooledDecal ReadPooledDecal(AActor* Decal)
{
    FPooledDecal State;
    if (!Decal)
        return State;
    State.Location = Decal->msPosition.Location;
    State.Facing = RotatorToDirection(Decal->msPosition.Rotation);
    State.bInUse = ScriptMembers::BoolMember(Decal, u"bDecalInUse");
    State.Scale = FloatOr(Decal, u"DecalScale", 1.0f);
    // The clamp keeps the level a valid index into the sizes, whatever the actor holds: a stored
    // -2 is read as 0.
    State.Level = std::clamp(IntOr(Decal, u"DecalLevel", 0), 0, DecalMaxLevel);
    int32_t Count = 0;
    // Copies up to the shorter of the two arrays; sizes the actor does not have keep the record's
    // defaults.
    if (const float* Sizes = ScriptMembers::FloatArrayMember(Decal, u"DecalSizes", Count))
        for (int32_t Level = 0; Level <= DecalMaxLevel && Level < Count; ++Level)
            State.Sizes[Level] = Sizes[Level];
    State.DrawScale = Decal->GetDrawScale();
    return State;
}

// Writes back everything ReadPooledDecal took except the sizes, which belong to the actor and are
// not changed by the pool.
void WritePooledDecal(AActor* Decal, const FPooledDecal& State, bool bNewRoll)
{
    if (!Decal)
        return;
    ScriptMembers::SetBoolMember(Decal, u"bDecalInUse", State.bInUse);
    // A freed decal just has its flag cleared. Its place, level and scale stay on the actor and
    // mean nothing until the slot is placed again.
    if (!State.bInUse)
        return;
    if (float* Scale = ScriptMembers::FloatMember(Decal, u"DecalScale"))
        *Scale = State.Scale;
    if (int32_t* Level = ScriptMembers::IntMember(Decal, u"DecalLevel"))
        *Level = State.Level;
    Decal->SetDrawScale(State.DrawScale);
    Decal->msPosition.Location = State.Location;
    FRotator Rotation = State.Facing.ToRotator();
    // A direction carries no roll, so the roll is set apart: a random one for a new mark, so that
    // marks do not all look alike, or the one the decal had. A full turn is 65536 units; a random
    // 0.25 gives 16384, a quarter turn.
    Rotation.Roll = bNewRoll ? int32_t(RandomUnitFloat() * 65536.0f) : Decal->msPosition.Rotation.Roll;
    Decal->msPosition.Rotation = Rotation;
    Decal->NoteChange();
}

void ASImpactManager::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    if (auto* Pool = DeclareProperty<UObjectProperty>(Class, u"Decals",
                                                      NativeMemberOffset(Defaults, &ASImpactManager::Decals)))
    {
        Pool->ObjectClass = AActor::StaticClass();
        // The element count makes one declared property cover the whole native array, so script
        // can index each slot.
        Pool->ElementCount = DecalPoolSize;
    }
    DeclareProperty<UIntProperty>(Class, u"MaxEffects", NativeMemberOffset(Defaults, &ASImpactManager::MaxEffects));
    // One manager per level reaches every client, which keeps its own pool
    // and effects and hears of each impact through AddImpact.
    auto* Manager = static_cast<ASImpactManager*>(Defaults);
    Manager->msNetwork.RemoteRole = ROLE_SimulatedProxy;
    Manager->msNetwork.NetFlags |= NF_AlwaysRelevant;
    // Zero counts as not set, so a bound already given on the default object is kept.
    if (Manager->MaxEffects == 0)
        Manager->MaxEffects = DefaultMaxEffects;
    DeclareInventoryRemoteFunctions(Class);
}

void ASImpactManager::FillDecalPool(UClass* DecalClass)
{
    if (!OwningLevel || !DecalClass || !DecalClass->IsChildOf(AActor::StaticClass()))
        return;
    // One filled slot is enough to stop, so a pool that script filled, even in part, is not mixed
    // with another class.
    for (AActor* Decal : Decals)
        if (Decal)
            return;
    for (AActor*& Decal : Decals)
    {
        // The manager is passed as the owner. If a spawn fails the slots before it stay filled,
        // the rest stay null, and AddImpact blocks the null ones.
        Decal = OwningLevel->SpawnActorOfClass(DecalClass, FName(), msPosition.Location, FRotator(), nullptr, 0, this);
        if (!Decal)
            return;
        // Each machine's decals are its own.
        Decal->msNetwork.RemoteRole = ROLE_None;
    }
}

// Compares against the local controller itself, so a caller must pass the controller and not its
// pawn. A null instigator is nobody's own hit and is therefore shown.
bool ASImpactManager::IsOwnImpact(AActor* Instigating) const
{
    return Instigating && Instigating == LocalPlayerControllerOf(this);
}

// Prefers the pawn's place, then the controller's. With no local player the answer is the origin,
// and distances are measured from there.
FVector ASImpactManager::PlayerLocation() const
{
    AActor* Local = LocalPlayerControllerOf(this);
    auto* Controller = Cast<AController>(Local);
    if (Controller && Controller->Pawn)
        return Controller->Pawn->msPosition.Location;
    return Local ? Local->msPosition.Location : FVector();
}

void ASImpactManager::AddImpact(UClass* ImpactType, uint8_t SurfaceKind, uint8_t MaterialKind,
                                const FVector& HitLocation, const FVector& HitNormal, const FVector& ShotDirection,
                                bool bNoMerge)
{
    // With effects switched off or no type given there is no default object, and the hit leaves
    // nothing at all, not even a sound.
    UObject* D = GImpactEffectsEnabled && ImpactType ? ImpactType->GetDefaultObject() : nullptr;
    if (!D)
        return;
    // The match is exact, so a subclass of the bullet type does not pass through this call.
    if (ImpactType == AImpactEffectBullet::StaticClass())
        GiveDemoBulletDecals(static_cast<AImpactEffectBullet*>(D));
    // A pool that no script filled holds the bullet type's own projectors.
    if (!Decals[0])
        FillDecalPool(AImpactEffectBullet::StaticClass());
    int32_t SizeCount = 0;
    const float* Sizes = ScriptMembers::FloatArrayMember(D, u"DecalSizes", SizeCount);
    const int32_t StartLevel = IntOr(D, u"DecalLevel", 0);
    // A type without sizes, or with a starting level outside them, counts as size 0. With sizes 4
    // and 8 and a level of 1 the base size is 8.
    const float BaseSize = Sizes && StartLevel >= 0 && StartLevel < SizeCount ? Sizes[StartLevel] : 0.0f;
    const FDecalFacing Facing = ComputeDecalFacing(HitNormal, ShotDirection);

    FDecalPool Pool;
    for (int32_t Index = 0; Index < DecalPoolSize; ++Index)
    {
        if (Decals[Index])
            Pool.Set(Index, ReadPooledDecal(Decals[Index]));
        else
            Pool.Block(Index); // an empty slot is never chosen to merge into
    }
    // A slanted hit leaves a longer mark, so the size is divided by the incidence cosine: size 4
    // at a cosine of 0.5 asks for 8. This needs a cosine above zero from ComputeDecalFacing.
    // Merging is off when either the caller or the facing forbids it.
    const FDecalChoice Choice = ChooseDecalSlot(Pool, HitLocation, BaseSize / Facing.Cosine, Facing.Cosine,
                                                PlayerLocation(), bNoMerge || !Facing.bMerge);
    // These are the slots the choice gave up. Each projector is detached first, and its record is
    // freed before it is written so that the cleared flag reaches the actor.
    for (int32_t Freed : Choice.Freed)
    {
        DetachDecal(Decals[Freed]);
        Pool.Free(Freed);
        WritePooledDecal(Decals[Freed], Pool[Freed], false);
    }
    AActor* Used = Choice.Slot >= 0 ? Decals[Choice.Slot] : nullptr;
    // A slot chosen without bPlace means the decal already there stands for this hit. Nothing is
    // moved, but it still counts as a decal, so the sound plays.
    bool bDecal = Used && !Choice.bPlace;
    if (Used && Choice.bPlace)
    {
        // The old mark is removed before the type is asked for a material. If the type refuses,
        // the slot is left free and detached instead of showing a stale mark.
        DetachDecal(Used);
        Pool.Free(Choice.Slot);
        WritePooledDecal(Used, Pool[Choice.Slot], false);
        if (PrepareDecalOf(D, SurfaceKind, Used))
        {
            Pool.Place(Choice.Slot, Choice.Center, Choice.Level, Facing);
            WritePooledDecal(Used, Pool[Choice.Slot], true);
            AttachDecal(Used);
            bDecal = true;
        }
    }
    // Runs whatever became of the decal: a surface that takes no mark can still throw sparks.
    SpawnEffect(D, SurfaceKind, HitLocation, HitNormal, ShotDirection);
    UObject** Sound = ScriptMembers::ObjectMember(D, u"ImpactSound");
    if (bDecal && Sound && *Sound)
    {
        // The material kind is written before the sound starts, so a read of the byte during that
        // call finds this hit's kind.
        if (uint8_t* Byte = ScriptMembers::MemberOf<UByteProperty, uint8_t>(Used, u"ImpactSoundByte"))
            *Byte = MaterialKind;
        PlayActorSound(Used, 0, *Sound);
    }
}

void ASImpactManager::SpawnEffect(UObject* D, uint8_t SurfaceKind, const FVector& HitLocation,
                                  const FVector& HitNormal, const FVector& V)
{
    // Mirrors the shot about the surface, then leans the result a fifth towards the normal. A unit
    // shot (0.6, 0, -0.8) on a floor with normal (0, 0, 1) mirrors to (0.6, 0, 0.8) and ends as
    // (0.48, 0, 0.84).
    FVector R = (V - HitNormal * (2.0f * (V | HitNormal))) * 0.8f + HitNormal * 0.2f;
    // Each axis is shifted by at most 0.125 either way, so repeated hits on one spot do not throw
    // identical sparks. The vector is not normalized afterwards.
    R.X += (RandomUnitFloat() - 0.5f) * 0.25f;
    R.Y += (RandomUnitFloat() - 0.5f) * 0.25f;
    R.Z += (RandomUnitFloat() - 0.5f) * 0.25f;
    UClass* Class = EffectClassOf(D, SurfaceKind, R);
    if (!Class || !OwningLevel)
        return;
    // Starts the effect 4 units off the surface so that it does not begin inside the wall.
    const FVector P = HitLocation + HitNormal * 4.0f;
    const FVector Player = PlayerLocation();
    const float Away = (P - Player).SizeSquared();
    int32_t At = 0;
    // Squared distances are enough for comparing. The walk passes null entries and effects no
    // farther than this one: with distances 10, 30 and 50, a new effect at 40 gets position 2.
    while (At < Effects.Num() && !(Effects[At] && (Effects[At]->msPosition.Location - Player).SizeSquared() > Away))
        ++At;
    // The list is already full of effects that are no farther away, so this one is not spawned at
    // all.
    if (At >= MaxEffects)
        return;
    AActor* Effect = OwningLevel->SpawnActorOfClass(Class, FName(), P, R.ToRotator(), nullptr, 0, nullptr, Instigator);
    if (!Effect)
        return;
    // Entered after the spawn has succeeded, so a failed spawn costs no other effect its place.
    // The list is not sorted again when the player moves, so its order is that of the distances at
    // insertion.
    Effects.Insert(At, 1);
    Effects[At] = Effect;
    if (Effects.Num() > MaxEffects)
    {
        AActor* Last = Effects.Last();
        // Taken off the list before it is destroyed, so a NotifyDestroyedEffect call during the
        // destruction finds no entry and cannot shift the list.
        Effects.Remove(Effects.Num() - 1, 1);
        if (Last)
            OwningLevel->DestroyLevelActor(Last);
    }
}

// Blood effects do not enter the Effects list, so MaxEffects does not bound them and they push out
// no sparks. The direction is used as given, without scatter.
void ASImpactManager::SpawnBloodEffect(UClass* ImpactType, const FVector& Direction, const FVector& Location)
{
    if (!ImpactType || !OwningLevel)
        return;
    if (UClass* Class = EffectClassOf(ImpactType->GetDefaultObject(), BloodEffectKind, Direction))
        OwningLevel->SpawnActorOfClass(Class, FName(), Location, Direction.ToRotator(), nullptr, 0, nullptr,
                                       Instigator);
}

// Keeps the list free of pointers to destroyed effects. An effect that is not listed is ignored,
// and the loop ends at the first match because the removal shifts the later indexes.
void ASImpactManager::NotifyDestroyedEffect(AActor* Effect)
{
    for (int32_t Index = 0; Index < Effects.Num(); ++Index)
        if (Effects[Index] == Effect)
        {
            Effects.Remove(Index, 1);
            return;
        }
}

AActor* FindLevelImpactManager(ULevel* InLevel)
{
    static const FName ManagerClass(u"SImpactManager");
    if (!InLevel)
        return nullptr;
    // Compares class names up the whole superclass chain, so a subclass is found too. An actor
    // being deleted starts with a null class, which skips the inner loop.
    for (AActor* Actor : InLevel->Actors[ActorList_All].Actors)
        for (const UClass* Class = Actor && !Actor->IsBeingDeleted() ? Actor->GetClass() : nullptr; Class;
             Class = Class->GetSuperClass())
            if (Class->GetFName() == ManagerClass)
                return Actor;
    return nullptr;
}

// Only the authority spawns. Calling it again gives back the manager that the first call made.
ASImpactManager* SpawnLevelImpactManager(AActor* Game)
{
    if (!Game || Game->msNetwork.Role != ROLE_Authority || !Game->OwningLevel)
        return nullptr;
    if (auto* Existing = Cast<ASImpactManager>(FindLevelImpactManager(Game->OwningLevel)))
        return Existing;
    return Cast<ASImpactManager>(
        Game->OwningLevel->SpawnActorOfClass(ASImpactManager::StaticClass(), FName(), FVector(), FRotator()));
}

void SendAddBloodEffect(AActor* Manager, UClass* ImpactType, const FVector& HitLocation, const FVector& Direction,
                        AActor* Instigating)
{
    if (!Manager)
        return;
    // Goes through the script function by name instead of calling SpawnBloodEffect. The arguments
    // must be added in the order execAddBloodEffect reads them: type, location, direction,
    // instigator.
    FScriptEventCall Call(Manager, FName(u"AddBloodEffect"));
    Call.Add(FScriptEventValue(static_cast<UObject*>(ImpactType)))
        .Add(HitLocation)
        .Add(Direction)
        .Add(FScriptEventValue(static_cast<UObject*>(Instigating)));
    Call.Call();
}

const FNativeFunctionRow* GetImpactManagerNativeRows(int32_t& Count)
{
    // Counted from the table itself, so a new row needs no change here.
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
