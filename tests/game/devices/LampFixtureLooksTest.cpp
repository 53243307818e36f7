// The lamp fixtures' looks: their own copies of the meshes' emissive
// materials glow with the level (a curve's too, switching the meshes as it
// plays and loops); attached lights keep their place in a moving, turning
// fixture's frame; decorations come and go with the states; light
// references switch with the light; a client copy that follows the server
// sends the state's outputs to its own devices.

#include "engine/actor/InterestPoint.h"
#include "game/devices/Light.h"
#include "game/devices/VisualLights.h"
#include "hud/HudScene.h"
#include "mesh_anim/MeshAnimClasses.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "object/objects/Package.h"
#include "render_base/RenderBaseClasses.h"
#include "render_base/curves/Curve.h"
#include "render_base/materials/ModernMaterial.h"

#include "DeviceTestSupport.h"

#include <set>

namespace
{
// Builds lamp fixtures from meshes, materials and curves made in memory, switches them with
// messages 0 (on) and 1 (off), and reads back the mesh, skins, lights and decorations that result.
// SetUp has to register the render and mesh classes before a helper can make objects of them.
// Fields set in a spawn lambda are in place when the fixture starts, which is when it copies
// materials and finds its attached lights. Later changes are either direct writes followed by
// ticks, or messages that change the state.
class LampFixtureLooksTest : public DeviceLevelTest
{
protected:
    void SetUp() override
    {
        DeviceLevelTest::SetUp();
        int32_t Count = 0;
        for (auto Records : {&GetRenderBaseNativeRecords, &GetMeshAnimNativeRecords})
        {
            // The call writes Count, so it needs a statement of its own. As an argument beside
            // Count it might run after Count was read, since the order in which arguments are
            // evaluated is not fixed.
            const FNativeClassRow* Rows = Records(Count);
            RegisterNativeClassRows(FName(u"Engine"), Rows, Count);
        }
        ProcessPendingRegistrations();
    }
    void TickFor(int32_t Ticks)
    {
        for (int32_t I = 0; I < Ticks; ++I)
            Tick(0.25f);
    }
    UEmissiveModernMaterial* Emissive(float Strength)
    {
        // Mode 3 has no effect on these tests' sums. It marks the material, so that a copy can be
        // seen to carry over fields other than the strength.
        auto* M = static_cast<UEmissiveModernMaterial*>(
            UObject::MakeObject(UEmissiveModernMaterial::StaticClass(), Package, FName(), 0));
        M->EmissiveStrength = Strength;
        M->EmissiveMode = 3;
        return M;
    }
    // The mesh has no geometry, just a material list. The order matters: the index of a material
    // here is also the index of its copy, its base glow and its skin in the fixture. An empty list
    // gives a mesh that can be shown but has nothing to glow.
    UStaticMesh* Mesh(std::initializer_list<UObject*> Materials)
    {
        auto* M = static_cast<UStaticMesh*>(UObject::MakeObject(UStaticMesh::StaticClass(), Package, FName(), 0));
        for (UObject* Material : Materials)
        {
            FStaticMeshMaterial Entry;
            Entry.Material = Material;
            M->Materials.AddItem(Entry);
        }
        return M;
    }
    // Straight pieces through the points.
    UCurve* Curve(std::initializer_list<FCurvePoint> Points) { return MakeHudCurve(Package, Points); }
    // Switches an alternative fixture off and on again (its looks are
    // applied by its state changes).
    void Cycle(AVisualLight_Alternative* Fixture)
    {
        // Each message is followed by three ticks, 0.75 seconds, so that the fixture has settled
        // in one state before the next message arrives.
        Fixture->NotifySMS(1);
        TickFor(3);
        Fixture->NotifySMS(0);
        TickFor(3);
    }
};

TEST_F(LampFixtureLooksTest, EmissiveCopiesGlowWithTheLevelAndLeaveTheMeshesAlone)
{
    UEmissiveModernMaterial* Glow = Emissive(4.0f);
    UEmissiveModernMaterial* OffGlow = Emissive(2.0f);
    // This material is not emissive, so the fixture makes no copy of it but still keeps an entry
    // for it. Dropping the entry would shift later materials onto the wrong skins.
    UObject* Plain = UObject::MakeObject(UDiffuseModernMaterial::StaticClass(), Package, FName(), 0);
    UStaticMesh* On = Mesh({Glow, Plain});
    UStaticMesh* Off = Mesh({OffGlow});
    auto* Fixture = SpawnDevice<AVisualLight_Alternative>(
        [&](AVisualLight_Alternative& F)
        {
            F.m_MeshOn = On;
            F.m_MeshOff = Off;
        });
    ASSERT_NE(Fixture, nullptr);
    ASSERT_EQ(Fixture->m_MaterialsOn.Num(), 2);
    ASSERT_EQ(Fixture->m_MaterialsOff.Num(), 1);
    auto* Copy = Cast<UEmissiveModernMaterial>(Fixture->m_MaterialsOn[0]);
    ASSERT_NE(Copy, nullptr);
    EXPECT_NE(Copy, Glow);
    EXPECT_EQ(Copy->EmissiveMode, 3) << "the copy keeps the material's own fields";
    // The copy is made in the outermost package of the source material, not inside the fixture.
    EXPECT_EQ(Copy->GetOuter(), UObject::FindOutermost(Glow));
    EXPECT_EQ(Fixture->m_MaterialsOn[1], nullptr);
    // The base strength is kept apart from the copy, because the copy's own strength is
    // overwritten as the level changes. Strength is base times level / 100, so 4.0 at full level
    // stays 4.0.
    EXPECT_FLOAT_EQ(Fixture->GlowOn[0], 4.0f);
    EXPECT_FLOAT_EQ(Fixture->GlowOn[1], 0.0f);

    Fixture->NotifySMS(1);
    // No tick comes between the message and these checks: the state change itself swaps the mesh,
    // sets the skins and scales the glow. The off material has a base of 2.0, and at level 0 that
    // gives 0.0.
    EXPECT_EQ(Fixture->GetStaticMesh(), Off);
    ASSERT_GE(Fixture->GetSkinCount(), 1);
    EXPECT_EQ(Fixture->GetSkin(0), Fixture->m_MaterialsOff[0]);
    EXPECT_FLOAT_EQ(static_cast<UEmissiveModernMaterial*>(Fixture->m_MaterialsOff[0])->EmissiveStrength, 0.0f);
    TickFor(3);
    Fixture->NotifySMS(0);
    EXPECT_EQ(Fixture->GetStaticMesh(), On);
    ASSERT_GE(Fixture->GetSkinCount(), 2);
    EXPECT_EQ(Fixture->GetSkin(0), Copy);
    EXPECT_EQ(Fixture->GetSkin(1), nullptr) << "a plain material leaves its skin empty";
    EXPECT_FLOAT_EQ(Copy->EmissiveStrength, 4.0f);
    EXPECT_FLOAT_EQ(Glow->EmissiveStrength, 4.0f) << "the mesh's own material is untouched";

    // A mesh that is not shown changes nothing.
    Fixture->ApplyMeshMaterials(50.0f, true, Off, Fixture->m_MaterialsOff, Fixture->GlowOff);
    // Had the call ignored which mesh is shown, skin 0 would now hold the off mesh's copy.
    EXPECT_EQ(Fixture->GetSkin(0), Copy);
    EXPECT_FLOAT_EQ(Copy->EmissiveStrength, 4.0f);
}

TEST_F(LampFixtureLooksTest, ACurveSwitchesTheMeshesAroundItsLevelAndLoops)
{
    UEmissiveModernMaterial* Glow = Emissive(2.0f);
    UStaticMesh* On = Mesh({Glow});
    UStaticMesh* Off = Mesh({});
    auto* Fixture = SpawnDevice<AVisualLight_Alternative>(
        [&](AVisualLight_Alternative& F)
        {
            F.m_MeshOn = On;
            F.m_MeshOff = Off;
            // The level climbs from 0 to 100 in the first second and falls back in the next, so a
            // period is two seconds and the switch level of 50 is crossed at 0.5 and at 1.5.
            F.m_CurveOn = Curve({{0.0f, 0.0f}, {1.0f, 100.0f}, {2.0f, 0.0f}});
            F.CurveFlags = VCF_UseCurve;
            F.fMeshSwitchLevel = 50.0f;
        });
    Cycle(Fixture);
    ASSERT_EQ(State(Fixture), FName(u"sVLIGHTALT_ON"));
    auto* Copy = static_cast<UEmissiveModernMaterial*>(Fixture->m_MaterialsOn[0]);
    int32_t Switches = 0;
    UObject* Shown = Fixture->GetStaticMesh();
    std::set<float> Strengths;
    for (int32_t I = 0; I < 24; ++I) // three periods
    {
        Tick(0.25f);
        if (Fixture->GetStaticMesh() != Shown)
            ++Switches;
        Shown = Fixture->GetStaticMesh();
        // The glow is sampled just while the on mesh is up. A hidden mesh's copy is not updated,
        // so its strength would be left from an earlier level.
        if (Shown == On)
            Strengths.insert(Copy->EmissiveStrength);
    }
    // Two crossings a period make six in 24 ticks of 0.25 seconds. Five are enough, because the
    // count may begin anywhere in a period.
    EXPECT_GE(Switches, 5) << "on and off each period";
    for (float Strength : Strengths)
    {
        // With a base of 2.0 the switch level of 50 gives 1.0 and the peak of 100 gives 2.0; a
        // level of 75, for example, gives 1.5. The switches counted above ensure that the set is
        // not empty.
        EXPECT_GT(Strength, 1.0f) << "shown on above the switch level";
        EXPECT_LE(Strength, 2.0f);
    }
}

TEST_F(LampFixtureLooksTest, AttachedLightsKeepTheirPlaceInAMovingFixturesFrame)
{
    // Both lights are spawned before the fixtures, which look for the listeners of their output
    // events when they start. No pointer links them: the shared event name is what attaches a
    // light.
    auto* Lamp = SpawnDevice<ALight>([](ALight& L) { L.aInputEvents0 = Hears({u"FixtureOn"}); }, FVector(100, 0, 50));
    auto* Still = SpawnDevice<ALight>([](ALight& L) { L.aInputEvents0 = Hears({u"StillOn"}); }, FVector(0, 100, 0));
    auto* Fixture = SpawnDevice<AVisualLight_Alternative>(
        [](AVisualLight_Alternative& F)
        {
            F.aOutputOn = Sends({u"FixtureOn"});
            F.AttachFlags = VAF_MoveAttached;
            F.ActorFlags2 |= AF2_Movable;
        });
    auto* Fixed = SpawnDevice<AVisualLight_Alternative>(
        [](AVisualLight_Alternative& F)
        {
            F.aOutputOn = Sends({u"StillOn"});
            F.AttachFlags = VAF_MoveAttached; // not movable: cleared at its start
        });
    ASSERT_TRUE(Lamp && Still && Fixture && Fixed);
    ASSERT_EQ(Fixture->m_AttachedActors.Num(), 1);
    ASSERT_EQ(Fixture->AttachedRotationOffsets.Num(), 1);
    EXPECT_EQ(Fixed->AttachFlags & VAF_MoveAttached, 0);

    // A quarter turn and a step: the lamp stays in front of the fixture.
    Fixture->msPosition.Location = FVector(10, 0, 0);
    // 16384 is a quarter of the 65536 units in a full turn. It takes the lamp's offset (100, 0,
    // 50) to (0, 100, 50), and the fixture's new place adds 10 to X, giving (10, 100, 50).
    Fixture->msPosition.Rotation = FRotator(0, 16384, 0);
    // This fixture is moved too, but its flag was cleared, so its light has to stay where it was
    // spawned.
    Fixed->msPosition.Location = FVector(0, 0, 500);
    TickFor(1);
    EXPECT_NEAR(Lamp->msPosition.Location.X, 10.0f, 0.01f);
    EXPECT_NEAR(Lamp->msPosition.Location.Y, 100.0f, 0.01f);
    EXPECT_NEAR(Lamp->msPosition.Location.Z, 50.0f, 0.01f);
    EXPECT_EQ(Lamp->msPosition.Rotation.Yaw, 16384);
    EXPECT_EQ(Still->msPosition.Location, FVector(0, 100, 0));

    // Translation only: the offset, whatever the turn.
    Fixture->eAttachMode = VisualAttach_Translation;
    // The fixture still has its quarter turn. If this mode applied the rotation, the lamp would
    // end at (0, 100, 50) and not at the plain offset.
    Fixture->AttachedOffsets[0] = FVector(100, 0, 50);
    Fixture->msPosition.Location = FVector(0, 0, 0);
    TickFor(1);
    EXPECT_EQ(Lamp->msPosition.Location, FVector(100, 0, 50));
}

TEST_F(LampFixtureLooksTest, DecorationsAndLightReferencesFollowTheStates)
{
    // A class object serves as the reference, since the test compares nothing but the pointer.
    UObject* Umbra = AVisualLights::StaticClass();
    FDecorationTemplate Spark;
    Spark.Offset = FVector(0, 0, -20);
    Spark.ActorClass = TestActorClass();
    auto* Fixture = SpawnDevice<AVisualLight_Alternative>(
        [&](AVisualLight_Alternative& F)
        {
            F.msUmbrallLighting.UmbrallMaterial = Umbra;
            F.MaterialFlags = VMF_UseDecorations;
            F.DecorationsOff = {Spark};
        },
        FVector(0, 0, 100));
    Fixture->NotifySMS(1);
    TickFor(3);
    ASSERT_EQ(State(Fixture), FName(u"sVLIGHTALT_OFF"));
    ASSERT_EQ(Fixture->m_Decorations.Num(), 1);
    AActor* Decoration = Fixture->m_Decorations[0].Actor;
    ASSERT_NE(Decoration, nullptr);
    // The template's offset is added to the fixture's place: 100 - 20 = 80 in Z.
    EXPECT_EQ(Decoration->msPosition.Location, FVector(0, 0, 80));
    EXPECT_EQ(Fixture->msUmbrallLighting.UmbrallMaterial, nullptr) << "off clears the light references";

    Fixture->NotifySMS(0);
    TickFor(3);
    ASSERT_EQ(State(Fixture), FName(u"sVLIGHTALT_ON"));
    EXPECT_EQ(Fixture->m_Decorations.Num(), 0);
    // The pointer was taken earlier because the list is empty by now. Leaving the off state must
    // delete the actor as well as forget it, or each cycle would leave one more in the level.
    EXPECT_TRUE(Decoration->IsBeingDeleted());
    // The fixture has to keep the reference aside while it is off, as clearing the field would
    // otherwise lose it.
    EXPECT_EQ(Fixture->msUmbrallLighting.UmbrallMaterial, Umbra);

    // Without decorations in use, the list is left alone.
    Fixture->MaterialFlags = 0;
    Fixture->NotifySMS(1);
    TickFor(3);
    // The off list still holds its template and the same message spawned one actor before, so it
    // is the cleared flag that prevents it here.
    EXPECT_EQ(Fixture->m_Decorations.Num(), 0);
}

TEST_F(LampFixtureLooksTest, AClientCopySendsTheOutputsOfTheStateItFollows)
{
    auto* Lamp = SpawnDevice<ALight>([](ALight& L) { L.aInputEvents1 = Hears({u"FixtureOff"}); });
    auto* Fixture = SpawnDevice<AVisualLight_Alternative>([](AVisualLight_Alternative& F)
                                                          { F.aOutputOff = Sends({u"FixtureOff"}); });
    ASSERT_TRUE(Lamp && Fixture);
    TickFor(3);
    // The lamp's state is read after it has settled, so a later difference comes from the output
    // and not from its own start.
    const FName LampBefore = State(Lamp);
    // The role and the server state are written by hand, as replication would set them. The next
    // ticks make the copy follow that state without a message.
    Fixture->msNetwork.Role = ROLE_SimulatedProxy;
    Fixture->iServerState = FName(u"sVLIGHTALT_OFF");
    TickFor(2);
    EXPECT_EQ(State(Fixture), FName(u"sVLIGHTALT_OFF"));
    // Two ticks have passed but one event was counted: the output goes out when the state changes,
    // not on each tick spent in it.
    EXPECT_EQ(Fixture->iOutputEventCount, 1);
    EXPECT_NE(State(Lamp), LampBefore) << "the client's own light heard the output";
}
} // namespace
