// The replication lists of the actor classes (see ActorReplicationList.h).

#include "engine/actor/ActorReplicationList.h"

#include "engine/actor/Actor.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InterestPoint.h"
#include "engine/actor/ModuleReplication.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "platform/win32/Text.h"

#include <array>
#include <cstring>
#include <map>
#include <utility>

namespace
{
// Network flags read only by the lists.
constexpr uint32_t NF_ReplicateInstigator = 0x100;
// Read in DirtySteps, and there only for draw type 2: without this flag SimAnim is not listed.
constexpr uint32_t NF_ReplicateSimAnim = 0x400;
// Holds back Mesh alone; the other members DirtySteps compares for draw type 2 are still listed.
constexpr uint32_t NF_SkipMeshReplication = 0x800;
// Takes effect on the first update of an actor without a relative base. The autonomous proxy
// branch of MovementSteps does not look at it.
constexpr uint32_t NF_NoInitialRotation = 0x2000;
constexpr uint32_t NF_OnlyWhenBased = 0x4000; // movement goes only as relative to a base
// Counts only together with NF_NetOwner: the first list for the owning connection then leaves out
// the ambient sound and its settings.
constexpr uint32_t NF_OwnerSkipsSound = 0x200000;

// Draw types whose Rotation is worth sending. DirtySteps lists Mesh for 2 and StaticMesh for 8;
// another type, such as 3, gets no Rotation from MovementSteps.
bool IsRotatedDrawType(uint8_t DrawType)
{
    return DrawType == 2 || DrawType == 8 || DrawType == 10;
}

// Properties looked up by class and name, kept until the object system restarts.
UProperty* LookUp(UClass* Class, const char16_t* Name)
{
    // The key holds the address of the name, not its text. The literals passed in this code keep
    // their address for the whole run; two equal literals at different addresses only cost a
    // second entry.
    static std::map<std::pair<UClass*, const char16_t*>, UProperty*> Found;
    static uint32_t Generation = 0;
    // The stored pointers belong to one generation of the object system, so the map is emptied
    // before the search, never after it.
    if (Generation != GetModuleReplicationGeneration())
    {
        Found.clear();
        Generation = GetModuleReplicationGeneration();
    }
    const auto Key = std::make_pair(Class, Name);
    auto It = Found.find(Key);
    // A failed search is stored as null too. A name that is missing once stays missing until the
    // generation changes, even if the property is declared in between.
    if (It == Found.end())
        It = Found.emplace(Key, Class ? FindNamedProperty(Class, Name) : nullptr).first;
    return It->second;
}

// Copies the pointer's bytes out, so the same code reads a reference from the live actor and from
// the raw bytes of the shadow copy.
UObject* ReadReference(const uint8_t* Value)
{
    UObject* Object = nullptr;
    std::memcpy(&Object, Value, sizeof(Object));
    return Object;
}

// Compares one element by the rule of its property type; the plain byte compare at the end is for
// types with no rule above it. Object references do not come here: AddNamedPropertyIfChanged
// handles them itself.
bool ElementDiffers(UProperty* Property, const uint8_t* Now, const uint8_t* Was)
{
    // Several flags share one word, so a byte compare would report a change when only a
    // neighbouring bit moved.
    if (auto* Flag = Cast<UBoolProperty>(Property))
        return !Flag->IdenticalValues(Now, Was);
    // A string holds a pointer to its characters, so its own bytes say nothing about the text.
    // "Bob" turned into "BOB" counts as unchanged and is not listed.
    if (Cast<UStrProperty>(Property))
        return plat::TextCompareNoCase(reinterpret_cast<const FString*>(Now)->CharsOrEmpty(),
                                       reinterpret_cast<const FString*>(Was)->CharsOrEmpty()) != 0;
    if (auto* Array = Cast<UArrayProperty>(Property))
    {
        // The short form is a trait of the property, so both sides are read with the same setting.
        const bool Short = Array->IsShortForm();
        const int32_t Count = UArrayProperty::ArrayCount(Now, Short);
        if (Count != UArrayProperty::ArrayCount(Was, Short))
            return true;
        // Without an element property each element is taken as 4 bytes. Three such elements
        // compare 12 bytes; two empty arrays are equal without their data being read.
        const int32_t Bytes = Array->ElementProperty ? Array->ElementProperty->ElementBytes : 4;
        return Count > 0 && std::memcmp(UArrayProperty::ArrayData(Now, Short), UArrayProperty::ArrayData(Was, Short),
                                        size_t(Count) * size_t(Bytes)) != 0;
    }
    // Bits decide, not values: a float going from 0.0 to -0.0 is listed, while a NaN with
    // unchanged bits is not.
    return std::memcmp(Now, Was, size_t(Property->ElementBytes)) != 0;
}

// One list being built.
struct FList
{
    AActor* Actor;
    // The connection's shadow copy, laid out like the actor itself: a value at offset 100 of the
    // actor is compared with the bytes at offset 100 here.
    const uint8_t* Recent;
    // A reference to the pointer of BuildClassReplicationList, so each index written here moves
    // the end that function returns. No length goes with it: the caller must supply room for the
    // longest list.
    int32_t*& Cursor;
    // May be null. References are then listed without asking whether the connection can name them,
    // and no viewer is known for the team check.
    FRepReferenceContext* Context;
    // The first slot of this list. It stays put while Cursor moves, so Start up to Cursor is what
    // has been written so far.
    int32_t* Start;
    // Set on the first update of a connection, from NF_InitialReplication. It opens the members
    // that are sent once and closes a few, such as the compared Location of an unbased actor.
    bool Initial;
    // Taken from NF_NetDirty once, when the list starts; DirtySteps and some class builders depend
    // on it.
    bool Dirty;

    const uint8_t* Current() const { return reinterpret_cast<const uint8_t*>(Actor); }
    bool Listed(int32_t Index) const
    {
        for (const int32_t* It = Start; It != Cursor; ++It)
            if (*It == Index)
                return true;
        return false;
    }
    // The module member's replication index, or -1 when it does not replicate.
    static int32_t IndexOf(EModuleMember Member)
    {
        // Members have no index of their own: the module's struct property holds the first one and
        // the position within its replicated members is added. Index 20 and position 3 give 23; a
        // position past the end of the list gives -1.
        UStructProperty* Module = FindActorModuleProperty(GetMemberModule(Member));
        if (!Module || !(Module->PropFlags & PropReplicated))
            return -1;
        const int32_t Position = GetMemberPosition(Member);
        return Position < Module->ReplicatedMembers.Num() ? Module->ReplicationIndex + Position : -1;
    }
    bool Member(EModuleMember Which) { return AddModuleMemberIfChanged(Which, Actor, Recent, Cursor, Context); }
    // Writes the index without comparing with the shadow, for a value that must go even when it
    // looks unchanged. The scan through Listed keeps it from writing an index already in the list.
    void Forced(EModuleMember Which)
    {
        const int32_t Index = IndexOf(Which);
        if (Index >= 0 && !Listed(Index))
            *Cursor++ = Index;
    }
    // Role and RemoteRole swap on the way: each compares the value it carries.
    void Role(EModuleMember Which, const uint8_t& Carried, const uint8_t& Slot)
    {
        const int32_t Index = IndexOf(Which);
        // Slot is used for its place alone: its offset in the actor finds the shadow byte, which
        // is then compared with Carried, not with the actor's own value at that place.
        const ptrdiff_t At = reinterpret_cast<const uint8_t*>(&Slot) - Current();
        if (Index >= 0 && Carried != Recent[At])
            *Cursor++ = Index;
    }
    // Class is where the name is looked up, not the actor's own class; an actor that is not of
    // that class gets nothing.
    bool Named(UClass* Class, const char16_t* Name)
    {
        return AddNamedPropertyIfChanged(Class, Name, Actor, Recent, Cursor, Context);
    }
    bool ActorNamed(const char16_t* Name) { return Named(AActor::StaticClass(), Name); }
};

using EM = EModuleMember;

// Steps 3 of the actor's list: movement.
void MovementSteps(FList& L)
{
    AActor* A = L.Actor;
    const uint32_t Flags = A->msNetwork.NetFlags;
    if (Flags & NF_ReplicateInstigator)
        L.ActorNamed(u"Instigator");
    const uint8_t DrawType = A->msVisual.DrawType;
    // An autonomous proxy gets no location, velocity or physics from this list. Apart from the
    // instigator above, it gets at most its Rotation, on the first update.
    if (A->msNetwork.RemoteRole == ROLE_AutonomousProxy)
    {
        if (L.Initial && IsRotatedDrawType(DrawType))
            L.Member(EM::Rotation);
        return;
    }
    AActor* Base = A->GetBase();
    // The base of the last update is read from the shadow at the same offset, which shows whether
    // the actor has just gained or lost one.
    const ptrdiff_t BaseAt = reinterpret_cast<const uint8_t*>(&A->msPhysics.Base) - L.Current();
    const bool HadBase = ReadReference(L.Recent + BaseAt) != nullptr;
    // An actor standing on world geometry counts as unbased and sends absolute positions.
    const bool Based = Base && !Base->IsWorldGeometry();
    const bool OnlyWhenBased = (Flags & NF_OnlyWhenBased) != 0;
    if (Based)
    {
        L.Member(EM::RelativeLocation);
        L.Member(EM::RelativeRotation);
        L.ActorNamed(u"AttachmentBone");
        // A shadow without a base means the actor has just been attached: the absolute Location
        // goes along with the relative one this time. On later updates the relative members
        // suffice.
        if (!OnlyWhenBased && !HadBase)
            L.Member(EM::Location);
    }
    else if (!OnlyWhenBased)
    {
        // While based, the actor sends relative positions, so a matching Location in the shadow is
        // no reason to hold it back once the base is gone. Moving from a base onto world geometry
        // does not come here, since Base is then still set, and uses the normal compare below.
        if (HadBase && !Base)
            L.Forced(EM::Location);
        // Simulated proxies move on their own between updates: after the first one they get a
        // position only when NF_UpdateSimPosition asks for it.
        if (A->msNetwork.RemoteRole < ROLE_SimulatedProxy || L.Initial || (Flags & NF_UpdateSimPosition))
        {
            // Listed is asked first because Location may just have been forced; comparing it again
            // could write the same index twice.
            if (!L.Initial && !L.Listed(FList::IndexOf(EM::Location)))
                L.Member(EM::Location);
            if (IsRotatedDrawType(DrawType) && !(L.Initial && (Flags & NF_NoInitialRotation)))
                L.Member(EM::Rotation);
        }
    }
    // The physics members.
    if (A->msNetwork.RemoteRole == ROLE_SimulatedProxy)
    {
        if (!OnlyWhenBased)
        {
            // Returning here loses no Physics: for a simulated proxy it goes on the first update
            // alone, and this return is for later ones.
            if (!L.Initial && !(Flags & NF_UpdateSimPosition))
                return;
            L.Member(EM::Velocity);
        }
        // Reached also by an actor with NF_OnlyWhenBased, which skips Velocity but still gets its
        // Physics at the start.
        if (L.Initial)
            L.Member(EM::Physics);
        return;
    }
    // What remains here are the roles other than the two proxies handled above. Their Physics is
    // compared on each pass, their Velocity just while they fall.
    L.Member(EM::Physics);
    if (A->msPhysics.Physics == PHYS_Falling)
        L.Member(EM::Velocity);
}

// Step 6 of the actor's list: what changes only when the actor is net-dirty.
void DirtySteps(FList& L)
{
    AActor* A = L.Actor;
    const uint32_t Flags = A->msNetwork.NetFlags;
    L.Member(EM::DrawScale);
    L.Member(EM::DrawType);
    L.Member(EM::RepSkin);
    // The blocking flags matter to a client only if the actor collides at all; with both collision
    // flags off they are not compared.
    if (A->msCollision.CollisionFlags & (CF_CollideActors | CF_CollideWorld))
    {
        L.Member(EM::bProjTarget);
        L.Member(EM::bBlockActors);
        L.Member(EM::bBlockPlayers);
    }
    if ((Flags & NF_ReplicateInstigator) && !(Flags & NF_SkipActorPropertyReplication))
        L.ActorNamed(u"Instigator");
    if (A->msVisual.DrawType == 2)
    {
        if (!(Flags & NF_SkipMeshReplication))
            L.Member(EM::Mesh);
        if (Flags & NF_ReplicateSimAnim)
            L.Member(EM::SimAnim);
    }
    else if (A->msVisual.DrawType == 8 && L.Initial)
        L.Member(EM::StaticMesh);
    L.Member(EM::LightType);
    // LightType is compared before this test, so switching a light off, say from 5 to 0, still
    // reaches the client. The other light members then wait and are compared with the shadow again
    // once the type is no longer zero.
    if (A->msLight.LightType != 0)
        for (EM Member : {EM::LightEffect, EM::LightColor, EM::LightMultiplier, EM::LightRadius, EM::UmbrallRange,
                          EM::SpotHeight, EM::SpotWidth})
            L.Member(Member);
    L.Member(EM::bSpecialLit);
    L.Member(EM::UsesLightBeam);
    // The same pattern as the light: the flag itself is compared outside the test, its details
    // only while the beam is on.
    if (A->msLightBeam.BeamFlags & BF_UsesLightBeam)
        for (EM Member :
             {EM::UsesImprovedBeam, EM::LightBeamMesh, EM::LightBeamFalloffScale, EM::LightBeamInitialAlpha})
            L.Member(Member);
}

// The base of each class list. The order of the steps is the order of the indices in the buffer:
// first-update members, movement, owner, sound, dirty members, then the hidden flag and the roles.
void ActorSteps(FList& L)
{
    AActor* A = L.Actor;
    const uint32_t Flags = A->msNetwork.NetFlags;
    const bool Authority = A->msNetwork.Role == ROLE_Authority;
    if (L.Initial)
    {
        // These two are compared before the authority test, so they are the only members an actor
        // without authority can list here.
        L.Member(EM::bCollideActors);
        L.Member(EM::bCollideWorld);
        if (Authority)
            for (EM Member :
                 {EM::bEMFIsOn, EM::EMFOpacity, EM::EMFIntensity, EM::HeatIntensity, EM::bUnlit,
                  EM::bIgnoreUmbrallLighting, EM::bIgnoreDynamicUmbrallLighting, EM::DrawScale3D, EM::bSpecialLit})
                L.Member(Member);
    }
    // NF_SkipActorPropertyReplication silences later updates but not the first, which still
    // passes. An actor without authority ends here in either case.
    if (((Flags & NF_SkipActorPropertyReplication) && !L.Initial) || !Authority)
        return;
    if ((Flags & NF_ReplicateMovement) || L.Initial)
        MovementSteps(L);
    const bool NetOwner = (Flags & NF_NetOwner) != 0;
    // Only the connection that owns the actor is told of its Owner.
    if (NetOwner)
        L.ActorNamed(u"Owner");
    if (L.Initial && !(NetOwner && (Flags & NF_OwnerSkipsSound)))
    {
        L.Member(EM::AmbientSound);
        // Without an ambient sound its radius, volume, pitch and occlusion mean nothing, so they
        // are left out.
        if (A->msSound.AmbientSound)
            for (EM Member : {EM::SoundRadius, EM::SoundVolume, EM::SoundPitch, EM::SoundOcclusion})
                L.Member(Member);
    }
    if (L.Dirty)
        DirtySteps(L);
    if (L.Initial)
    {
        L.ActorNamed(u"bHidden");
        // The receiver sees the roles from its own side. With Role at authority and RemoteRole at
        // simulated proxy on the server, the shadow's Role is compared with simulated proxy, and
        // its RemoteRole with authority.
        L.Role(EM::Role, A->msNetwork.RemoteRole, A->msNetwork.Role);
        L.Role(EM::RemoteRole, A->msNetwork.Role, A->msNetwork.RemoteRole);
        L.Member(EM::bNetOwner);
        L.Member(EM::bTearOff);
    }
}

// ---------------------------------------------------------------------------
// The class builders: their own members, after their parent's list.

void NamedList(FList& L, UClass* Class, std::initializer_list<const char16_t*> Names)
{
    for (const char16_t* Name : Names)
        L.Named(Class, Name);
}

// Compared on every update, with no dirty or first-update test; PawnClass alone is kept for the
// owning connection.
void ControllerMembers(FList& L, UClass* Class)
{
    NamedList(L, Class, {u"PlayerReplicationInfo", u"Pawn"});
    if (L.Actor->msNetwork.NetFlags & NF_NetOwner)
        L.Named(Class, u"PawnClass");
    L.Named(Class, u"StartSpot");
}

// What only the owning player hears of its controller. The managers and the
// remote camera are script members of the game's controller classes: they
// are looked up on the controller's own class.
void PlayerControllerMembers(FList& L, UClass*)
{
    if (!(L.Actor->msNetwork.NetFlags & NF_NetOwner))
        return;
    // A controller class that lacks one of these names gets nothing for it: the lookup gives null
    // and AddNamedPropertyIfChanged answers false.
    NamedList(
        L, L.Actor->GetClass(),
        {u"GameReplicationInfo", u"MyInventoryManager", u"myEvolutionManager", u"MessageManager", u"m_RemoteCamera"});
}

void ZoneInfoMembers(FList& L, UClass* Class)
{
    if (L.Initial || L.Dirty)
        L.Named(Class, u"SkyZone");
}

void LevelInfoMembers(FList& L, UClass* Class)
{
    // Three rhythms in one list: these two when the level info is net-dirty, the next two on every
    // update, the map members on the first one alone.
    if (L.Dirty)
        NamedList(L, Class, {u"Pauser", u"TimeDilation"});
    NamedList(L, Class, {u"GEActivationMask", u"GagdetRestriction"});
    if (L.Initial)
        NamedList(L, Class, {u"MiniMapMesh", u"StrategicMap2DMesh", u"MaxGagdetRestriction"});
}

void TeamInfoMembers(FList& L, UClass* Class)
{
    if (L.Dirty)
        NamedList(L, Class, {u"Score", u"Size"});
    // Name and index go once: a team renamed later does not send its new name from here, while
    // Score and Size follow each dirty update.
    if (L.Initial)
        NamedList(L, Class, {u"TeamName", u"TeamIndex"});
}

void CarriedObjectMembers(FList& L, UClass* Class)
{
    NamedList(L, Class, {u"bHome", u"bHeld", u"HolderPRI"});
}

// Answers false when the class has no such flag. Object must be an instance of Class, since the
// property's offset is applied to it unchecked.
bool BoolValue(UClass* Class, const char16_t* Name, const UObject* Object)
{
    auto* Flag = Cast<UBoolProperty>(LookUp(Class, Name));
    return Flag && Flag->GetValue(reinterpret_cast<const uint8_t*>(Object) + Flag->ValueOffset);
}

// Whether the receiving player shares this player's team (or this player is
// marked or carries the flag): then the whereabouts go too.
bool SharesWhereabouts(FList& L, UClass* Class)
{
    // Decided before the viewer is looked at, so a marked player or flag carrier is shown to every
    // connection, even one with no known controller.
    if (BoolValue(Class, u"bMarqued", L.Actor) || BoolValue(Class, u"bHasFlag", L.Actor))
        return true;
    auto* Viewer = L.Context ? Cast<AController>(L.Context->GetReceivingController()) : nullptr;
    UObject* ViewerInfo = Viewer ? Viewer->PlayerReplicationInfo : nullptr;
    auto* Team = Cast<UObjectProperty>(LookUp(Class, u"Team"));
    // The Team offset belongs to Class, so the viewer's info must be of that class before its
    // memory is read with it. Without a viewer the whereabouts stay back.
    if (!ViewerInfo || !Team || !ViewerInfo->IsA(Class))
        return false;
    // The teams are compared as pointers. Two players who both have no team hold null on both
    // sides and count as sharing one.
    return ReadReference(reinterpret_cast<const uint8_t*>(ViewerInfo) + Team->ValueOffset) ==
           ReadReference(reinterpret_cast<const uint8_t*>(L.Actor) + Team->ValueOffset);
}

void PlayerInfoMembers(FList& L, UClass* Class)
{
    NamedList(L, Class,
              {u"Deaths",
               u"Kills",
               u"NumLives",
               u"NumDetections",
               u"PlayerName",
               u"PlayerID",
               u"Team",
               u"TeamID",
               u"VoiceType",
               u"bIsSpectator",
               u"bOnlySpectator",
               u"bHasFlag",
               u"bMarqued",
               u"bShareViewOn",
               u"fHackingPercent",
               u"fHackingPercentChallenge",
               u"iHackingCount",
               u"iNumFilesSecured",
               u"PawnType",
               u"iHealth",
               u"PlayerKey0",
               u"PlayerKey1",
               u"iNbDied",
               u"iSnipeKills",
               u"iGunKills",
               u"iGrenadeKills",
               u"iTouchFire",
               u"iTeamKills",
               u"iNbSmokeUsed",
               u"iNbFlashUsed",
               u"iDroneKills",
               u"iNbKills100",
               u"iNbDied100",
               u"fTotalHack",
               u"iNbFileTake",
               u"iCurrentObjective",
               u"iScore",
               u"bIsABot",
               u"VoiceId"});
    // Asked anew for each list, as the answer depends on the receiving connection: the same
    // player's position may go to one client and not to another.
    if (SharesWhereabouts(L, Class))
        NamedList(L, Class, {u"vPosition", u"iZoneIndex", u"PawnState"});
    if (L.Actor->msNetwork.NetFlags & NF_NetOwner)
        L.ActorNamed(u"Owner");
    else
        L.Named(Class, u"Ping");
}

// The members are the game's own (its class or a subclass declares them):
// they are looked up on the info's own class.
void GameInfoMembers(FList& L, UClass*)
{
    // The actor's own class, not the builder's, so that a member declared by a subclass is found
    // as well.
    UClass* Class = L.Actor->GetClass();
    NamedList(L, Class,
              {u"bMatchHasBegun",
               u"Teams",
               u"ServerName",
               u"GameMode",
               u"ServerOnly",
               u"ServerLineSaturated",
               u"m_StatLogger",
               u"ElapsedTime",
               u"ObjectiveManager",
               u"GameTime",
               u"WinningTeam",
               u"CurrentState",
               u"ToolTipsManager",
               u"ColorOfWarManager",
               u"VictoryType",
               u"SpySpectatingTime",
               u"MercSpectatingTime",
               u"ChallengeMode",
               u"CurrentChallenge",
               u"bShowWeaponEffects",
               u"WeaponEffectsSelectionBit",
               u"bTimeToStartMDTransition",
               u"iSpyScore",
               u"numFileSecured",
               u"LastPlayerThatSecuredFile",
               u"fMaxCumulatedPercentage",
               u"bTransfertBeetweenSpy",
               u"iDistanceToHack",
               u"MassiveAdSession"});
    if (L.Initial)
        NamedList(L, Class, {u"GameName", u"ShortName", u"fMultForHack"});
}

// Fills the table's Own slot for a class without members of its own, so ClassSteps can call it
// without a null test.
void NoMembers(FList&, UClass*)
{
}

enum class EParentList : uint8_t
{
    // The parent's list runs first whatever the actor's flags; ActorSteps may still cut itself
    // short.
    Always,
    UnlessSkipping, // not when the actor skips the actor's property replication
};

struct FClassBuilder
{
    const char16_t* ClassName;
    EParentList Parent;
    void (*Own)(FList&, UClass*);
};

// A class that is not named here uses the builder of its nearest ancestor that is. A new row takes
// effect through its name alone, but its functions must appear above the table.
constexpr FClassBuilder ClassBuilders[] = {
    {u"ReplicationInfo", EParentList::UnlessSkipping, &NoMembers},
    {u"Controller", EParentList::Always, &ControllerMembers},
    {u"PlayerController", EParentList::Always, &PlayerControllerMembers},
    {u"ZoneInfo", EParentList::Always, &ZoneInfoMembers},
    {u"LevelInfo", EParentList::Always, &LevelInfoMembers},
    {u"TeamInfo", EParentList::UnlessSkipping, &TeamInfoMembers},
    {u"CarriedObject", EParentList::Always, &CarriedObjectMembers},
    {u"PlayerReplicationInfo", EParentList::UnlessSkipping, &PlayerInfoMembers},
    {u"GameReplicationInfo", EParentList::UnlessSkipping, &GameInfoMembers},
};

const FClassBuilder* FindBuilder(UClass* Class)
{
    // Built on the first call and kept in the order of ClassBuilders, so one index serves both
    // arrays. Comparing FNames spares a text compare for each class on the way up.
    static std::array<FName, sizeof(ClassBuilders) / sizeof(ClassBuilders[0])> Names = []
    {
        std::array<FName, sizeof(ClassBuilders) / sizeof(ClassBuilders[0])> Made;
        for (size_t Index = 0; Index < Made.size(); ++Index)
            Made[Index] = FName(ClassBuilders[Index].ClassName, FNAME_Add);
        return Made;
    }();
    for (size_t Index = 0; Index < Names.size(); ++Index)
        if (Class->GetFName() == Names[Index])
            return &ClassBuilders[Index];
    return nullptr;
}

// Climbs to the nearest class with a builder, runs the parent's list through recursion, then adds
// that class's members. For a subclass of PlayerController the indices come out as Actor's,
// Controller's, PlayerController's: the most basic class first.
void ClassSteps(FList& L, UClass* Class)
{
    for (UClass* Step = Class; Step && Step != AActor::StaticClass(); Step = Step->GetSuperClass())
        if (const FClassBuilder* Builder = FindBuilder(Step))
        {
            // With the flag set, an UnlessSkipping class drops its whole parent chain, ActorSteps
            // included, and lists its own members alone.
            const bool Skipping = (L.Actor->msNetwork.NetFlags & NF_SkipActorPropertyReplication) != 0;
            if (Builder->Parent == EParentList::Always || !Skipping)
                ClassSteps(L, Step->GetSuperClass());
            // Only the authority lists class members; the parent's steps above ran regardless and
            // do their own test.
            if (L.Actor->msNetwork.Role == ROLE_Authority)
                Builder->Own(L, Step);
            // The recursion has dealt with the classes above, so going on with the loop would list
            // them a second time.
            return;
        }
    // Reached when no class up to Actor has a builder, and as the end of each recursion that gets
    // this far.
    ActorSteps(L);
}
} // namespace

UProperty* FindReplicationProperty(UClass* Class, const char16_t* Name)
{
    return LookUp(Class, Name);
}

bool AddModuleMemberIfChanged(EModuleMember Member, AActor* Actor, const uint8_t* Recent, int32_t*& Cursor,
                              FRepReferenceContext* Context)
{
    // A result of zero or more from IndexOf also proves that the module property exists, which is
    // why Module is used below without a null test.
    if (!Actor || !Recent || FList::IndexOf(Member) < 0)
        return false;
    UStructProperty* Module = FindActorModuleProperty(GetMemberModule(Member));
    const auto* Current = reinterpret_cast<const uint8_t*>(Actor);
    // The module is a struct inside the actor. Adding its offset to both sides gives the live
    // module and its shadow, which are then compared for this one member.
    return AddRepIndexIfChanged(Member, Cursor, Current + Module->ValueOffset, Recent + Module->ValueOffset,
                                Module->ReplicationIndex, Context);
}

bool AddNamedPropertyIfChanged(UClass* Class, const char16_t* Name, AActor* Actor, const uint8_t* Recent,
                               int32_t*& Cursor, FRepReferenceContext* Context)
{
    UProperty* Property = LookUp(Class, Name);
    // The offsets below are valid only for an instance of Class, hence the IsA test. Recent is not
    // tested here and must not be null.
    if (!Property || !(Property->PropFlags & PropReplicated) || !Actor || !Actor->IsA(Class))
        return false;
    bool Added = false;
    // Each element of a fixed array has an index of its own. With offset 100, 4-byte elements and
    // replication index 40, element 2 is read at 108 and listed as 42.
    for (int32_t Element = 0; Element < Property->ElementCount; ++Element)
    {
        const int32_t At = Property->ValueOffset + Element * Property->ElementBytes;
        const uint8_t* Now = reinterpret_cast<const uint8_t*>(Actor) + At;
        const uint8_t* Was = Recent + At;
        if (Cast<UObjectProperty>(Property))
        {
            UObject* Current = ReadReference(Now);
            UObject* Before = ReadReference(Was);
            if (Current == Before)
                continue;
            // Take a new reference B that the connection cannot name. If the shadow holds null, B
            // is marked and waits; if it holds A, B is marked and the index is written as well,
            // since the receiver's A is out of date.
            if (Context && !Context->CanSendObject(Current))
            {
                Context->MarkUnmappedReference();
                if (!Before)
                    continue;
            }
        }
        else if (!ElementDiffers(Property, Now, Was))
            continue;
        *Cursor++ = Property->ReplicationIndex + Element;
        Added = true;
    }
    return Added;
}

int32_t* BuildClassReplicationList(AActor* Actor, const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context)
{
    if (!Actor || !Recent)
        return Cursor;
    const uint32_t Flags = Actor->msNetwork.NetFlags;
    // The values follow the order of FList's fields. Cursor appears twice: first bound by
    // reference, so that it moves, then copied as the fixed Start.
    FList List{
        Actor, Recent, Cursor, Context, Cursor, (Flags & NF_InitialReplication) != 0, (Flags & NF_NetDirty) != 0};
    ClassSteps(List, Actor->GetClass());
    // Moved on by the steps through List. When nothing changed it equals the pointer passed in;
    // otherwise the difference is the number of indices written.
    return Cursor;
}

int32_t* AActor::BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context)
{
    return BuildClassReplicationList(this, Recent, Cursor, Context);
}

namespace
{
// Members that stay on their machine are declared with PropTransient alone; without PropReplicated
// the list functions turn them down.
constexpr uint32_t DeclaredFlags = PropReplicated | PropTransient;

void DeclareReference(UClass* Owner, const char16_t* Name, int32_t Offset, UClass* Referenced)
{
    if (auto* Property = DeclareProperty<UObjectProperty>(Owner, Name, Offset, DeclaredFlags))
        Property->ObjectClass = Referenced;
}
// The game's replication info reaches every client from its spawn on, with
// the members the weapons and the clock read; a package that declares one of
// them keeps its own. The fire protocol is each machine's own and never
// travels.
void DeclareGameReplicationMembers()
{
    UClass* Info = AGameReplicationInfo::StaticClass();
    auto* Defaults = Info ? static_cast<AGameReplicationInfo*>(Info->GetDefaultObject()) : nullptr;
    if (!Defaults)
        return;
    // Only a role left at none is replaced, so a default already set to something else stays as it
    // is.
    if (Defaults->msNetwork.RemoteRole == ROLE_None)
        Defaults->msNetwork.RemoteRole = ROLE_SimulatedProxy;
    Defaults->msNetwork.NetFlags |= NF_AlwaysRelevant;
    // Gives null when the class already has the name. The callers below set a Mask only on a
    // property made here and leave an existing one alone.
    const auto Declare = [&](UClass* PropertyClass, const char16_t* Name, int32_t Offset, uint32_t Flags)
    {
        return FindNamedProperty(Info, Name) ? nullptr
                                              : DeclareNativeProperty(PropertyClass, Info, Name, Offset, Flags, FName());
    };
    Declare(UFloatProperty::StaticClass(), u"ElapsedTime",
            NativeMemberOffset(Defaults, &AGameReplicationInfo::ElapsedTime), DeclaredFlags);
    // The offset leads to the whole flag word; the mask picks the bit. Without it the property
    // would not know which flag it stands for.
    if (auto* Show = Cast<UBoolProperty>(Declare(UBoolProperty::StaticClass(), u"bShowWeaponEffects",
                                                 NativeMemberOffset(Defaults, &AGameReplicationInfo::EffectFlags),
                                                 DeclaredFlags)))
        Show->Mask = GameReplication_ShowWeaponEffects;
    Declare(UIntProperty::StaticClass(), u"WeaponEffectsSelectionBit",
            NativeMemberOffset(Defaults, &AGameReplicationInfo::WeaponEffectsSelectionBit), DeclaredFlags);
    if (auto* Protocol = Cast<UBoolProperty>(Declare(UBoolProperty::StaticClass(), u"bNewFireProtocol",
                                                     NativeMemberOffset(Defaults, &AGameReplicationInfo::ProtocolFlags),
                                                     PropTransient)))
        Protocol->Mask = GameReplication_NewFireProtocol;
}
} // namespace

void DeclareReplicatedActorProperties()
{
    // The default object serves as a sample instance on which the offsets of the native members
    // are measured, so nothing can be declared without it.
    UClass* Actor = AActor::StaticClass();
    const auto* Defaults = Actor ? static_cast<const AActor*>(Actor->GetDefaultObject()) : nullptr;
    if (!Defaults)
        return;
    DeclareActorModuleProperties(Actor);
    // Owner stands for the whole group: if it is found, Instigator, AttachmentBone and bHidden are
    // taken as declared too.
    if (!FindNamedProperty(Actor, u"Owner"))
    {
        DeclareReference(Actor, u"Owner", NativeMemberOffset(Defaults, &AActor::Owner), Actor);
        DeclareReference(Actor, u"Instigator", NativeMemberOffset(Defaults, &AActor::Instigator), Actor);
        DeclareProperty<UNameProperty>(Actor, u"AttachmentBone", NativeMemberOffset(Defaults, &AActor::AttachmentBone),
                                       DeclaredFlags);
        if (auto* Hidden = DeclareProperty<UBoolProperty>(
                Actor, u"bHidden", NativeMemberOffset(Defaults, &AActor::ActorFlags), DeclaredFlags))
            Hidden->Mask = AF_Hidden;
    }
    UClass* Controller = AController::StaticClass();
    const auto* ControllerDefaults =
        Controller ? static_cast<const AController*>(Controller->GetDefaultObject()) : nullptr;
    // Pawn answers for PlayerReplicationInfo as well; both are declared together or not at all.
    if (ControllerDefaults && !FindNamedProperty(Controller, u"Pawn"))
    {
        DeclareReference(Controller, u"PlayerReplicationInfo",
                         NativeMemberOffset(ControllerDefaults, &AController::PlayerReplicationInfo),
                         APlayerReplicationInfo::StaticClass());
        DeclareReference(Controller, u"Pawn", NativeMemberOffset(ControllerDefaults, &AController::Pawn),
                         APawn::StaticClass());
    }
    // A player's own client waits for its info before it says it is ready
    // after a spawn: the info travels from its spawn on (the level lists an
    // actor for the network by the roles it spawns with). Every client gets
    // every player's info, wherever its viewer stands: the scores, teams and
    // names of the others are shown and read on each client.
    if (auto* InfoDefaults = static_cast<AActor*>(APlayerReplicationInfo::StaticClass()->GetDefaultObject()))
    {
        // Changes the defaults, so it has to happen before infos are spawned from them.
        if (InfoDefaults->msNetwork.RemoteRole == ROLE_None)
            InfoDefaults->msNetwork.RemoteRole = ROLE_SimulatedProxy;
        InfoDefaults->msNetwork.NetFlags |= NF_AlwaysRelevant;
        // The voice id travels; whether a player talks is each machine's own.
        UClass* Info = APlayerReplicationInfo::StaticClass();
        const auto* Defaults = static_cast<const APlayerReplicationInfo*>(InfoDefaults);
        // VoiceId and bIsTalking share this test, while TeamID below has its own, because a
        // package may declare one without the other.
        if (!FindNamedProperty(Info, u"VoiceId"))
        {
            DeclareProperty<UIntProperty>(Info, u"VoiceId", NativeMemberOffset(Defaults, &APlayerReplicationInfo::VoiceId),
                                          DeclaredFlags);
            if (auto* Talking = DeclareProperty<UBoolProperty>(
                    Info, u"bIsTalking", NativeMemberOffset(Defaults, &APlayerReplicationInfo::VoiceFlags),
                    PropTransient))
                Talking->Mask = PlayerVoice_Talking;
        }
        // The player's team number travels as "TeamID": a client's stocks,
        // doors and HUD compare it with their own team. A package that
        // declares the member keeps its own.
        if (!FindNamedProperty(Info, u"TeamID"))
            DeclareProperty<UIntProperty>(
                Info, u"TeamID", NativeMemberOffset(Defaults, &APlayerReplicationInfo::TeamIndex), DeclaredFlags);
    }
    UClass* Player = APlayerController::StaticClass();
    const auto* PlayerDefaults = Player ? static_cast<const APlayerController*>(Player->GetDefaultObject()) : nullptr;
    if (PlayerDefaults && !FindNamedProperty(Player, u"GameReplicationInfo"))
    {
        // Declared as a reference to Actor, the widest class that fits, and not to the member's
        // narrower type.
        DeclareReference(Player, u"GameReplicationInfo",
                         NativeMemberOffset(PlayerDefaults, &APlayerController::GameReplicationInfo), Actor);
        DeclareReference(Player, u"MessageManager",
                         NativeMemberOffset(PlayerDefaults, &APlayerController::MessageManager), Actor);
    }
    DeclareGameReplicationMembers();
    // A device's state and whether someone uses it reach every client, which
    // follows the state by name (the point's state machine runs on the server).
    UClass* Point = AInterestPoint::StaticClass();
    const auto* PointDefaults = Point ? static_cast<const AInterestPoint*>(Point->GetDefaultObject()) : nullptr;
    if (PointDefaults && !FindNamedProperty(Point, u"iServerState"))
    {
        DeclareProperty<UNameProperty>(Point, u"iServerState",
                                       NativeMemberOffset(PointDefaults, &AInterestPoint::iServerState), DeclaredFlags);
        if (auto* Used = DeclareProperty<UBoolProperty>(
                Point, u"m_isUsedBySomeone", NativeMemberOffset(PointDefaults, &AInterestPoint::InterestFlags),
                DeclaredFlags))
            Used->Mask = IPF_UsedBySomeone;
    }
    // Has to follow the declarations: a result cached before them would not know the new
    // properties.
    ResetModuleReplicationCache();
}
