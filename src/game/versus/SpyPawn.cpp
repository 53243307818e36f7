/*
 * Gives versus spies their per-tick work, hacking progress and skins. A tick hook chained in front
 * of the pawn hooks calls TickSpyPawn, which fades the spy's light and, on the authority,
 * refreshes whether its motion can be detected. Most state lives in script members found by name
 * or in the game's player record, so lookups may come back empty and are tested before use. The
 * light's slot is cleared when play begins, filled by the tick and emptied again on destruction.
 */
#include "game/versus/SpyPawn.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/PawnHooks.h"
#include "engine/actor/PawnTypes.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "game/actors/LocalPlayer.h"
#include "game/versus/PawnTickAddition.h"
#include "game/versus/VersusGameInfo.h"
#include "mesh_anim/Mesh.h"
#include "object/objects/Class.h"
#include "pawn/core/PawnClasses.h"
#include "pawn/core/PawnReset.h"

#include <algorithm>
#include <cmath>

namespace
{
AMGXGameInfo* VersusGameOf(APawn* Pawn)
{
    return Pawn && Pawn->Level ? Cast<AMGXGameInfo>(Pawn->Level->Game) : nullptr;
}

FVersusPlayer* VersusPlayerOf(APawn* Pawn)
{
    // Looked up only: asking about a spy adds no player to the game.
    AMGXGameInfo* Game = VersusGameOf(Pawn);
    return Game ? Game->FindKnownPlayer(Pawn->Controller) : nullptr;
}

constexpr float FullFile = 100.0f;
} // namespace

// The movement mode decides first: some modes are never detectable, and special moves on pipes,
// ledges, ladders and zip lines have rules of their own. What is left compares the speed, either
// directly with Threshold or as a percentage of MaxSpeed. With a threshold of 50 and a top speed
// of 400, a speed of 200 is not detectable (20000 against 20000) but 201 is.
bool IsSpyMotionDetectable(const FSpyMotion& Motion, int32_t Threshold, bool bAbsolute)
{
    using namespace PawnPhysics;
    switch (Motion.PhysicsMode)
    {
    case None:
    case Falling:
    case RootMotion:
    case Follow: return false;
    case Walking:
        if (Motion.bCrouched)
            return false;
        break;
    case OnLedge:
    case OnPipeH:
    case OnLadder:
        if (Motion.bSpecialMove)
            return false;
        break;
    case OnPipeV:
        // During a special move the flag alone answers and the speed is not looked at; the zip
        // line below works the same way.
        if (Motion.bSpecialMove)
            return Motion.bSpeedDown;
        break;
    case OnZipLine:
        if (Motion.bSpecialMove)
            return Motion.bZipLineSpeed;
        break;
    default: break;
    }
    if (bAbsolute)
        return Motion.Speed > float(Threshold);
    // No top speed: any motion is beyond every share of it.
    if (!(Motion.MaxSpeed > 0.0f))
        return Motion.Speed > 0.0f;
    // The percentage compared without its division, so exactly the
    // threshold stays below it.
    return Motion.Speed * 100.0f > float(Threshold) * Motion.MaxSpeed;
}

// Takes a snapshot, so the rule above can be judged without a pawn. Speed covers all three axes,
// falling and climbing included. Without a spy, or without a MaxSpeed member, the defaults of
// FSpyMotion remain.
FSpyMotion ReadSpyMotion(APawn* Spy)
{
    FSpyMotion Motion;
    if (!Spy)
        return Motion;
    Motion.PhysicsMode = Spy->msPhysics.Physics;
    Motion.bCrouched = ScriptMembers::BoolMember(Spy, u"bIsCrouched");
    Motion.bSpecialMove = ScriptMembers::BoolMember(Spy, u"bSpecialMove");
    Motion.bSpeedDown = ScriptMembers::BoolMember(Spy, u"bSpeedDown");
    Motion.bZipLineSpeed = ScriptMembers::BoolMember(Spy, u"bZipLineSpeed");
    Motion.Speed = std::sqrt(Spy->msPhysics.Velocity.SizeSquared());
    if (const float* MaxSpeed = ScriptMembers::FloatMember(Spy, u"MaxSpeed"))
        Motion.MaxSpeed = *MaxSpeed;
    return Motion;
}

bool UpdateSpyDetectable(APawn* Spy, int32_t Threshold, bool bAbsolute)
{
    if (!Spy)
        return false;
    ScriptMembers::SetBoolMember(Spy, u"bIsDetectable", false);
    const bool bDetectable = IsSpyMotionDetectable(ReadSpyMotion(Spy), Threshold, bAbsolute);
    ScriptMembers::SetBoolMember(Spy, u"bIsDetectable", bDetectable);
    return bDetectable;
}

float SpyOwnHackPercent(APawn* Spy)
{
    const FVersusPlayer* Player = VersusPlayerOf(Spy);
    return Player ? Player->HackingPercent : 0.0f;
}

// A file that is already full takes nothing more, so NbFileTake rises once per file. The sum is
// not cut at 100: 98 plus 5 leaves 103, and TotalHack also gets the full 5.
void AddSpyOwnHack(APawn* Spy, float Amount)
{
    FVersusPlayer* Player = VersusPlayerOf(Spy);
    if (!Player || !(Player->HackingPercent < FullFile))
        return;
    Player->HackingPercent += Amount;
    Player->TotalHack += Amount;
    if (Player->HackingPercent >= FullFile)
        Player->NbFileTake += 1.0f;
    if (Amount != 0.0f)
    {
        // Keeps the count from before the decrement, so the two differ by one after a call that
        // added something. An amount of 0 leaves both alone.
        Player->PreviousHackingCount = Player->HackingCount;
        --Player->HackingCount;
    }
}

// The level's setting must allow transfers, the game must not be a type 4 challenge, and the spy
// must be alive with room left in its file. A spy the game has no record of passes the last test.
bool CanSpyReceiveDataTransfer(APawn* Spy)
{
    AMGXGameInfo* Game = VersusGameOf(Spy);
    // The level's own replication info decides, so a dedicated server (no
    // local player to read it through) answers like a listen server.
    UObject** Replication = Game ? ScriptMembers::ObjectMember(Game, u"GameReplicationInfo") : nullptr;
    if (!Replication || !ScriptMembers::BoolMember(*Replication, u"bTransfertBeetweenSpy"))
        return false;
    if (auto* Challenge = Cast<AMGXGI_Challenge>(Game); Challenge && Challenge->ChallengeType == 4)
        return false;
    if (Spy->Health <= 0)
        return false;
    const FVersusPlayer* Player = VersusPlayerOf(Spy);
    return !Player || Player->HackingPercent < FullFile;
}

namespace
{
float FloatOr(APawn* Spy, const char16_t* Name, float Default)
{
    const float* Value = ScriptMembers::FloatMember(Spy, Name);
    return Value ? *Value : Default;
}

// Moving at all (squared speed from 10) keeps the light up.
constexpr float ActiveSpeedSquared = 10.0f;
constexpr float ActiveStealthLimit = 10.0f;
constexpr float FadeDelaySeconds = 1.0f;
// Negative and a sixth of the rising speed: a full fade takes six seconds where a full rise takes
// one.
constexpr float FadeRate = -1.0f / 6.0f;
} // namespace

// The light is handled wherever the pawn ticks, but it is spawned only on the machine whose local
// player controls this spy. Detection is written only by the authority.
void TickSpyPawn(APawn* Spy, float DeltaSeconds)
{
    if (!Spy || Spy->IsBeingDeleted() || !Spy->Level)
        return;
    AActor* Local = LocalPlayerControllerOf(Spy);
    UObject** LightSlot = ScriptMembers::ObjectMember(Spy, u"LightEffects");
    AActor* Light = LightSlot ? Cast<AActor>(*LightSlot) : nullptr;
    if (Light && !Light->IsBeingDeleted())
    {
        const float Now = Spy->Level->TimeSeconds;
        float* LastActive = ScriptMembers::FloatMember(Spy, u"LastActiveTime");
        // A player keeping its stealth above the limit moves without lighting up.
        if (LastActive && Spy->msPhysics.Velocity.SizeSquared() >= ActiveSpeedSquared &&
            StealthValueOf(Local) <= ActiveStealthLimit)
            *LastActive = Now;
        const float Min = FloatOr(Spy, u"LightMin", 0.0f);
        const float Max = FloatOr(Spy, u"LightMax", 0.0f);
        // Covers the whole range in one second. With limits 0 and 6 the light rises by 6 a second
        // and, after a second without activity, falls by 1 a second. During that second it still
        // rises; a pawn without LastActiveTime always fades.
        float Step = (Max - Min) * DeltaSeconds;
        if (!LastActive || Now - *LastActive >= FadeDelaySeconds)
            Step *= FadeRate;
        // std::clamp requires an upper bound no lower than the lower one, so LightMax is raised to
        // LightMin if it is smaller.
        Light->msLight.LightMultiplier = std::clamp(Light->msLight.LightMultiplier + Step, Min, std::max(Min, Max));
    }
    else if (LightSlot && Local && Local == Spy->Controller && Spy->OwningLevel)
    {
        // Reached when the slot is empty or its light is being deleted. If the class is not found
        // or the spawn fails, the slot stays as it is and the next tick tries again.
        auto* Class = static_cast<UClass*>(
            UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, u"LightEffectsSpy", false));
        if (Class)
            if (AActor* Spawned = Spy->OwningLevel->SpawnActorOfClass(Class, FName(), FVector(), FRotator()))
            {
                *LightSlot = Spawned;
                AActor::AttachActorToBone(Spy, Spawned, FName(u"Spine1"));
            }
    }
    if (Spy->msNetwork.Role == ROLE_Authority)
        UpdateSpyDetectable(Spy, SpyDetectableThreshold, false);
}

// The slot is emptied before the light is destroyed, so code run by the destruction finds no dying
// light through the pawn.
void DestroySpyLightEffects(APawn* Spy)
{
    UObject** LightSlot = Spy ? ScriptMembers::ObjectMember(Spy, u"LightEffects") : nullptr;
    auto* Light = LightSlot ? Cast<AActor>(*LightSlot) : nullptr;
    if (!Light)
        return;
    *LightSlot = nullptr;
    if (Light->OwningLevel && !Light->IsBeingDeleted())
        Light->OwningLevel->DestroyLevelActor(Light);
}

namespace
{
// The elements of a fixed list of object references (none without one).
UObject** ObjectListMember(UObject* Object, const char16_t* Name, int32_t& Count)
{
    // Returns a pointer into the object's own memory, valid only while the object lives; Count is
    // the declared length of the list, not the number of entries in use.
    auto* Property = Object ? Cast<UObjectProperty>(FindNamedProperty(Object->GetClass(), Name)) : nullptr;
    Count = Property ? Property->ElementCount : 0;
    return Property ? reinterpret_cast<UObject**>(Property->ElementIn(reinterpret_cast<uint8_t*>(Object))) : nullptr;
}

int32_t LocalPlayerTeam(AActor* Actor)
{
    auto* Local = Cast<AController>(LocalPlayerControllerOf(Actor));
    // -1 stands for no known team and so never equals SpyTeam.
    return Local && Local->PlayerReplicationInfo ? Local->PlayerReplicationInfo->TeamIndex : -1;
}

constexpr int32_t SpyTeam = 0;
} // namespace

// Rebuilds the skin list from the class defaults each time, which also takes off what
// ApplySpyOverlay put on. The spy materials are added only if the owner asks for them or the local
// player is on the spy team, so the list can differ from machine to machine.
void RefreshSpySkins(APawn* Spy)
{
    if (!Spy)
        return;
    ScriptMembers::SetBoolMember(Spy, u"bOverlayActive", false);
    // The pawn's own skins: those its class gives it.
    const auto* Defaults = static_cast<const AActor*>(Spy->GetClass()->GetDefaultObject());
    Spy->EmptySkins();
    if (Defaults && Defaults != Spy)
        for (int32_t I = 0; I < Defaults->GetSkinCount(); ++I)
            Spy->AddSkin(Defaults->GetSkin(I));
    const bool bOwnerAsks = ScriptMembers::BoolMember(Spy->Owner, u"bShowSpyMaterials");
    if (bOwnerAsks || LocalPlayerTeam(Spy) == SpyTeam)
    {
        int32_t Capacity = 0;
        UObject** Materials = ObjectListMember(Spy, u"SpyMaterials", Capacity);
        const int32_t* Used = ScriptMembers::IntMember(Spy, u"NumSpyMaterials");
        // The used count is a separate script value, so it is held to the list's length: 6 used of
        // 4 slots gives 4, and a negative count gives 0.
        const int32_t Count = Materials && Used ? std::clamp(*Used, 0, Capacity) : 0;
        if (Count > 0)
        {
            // Inserted in front, so the pawn's own skins move back by Count and are not
            // overwritten.
            Spy->InsertSkins(0, Count);
            for (int32_t I = 0; I < Count; ++I)
                Spy->SetSkin(I, Materials[I]);
        }
    }
    Spy->NoteChange();
}

void ApplySpyOverlay(APawn* Spy)
{
    if (!Spy)
        return;
    ScriptMembers::SetBoolMember(Spy, u"bOverlayActive", true);
    for (AActor* Attached : Spy->AttachedActors)
        if (Attached && !Attached->IsBeingDeleted())
            Attached->NoteChange();
    UObject** Overlay = ScriptMembers::ObjectMember(Spy, u"OverlayMaterial");
    const auto* Mesh = Cast<ULodMesh>(Spy->GetMesh());
    Spy->EmptySkins();
    // One entry per mesh material, so that every part of the mesh is covered. Without a mesh the
    // list stays empty; without an overlay the entries are null.
    for (int32_t I = 0; Mesh && I < Mesh->Materials.Num(); ++I)
        Spy->AddSkin(Overlay ? *Overlay : nullptr);
    Spy->NoteChange();
}

namespace
{
// The pawn work's hooks with the spy's half after each tick of a spy.
class FSpyTickHooks final : public FPawnTickAddition
{
protected:
    void AfterTick(APawn* Pawn, float DeltaSeconds) override
    {
        // The hook runs for every kind of pawn, so other classes are turned away here.
        if (Pawn->IsA(APawnSpy::StaticClass()))
            TickSpyPawn(Pawn, DeltaSeconds);
    }
};
FSpyTickHooks GSpyTickHooks;

void execSpyPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    auto* Spy = Cast<APawn>(Object);
    if (!Spy)
        return;
    PawnPostNetBeginPlay(Spy);
    // An empty slot is what makes TickSpyPawn spawn a light for the controlling player.
    if (UObject** LightSlot = ScriptMembers::ObjectMember(Spy, u"LightEffects"))
        *LightSlot = nullptr;
}

void execSpyDestroyed(UObject* Object, void*, void*, uint32_t*)
{
    DestroySpyLightEffects(Cast<APawn>(Object));
}

const FNativeFunctionRow SpyRows[] = {
    {3447, &execSpyPostNetBeginPlay, u"APawnSpy", u"execPostNetBeginPlay"},
    {3448, &execSpyDestroyed, u"APawnSpy", u"execDestroyed"},
};
} // namespace

void InstallSpyPawnTick()
{
    GSpyTickHooks.Install();
}

// Works only while these hooks are the front of the chain; hooks installed after them must be
// removed first, or this call does nothing.
void RemoveSpyPawnTick()
{
    GSpyTickHooks.Remove();
}

const FNativeFunctionRow* GetSpyPawnNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(SpyRows) / sizeof(SpyRows[0]));
    return SpyRows;
}
