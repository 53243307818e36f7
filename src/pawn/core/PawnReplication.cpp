/*
 * Chooses which of a pawn's properties go to a client, and places or withdraws the pawn as a
 * client starts or stops receiving it. BuildPawnReplicationList appends property indices at a
 * cursor that the row helpers share by reference. Values worked out at send time are first written
 * into the pawn's own property storage, because the rows compare that storage with what the
 * channel last sent. InitLocation links the two halves: the sender refreshes it in the change
 * group, and PawnActorIsRelevant reads it back to place the pawn.
 */
#include "pawn/core/PawnReplication.h"

#include "engine/actor/ActorModules.h"
#include "engine/actor/ActorReplicationList.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ModuleReplication.h"
#include "engine/level/Level.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/core/PawnReset.h"
#include "pawn/core/PawnTearDown.h"

#include <cstring>

namespace
{
constexpr uint32_t RollingBit = 1u << 5;          // rolling: its root motion replicates too
constexpr uint32_t RollBackwardBit = 1u << 16;    // the roll plays backwards
constexpr uint32_t WeaponShownHalfBit = 1u << 27; // a spy's weapon goes out halfway
constexpr uint32_t WeaponHiddenBit = 1u << 28;    // a spy's weapon is put away
constexpr uint8_t RootMotionState = 4;
constexpr uint8_t WalkingState = 1;
// The action ids a client replays for a roll caught mid-way.
constexpr int32_t RollForwardAction = 255;
constexpr int32_t RollBackwardAction = 256;

UProperty* PawnProperty(UClass* Class, const char16_t* Name)
{
    return FindReplicationProperty(Class, Name);
}

// Writes a prepared value into the property's storage of the pawn (a flag
// sets or clears its bit; anything else takes the leading bytes).
void Prepare(APawn* Pawn, const char16_t* Name, const void* Value, size_t Bytes)
{
    // A class that does not declare the property is skipped quietly, so callers need not check.
    UProperty* Property = PawnProperty(Pawn->GetClass(), Name);
    if (!Property)
        return;
    uint8_t* At = reinterpret_cast<uint8_t*>(Pawn) + Property->ValueOffset;
    // Flags share their storage with other flags, so a plain copy would overwrite the neighbours.
    // Just the first byte of Value is read here, which is why flags are passed as uint8_t.
    if (auto* Flag = Cast<UBoolProperty>(Property))
    {
        Flag->SetValue(At, *static_cast<const uint8_t*>(Value) != 0);
        return;
    }
    // The shorter of the two sizes is copied, so neither the source value nor the property's
    // element is overrun.
    std::memcpy(At, Value, Bytes < size_t(Property->ElementBytes) ? Bytes : size_t(Property->ElementBytes));
}

template <class T>
void Prepare(APawn* Pawn, const char16_t* Name, const T& Value)
{
    Prepare(Pawn, Name, &Value, sizeof(T));
}

// The play position of mesh channel 0 (the instance is made when missing).
float RootMotionPosition(APawn* Pawn)
{
    // Called for its side effect: the instance must exist before its channels are asked for.
    PawnSkeletalInstance(Pawn);
    const FAnimChannels* Channels = PawnChannels(Pawn);
    return Channels ? Channels->ChannelPosition(0) : 0.0f;
}

// The weapon state a newly relevant client starts the pawn with: a spy
// walking with its weapon out shows it as halfway out or put away while
// the draw or holster runs.
uint8_t InitialWeaponLoaded(const APawn* Pawn)
{
    uint8_t Loaded = Pawn->WeaponLoaded;
    // States other than 4 and 5 go out unchanged. If both bits are set the put-away value wins,
    // because it is tested last: 4 with both bits gives 1, and 4 with neither stays 4.
    if (Pawn->bIsSpy && Pawn->PawnState == WalkingState && (Loaded == 4 || Loaded == 5))
    {
        if (Pawn->PawnFlags & WeaponShownHalfBit)
            Loaded = 3;
        if (Pawn->PawnFlags & WeaponHiddenBit)
            Loaded = 1;
    }
    return Loaded;
}

// Cursor is a reference to the caller's pointer, so each index written moves the caller's end of
// list along. An object of this type must not outlive that pointer.
struct FPawnList
{
    APawn* Pawn;
    const uint8_t* Recent;
    int32_t*& Cursor;
    FRepReferenceContext* Context;

    void Row(const char16_t* Name)
    {
        AddNamedPropertyIfChanged(Pawn->GetClass(), Name, Pawn, Recent, Cursor, Context);
    }
    void Rows(std::initializer_list<const char16_t*> Names)
    {
        for (const char16_t* Name : Names)
            Row(Name);
    }
    // Listed whatever the channel last sent.
    void Always(const char16_t* Name)
    {
        // There is no comparison with Recent here, but the property must still be marked as
        // replicated to be listed.
        UProperty* Property = PawnProperty(Pawn->GetClass(), Name);
        if (Property && (Property->PropFlags & PropReplicated))
            *Cursor++ = Property->ReplicationIndex;
    }
    void RootMotionPair()
    {
        Row(u"LastRootMotionAction");
        Row(u"RootMotionFrame");
    }
};

// The change group: what the channel sends while the pawn is net-dirty.
void ChangeRows(FPawnList& L, bool bNetOwner)
{
    APawn* Pawn = L.Pawn;
    L.Rows({u"iCurrentGE", u"iPreviousGE", u"bIsStopped", u"TorchLight", u"GrabbingPawn", u"PawnGrabbed"});
    // Refreshed before its row is compared, so a client that starts receiving the pawn gets its
    // present place and not the one it spawned at.
    Prepare(Pawn, u"InitLocation", Pawn->msPosition.Location);
    L.Row(u"InitLocation");
    if (Pawn->PawnState == RootMotionState)
    {
        // The frame is sampled at send time, so that the receiver can join the motion at the point
        // it has reached.
        Pawn->RootMotionFrame = RootMotionPosition(Pawn);
        Prepare(Pawn, u"RootMotionFrame", Pawn->RootMotionFrame);
        L.RootMotionPair();
    }
    const bool bRolling = (Pawn->PawnFlags & RollingBit) != 0;
    if (bRolling)
    {
        Pawn->RootMotionFrame = RootMotionPosition(Pawn);
        // A roll has no PawnState test of its own here, so the action id is derived from the
        // flags: 256 when the backward bit is set, otherwise 255. The receiver dispatches this id
        // and then sets the frame.
        Pawn->LastRootMotionAction = (Pawn->PawnFlags & RollBackwardBit) ? RollBackwardAction : RollForwardAction;
        Prepare(Pawn, u"RootMotionFrame", Pawn->RootMotionFrame);
        Prepare(Pawn, u"LastRootMotionAction", Pawn->LastRootMotionAction);
        L.RootMotionPair();
    }
    // Prepared whether or not the pawn is rolling, so the end of a roll is a change that gets sent
    // too.
    Prepare(Pawn, u"ReplicateRoll", uint8_t(bRolling));
    L.Row(u"ReplicateRoll");
    // Kept apart from WeaponLoaded, which is listed with its true value; this one is the starting
    // value for a pawn without a controller.
    Pawn->InitWeaponLoaded = InitialWeaponLoaded(Pawn);
    Prepare(Pawn, u"InitWeaponLoaded", Pawn->InitWeaponLoaded);
    L.Rows({u"InitWeaponLoaded", u"WeaponLoaded", u"bSpeedDown", u"bSpeedDownDeceleration", u"bReadyForRappel",
            u"bReadyForShortLadder", u"bReadyForHoistClimb", u"PawnState", u"m_interactionType",
            u"m_ipLeftHandIkLocation", u"m_ipRightHandIkLocation", u"bIsHackingOnPipe", u"bZipLineSpeed",
            u"bZipLineSlow", u"bHackingHandAnimation"});
    if (Pawn->bIsSpy)
        L.Row(u"bInBinocular");
    if (bNetOwner)
        L.Row(u"Owner");
    L.Always(u"bIsCrouched");
    L.Rows({u"PawnGrabbed", u"PawnCoop", u"HackedActor"});
}

// The authority group: life, effects and who plays the pawn.
void AuthorityRows(FPawnList& L, bool bNetOwner)
{
    L.Rows({u"bHidden", u"PoisonAction", u"JAM_state", u"FlaB_State", u"bLifeIsUpgrading", u"Health", u"iCoopType",
            u"CurrentVisionMode", u"PlayerReplicationInfo", u"bStickyShocking", u"fVolumeForBeep",
            u"fTimeConnection", u"bCanPlaySoundTorch"});
    if (bNetOwner)
        L.Row(u"Controller");
}
} // namespace

int32_t* BuildPawnReplicationList(APawn* Pawn, const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context)
{
    // With no pawn or nothing to compare against, the cursor comes back unmoved and the list gains
    // no entries.
    if (!Pawn || !Recent)
        return Cursor;
    Cursor = BuildClassReplicationList(Pawn, Recent, Cursor, Context);
    // The actor's own list has been added by now; a copy without authority adds none of the pawn's
    // rows.
    if (Pawn->msNetwork.Role != ROLE_Authority)
        return Cursor;
    const uint32_t Flags = Pawn->msNetwork.NetFlags;
    const bool bNetOwner = (Flags & NF_NetOwner) != 0;
    // The list is bound to the local Cursor, so the value returned below already includes the rows
    // added through it.
    FPawnList List{Pawn, Recent, Cursor, Context};
    if (Flags & NF_NetDirty)
        ChangeRows(List, bNetOwner);
    AuthorityRows(List, bNetOwner);
    return Cursor;
}

void PawnActorIsRelevant(APawn* Pawn)
{
    if (!Pawn)
        return;
    ULevel* Level = Pawn->OwningLevel;
    FVector Start = Pawn->msPosition.Location;
    // The current location stands in when the class has no InitLocation or when its storage is too
    // small for a vector.
    if (UProperty* Property = PawnProperty(Pawn->GetClass(), u"InitLocation");
        Property && Property->ElementBytes >= int32_t(sizeof(FVector)))
        std::memcpy(&Start, reinterpret_cast<const uint8_t*>(Pawn) + Property->ValueOffset, sizeof(FVector));
    if (Level)
        Level->PlaceActorAt(Pawn, Start);
    else
        Pawn->msPosition.Location = Start;
    // The flag guards against entering a pawn into the hash twice.
    if (Level && Level->CollisionHash && !(Pawn->msUmbrallLighting.UmbrallFlags & UF_InCollisionHash))
        Pawn->AddToCollisionHash();
    // Comes last, so the state is rebuilt with the pawn already in its place.
    ResetActionState(Pawn);
}

void PawnActorIsIrrelevant(APawn* Pawn)
{
    if (!Pawn)
        return;
    // The level may be gone by the time the channel closes, so a dead one is treated as null from
    // here on.
    ULevel* Level = ULevel::IsLive(Pawn->OwningLevel) ? Pawn->OwningLevel : nullptr;
    if (Level && Level->CollisionHash && (Pawn->msUmbrallLighting.UmbrallFlags & UF_InCollisionHash))
    {
        Level->CollisionHash->RemoveActor(Pawn);
        // Cleared by hand after the removal; PawnActorIsRelevant tests this bit and would
        // otherwise not add the pawn again.
        Pawn->msUmbrallLighting.UmbrallFlags &= ~UF_InCollisionHash;
    }
    LetGoOfRopes(Pawn, Level);
}

bool ControllerIsLocalPlayer(const APawn* Pawn)
{
    return Pawn && Pawn->Controller && Pawn->Controller->IsLocalController() != 0;
}
