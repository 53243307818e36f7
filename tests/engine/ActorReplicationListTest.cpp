// The actor's replication list: which replicated properties go to a
// connection for the update flags (initial, dirty), the roles, net ownership
// and bases, compared with the copy the connection received last; and the
// class builders that add their own members after their parent's.

#include "LevelTestSupport.h"

#include "core/Serializer.h"
#include "engine/actor/ActorReplicationList.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ModuleReplication.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

using namespace ScriptAsm;

namespace
{
// Every module member that replicates one by one, per module, in the order
// of EModuleMember.
const std::pair<const char16_t*, std::vector<const char16_t*>> ModuleMembers[] = {
    {u"msCollision", {u"bCollideActors", u"bCollideWorld", u"bProjTarget", u"bBlockActors", u"bBlockPlayers"}},
    {u"msDisplay",
     {u"bUnlit", u"bIgnoreUmbrallLighting", u"bIgnoreDynamicUmbrallLighting", u"bEMFIsOn", u"EMFOpacity",
      u"EMFIntensity", u"HeatIntensity", u"DrawScale", u"DrawScale3D", u"GlassEffect"}},
    {u"msUmbrallLighting", {u"UmbrallRange", u"SpotHeight", u"SpotWidth"}},
    {u"msLight", {u"bSpecialLit", u"LightType", u"LightEffect", u"LightColor", u"LightMultiplier", u"LightRadius"}},
    {u"msLightBeam",
     {u"UsesLightBeam", u"UsesImprovedBeam", u"LightBeamMesh", u"LightBeamFalloffScale", u"LightBeamInitialAlpha"}},
    {u"msNetwork", {u"Role", u"RemoteRole", u"bTearOff", u"bNetOwner", u"SimAnim"}},
    {u"msPhysics", {u"Velocity", u"Physics", u"Base"}},
    {u"msPosition", {u"Location", u"Rotation", u"RelativeLocation", u"RelativeRotation"}},
    {u"msSound", {u"AmbientSound", u"SoundRadius", u"SoundVolume", u"SoundPitch", u"SoundOcclusion"}},
    {u"msVisual", {u"DrawType", u"RepSkin", u"Mesh", u"StaticMesh"}},
};

// Answers the questions a list builder asks about the connection. A test names one object the
// connection cannot refer to yet and reads from Unmapped how often the builder reported such a
// reference. The count runs on from build to build until a test resets it.
class FTestReferences final : public FRepReferenceContext
{
public:
    // While Unsendable is null, any real object may be sent.
    bool CanSendObject(UObject* Object) override { return Object != Unsendable; }
    void MarkUnmappedReference() override { ++Unmapped; }
    UObject* GetReceivingController() override { return Viewer; }
    UObject* Unsendable = nullptr;
    UObject* Viewer = nullptr;
    int32_t Unmapped = 0;
};

// The fixture marks the actor class's properties as replicated, then relinks, makes the level and
// spawns an authoritative actor. A test takes a Snapshot, changes the actor and calls Build, which
// returns the indexes that differ from the snapshot and may go out under the given flags. IndexOf
// and IndexOfNamed give the indexes to compare with.
class ActorReplicationListTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        // What the script package declares: the modules and the actor's own
        // members replicate.
        for (const auto& [Module, Members] : ModuleMembers)
        {
            auto* Property = Cast<UStructProperty>(FindNamedProperty(AActor::StaticClass(), Module));
            ASSERT_NE(Property, nullptr) << std::string(Module, Module + 2);
            Property->PropFlags |= PropReplicated;
            // The class outlives a single test, so the list is emptied before it is filled again.
            // Otherwise the members would pile up, or a list shortened by another test would
            // remain, and the positions that IndexOf counts would shift.
            Property->ReplicatedMembers.Empty();
            for (const char16_t* Member : Members)
                Property->ReplicatedMembers.AddItem(FName(Member));
        }
        for (const char16_t* Name : {u"Owner", u"Instigator", u"AttachmentBone", u"bHidden"})
        {
            UProperty* Property = FindNamedProperty(AActor::StaticClass(), Name);
            ASSERT_NE(Property, nullptr);
            Property->PropFlags |= PropReplicated;
        }
        // Comes after all flags and member lists are set and before anything is spawned, so that
        // the class chains and the module cache reflect the edits above.
        RelinkActorClasses();
        MakeLevel();
        Actor = Spawn(TestActorClass());
        ASSERT_NE(Actor, nullptr);
        // Most cases look at the server's side: this end has authority and the other end
        // simulates.
        Actor->msNetwork.Role = ROLE_Authority;
        Actor->msNetwork.RemoteRole = ROLE_SimulatedProxy;
    }
    void TearDown() override
    {
        // The cache is not part of the level, so it is dropped here to keep one test's member
        // lists out of the next.
        ResetModuleReplicationCache();
        LevelTest::TearDown();
    }
    static void RelinkActorClasses()
    {
        RelinkActorClassChains();
        // The cache is reset with every relink, because what it holds was worked out from the
        // earlier indexes and member lists.
        ResetModuleReplicationCache();
    }

    // What the connection received last: the object's block as it stands.
    static std::vector<uint8_t> Snapshot(AActor* Of)
    {
        const int32_t Size = Of->GetClass()->GetValueBlockSize();
        // At least one byte, so that data() is usable even for an empty block.
        std::vector<uint8_t> Copy(size_t(std::max<int32_t>(Size, 1)));
        // A plain byte copy from the start of the object, so that a property's offset is the same
        // in both. Strings are copied as raw headers that still point to the object's storage, and
        // the byte vector runs no destructor on them.
        std::memcpy(Copy.data(), Of, size_t(Size));
        return Copy;
    }
    std::vector<int32_t> Build(AActor* Of, const std::vector<uint8_t>& Recent, uint32_t Flags)
    {
        const uint32_t Saved = Of->msNetwork.NetFlags;
        // Flags replaces just the initial and dirty bits. The others, such as net ownership or
        // movement, stay as the test set them on the actor, and the saved value goes back after
        // the call.
        Of->msNetwork.NetFlags = (Saved & ~(NF_InitialReplication | NF_NetDirty)) | Flags;
        // The builder is given no size, so 512 entries must be enough for the classes built here.
        // It returns the position after the last index written, and the list is cut to that
        // length.
        std::vector<int32_t> List(512);
        int32_t* End = Of->BuildReplicationList(Recent.data(), List.data(), &References);
        Of->msNetwork.NetFlags = Saved;
        List.resize(size_t(End - List.data()));
        return List;
    }
    // A module takes a run of indexes, one for each listed member: with bCollideWorld second in
    // the list, its index is the module's ReplicationIndex + 1. A member that is not listed gives
    // -1.
    static int32_t IndexOf(const char16_t* Module, const char16_t* Member)
    {
        auto* Property = Cast<UStructProperty>(FindNamedProperty(AActor::StaticClass(), Module));
        for (int32_t Position = 0; Position < Property->ReplicatedMembers.Num(); ++Position)
            if (Property->ReplicatedMembers[Position] == FName(Member))
                return Property->ReplicationIndex + Position;
        return -1;
    }
    // For a property that replicates as a whole. Element steps through a fixed array, whose
    // elements have consecutive indexes. The name must exist in the class, as the result is used
    // unchecked.
    static int32_t IndexOfNamed(UClass* Class, const char16_t* Name, int32_t Element = 0)
    {
        return FindNamedProperty(Class, Name)->ReplicationIndex + Element;
    }

    AActor* Actor = nullptr;
    FTestReferences References;
};

constexpr uint32_t Initial = NF_InitialReplication;
constexpr uint32_t Dirty = NF_NetDirty;

// One row of the table. The order of use is Before, snapshot, Change, build: a value set in Before
// is the same on both sides and counts as context, and a value set in Change is a difference that
// may be sent.
struct FListCase
{
    const char* Name;
    // Sets the actor up before the copy the connection holds is taken.
    std::function<void(AActor&, AActor& Other)> Before;
    // Changes made since.
    std::function<void(AActor&, AActor& Other)> Change;
    uint32_t Flags;
    std::vector<std::pair<const char16_t*, const char16_t*>> Listed; // module and member (module null: Actor's)
    std::vector<std::pair<const char16_t*, const char16_t*>> NotListed;
};
} // namespace

TEST_F(ActorReplicationListTest, ListsWhatChangedForTheFlagsRolesOwnershipAndBases)
{
    // One shared actor that the rows use as a base or an owner. A fresh subject is spawned for
    // each row.
    AActor* Other = Spawn(TestActorClass());
    ASSERT_NE(Other, nullptr);
    const auto Nothing = [](AActor&, AActor&) {};
    const auto Move = [](AActor& A, AActor&) { A.msPosition.Location = FVector(10.0f, 20.0f, 30.0f); };
    // Rows are often paired so that one condition decides. The draw scale is changed once without
    // and once with the dirty flag. In the second of these it goes from 0.0 to -0.0, which compare
    // equal as floats but differ in their sign bit, so a comparison with == would miss the change.
    const FListCase Cases[] = {
        {"nothing changed", Nothing, Nothing, 0, {}, {{u"msPosition", u"Location"}}},
        {"draw scale waits for a dirty update",
         Nothing,
         [](AActor& A, AActor&) { A.msDisplay.DrawScale = 2.0f; },
         0,
         {},
         {{u"msDisplay", u"DrawScale"}}},
        {"dirty update sends the draw scale (floats by their bits)",
         [](AActor& A, AActor&) { A.msDisplay.DrawScale = 0.0f; },
         [](AActor& A, AActor&) { A.msDisplay.DrawScale = -0.0f; },
         Dirty,
         {{u"msDisplay", u"DrawScale"}},
         {}},
        {"initial: collision, scale 3D, hidden and both roles",
         Nothing,
         [](AActor& A, AActor&)
         {
             // Three values change here. The two roles are expected as well although the copy
             // already holds the same values, while bCollideWorld and Location stay out because
             // nothing touched them.
             A.msCollision.CollisionFlags |= CF_CollideActors;
             A.msDisplay.DrawScale3D = FVector(2.0f, 1.0f, 1.0f);
             A.ActorFlags |= AF_Hidden;
         },
         Initial,
         {{u"msCollision", u"bCollideActors"},
          {u"msDisplay", u"DrawScale3D"},
          {nullptr, u"bHidden"},
          {u"msNetwork", u"Role"},
          {u"msNetwork", u"RemoteRole"}},
         {{u"msCollision", u"bCollideWorld"}, {u"msPosition", u"Location"}}},
        {"a copy without authority sends only the collision flags",
         [](AActor& A, AActor&) { A.msNetwork.Role = ROLE_SimulatedProxy; },
         [](AActor& A, AActor&)
         {
             // Both update flags are set and all three values differ, so the missing authority is
             // what holds back the draw scale, the 3D scale and the role.
             A.msCollision.CollisionFlags |= CF_CollideWorld;
             A.msDisplay.DrawScale3D = FVector(2.0f, 1.0f, 1.0f);
             A.msDisplay.DrawScale = 3.0f;
         },
         Initial | Dirty,
         {{u"msCollision", u"bCollideWorld"}},
         {{u"msDisplay", u"DrawScale3D"}, {u"msDisplay", u"DrawScale"}, {u"msNetwork", u"Role"}}},
        {"a simulated proxy's move waits for bUpdateSimPosition",
         [](AActor& A, AActor&) { A.msNetwork.NetFlags |= NF_ReplicateMovement; },
         Move,
         Dirty,
         {},
         {{u"msPosition", u"Location"}}},
        {"bUpdateSimPosition sends the move and the velocity",
         [](AActor& A, AActor&) { A.msNetwork.NetFlags |= NF_ReplicateMovement | NF_UpdateSimPosition; },
         [](AActor& A, AActor&)
         {
             // Location and velocity go without the dirty flag. Physics is not changed in this row
             // and so must not appear.
             A.msPosition.Location = FVector(1.0f, 2.0f, 3.0f);
             A.msPhysics.Velocity = FVector(5.0f, 0.0f, 0.0f);
         },
         0,
         {{u"msPosition", u"Location"}, {u"msPhysics", u"Velocity"}},
         {{u"msPhysics", u"Physics"}}},
        {"a dumb proxy's move and physics go without bUpdateSimPosition",
         [](AActor& A, AActor&)
         {
             A.msNetwork.NetFlags |= NF_ReplicateMovement;
             A.msNetwork.RemoteRole = ROLE_DumbProxy;
         },
         [](AActor& A, AActor&)
         {
             // NF_UpdateSimPosition stays clear, unlike in the row above; the remote role set in
             // Before is what lets the move through.
             A.msPosition.Location = FVector(1.0f, 2.0f, 3.0f);
             A.msPhysics.Physics = PHYS_Falling;
             A.msPhysics.Velocity = FVector(0.0f, 0.0f, -5.0f);
         },
         0,
         {{u"msPosition", u"Location"}, {u"msPhysics", u"Physics"}, {u"msPhysics", u"Velocity"}},
         {}},
        {"without bReplicateMovement nothing of the move goes",
         Nothing,
         Move,
         Dirty,
         {},
         {{u"msPosition", u"Location"}}},
        {"an autonomous proxy gets only its initial rotation",
         [](AActor& A, AActor&)
         {
             A.msNetwork.RemoteRole = ROLE_AutonomousProxy;
             A.msVisual.DrawType = 8;
         },
         [](AActor& A, AActor&)
         {
             // NF_ReplicateMovement is not set here, yet the rotation goes with the initial
             // update. The changed physics stays behind.
             A.msPosition.Rotation = FRotator(0, 16384, 0);
             A.msPhysics.Physics = PHYS_Falling;
         },
         Initial,
         {{u"msPosition", u"Rotation"}},
         {{u"msPhysics", u"Physics"}}},
        {"based on another actor: the relative place, not the location",
         [](AActor& A, AActor& B)
         {
             A.msNetwork.NetFlags |= NF_ReplicateMovement | NF_UpdateSimPosition;
             A.msPhysics.Base = &B;
         },
         [](AActor& A, AActor&)
         {
             // Both places change while the base stays the same, so the row shows which of the two
             // the builder picks: the offset from the base, not the place in the world.
             A.msPosition.RelativeLocation = FVector(0.0f, 0.0f, 50.0f);
             A.msPosition.Location = FVector(0.0f, 0.0f, 50.0f);
         },
         0,
         {{u"msPosition", u"RelativeLocation"}},
         {{u"msPosition", u"Location"}}},
        {"leaving a base sends the location even when it stayed",
         [](AActor& A, AActor& B)
         {
             // The copy still holds the base when the actor has already left it. The location has
             // the same bytes on both sides, so an ordinary comparison would leave it out; the
             // change of base is what must put it in the list.
             A.msNetwork.NetFlags |= NF_ReplicateMovement;
             A.msPhysics.Base = &B;
         },
         [](AActor& A, AActor&) { A.msPhysics.Base = nullptr; },
         0,
         {{u"msPosition", u"Location"}},
         {}},
        {"the owner goes to the owning connection only",
         Nothing,
         [](AActor& A, AActor& B) { A.Owner = &B; },
         0,
         {},
         {{nullptr, u"Owner"}}},
        {"the owning connection gets a new owner",
         Nothing,
         [](AActor& A, AActor& B)
         {
             // The same new owner as in the row before. The added NF_NetOwner is the one
             // difference, and it turns the result around.
             A.Owner = &B;
             A.msNetwork.NetFlags |= NF_NetOwner;
         },
         0,
         {{nullptr, u"Owner"}},
         {}},
        {"bSkipActorPropertyReplication stops after the initial flags",
         [](AActor& A, AActor&) { A.msNetwork.NetFlags |= NF_SkipActorPropertyReplication; },
         [](AActor& A, AActor&) { A.msDisplay.DrawScale = 3.0f; },
         Dirty,
         {},
         {{u"msDisplay", u"DrawScale"}}},
    };
    for (const FListCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        AActor* Subject = Spawn(TestActorClass());
        ASSERT_NE(Subject, nullptr);
        Subject->msNetwork.Role = ROLE_Authority;
        Subject->msNetwork.RemoteRole = ROLE_SimulatedProxy;
        Case.Before(*Subject, *Other);
        const std::vector<uint8_t> Recent = Snapshot(Subject);
        Case.Change(*Subject, *Other);
        const std::vector<int32_t> List = Build(Subject, Recent, Case.Flags);
        // A null module means that the second name is a member of the actor itself, which has an
        // index of its own and not one inside a module's run.
        const auto IndexFor = [](const std::pair<const char16_t*, const char16_t*>& Entry) {
            return Entry.first ? IndexOf(Entry.first, Entry.second) : IndexOfNamed(AActor::StaticClass(), Entry.second);
        };
        for (const auto& Entry : Case.Listed)
            EXPECT_NE(std::find(List.begin(), List.end(), IndexFor(Entry)), List.end())
                << "missing " << std::string(Entry.second, Entry.second + 3);
        // Both lists are partial: an index that appears in neither is not checked, so a row names
        // just the members it is about.
        for (const auto& Entry : Case.NotListed)
            EXPECT_EQ(std::find(List.begin(), List.end(), IndexFor(Entry)), List.end())
                << "listed " << std::string(Entry.second, Entry.second + 3);
        // The rows write these pointers straight into the fields, so they are cleared the same
        // way. The subject stays in the level after its row and should not keep pointing at the
        // shared actor.
        Subject->msPhysics.Base = nullptr;
        Subject->Owner = nullptr;
    }
}

TEST_F(ActorReplicationListTest, AReferenceTheConnectionCannotNameYetKeepsTheChannelDirty)
{
    AActor* Unnamed = Spawn(TestActorClass());
    References.Unsendable = Unnamed;
    // Needed because the owner goes to the owning connection alone; without this flag the list
    // would be empty for the wrong reason.
    Actor->msNetwork.NetFlags |= NF_NetOwner;
    const int32_t Owner = IndexOfNamed(AActor::StaticClass(), u"Owner");

    // From none: nothing goes yet, the channel stays dirty.
    std::vector<uint8_t> Recent = Snapshot(Actor);
    Actor->Owner = Unnamed;
    // The copy holds no owner and the new one cannot be named, so there is nothing useful to tell
    // the client yet. The report through MarkUnmappedReference is the trace that remains.
    EXPECT_TRUE(Build(Actor, Recent, 0).empty());
    EXPECT_EQ(References.Unmapped, 1);

    // From another owner: the client learns the old one is gone.
    Actor->Owner = Spawn(TestActorClass());
    Recent = Snapshot(Actor);
    Actor->Owner = Unnamed;
    // Now the copy holds an owner the client knows. The index is listed although the new owner
    // cannot be named, and it is the sole entry.
    EXPECT_EQ(Build(Actor, Recent, 0), std::vector<int32_t>{Owner});
    // The second report on top of the first, as Build does not reset the count.
    EXPECT_EQ(References.Unmapped, 2);
    Actor->Owner = nullptr;
}

TEST_F(ActorReplicationListTest, ClassBuildersAddTheirMembersAfterTheirParentsList)
{
    // A team info declared by a package: its own members after the actor's.
    UClass* Team = MakeActorClass(u"TeamInfo", {},
                                  [](FScriptClassBuilder& B)
                                  {
                                      B.Member<UIntProperty>(u"Score", PropReplicated);
                                      B.Member<UStrProperty>(u"TeamName", PropReplicated);
                                      B.Member<UIntProperty>(u"TeamIndex", PropReplicated);
                                  });
    ASSERT_NE(Team, nullptr);
    // The new class needs its indexes before an instance is spawned and before they are read
    // below.
    RelinkActorClasses();
    AActor* Info = Spawn(Team);
    ASSERT_NE(Info, nullptr);
    Info->msNetwork.Role = ROLE_Authority;
    const int32_t Score = IndexOfNamed(Team, u"Score");
    const int32_t Name = IndexOfNamed(Team, u"TeamName");
    const int32_t DrawScale = IndexOf(u"msDisplay", u"DrawScale");
    // Members declared at run time have no C++ field, so the test reaches them through the
    // property's offset from the start of the object.
    auto& ScoreValue =
        *reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(Info) + FindNamedProperty(Team, u"Score")->ValueOffset);
    auto& NameValue = *reinterpret_cast<FString*>(reinterpret_cast<uint8_t*>(Info) +
                                                  FindNamedProperty(Team, u"TeamName")->ValueOffset);

    NameValue = u"Spies";
    std::vector<uint8_t> Recent = Snapshot(Info);
    // The recent copy owns its string (the snapshot only shares the storage).
    const int32_t NameAt = FindNamedProperty(Team, u"TeamName")->ValueOffset;
    // Built over the raw bytes without destroying them first, since they name storage that the
    // object still owns and destroying them would free it. With its own copy, the recent block
    // keeps "Spies" when the live name changes below.
    new (Recent.data() + NameAt) FString(NameValue);
    ScoreValue = 7;
    Info->msDisplay.DrawScale = 4.0f;
    // Dirty: the actor's list, then the score; the name only initially.
    EXPECT_EQ(Build(Info, Recent, Dirty), (std::vector<int32_t>{DrawScale, Score}));
    EXPECT_EQ(Build(Info, Recent, 0), std::vector<int32_t>{});

    // Strings compare without regard to case.
    NameValue = u"SPIES";
    std::vector<int32_t> List = Build(Info, Recent, Initial);
    EXPECT_EQ(std::find(List.begin(), List.end(), Name), List.end());
    NameValue = u"Mercs";
    List = Build(Info, Recent, Initial);
    EXPECT_NE(std::find(List.begin(), List.end(), Name), List.end());

    // Skipping the actor's properties drops the parent's list, not the own members.
    Info->msNetwork.NetFlags |= NF_SkipActorPropertyReplication;
    // The draw scale still differs and dropped out with the parent's list, so the score is left
    // alone.
    EXPECT_EQ(Build(Info, Recent, Dirty), std::vector<int32_t>{Score});
    // Without authority the own members stay out.
    Info->msNetwork.Role = ROLE_SimulatedProxy;
    EXPECT_TRUE(Build(Info, Recent, Dirty).empty());
    // The vector holds plain bytes and would not release the string made in it, so it is destroyed
    // by hand.
    reinterpret_cast<FString*>(Recent.data() + NameAt)->~FString();
}

TEST_F(ActorReplicationListTest, AMemberTheModuleDoesNotListIsNeverSentUnderAnotherMembersIndex)
{
    // The package lists msCollision without bBlockPlayers: base + 4 is then
    // the index of the next replicated property.
    auto* Collision = Cast<UStructProperty>(FindNamedProperty(AActor::StaticClass(), u"msCollision"));
    // Four members are left, at positions 0 to 3. In the full list bBlockPlayers would come at
    // position 4, which is where the next property's run now begins.
    Collision->ReplicatedMembers.Empty();
    for (const char16_t* Member : {u"bCollideActors", u"bCollideWorld", u"bProjTarget", u"bBlockActors"})
        Collision->ReplicatedMembers.AddItem(FName(Member));
    RelinkActorClasses();
    const int32_t Beyond = Collision->ReplicationIndex + 4;

    Actor->msCollision.CollisionFlags |= CF_CollideActors;
    const std::vector<uint8_t> Recent = Snapshot(Actor);
    // Both flags change after the snapshot. bBlockActors, at base + 3, shows that the module is
    // still compared, while the property behind base + 4 has not changed, so that index could
    // appear only through bBlockPlayers.
    Actor->msCollision.CollisionFlags |= CF_BlockPlayers | CF_BlockActors;
    const std::vector<int32_t> List = Build(Actor, Recent, Dirty);
    EXPECT_NE(std::find(List.begin(), List.end(), IndexOf(u"msCollision", u"bBlockActors")), List.end());
    EXPECT_EQ(std::find(List.begin(), List.end(), Beyond), List.end());
}

// A player controller's own members (the game's replication info, its
// managers, the remote camera it looks through) go only to the player that
// owns it, from the authority, and only when they changed; a reference the
// connection cannot name yet stays out until it can.
TEST_F(ActorReplicationListTest, APlayerControllersOwnMembersGoOnlyToItsOwningPlayer)
{
    DeclareReplicatedActorProperties();
    RelinkActorClasses();
    UClass* PlayerClass = MakeActorClass(
        u"ListedPlayer", {},
        [](FScriptClassBuilder& B)
        {
            // These three exist just in the package's class and are found by name, while
            // GameReplicationInfo and MessageManager are fields of the native controller. The test
            // covers both kinds together.
            for (const char16_t* Name : {u"MyInventoryManager", u"myEvolutionManager", u"m_RemoteCamera"})
                B.Member<UObjectProperty>(Name, PropReplicated)->ObjectClass = AActor::StaticClass();
        },
        APlayerController::StaticClass());
    ASSERT_NE(PlayerClass, nullptr);
    RelinkActorClasses();
    auto* Player = static_cast<APlayerController*>(Spawn(PlayerClass));
    ASSERT_NE(Player, nullptr);
    ASSERT_NE(FindNamedProperty(PlayerClass, u"GameReplicationInfo"), nullptr);
    Player->msNetwork.Role = ROLE_Authority;
    Player->msNetwork.NetFlags |= NF_NetOwner;
    AActor* Camera = Spawn(TestActorClass());
    AActor* Inventory = Spawn(TestActorClass());
    ASSERT_TRUE(Camera && Inventory);
    // Returns a reference to the pointer inside the player, so a declared member can be assigned
    // like a native field.
    const auto Member = [&](const char16_t* Name) -> UObject*&
    {
        return *reinterpret_cast<UObject**>(
            FindNamedProperty(PlayerClass, Name)->ElementIn(reinterpret_cast<uint8_t*>(Player)));
    };
    const char16_t* const Names[] = {u"GameReplicationInfo", u"MyInventoryManager", u"myEvolutionManager",
                                     u"MessageManager", u"m_RemoteCamera"};
    // Reduces a list to the names of interest and returns them in the order of Names, not in the
    // order of the list. The comparisons below therefore check which members are sent, not their
    // sequence, and ignore any other index.
    const auto Listed = [&](const std::vector<int32_t>& List)
    {
        std::vector<std::u16string> Found;
        for (const char16_t* Name : Names)
            if (std::find(List.begin(), List.end(), IndexOfNamed(PlayerClass, Name)) != List.end())
                Found.emplace_back(Name);
        return Found;
    };

    // Taken once while the five references are still unset and reused for all builds below, so
    // after the assignments they differ from the copy throughout.
    std::vector<uint8_t> Recent = Snapshot(Player);
    EXPECT_TRUE(Listed(Build(Player, Recent, Dirty)).empty()); // nothing changed
    Player->GameReplicationInfo = Actor;
    Player->MessageManager = Inventory;
    Member(u"MyInventoryManager") = Inventory;
    Member(u"myEvolutionManager") = Actor;
    Member(u"m_RemoteCamera") = Camera;
    // No update flag is set: for the owner, a changed member goes without waiting for a dirty or
    // initial update.
    EXPECT_EQ(Listed(Build(Player, Recent, 0)),
              (std::vector<std::u16string>{u"GameReplicationInfo", u"MyInventoryManager", u"myEvolutionManager",
                                           u"MessageManager", u"m_RemoteCamera"}));

    // Another player's connection hears none of it; nor does anyone from a copy.
    Player->msNetwork.NetFlags &= ~NF_NetOwner;
    EXPECT_TRUE(Listed(Build(Player, Recent, Dirty)).empty());
    Player->msNetwork.NetFlags |= NF_NetOwner;
    // Ownership is back by now, so the role alone must keep the members out.
    Player->msNetwork.Role = ROLE_AutonomousProxy;
    EXPECT_TRUE(Listed(Build(Player, Recent, Dirty)).empty());
    Player->msNetwork.Role = ROLE_Authority;

    // A camera the connection cannot name yet: left out while it was none
    // before, and the channel is kept dirty.
    References.Unsendable = Camera;
    // The earlier builds share this counter, so it restarts here and the 1 expected below belongs
    // to the camera.
    References.Unmapped = 0;
    std::vector<std::u16string> Found = Listed(Build(Player, Recent, 0));
    EXPECT_EQ(std::find(Found.begin(), Found.end(), u"m_RemoteCamera"), Found.end());
    EXPECT_EQ(References.Unmapped, 1);
    References.Unsendable = nullptr;
}

// A player's team number reaches every client as "TeamID" (the native team
// index underneath), whether or not the package declares the member: a
// client's stocks and doors compare it with their own team.
TEST_F(ActorReplicationListTest, APlayersTeamGoesToEveryClientWhenItChanges)
{
    DeclareReplicatedActorProperties();
    RelinkActorClasses();
    UClass* InfoClass = APlayerReplicationInfo::StaticClass();
    UProperty* TeamID = FindNamedProperty(InfoClass, u"TeamID");
    ASSERT_NE(TeamID, nullptr);
    // No package class is made in this test, so the flag must come from the declaration call
    // above.
    EXPECT_NE(TeamID->PropFlags & PropReplicated, 0u);
    auto* Info = static_cast<APlayerReplicationInfo*>(Spawn(InfoClass));
    ASSERT_NE(Info, nullptr);
    Info->msNetwork.Role = ROLE_Authority;
    const auto Listed = [&](const std::vector<int32_t>& List)
    { return std::find(List.begin(), List.end(), IndexOfNamed(InfoClass, u"TeamID")) != List.end(); };

    const std::vector<uint8_t> Recent = Snapshot(Info);
    EXPECT_FALSE(Listed(Build(Info, Recent, Initial))); // no team yet: the defaults hold
    // Zero is a real team and not the absence of one: it must count as a change from the value in
    // the copy.
    Info->TeamIndex = 0;
    // Sent to an owner and to any other player alike, dirty or not.
    EXPECT_TRUE(Listed(Build(Info, Recent, 0)));
    // Ownership must make no difference for this member, unlike for a player controller's own
    // members.
    Info->msNetwork.NetFlags |= NF_NetOwner;
    EXPECT_TRUE(Listed(Build(Info, Recent, Dirty)));
    // The value read is the team index itself.
    int32_t Sent = -1;
    // Read through the property's offset, as a sender would, to show that TeamID lies over the
    // native TeamIndex. Sent starts at -1, so the 0 expected below can come only from this copy.
    std::memcpy(&Sent, reinterpret_cast<const uint8_t*>(Info) + TeamID->ValueOffset, sizeof(Sent));
    EXPECT_EQ(Sent, 0);
    // Once the client holds it, nothing more goes.
    EXPECT_FALSE(Listed(Build(Info, Snapshot(Info), 0)));
    // A copy never sends it back.
    Info->TeamIndex = 1;
    // The team index is 1 now and differs from the copy, so an empty result is due to the role and
    // not to equal values.
    Info->msNetwork.Role = ROLE_SimulatedProxy;
    EXPECT_FALSE(Listed(Build(Info, Recent, 0)));
}
