// The depot's rooms and their materials: the material statement's faults,
// every wall piece of a room a surface of its own carrying its room's basic
// modern material (saved with its fields and loaded back from the map
// file), and those materials drawn on the OpenGL backend (EGL off screen)
// reading back each room's own colour (and the rain's translucent surface
// its colour and opacity).

#include "DepotMapFixture.h"

#include "render_base/resources/RenderResource.h"
#include "render_d3d9/FullScreenQuad.h"
#include "render_d3d9/ShaderCacheFolder.h"

#include "engine/model/Model.h"
#include "engine/EngineSubsystems.h"
#include "object/objects/Package.h"
#include "platform/d3d9/Backend.h"
#include "render_base/materials/ModernMaterial.h"
#include "render_base/materials/Texture.h"
#include "render_d3d9/context/D3DMaterialInstances.h"
#include "render_d3d9/device/D3DRenderDevice.h"
#include "render_d3d9/shaders/MaterialPixelShaders.h"

#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace
{
// The colours the depot's source gives its rooms.
const std::map<std::string, FColor> RoomColours = {
    {"Hall", FColor(150, 130, 110, 255)}, {"Store", FColor(70, 150, 80, 255)}, {"Office", FColor(70, 100, 170, 255)}};

// The room whose box holds the point (strictly), or "".
std::string RoomAt(const FMapSource& Source, const FVector& P)
{
    for (const FMapRoom& Room : Source.Rooms)
        if (P.X > Room.Min[0] && P.X < Room.Max[0] && P.Y > Room.Min[1] && P.Y < Room.Max[1] && P.Z > Room.Min[2] &&
            P.Z < Room.Max[2])
            return Room.Name;
    return "";
}

// A wall polygon of the model (a node's four corners on a surface that is
// no portal): its surface, the room on its one side (empty when both or
// neither side is a room), whether its corners lie on that room's box, and
// its surface's material.
struct FWall
{
    int32_t Surface = 0;
    std::string Room;
    bool InsideItsRoom = false;
    UObject* Material = nullptr;
};

std::vector<FWall> Walls(const FMapSource& Source, UModel& Model)
{
    std::vector<FWall> Out;
    for (int32_t N = 0; N < Model.Nodes.Num(); ++N)
    {
        const FModelNode& Node = Model.Nodes[N];
        const FModelSurface& Surface = Model.Surfaces[Node.SurfaceIndex];
        if (Node.VertexCount != 4 || (Surface.SurfaceFlags & SurfaceFlag_Portal))
            continue;
        FWall Wall;
        Wall.Surface = Node.SurfaceIndex;
        Wall.Material = Surface.Material;
        FVector Centre(0, 0, 0);
        for (int32_t V = 0; V < 4; ++V)
            Centre = Centre + Model.Positions[Model.VertexPool[Node.FirstVertex + V]] * 0.25f;
        const FVector Normal(Node.Plane.X, Node.Plane.Y, Node.Plane.Z);
        const std::string Back = RoomAt(Source, Centre - Normal * 0.5f);
        const std::string Front = RoomAt(Source, Centre + Normal * 0.5f);
        if (Back.empty() != Front.empty())
            Wall.Room = Back.empty() ? Front : Back;
        for (const FMapRoom& Box : Source.Rooms)
            if (Box.Name == Wall.Room)
            {
                Wall.InsideItsRoom = true;
                for (int32_t V = 0; V < 4; ++V)
                {
                    const FVector& P = Model.Positions[Model.VertexPool[Node.FirstVertex + V]];
                    Wall.InsideItsRoom &= P.X >= Box.Min[0] && P.X <= Box.Max[0] && P.Y >= Box.Min[1] &&
                                          P.Y <= Box.Max[1] && P.Z >= Box.Min[2] && P.Z <= Box.Max[2];
                }
            }
        Out.push_back(Wall);
    }
    return Out;
}

std::tuple<int, int, int> Rgb(const FColor& C)
{
    return {C.R, C.G, C.B};
}
} // namespace

TEST_F(DepotMapTest, MaterialStatementsNameAKnownRoomOnceWithAColour)
{
    struct FCase
    {
        const char* Line;
        const char* Fault; // empty: accepted
    };
    const FCase Cases[] = {
        {"material Hall color=1,2,3 specular=0.5 power=8", ""},
        {"material Cellar color=1,2,3", "before it is made"},
        {"material", "needs a room"},
        {"material Hall", "needs color"},
        {"material Hall color=1,2", "three bytes"},
        {"material Hall color=1,2,300", "three bytes"},
        {"material Hall color=1,2,3 shine=4", "no color, specular or power"},
        {"material Hall color=1,2,3 power=-1", "no color, specular or power"},
    };
    const std::string Rooms = "room Hall 0 0 0 64 64 64\n";
    for (const FCase& Case : Cases)
    {
        FMapSource Source;
        std::string Error;
        const bool Parsed = ParseMapSource(Rooms + Case.Line + "\n", Source, Error);
        if (!*Case.Fault)
        {
            ASSERT_TRUE(Parsed) << Case.Line << ": " << Error;
            ASSERT_EQ(Source.Materials.size(), 1u);
            EXPECT_EQ(Source.Materials[0].Room, 0);
            EXPECT_EQ(Source.Materials[0].Color, (std::array<int, 3>{1, 2, 3}));
            EXPECT_FLOAT_EQ(Source.Materials[0].SpecularIntensity, 0.5f);
            EXPECT_FLOAT_EQ(Source.Materials[0].SpecularPower, 8.0f);
            continue;
        }
        EXPECT_FALSE(Parsed) << Case.Line;
        EXPECT_NE(Error.find(Case.Fault), std::string::npos) << Case.Line << ": " << Error;
        EXPECT_EQ(Error.rfind("line 2:", 0), 0u) << Error;
    }
    FMapSource Twice;
    std::string Error;
    EXPECT_FALSE(ParseMapSource(Rooms + "material Hall color=1,2,3\nmaterial Hall color=4,5,6\n", Twice, Error));
    EXPECT_NE(Error.find("has a material already"), std::string::npos) << Error;
}

// From the map file: each wall polygon has its own surface, whose material is
// the one room's it bounds (a piece never spans two rooms' walls), with the
// fields the source gave it.
TEST_F(DepotFileTest, EachRoomsWallsCarryItsOwnMaterialFromTheFile)
{
    const FMapSource Source = Depot(true);
    ULevel* Level = WriteAndLoad();
    ASSERT_NE(Level, nullptr);
    UModel* Model = Cast<UModel>(Level->Model);
    ASSERT_NE(Model, nullptr);
    const std::vector<FWall> Found = Walls(Source, *Model);
    std::map<std::string, std::set<UObject*>> MaterialsOfRoom;
    std::set<int32_t> Surfaces;
    for (const FWall& Wall : Found)
    {
        EXPECT_TRUE(Surfaces.insert(Wall.Surface).second) << "surface " << Wall.Surface << " is shared";
        ASSERT_FALSE(Wall.Room.empty()) << "a wall has a room on one side only";
        EXPECT_TRUE(Wall.InsideItsRoom) << "surface " << Wall.Surface << " reaches outside " << Wall.Room;
        auto* Material = Cast<UBasicModernMaterial>(Wall.Material);
        ASSERT_NE(Material, nullptr) << Wall.Room;
        EXPECT_EQ(Rgb(Material->DiffuseColor), Rgb(RoomColours.at(Wall.Room))) << Wall.Room;
        MaterialsOfRoom[Wall.Room].insert(Material);
    }
    const size_t WallCount = Found.size();
    EXPECT_GE(WallCount, 18u) << "six faces of three rooms, the shared ones cut in pieces";
    ASSERT_EQ(MaterialsOfRoom.size(), 3u);
    std::set<UObject*> All;
    for (const auto& [Room, Materials] : MaterialsOfRoom)
    {
        EXPECT_EQ(Materials.size(), 1u) << Room << ": one material per room";
        All.insert(Materials.begin(), Materials.end());
    }
    EXPECT_EQ(All.size(), 3u);

    // The hall's material keeps every field the writer gave it.
    auto* Hall = Cast<UBasicModernMaterial>(*MaterialsOfRoom["Hall"].begin());
    EXPECT_EQ(Hall->GetOuter()->GetFName(), FName(u"Depot_VS", FNAME_Find));
    EXPECT_FLOAT_EQ(Hall->SpecularIntensity, 0.2f);
    EXPECT_FLOAT_EQ(Hall->SpecularPower, 16.0f);
    EXPECT_EQ(Hall->ModernFlags, 1u);
    EXPECT_EQ(Hall->CoordinateSets.Num(), 1);
    EXPECT_EQ(Hall->DiffuseColorSource, nullptr);
}

// The rooms' materials as loaded from the map file, each drawn over the frame
// on the OpenGL backend: through the lit handler the read-back shows each
// room's own colour, three different ones; through the G-buffer pass the
// packed normal.
TEST_F(DepotFileTest, TheRoomsMaterialsDrawTheirColoursOnOpenGL)
{
    ULevel* Level = WriteAndLoad();
    ASSERT_NE(Level, nullptr);
    UModel* Model = Cast<UModel>(Level->Model);
    ASSERT_NE(Model, nullptr);
    std::map<std::string, UBasicModernMaterial*> Materials;
    for (const FWall& Wall : Walls(Depot(true), *Model))
        if (auto* Material = Cast<UBasicModernMaterial>(Wall.Material))
            Materials[Wall.Room] = Material;
    ASSERT_EQ(Materials.size(), 3u);

    using namespace plat::d3d9;
    const EGraphicsBackend SavedBackend = GetGraphicsBackend();
    SetGraphicsBackend(EGraphicsBackend::OpenGL);
    ClearAdapterProfile();
    ResetMaterialShaderClasses();
    std::optional<d3d9test::FShaderCacheFolder> Cache;
    Cache.emplace("mg_depot_walls_");
    alignas(UD3DRenderDevice) unsigned char Storage[sizeof(UD3DRenderDevice)];
    auto* D = new (Storage) UD3DRenderDevice();
    UViewport Viewport;
    Viewport.SizeX = 64;
    Viewport.SizeY = 48;
    D->ProbeHardware();
    if (!D->Direct3D)
    {
        D->~UD3DRenderDevice();
        Cache.reset();
        SetGraphicsBackend(SavedBackend);
        GTEST_SKIP() << "no OpenGL context on this machine";
    }
    ASSERT_TRUE(D->ApplyDisplayMode(&Viewport, 64, 48, 0, 0, 0));
    FD3DRenderContext& C = D->RenderContext;
    C.UseGeneratedVertexShaders(true);
    // The G-buffer pass draws as it would into its targets.
    C.UseDeferredTargets = true;
    // The forward shaders scale by the exposure texture's red: a white texel.
    auto* White =
        static_cast<UTexture*>(UObject::MakeObject(UTexture::StaticClass(), GetTransientPackage(), FName(), 0));
    White->RenderInterface = new FSolidColorTexture(FColor(255, 255, 255, 255), 0);
    C.LevelExposureTexture = White;

    d3d9test::FFullScreenQuad Quad;
    // The centre of the frame after the material is drawn over it through
    // the handler.
    auto DrawCentre = [&](UBasicModernMaterial* Material, int32_t Handler)
    {
        EXPECT_NE(D->BeginFrame(&Viewport, 0, nullptr), nullptr);
        D->Direct3DDevice->SetRenderTarget(0, D->Targets.Surfaces[D3DSurface_BackBuffer]);
        C.SetViewport(0, 0, 64, 48);
        C.Clear(1, FColor(0, 0, 0, 255), 1, 1.0f, 1, 0);
        C.BindSceneSampler(0);
        C.SetRenderPass(Handler);
        C.SetAmbientColor(FColor(255, 255, 255, 255));
        C.SetTransform(TK_LocalToWorld, IdentityMatrix);
        C.SetTransform(TK_WorldToCamera, IdentityMatrix);
        C.SetTransform(TK_Projection, IdentityMatrix);
        FVertexStream* Streams[] = {&Quad};
        C.SetVertexStreams(Streams, 1);
        C.SetMaterial(Material);
        C.DrawPrimitive(0, 0, 2, 0, 5);
        std::vector<FColor> Pixels(64 * 48, FColor(0xAA, 0xAA, 0xAA, 0xAA));
        D->ReadBackBufferPixels(&Viewport, Pixels.data());
        D->EndFrame(&Viewport);
        C.SetRenderPass(0);
        return Pixels[24 * 64 + 32];
    };
    std::set<std::tuple<int, int, int>> Seen;
    for (const auto& [Room, Material] : Materials)
    {
        // The G-buffer pass writes into its first target (here the frame)
        // the packed normal of the quad, (0, 0, -1): the material's vertex
        // shader hands the pixel shader its normal and tangent.
        const FColor Packed = DrawCentre(Material, 5);
        EXPECT_NEAR(Packed.R, 128, 6) << Room;
        EXPECT_NEAR(Packed.G, 128, 6) << Room;
        EXPECT_NEAR(Packed.B, 0, 6) << Room;
        // The lit handler shows the albedo under white ambient light.
        const FColor Centre = DrawCentre(Material, 0);
        const FColor Expected = RoomColours.at(Room);
        EXPECT_NEAR(Centre.R, Expected.R, 6) << Room;
        EXPECT_NEAR(Centre.G, Expected.G, 6) << Room;
        EXPECT_NEAR(Centre.B, Expected.B, 6) << Room;
        Seen.insert(Rgb(Centre));
    }
    EXPECT_EQ(Seen.size(), 3u) << "three rooms, three colours";
    // The rain volume's translucent surface builds its shaders too: its
    // colour, with its opacity in the alpha the blending reads.
    auto* Rain = Cast<UTranspBasicModernMaterial>(
        UObject::FindObjectByPath(UObject::StaticClass(), Level->GetOuter(), u"RainSheets", false));
    ASSERT_NE(Rain, nullptr);
    const FColor RainCentre = DrawCentre(Rain, 0);
    EXPECT_EQ(Rgb(RainCentre), std::make_tuple(190, 200, 215));
    EXPECT_NEAR(RainCentre.A, 0.35 * 255, 3);
    FreeMaterialShaderInstance(*Rain);
    for (const auto& [Room, Material] : Materials)
        FreeMaterialShaderInstance(*Material);
    C.LevelExposureTexture = nullptr;
    C.UseDeferredTargets = false;
    C.UseGeneratedVertexShaders(false);
    D->ShutdownDevice(&Viewport);
    D->~UD3DRenderDevice();
    ResetMaterialShaderClasses();
    Cache.reset();
    SetGraphicsBackend(SavedBackend);
}
