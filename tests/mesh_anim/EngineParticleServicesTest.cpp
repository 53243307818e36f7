// The particle services of the program: a static mesh is a spawn mesh with
// its render vertices and their colours, the detail level is the client's,
// and installing them is what the emitters then ask.

#include "MeshTestSupport.h"

#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineSubsystems.h"
#include "mesh_anim/particles/EngineParticleServices.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

#include <vector>

// A client whose detail switches the test sets.
class UParticleTestClient : public UClient
{
    MG_DECLARE_CLASS(UParticleTestClient, UClient, u"ParticleTestClient")

public:
    UParticleTestClient() = default;
};
MG_IMPLEMENT_CLASS(UParticleTestClient)

// An audio subsystem that keeps the sounds played on actors.
class UParticleTestAudio : public UAudioSubsystem
{
    MG_DECLARE_CLASS(UParticleTestAudio, UAudioSubsystem, u"ParticleTestAudio")

public:
    UParticleTestAudio() = default;
    // Records the arguments in call order and never dereferences them, so a test can pass any
    // pointer as the actor and compare it afterwards.
    void PlayActorSound(AActor* Actor, UObject* Sound, int32_t Slot) override
    {
        Played.push_back({Actor, Sound, Slot});
    }
    struct FPlayed
    {
        AActor* Actor;
        UObject* Sound;
        int32_t Slot;
    };
    std::vector<FPlayed> Played;
};
MG_IMPLEMENT_CLASS(UParticleTestAudio)

namespace
{
class EngineParticleServicesTest : public MeshAnimTest
{
};

TEST_F(EngineParticleServicesTest, AStaticMeshGivesItsRenderVerticesWithTheirColoursAsSpawnVertices)
{
    // The two triangles share the corners (0, 10, 0) and (10, 0, 0), so their six corners become
    // four render vertices. Both lie in z = 0 and are wound to face up, hence the one normal (0,
    // 0, 1) below.
    UStaticMesh* Mesh = MakeMesh();
    AddTriangles(Mesh,
                 {MakeTriangle({0, 0, 0}, {0, 10, 0}, {10, 0, 0}), MakeTriangle({10, 0, 0}, {0, 10, 0}, {10, 10, 0})});
    ASSERT_TRUE(Mesh->Build());
    ASSERT_EQ(Mesh->VertexColors.Colors.Num(), 4);
    // Set after Build, because the build is what fills the colour array with one entry for each
    // render vertex. Four different bytes make a swapped channel show: A = 0x78 must land on top,
    // then 0x12, 0x34 and 0x56.
    Mesh->VertexColors.Colors[2] = FColor(0x12, 0x34, 0x56, 0x78);

    FEngineParticleServices Services;
    ASSERT_EQ(Services.GetSpawnMeshVertexCount(Mesh), 4);
    for (int32_t I = 0; I < 4; ++I)
    {
        const FSpawnMeshVertex Vertex = Services.GetSpawnMeshVertex(Mesh, I);
        EXPECT_EQ(Vertex.Position, Mesh->RenderVertices.Vertices[I].Position);
        EXPECT_EQ(Vertex.Normal, FVector(0, 0, 1));
    }
    EXPECT_EQ(Services.GetSpawnMeshVertex(Mesh, 2).Color, 0x78123456u); // A, R, G, B
    // Beyond the vertices, and for anything that is not a static mesh: nothing.
    EXPECT_EQ(Services.GetSpawnMeshVertex(Mesh, 4).Position, FVector());
    // A class object is a live UObject of the wrong type, so this exercises the type check and the
    // next line the null check.
    EXPECT_EQ(Services.GetSpawnMeshVertexCount(UObject::StaticClass()), 0);
    EXPECT_EQ(Services.GetSpawnMeshVertexCount(nullptr), 0);
}

TEST_F(EngineParticleServicesTest, TheDetailLevelIsTheClientsAndTheInstalledServicesAreAsked)
{
    FEngineParticleServices Services;
    // GEngine is global state: it is saved here and put back at the end, so later tests don't see
    // an engine that belongs to this one.
    UEngine* Previous = GEngine;
    GEngine = nullptr;
    EXPECT_EQ(Services.GetDetailLevel(), 2); // a dedicated server draws nothing to save
    auto* Engine =
        static_cast<UGameEngine*>(UObject::MakeObject(UGameEngine::StaticClass(), GetTransientPackage(), FName(), 0));
    ASSERT_NE(Engine, nullptr);
    // The fixture's SetUp doesn't name this test class, so it is registered here, and the pending
    // registrations are processed before an object of it is made.
    RegisterNativeClass<UParticleTestClient>(FName(u"ParticleTests"), CLASS_Transient, UObject::StaticClass());
    ProcessPendingRegistrations();
    auto* Made = UObject::MakeObject(UParticleTestClient::StaticClass(), GetTransientPackage(), FName(), 0);
    ASSERT_NE(Made, nullptr);
    UClient& Client = *static_cast<UClient*>(Made);
    Engine->Client = &Client;
    GEngine = Engine;
    const struct
    {
        // The super high switch decides alone: {0, 1} gives 2 although high detail is off. High
        // detail counts only when super high is off.
        int32_t High, SuperHigh, Level;
    } Cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 2}, {1, 1, 2}};
    for (const auto& Case : Cases)
    {
        Client.bHighDetail = Case.High;
        Client.bSuperHighDetail = Case.SuperHigh;
        EXPECT_EQ(Services.GetDetailLevel(), Case.Level);
    }

    // With both switches off the client's level is 0, while the services that answer without an
    // installation say 2. The two numbers therefore tell which services ParticleServices()
    // reached, before and after the uninstall.
    Client.bSuperHighDetail = 0;
    Client.bHighDetail = 0;
    InstallEngineParticleServices();
    EXPECT_EQ(ParticleServices().GetDetailLevel(), 0);
    UninstallEngineParticleServices();
    EXPECT_EQ(ParticleServices().GetDetailLevel(), 2);
    Engine->Client = nullptr;
    GEngine = Previous;
}
} // namespace

TEST_F(EngineParticleServicesTest, SpawnAndCollisionSoundsPlayThroughTheEnginesAudioInThePropagatedSlot)
{
    FEngineParticleServices Services;
    UEngine* Previous = GEngine;
    GEngine = nullptr;
    EXPECT_FALSE(Services.HasAudio()) << "no engine";
    auto* Engine =
        static_cast<UGameEngine*>(UObject::MakeObject(UGameEngine::StaticClass(), GetTransientPackage(), FName(), 0));
    ASSERT_NE(Engine, nullptr);
    GEngine = Engine;
    EXPECT_FALSE(Services.HasAudio()) << "a dedicated server has no audio";
    RegisterNativeClass<UParticleTestAudio>(FName(u"ParticleTests"), CLASS_Transient, UObject::StaticClass());
    ProcessPendingRegistrations();
    auto* Audio = static_cast<UParticleTestAudio*>(
        UObject::MakeObject(UParticleTestAudio::StaticClass(), GetTransientPackage(), FName(), 0));
    ASSERT_NE(Audio, nullptr);
    Engine->Audio = Audio;
    EXPECT_TRUE(Services.HasAudio());
    // Any non-null object serves as the sound, since it is only handed on and compared by address.
    UObject* Sound = UObject::StaticClass();
    AActor* Owner = reinterpret_cast<AActor*>(Engine); // only passed on
    Services.PlaySound(Owner, Sound);
    Services.PlaySound(Owner, nullptr); // no sound: nothing played
    ASSERT_EQ(Audio->Played.size(), 1u);
    EXPECT_EQ(Audio->Played[0].Actor, Owner);
    EXPECT_EQ(Audio->Played[0].Sound, Sound);
    // PlaySound takes no slot from its caller, so the 4 recorded here is chosen by the services.
    EXPECT_EQ(Audio->Played[0].Slot, 4);
    Engine->Audio = nullptr;
    GEngine = Previous;
}
