// Module members replicate one by one: the module's replication index plus
// the member's place in the struct property's list of replicated names, and
// bit-for-bit comparisons with the copy sent last.

#include "LevelTestSupport.h"

#include "core/Serializer.h"
#include "engine/actor/ModuleReplication.h"

#include <cmath>

namespace
{
// Both replicated module structs live on the shared AActor class, so the fixture prepares that
// class before a test body runs. The tests then compare plain module structs, with no level or
// actor involved.
class ModuleReplicationTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        // Cleared before the properties are edited and again in TearDown, so that no cached lookup
        // from one setup is used under another.
        ResetModuleReplicationCache();
        // The script package marks the modules replicated and lists their members.
        for (const char16_t* Module : {u"msCollision", u"msLightBeam"})
        {
            auto* Property = Cast<UStructProperty>(FindNamedProperty(AActor::StaticClass(), Module));
            // A failed assertion here ends SetUp and keeps the test body from running, which is
            // why the same lookups further down go without a null check.
            ASSERT_NE(Property, nullptr);
            Property->PropFlags |= PropReplicated;
        }
        auto* Collision = Cast<UStructProperty>(FindNamedProperty(AActor::StaticClass(), u"msCollision"));
        // This order sets the positions the test expects: bCollideActors is 0 and bBlockActors,
        // the fourth, is 3.
        for (const char16_t* Member : {u"bCollideActors", u"bCollideWorld", u"bProjTarget", u"bBlockActors"})
            Collision->ReplicatedMembers.AddItem(FName(Member));
        auto* Beam = Cast<UStructProperty>(FindNamedProperty(AActor::StaticClass(), u"msLightBeam"));
        Beam->ReplicatedMembers.AddItem(FName(u"LightBeamMesh"));
        Beam->ReplicatedMembers.AddItem(FName(u"LightBeamFalloffScale"));
        FSerializer Empty;
        // Linking comes last, once flags and lists are final, so that whatever it derives from
        // them is current.
        AActor::StaticClass()->LinkProperties(Empty, 1);
    }
    void TearDown() override
    {
        ResetModuleReplicationCache();
        LevelTest::TearDown();
    }
};

// Stands in for a client connection that refuses exactly one object. While Unsendable is null, the
// object refused is null itself.
class FConnectionMap final : public FRepReferenceContext
{
public:
    bool CanSendObject(UObject* Object) override { return Object != Unsendable; }
    void MarkUnmappedReference() override { ++Unmapped; }
    UObject* Unsendable = nullptr;
    int32_t Unmapped = 0;
};
} // namespace

TEST_F(ModuleReplicationTest, ChangedMembersWriteTheirIndices)
{
    const int32_t Base = GetModuleRepIndex(EActorModule::Collision);
    EXPECT_EQ(FindActorModuleProperty(EActorModule::Collision), FindModuleStruct(EActorModule::Collision));
    EXPECT_EQ(GetMemberPosition(EModuleMember::bBlockActors), 3);
    EXPECT_EQ(GetMemberPosition(EModuleMember::bBlockPlayers), 4); // absent: the list's length

    FCollisionModule Current, Recent;
    Current.CollisionFlags = CF_BlockActors | CF_Bit2; // an unreplicated bit changes nothing
    int32_t Written[8] = {};
    int32_t* Cursor = Written;
    EXPECT_FALSE(AddRepIndexIfChanged(EModuleMember::bCollideActors, Cursor, &Current, &Recent, Base));
    // The cursor is passed by reference and moves one slot per index written. The unchanged
    // bCollideActors above left it at slot 0, so this index lands there.
    EXPECT_TRUE(AddRepIndexIfChanged(EModuleMember::bBlockActors, Cursor, &Current, &Recent, Base));
    EXPECT_EQ(Cursor, Written + 1);
    EXPECT_EQ(Written[0], Base + 3);

    // Floats compare their bits: 0.0 and -0.0 differ.
    FLightBeamModule BeamNow, BeamBefore;
    // The two zeros are equal under ==, so an ordinary float comparison would miss this change.
    BeamNow.LightBeamFalloffScale = -0.0f;
    const int32_t BeamBase = GetModuleRepIndex(EActorModule::LightBeam);
    EXPECT_TRUE(AddRepIndexIfChanged(EModuleMember::LightBeamFalloffScale, Cursor, &BeamNow, &BeamBefore, BeamBase));
    EXPECT_EQ(Written[1], BeamBase + 1);
}

TEST_F(ModuleReplicationTest, AReferenceTheClientCannotResolveWaitsUnlessItReplacesOne)
{
    FConnectionMap Map;
    Map.Unsendable = AActor::StaticClass();
    FLightBeamModule Now, Before;
    Now.LightBeamMesh = AActor::StaticClass();
    int32_t Written[4] = {};
    int32_t* Cursor = Written;
    // The literal base 10 keeps this test free of the real indices. The mesh is refused and Before
    // holds null, so nothing is written and the reference is only counted as unmapped.
    EXPECT_FALSE(AddRepIndexIfChanged(EModuleMember::LightBeamMesh, Cursor, &Now, &Before, 10, &Map));
    EXPECT_EQ(Map.Unmapped, 1);
    EXPECT_EQ(Cursor, Written);
    Before.LightBeamMesh = UObject::StaticClass(); // the previous value was set: the change is sent
    EXPECT_TRUE(AddRepIndexIfChanged(EModuleMember::LightBeamMesh, Cursor, &Now, &Before, 10, &Map));
    EXPECT_EQ(Written[0], 10 + 0);
    Before.LightBeamMesh = Now.LightBeamMesh; // equal: nothing to send
    EXPECT_FALSE(AddRepIndexIfChanged(EModuleMember::LightBeamMesh, Cursor, &Now, &Before, 10, &Map));
    // The refused mesh was counted in the first two calls, even though the second one was sent.
    // The third adds nothing, because equal values end the comparison before the count.
    EXPECT_EQ(Map.Unmapped, 2);
}
