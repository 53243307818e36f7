/*
 * Gives level objects a reaction to damage and to pawns that run into them. The standard object
 * turns a hit or bump into one roll, picks an entry from each list by weight, and applies its
 * skins, trigger, sound and mesh. The explosive one waits in ERO_Wait until damage uses up its
 * health, blasts, moves to ERO_Explode and blasts again when the fuse ends. The server makes these
 * decisions; the shared base records the chosen mesh for replication, and clients apply it in
 * their tick.
 */
#include "game/devices/ReactiveObjects.h"

#include "core/Random.h"
#include "core/Serializer.h"
#include "engine/actor/ActorReplicationList.h"
#include "engine/actor/ActorSounds.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/DestroyedReferences.h"
#include "engine/level/Level.h"
#include "object/objects/Class.h"
#include "object/script/ScriptEvents.h"
#include "physics/bodies/PhysicsObject.h"
#include "physics/scene/PhysicsScene.h"

#include <algorithm>

MG_IMPLEMENT_CLASS(AReactiveObjectBase)
MG_IMPLEMENT_CLASS(AStandardReactiveObject)
MG_IMPLEMENT_CLASS(AexplosiveReactiveObject)

namespace
{
constexpr int32_t ReactionSoundSlot = 4;
// The blast kind of the explosive object.
constexpr int32_t ExplosiveBlastKind = 5;
// The kick a body gets when the object is set off.
constexpr float ExplosiveKickSpeed = 20.0f;

const FNativeMember StandardMembers[] = {
    MG_NATIVE_MEMBER(AStandardReactiveObject, fBumpSpeed, u"fBumpSpeed"),
    MG_NATIVE_MEMBER(AStandardReactiveObject, iMaxHealth, u"iMaxHealth"),
    MG_NATIVE_MEMBER(AStandardReactiveObject, iHealth, u"iHealth"),
};

const FNativeMember ExplosiveMembers[] = {
    MG_NATIVE_MEMBER(AexplosiveReactiveObject, fBumpSpeed, u"fBumpSpeed"),
    MG_NATIVE_MEMBER(AexplosiveReactiveObject, iTeam, u"iTeam"),
    MG_NATIVE_MEMBER(AexplosiveReactiveObject, fFuseTime, u"fFuseTime"),
    MG_NATIVE_MEMBER(AexplosiveReactiveObject, iHealth, u"iHealth"),
    MG_NATIVE_MEMBER(AexplosiveReactiveObject, fExplodeTime, u"fExplodeTime"),
};

void SetHidden(AActor* Actor)
{
    Actor->ActorFlags |= AF_Hidden;
}

bool IsServer(const AActor* Actor)
{
    return Actor->msNetwork.Role == ROLE_Authority;
}

float SpeedOf(const AActor* Actor)
{
    return Actor->msPhysics.Velocity.Length();
}

// The first pawn in the object's contact list moving faster than Speed (and
// passing Accept); none otherwise.
template <class FAccept>
APawn* FastContact(AActor* Object, float Speed, FAccept&& Accept)
{
    // Speed is compared strictly, so a pawn at exactly the threshold does not count. Callers empty
    // the contact list once they react, or the same contact could set the object off again on the
    // next tick.
    for (AActor* Contact : Object->msCollision.PhysicsContacts)
    {
        auto* Pawn = Cast<APawn>(Contact);
        if (Pawn && !Pawn->IsBeingDeleted() && SpeedOf(Pawn) > Speed && Accept(Pawn))
            return Pawn;
    }
    return nullptr;
}

void execBasePostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* Base = Cast<AReactiveObjectBase>(Object))
        Base->PostNetBeginPlay();
}

void execStandardPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* Standard = Cast<AStandardReactiveObject>(Object))
        Standard->PostNetBeginPlay();
}

// These bodies cast without a check, so they may be bound only to AexplosiveReactiveObject, as
// BuildTables and Rows do.
void WaitTick(AInterestPoint* Object, float)
{
    static_cast<AexplosiveReactiveObject*>(Object)->CheckBump();
}
void ExplodeBegin(AInterestPoint* Object, float)
{
    static_cast<AexplosiveReactiveObject*>(Object)->Arm();
}
void ExplodeTick(AInterestPoint* Object, float)
{
    static_cast<AexplosiveReactiveObject*>(Object)->Fuse();
}

const FNativeFunctionRow Rows[] = {
    {3166, &execBasePostNetBeginPlay, u"AReactiveObjectBase", u"execPostNetBeginPlay"},
    {3190, &execStandardPostNetBeginPlay, u"AStandardReactiveObject", u"execPostNetBeginPlay"},
    {2951, &ExecDeviceTick<AexplosiveReactiveObject, &WaitTick>, u"AexplosiveReactiveObject", u"execERO_Wait_Tick"},
    {2952, &ExecDeviceBody<AexplosiveReactiveObject, &ExplodeBegin>, u"AexplosiveReactiveObject",
     u"execERO_Explode_BeginState"},
    {2953, &ExecDeviceTick<AexplosiveReactiveObject, &ExplodeTick>, u"AexplosiveReactiveObject",
     u"execERO_Explode_Tick"},
};
} // namespace

// Returns an index into List, or -1 for no reaction. Lists of none or one are settled first, so a
// single entry is chosen whatever its weight or health condition. Otherwise the first entry whose
// running weight sum reaches R wins: weights 30, 30, 40 with R = 50 give sums 30 and 60, so index
// 1.
int32_t PickReaction(const FReactionList& List, int32_t R, int32_t Health, int32_t MaxHealth, bool bSkinList)
{
    const int32_t Count = List.Entries.Num();
    if (Count == 0)
        return -1;
    if (Count == 1)
        return 0;
    // A condition of 0 means none. Any other must equal the current health exactly; if not, a skin
    // list falls back to its first entry and the others do not react.
    if (List.HealthCondition != 0)
    {
        if (List.HealthCondition != Health)
            return bSkinList ? 0 : -1;
        // With the condition met, lost health in percent replaces the roll: 40 left of 200 gives
        // 100 - 20 = 80. A MaxHealth of 0 counts as all lost, which avoids the division.
        R = MaxHealth != 0 ? 100 - Health * 100 / MaxHealth : 100;
    }
    int32_t Sum = 0;
    for (int32_t I = 0; I < Count; ++I)
    {
        Sum += List.Entries[I].iWeight;
        if (Sum >= R)
            return I;
    }
    // Weights that add up to less than R still give a result, the last entry.
    return Count - 1;
}

int32_t RollReaction()
{
    // Scales to 0 to 99; the cap covers a unit value of 1.0, which would give 100.
    return std::min(int32_t(RandomUnitFloat() * 100.0f), 99);
}

// ---------------------------------------------------------------------------
// The look the server chose

void AReactiveObjectBase::StaticConstructor(UObject* DefaultObject)
{
    if (!DefaultObject->IsA(StaticClass()))
        return;
    AInterestPoint::StaticConstructor(DefaultObject);
}

void AReactiveObjectBase::GotoStartupState()
{
    AInterestPoint::GotoStartupState();
    PostNetBeginPlay();
}

void AReactiveObjectBase::PostNetBeginPlay()
{
    m_pServerCurrentstaticMesh = GetStaticMesh();
}

void AReactiveObjectBase::SerializeContents(FSerializer& Ar)
{
    AInterestPoint::SerializeContents(Ar);
    // Loading and saving skip these references; another kind of pass gets them, by reference so
    // that it can also change them.
    if (Ar.IsLoading() || Ar.IsSaving())
        return;
    for (UObject*& Skin : m_serverCurrentSkins)
        Ar.TransferObjectRef(Skin);
    Ar.TransferObjectRef(m_pServerCurrentstaticMesh);
}

int32_t AReactiveObjectBase::TickActor(float DeltaSeconds, int32_t TickType)
{
    const int32_t Ticked = AInterestPoint::TickActor(DeltaSeconds, TickType);
    // Only machines other than the server go on: the server changed its own look when it chose the
    // reaction.
    if (!Ticked || IsServer(this) || IsBeingDeleted())
        return Ticked;
    if (m_pServerCurrentstaticMesh && GetStaticMesh() != m_pServerCurrentstaticMesh)
        SetStaticMesh(m_pServerCurrentstaticMesh);
    bool bSame = GetSkinCount() == m_serverCurrentSkins.Num();
    for (int32_t I = 0; bSame && I < GetSkinCount(); ++I)
        bSame = GetSkin(I) == m_serverCurrentSkins[I];
    if (!bSame)
    {
        EmptySkins();
        for (UObject* Skin : m_serverCurrentSkins)
            AddSkin(Skin);
    }
    return Ticked;
}

int32_t* AReactiveObjectBase::BuildReplicationList(const uint8_t* Recent, int32_t* Cursor,
                                                    FRepReferenceContext* Context)
{
    Cursor = AInterestPoint::BuildReplicationList(Recent, Cursor, Context);
    if (Recent && IsServer(this))
        AddNamedPropertyIfChanged(StaticClass(), u"m_pServerCurrentstaticMesh", this, Recent, Cursor, Context);
    return Cursor;
}

// Testing the flag first lets a hidden object call this tick after tick while the collision flags
// change just once.
void AReactiveObjectBase::LeaveCollision()
{
    if (GetCollideActors())
        AActor::SetCollisionFlags(this, false, false, false);
}

// ---------------------------------------------------------------------------
// Standard reactive object

void AStandardReactiveObject::StaticConstructor(UObject* DefaultObject)
{
    if (!DefaultObject->IsA(StaticClass()))
        return;
    AReactiveObjectBase::StaticConstructor(DefaultObject);
    DefaultObject->GetClass()->SetNativeMembers(StandardMembers);
    FDeviceProperties(DefaultObject, StaticClass())
        .Float(u"fBumpSpeed", &AStandardReactiveObject::fBumpSpeed)
        .Int(u"iMaxHealth", &AStandardReactiveObject::iMaxHealth);
}

// Gathers the reaction lists in one place. SerializeContents relies on it to reach the objects in
// them, so a new list has to be added here, and a trigger list also in
// ClearDestroyedNativeReferences.
template <class F>
void AStandardReactiveObject::ForEachList(F&& Visit)
{
    FReactionList* Lists[] = {&BumpSounds,     &BumpTriggers,    &DamageSounds,    &DamageTriggers,
                              &DamageSkins,    &DamageMeshes,    &Damage1Sounds,   &Damage1Triggers,
                              &Damage1Skins,   &Damage1Meshes,   &Damage4Sounds,   &Damage4Triggers,
                              &Damage4Skins,   &Damage4Meshes,   &Damage7Sounds,   &Damage7Triggers,
                              &Damage7Skins,   &Damage7Meshes};
    for (FReactionList* List : Lists)
        Visit(*List);
}

void AStandardReactiveObject::PostNetBeginPlay()
{
    AReactiveObjectBase::PostNetBeginPlay();
    iHealth = iMaxHealth;
}

int32_t AStandardReactiveObject::ClearDestroyedNativeReferences()
{
    int32_t Cleared = AReactiveObjectBase::ClearDestroyedNativeReferences();
    // Trigger lists name actors.
    for (FReactionList* List : {&BumpTriggers, &DamageTriggers, &Damage1Triggers, &Damage4Triggers, &Damage7Triggers})
        for (FReactionEntry& Entry : List->Entries)
            if (auto* Actor = Cast<AActor>(Entry.Value))
            {
                // ClearIfDestroyed works on a typed pointer, so the value goes through a local and
                // is written back; otherwise the entry would keep a destroyed actor.
                ClearIfDestroyed(Actor, Cleared);
                Entry.Value = Actor;
            }
    return Cleared;
}

void AStandardReactiveObject::SerializeContents(FSerializer& Ar)
{
    AReactiveObjectBase::SerializeContents(Ar);
    if (Ar.IsLoading() || Ar.IsSaving())
        return;
    ForEachList(
        [&](FReactionList& List)
        {
            for (FReactionEntry& Entry : List.Entries)
            {
                Ar.TransferObjectRef(Entry.Value);
                for (UObject*& Material : Entry.Materials)
                    Ar.TransferObjectRef(Material);
            }
        });
}

// Applies one group's picks and tells whether any of them asks to hide the object; the hiding
// itself is left to the caller. The lists are picked with the same R, so lists with equal weights
// and no health condition give matching entries, such as the sound that belongs to a mesh.
bool AStandardReactiveObject::ApplyGroup(const FReactionGroup& Group, int32_t R)
{
    bool bHide = false;
    const auto Chosen = [&](FReactionList* List, bool bSkins) -> const FReactionEntry*
    {
        if (!List || List->Entries.Num() == 0)
            return nullptr;
        const int32_t Index = PickReaction(*List, R, iHealth, iMaxHealth, bSkins);
        if (Index < 0)
            return nullptr;
        const FReactionEntry& Entry = List->Entries[Index];
        bHide |= (Entry.iFlags & ReactionFlag_Hide) != 0;
        return &Entry;
    };
    if (const FReactionEntry* Skins = Chosen(Group.Skins, true))
    {
        // The old skins go first because AddSkin adds to the list; the record is rebuilt alongside
        // to hold the same materials in the same order.
        EmptySkins();
        m_serverCurrentSkins.Empty();
        for (UObject* Material : Skins->Materials)
        {
            AddSkin(Material);
            m_serverCurrentSkins.AddItem(Material);
        }
    }
    if (const FReactionEntry* Trigger = Chosen(Group.Triggers, false))
        if (auto* Actor = Cast<AActor>(Trigger->Value))
            FScriptEventCall(Actor, FName(u"ReplicateTrigger")).Call();
    if (const FReactionEntry* Sound = Chosen(Group.Sounds, false))
        if (Sound->Value)
            SendSoundToListeners(this, ReactionSoundSlot, this, Sound->Value);
    if (const FReactionEntry* Mesh = Chosen(Group.Meshes, false))
    {
        m_pServerCurrentstaticMesh = Mesh->Value;
        SetStaticMesh(Mesh->Value);
    }
    return bHide;
}

// Types 1 and 15 share one set of lists. The default has no lists at all, so ApplyGroup changes
// nothing with it and asks for no hiding.
FReactionGroup AStandardReactiveObject::TypedGroup(uint8_t DamageType)
{
    switch (DamageType)
    {
    case 1:
    case 15: return {&Damage1Sounds, &Damage1Triggers, &Damage1Skins, &Damage1Meshes};
    case 4: return {&Damage4Sounds, &Damage4Triggers, &Damage4Skins, &Damage4Meshes};
    case 7: return {&Damage7Sounds, &Damage7Triggers, &Damage7Skins, &Damage7Meshes};
    default: return {};
    }
}

void AStandardReactiveObject::React(int32_t Amount, uint8_t DamageType)
{
    // Health drops before the pick, because PickReaction compares health conditions with the
    // health left. A negative amount counts as 0 and health stops at 0: 20 less 50 gives 0.
    iHealth = std::max(iHealth - std::max(Amount, 0), 0);
    const int32_t R = RollReaction();
    bool bHide = ApplyGroup({&DamageSounds, &DamageTriggers, &DamageSkins, &DamageMeshes}, R);
    // The typed group comes second, so its skins and mesh replace those of the general group where
    // both pick one. Writing |= rather than || keeps it running when the first group already asked
    // to hide.
    bHide |= ApplyGroup(TypedGroup(DamageType), R);
    if (bHide)
        SetHidden(this);
}

void AStandardReactiveObject::ReceiveImpulse(int32_t Amount, AActor* Instigator, const FCheckHit& Hit,
                                             const FVector& Momentum, uint8_t DamageType, int32_t A, int32_t B,
                                             AActor* Extra)
{
    AReactiveObjectBase::ReceiveImpulse(Amount, Instigator, Hit, Momentum, DamageType, A, B, Extra);
    if (IsServer(this) && !IsBeingDeleted())
        React(Amount, DamageType);
}

void AStandardReactiveObject::CheckBumps()
{
    if (!IsServer(this) || GetHidden())
        return;
    if (!FastContact(this, fBumpSpeed, [](APawn*) { return true; }))
        return;
    const bool bHide = ApplyGroup({&BumpSounds, &BumpTriggers, nullptr, nullptr}, RollReaction());
    msCollision.PhysicsContacts.Empty();
    if (bHide)
        SetHidden(this);
}

int32_t AStandardReactiveObject::TickActor(float DeltaSeconds, int32_t TickType)
{
    const int32_t Ticked = AReactiveObjectBase::TickActor(DeltaSeconds, TickType);
    if (!Ticked || IsBeingDeleted())
        return Ticked;
    CheckBumps();
    // Follows CheckBumps, so an object hidden by this tick's bump leaves collision at once. It is
    // not limited to the server, so a client drops the object too once it sees it hidden.
    if (GetHidden())
        LeaveCollision();
    return Ticked;
}

// ---------------------------------------------------------------------------
// Explosive reactive object

void AexplosiveReactiveObject::StaticConstructor(UObject* DefaultObject)
{
    if (!DefaultObject->IsA(StaticClass()))
        return;
    AReactiveObjectBase::StaticConstructor(DefaultObject);
    DefaultObject->GetClass()->SetNativeMembers(ExplosiveMembers);
    FDeviceProperties(DefaultObject, StaticClass())
        .Float(u"fBumpSpeed", &AexplosiveReactiveObject::fBumpSpeed)
        .Int(u"iTeam", &AexplosiveReactiveObject::iTeam)
        .Byte(u"ExplosiveFlags", &AexplosiveReactiveObject::ExplosiveFlags)
        .Byte(u"ePhysicsWakeValue", &AexplosiveReactiveObject::ePhysicsWakeValue)
        .Float(u"fFuseTime", &AexplosiveReactiveObject::fFuseTime)
        .Int(u"iHealth", &AexplosiveReactiveObject::iHealth);
}

void AexplosiveReactiveObject::BuildTables()
{
    FDeviceClassTables& T = Tables();
    T.Reset();
    T.States({u"ERO_Wait", u"ERO_Explode"});
    T.Events({}, {}, {ExplosiveDamageEvent});
    // No row leaves ERO_Explode, so this change is one-way. The event comes from MapDamageToEvent
    // when health is used up.
    T.Row(u"ERO_Wait", IE_Damage, ExplosiveDamageEvent, u"ERO_Explode");
    T.Bodies(u"ERO_Wait", nullptr, nullptr, &WaitTick);
    T.Bodies(u"ERO_Explode", &ExplodeBegin, nullptr, &ExplodeTick);
    T.Finish();
}

int32_t AexplosiveReactiveObject::TickActor(float DeltaSeconds, int32_t TickType)
{
    return TDevice<AReactiveObjectBase>::TickActor(DeltaSeconds, TickType);
}

void AexplosiveReactiveObject::Blast(AActor* Instigator)
{
    ++BlastCount;
    if (ULevel::IsLive(OwningLevel))
        OwningLevel->ApplyBlastToActors(this, Instigator, ExplosiveBlastKind, FVector());
}

int32_t AexplosiveReactiveObject::MapDamageToEvent(int32_t Amount, AActor* Instigator, const FVector&, const FVector&,
                                                   uint8_t, int32_t)
{
    // Only a destructible object in the waiting state gets further, and only on the server; once
    // in ERO_Explode, more damage neither lowers health nor blasts.
    if (!IsServer(this) || !(ExplosiveFlags & ERF_Destructible) || GetCurrentStateName() != FName(u"ERO_Wait"))
        return InterestNoEvent;
    iHealth -= Amount;
    // Damage adds up over hits: with health 50, a hit of 30 leaves 20 and gives no event; a second
    // one brings -10, blasts for the instigator and returns the event that starts the fuse.
    if (iHealth > 0)
        return InterestNoEvent;
    Blast(Instigator);
    return ExplosiveDamageEvent;
}

void AexplosiveReactiveObject::CheckBump()
{
    if (!IsServer(this))
        return;
    APawn* Bumper = FastContact(this, fBumpSpeed,
                                [&](APawn* Pawn)
                                {
                                    if (iTeam == ExplosiveAnySide)
                                        return true;
                                    // A set side wants a pawn whose replication info names that
                                    // team; a pawn without the info is refused rather than read
                                    // through null.
                                    return Pawn->PlayerReplicationInfo && Pawn->PlayerReplicationInfo->TeamIndex == iTeam;
                                });
    if (!Bumper)
        return;
    msCollision.PhysicsContacts.Empty();
    Blast(Bumper);
}

void AexplosiveReactiveObject::Arm()
{
    if (!IsServer(this) || !(ExplosiveFlags & ERF_Destructible))
        return;
    // This holds the time of arming, and Fuse adds fFuseTime to it. Armed at 12.0 with a fuse of
    // 3.0, the object goes off on the first tick past 15.0.
    fExplodeTime = DeviceLevelTime(this);
    FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(this);
    // An object without a physics body skips the kick, and its fuse still runs.
    if (FBodyPhysicsObject* Body = Object ? Object->AsBody() : nullptr)
    {
        Body->WakeUp(float(ePhysicsWakeValue) + 3.0f);
        Body->SetLinearVelocity(RandomUnitVector() * ExplosiveKickSpeed, true);
    }
}

void AexplosiveReactiveObject::Fuse()
{
    // Hidden marks the fuse as done: the blast below hides the object, so later ticks stop here
    // and it does not blast again.
    if (GetHidden())
        return;
    if (IsServer(this) && DeviceLevelTime(this) > fExplodeTime + fFuseTime)
    {
        Blast(nullptr);
        SetHidden(this);
    }
    if (GetHidden())
        LeaveCollision();
}

int32_t* AexplosiveReactiveObject::BuildReplicationList(const uint8_t* Recent, int32_t* Cursor,
                                                         FRepReferenceContext* Context)
{
    return TDevice<AReactiveObjectBase>::BuildReplicationList(Recent, Cursor, Context);
}

const FNativeFunctionRow* GetReactiveObjectNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
