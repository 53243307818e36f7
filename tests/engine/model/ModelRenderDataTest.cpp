// The BSP model's render data: render sections, projector footprints on
// nodes with their counted records, and zone colours.

#include "../EngineTestSupport.h"
#include "ModelTestSupport.h"

#include "engine/LevelRecords.h"
#include "../EngineTestClient.h"
#include "engine/model/Model.h"
#include "engine/Projector.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "engine/model/ModelRenderData.h"
#include "engine/model/ModelRenderServices.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace
{
// Records what the model asks of the drawing side.
class FRecordingRenderServices final : public FModelRenderServices
{
public:
    // Ids are kept in call order, because the clearing test compares the whole vector and so
    // checks the order of the flushes as well as their number.
    void FlushResource(URenderDevice*, uint64_t CacheId) override { Flushed.push_back(CacheId); }
    UObject* GetPlaceholderMaterial() override { return Placeholder; }
    // A material without an entry reports 0 by 0. The coordinate test depends on this: the box
    // material is left out of Sizes, so its texture coordinates come out in plain units instead of
    // fractions of a texture.
    void GetMaterialSize(UObject* Material, int32_t& Width, int32_t& Height) override
    {
        const auto Found = Sizes.find(Material);
        Width = Found != Sizes.end() ? Found->second.first : 0;
        Height = Found != Sizes.end() ? Found->second.second : 0;
    }
    bool NeedsBackToFrontSort(UObject* Material) override { return Sorted.count(Material) != 0; }
    // Both answers come from the one set: a listed material is its own base and counts as
    // two-sided, any other gives a null base and 0.
    void ClassifyProjectorBase(UObject* Material, UObject*& OutBase, int32_t& OutTwoSided) override
    {
        OutBase = BaseMaterials.count(Material) ? Material : nullptr;
        OutTwoSided = OutBase ? 1 : 0;
    }

    UObject* Placeholder = nullptr;
    std::map<UObject*, std::pair<int32_t, int32_t>> Sizes;
    std::set<UObject*> Sorted;
    std::set<UObject*> BaseMaterials;
    std::vector<uint64_t> Flushed;
};

// Swaps the global drawing services for the recorder while a test runs, so what the model asks for
// can be set beforehand through the maps and sets and read back from Flushed.
class ModelRenderDataTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // The old pointer has to be saved before the swap. Services is a member of the fixture, so
        // a global left pointing at it would dangle once the test object is gone.
        Saved = GModelRenderServices;
        GModelRenderServices = &Services;
        Room = BuildTwoZoneRoom(GetTransientPackage());
        // The placeholder's class does not matter here. The tests compare its address alone, so
        // any object distinct from the room's materials would serve.
        Services.Placeholder = UObject::MakeObject(UPolys::StaticClass(), GetTransientPackage(), FName(), 0);
        Services.Sizes[Room.FloorMaterial] = {256, 128};
        Services.Sizes[Room.WallMaterial] = {64, 64};
    }
    void TearDown() override
    {
        GModelRenderServices = Saved;
        EngineTest::TearDown();
    }

    // The node of the box's top face.
    int32_t BoxTopNode() const
    {
        // The box top lies at z = 96 and faces up, which its plane shows as Z near 1 and W of
        // exactly 96. Nodes without vertices are passed over because they have no polygon to draw
        // or project on. The answer is -1 if nothing matches, so callers assert on it before
        // indexing.
        for (int32_t I = 0; I < Room.Model->Nodes.Num(); ++I)
        {
            const FModelNode& Node = Room.Model->Nodes[I];
            if (Node.VertexCount && Node.Plane.Z > 0.99f && Node.Plane.W == 96.0f)
                return I;
        }
        return -1;
    }

    FRecordingRenderServices Services;
    FModelRenderServices* Saved = nullptr;
    FRoomFixture Room;
};

TEST_F(ModelRenderDataTest, SectionsBatchNodesOfEqualMaterialFlagsPageAndZones)
{
    UModel* Model = Room.Model;
    // One two-sided wall surface keeps sections of its own.
    int32_t TwoSided = -1;
    // The loop condition ends the search at the first wall surface, so exactly one surface gets
    // the two-sided flag. The section count at the end relies on that.
    for (int32_t I = 0; I < Model->Surfaces.Num() && TwoSided < 0; ++I)
        if (Model->Surfaces[I].Material == Room.WallMaterial)
            TwoSided = I;
    Model->Surfaces[TwoSided].SurfaceFlags |= SurfaceFlag_TwoSided | 0x1; // 0x1 is not a section flag
    BuildRenderSections(Model);

    std::map<std::tuple<UObject*, uint32_t, int32_t, int32_t>, std::set<int32_t>> SectionsOfKey;
    int32_t Vertices = 0;
    for (const FModelNode& Node : Model->Nodes)
    {
        // A node without a polygon gets no vertices in a section, so its section index says
        // nothing and must not be used to index Sections.
        if (!Node.VertexCount)
            continue;
        ASSERT_GE(Node.SectionIndex, 0);
        const FModelSection& Section = Model->Sections[Node.SectionIndex];
        const FModelSurface& Surface = Model->Surfaces[Node.SurfaceIndex];
        EXPECT_EQ(Section.Material, Surface.Material ? Surface.Material : Services.Placeholder);
        EXPECT_EQ(Section.SurfaceFlags, Surface.SurfaceFlags & ModelSectionFlagMask);
        // The two zones are packed into one number, the second one shifted up by a byte: zones 1
        // and 2 give 1 + 256 * 2 = 513. The order matters, since zones 2 and 1 would give 258 and
        // so a different section.
        EXPECT_EQ(Section.ZoneKey, Node.Zone[0] + 256 * Node.Zone[1]);
        SectionsOfKey[{Section.Material, Section.SurfaceFlags, Section.PageIndex, Section.ZoneKey}].insert(
            Node.SectionIndex);
        Vertices += Node.VertexCount;

        // The node's vertices, in order, with the plane's normal and texture
        // coordinates shifted near 0.
        float SumU = 0.0f;
        for (int32_t I = 0; I < Node.VertexCount; ++I)
        {
            // A node finds its vertices through SectionFirstVertex, its own start within the
            // shared section, while FirstVertex is its start in the model's vertex pool. The two
            // offsets run in step over the polygon but are otherwise unrelated.
            const FModelVertex& Vertex = Section.Vertices[Node.SectionFirstVertex + I];
            EXPECT_EQ(Vertex.Position, Model->Positions[Model->VertexPool[Node.FirstVertex + I]]);
            EXPECT_EQ(Vertex.Normal, FVector(Node.Plane));
            EXPECT_EQ(std::fabs(Vertex.Tangent.W), 1.0f);
            SumU += Vertex.TexCoord[0];
        }
        // The mean U of the polygon lies within half a repeat of 0, which is what subtracting the
        // nearest whole number leaves. A mean of 7.3, for instance, would become 0.3.
        EXPECT_LE(std::fabs(SumU / Node.VertexCount), 0.5f);
    }
    // Equal keys share one section, except the two-sided surface's nodes.
    for (const auto& [Key, Sections] : SectionsOfKey)
        if (!(std::get<1>(Key) & SurfaceFlag_TwoSided))
        {
            EXPECT_EQ(Sections.size(), 1u);
        }
    int32_t Total = 0;
    int32_t Nodes = 0;
    for (FModelSection& Section : Model->Sections)
    {
        Total += Section.Vertices.Num();
        Nodes += Section.NodeCount;
        // After a single build the revision has gone up once for each node added, so it equals the
        // node count.
        EXPECT_EQ(Section.Revision, Section.NodeCount);
        // A vertex takes 56 bytes: three floats each for position and normal, four for the
        // tangent, and two each for the texture and light map coordinates, 14 floats in all. A
        // change to the vertex layout has to change this number and the component list checked
        // below.
        EXPECT_EQ(Section.GetByteSize(), Section.Vertices.Num() * 56);
    }
    EXPECT_EQ(Total, Vertices);
    // Nodes of the two-sided surface are not batched even with each other, so the number of
    // two-sided sections must equal the number of its nodes that have a polygon.
    int32_t TwoSidedNodes = 0;
    for (const FModelNode& Node : Model->Nodes)
        TwoSidedNodes += Node.VertexCount && Node.SurfaceIndex == TwoSided;
    ASSERT_GT(TwoSidedNodes, 0);
    int32_t TwoSidedSections = 0;
    for (const FModelSection& Section : Model->Sections)
        TwoSidedSections += (Section.SurfaceFlags & SurfaceFlag_TwoSided) != 0;
    EXPECT_EQ(TwoSidedSections, TwoSidedNodes);

    // The stream layout the device sees.
    FVertexComponent Components[MaxVertexComponents];
    ASSERT_EQ(Model->Sections[0].GetComponents(Components), 5);
    EXPECT_EQ(Components[2].Type, VCT_Float4);
    EXPECT_EQ(Components[4].Usage, VU_TexCoord0 + 1);
    // CopyData writes through a bare pointer, so the buffer must already have room for the
    // section's whole vertex count. Comparing the last vertex shows that the copy ran to the end.
    std::vector<FModelVertex> Copy(size_t(Model->Sections[0].Vertices.Num()));
    Model->Sections[0].CopyData(Copy.data());
    EXPECT_EQ(Copy.back().Position, Model->Sections[0].Vertices.Last().Position);
}

TEST_F(ModelRenderDataTest, TextureAndLightMapCoordinates)
{
    UModel* Model = Room.Model;
    FModelLightMap& Map = Model->LightMaps[Model->LightMaps.Add()];
    Map.OffsetX = 128;
    Map.OffsetY = 64;
    Map.WorldToMapMatrix = MakeScaleMatrix(FVector(0.5f, 0.25f, 1.0f));
    const int32_t Top = BoxTopNode();
    ASSERT_GE(Top, 0);
    // Index 0 is the map added above, which holds as long as the fixture brings no light maps of
    // its own. It has to be set before the build, since the coordinates are worked out there.
    Model->Nodes[Top].LightMapIndex = 0;
    BuildRenderSections(Model);
    const FModelNode& Node = Model->Nodes[Top];
    const FModelSection& Section = Model->Sections[Node.SectionIndex];
    const FModelSurface& Surface = Model->Surfaces[Node.SurfaceIndex];
    const FVector Base = Model->Positions[Surface.BaseIndex];
    const FVector AxisU = Model->Directions[Surface.AxisUIndex];
    float Shift = 0.0f;
    for (int32_t I = 0; I < Node.VertexCount; ++I)
    {
        const FModelVertex& Vertex = Section.Vertices[Node.SectionFirstVertex + I];
        // The world position goes through the map's matrix, is moved by the map's offset in its
        // page and divided by the page size of 512. A vertex at x = 128 gives (128 + 64) / 512 =
        // 0.375. Scales and divisor are powers of two, so an exact comparison works.
        EXPECT_EQ(Vertex.LightMapCoord[0], (128.0f + Vertex.Position.X * 0.5f) / 512.0f);
        EXPECT_EQ(Vertex.LightMapCoord[1], (64.0f + Vertex.Position.Y * 0.25f) / 512.0f);
        // The box material reports no size: one unit is one texel, less a whole shift.
        const float Raw = (Vertex.Position - Base) | AxisU;
        // The first vertex sets the shift and the others must agree with it. A shift that differed
        // between vertices would stretch the texture over the polygon.
        if (I == 0)
            Shift = Raw - Vertex.TexCoord[0];
        EXPECT_NEAR(Raw - Vertex.TexCoord[0], Shift, 1e-3f);
    }
    // A repeating texture looks the same only after a move by whole repeats, so the shift must
    // have no fraction.
    EXPECT_EQ(Shift, std::floor(Shift));
}

TEST_F(ModelRenderDataTest, ASectionStaysBelowSixtyFiveThousandVertices)
{
    // A bare model is enough here: one position, one direction and one surface, shared by all
    // nodes. The polygons have no area, as the test looks at vertex counts and not at shapes.
    UModel* Model = static_cast<UModel*>(UObject::MakeObject(UModel::StaticClass(), GetTransientPackage(), FName(), 0));
    Model->Positions.AddItem(FVector());
    Model->Directions.AddItem(FVector(0, 0, 1));
    Model->Surfaces.Add();
    for (int32_t I = 0; I < ModelPolygonMaxVertices; ++I)
        Model->VertexPool.AddItem(0);
    for (int32_t I = 0; I < 3500; ++I)
    {
        // The reference is taken anew on each pass, because Add may move the array and leave an
        // earlier reference dangling.
        FModelNode& Node = Model->Nodes[Model->Nodes.Add()];
        Node.SurfaceIndex = 0;
        Node.VertexCount = ModelPolygonMaxVertices;
    }
    BuildRenderSections(Model);
    ASSERT_EQ(Model->Sections.Num(), 2);
    // A 3450th node would bring the section to 65550 vertices, above 65535, the largest 16-bit
    // value. A node is not split between sections, so the first one closes at 65531 and the
    // remaining 51 nodes put 969 vertices in the second.
    EXPECT_EQ(Model->Sections[0].Vertices.Num(), 65531); // 3449 nodes of 19
    EXPECT_EQ(Model->Sections[1].Vertices.Num(), (3500 - 3449) * 19);
    EXPECT_EQ(Model->Nodes[3449].SectionIndex, 1);
    EXPECT_EQ(Model->Nodes[3449].SectionFirstVertex, 0);

    // Clearing hands the device each section's id.
    const uint64_t First = Model->Sections[0].CacheId;
    const uint64_t Second = Model->Sections[1].CacheId;
    EXPECT_NE(First, Second);
    // The low byte of a cache id carries the resource type, and the bits above it tell the
    // sections apart.
    EXPECT_EQ(First & 0xFF, RCT_VertexStream);
    URenderDevice* Device = static_cast<URenderDevice*>(
        UObject::MakeObject(UEngineTestRenderDevice::StaticClass(), GetTransientPackage(), FName(), 0));
    ClearRenderSections(Model, Device);
    EXPECT_EQ(Services.Flushed, (std::vector<uint64_t>{First, Second}));
    EXPECT_EQ(Model->Sections.Num(), 0);
    EXPECT_EQ(Model->Nodes[3449].SectionIndex, -1);
    EXPECT_EQ(Model->Nodes[3449].SectionFirstVertex, -1);
}

// Follows one record through its life on a node: a clipped attach, two refusals that must leave no
// trace, a back-facing attach, and the release when the model is emptied. The reference count is
// checked along the way, since it shows whether each footprint took and gave back its share.
TEST_F(ModelRenderDataTest, ProjectorsAttachTheirClippedFootprint)
{
    UModel* Model = Room.Model;
    const int32_t Top = BoxTopNode();
    ASSERT_GE(Top, 0);
    ULevel* Level = static_cast<ULevel*>(UObject::MakeObject(ULevel::StaticClass(), GetTransientPackage(), FName(), 0));
    // The record lives on the stack and not on the heap, so the test's own reference has to
    // outlast every footprint. The count must come back to 1 and not reach 0.
    FProjectorRenderInfo Record; // the test holds it: one reference
    Record.RefCount = 1;
    FProjectorAttachment Projector;
    Projector.RenderInfo = &Record;
    Projector.Location = FVector(176, 176, 296);
    Projector.Rotation = FRotator(-16384, 0, 0); // straight down
    // The projector stands at z = 296 and the box top at 96, so the surface is 200 units down a
    // trace of 400. That is where the attenuation of 0.5 below comes from.
    Projector.MaxTraceDistance = 400.0f;
    Projector.DrawFlags = ProjectorDraw_Falloff;
    Projector.Level = Level;
    Services.BaseMaterials.insert(Room.BoxMaterial);

    // Six planes keeping x and y within 150 .. 200 and every height.
    const FPlane Clip[6] = {FPlane(1, 0, 0, 150),   FPlane(-1, 0, 0, -200), FPlane(0, 1, 0, 150),
                            FPlane(0, -1, 0, -200), FPlane(0, 0, 1, -1000), FPlane(0, 0, -1, -1000)};
    // A plane keeps the points whose dot product with its normal is at least W. The second plane
    // therefore keeps -x >= -200, which is x <= 200. The square from 150 to 200 lies wholly inside
    // the box top, so the clipped footprint has four corners.
    ASSERT_TRUE(AttachProjectorToNode(Model, Top, Projector, Clip));
    ASSERT_EQ(Model->Nodes[Top].AttachedProjectors.Num(), 1);
    const FStaticProjectorInfo& Info = *Model->Nodes[Top].AttachedProjectors[0];
    EXPECT_EQ(Info.RenderInfo, Projector.RenderInfo);
    EXPECT_EQ(Info.BaseMaterial, Room.BoxMaterial);
    EXPECT_EQ(Info.BaseTwoSided, 1);
    ASSERT_EQ(Info.FootprintVertices.Num(), 4);
    EXPECT_EQ(Info.BaseCoords.Num(), 4);
    for (const FProjectorVertex& Vertex : Info.FootprintVertices)
    {
        EXPECT_GE(Vertex.Position.X, 150.0f - 1e-3f);
        EXPECT_LE(Vertex.Position.X, 200.0f + 1e-3f);
        EXPECT_EQ(Vertex.Position.Z, 96.0f);
        EXPECT_EQ(Vertex.Normal, FVector(0, 0, 1));
        EXPECT_NEAR(Vertex.Attenuation, 0.5f, 1e-3f); // faces it fully, half way down its trace
    }
    EXPECT_EQ(Record.RefCount, 2);
    // The level's list holds the address of the node's own array, not a copy of it. The entry
    // therefore has to go when the node's footprints do, which the clearing at the end checks.
    EXPECT_TRUE(Level->Projectors.StaticProjectorArrays.ContainsItem(&Model->Nodes[Top].AttachedProjectors));

    // Clipped away entirely: nothing is attached, nothing counted.
    const FPlane Away[6] = {FPlane(1, 0, 0, 5000), Clip[1], Clip[2], Clip[3], Clip[4], Clip[5]};
    // The first plane now asks for x >= 5000, which no point of the box top meets. A failed attach
    // must leave both the node and the reference count as they were.
    EXPECT_FALSE(AttachProjectorToNode(Model, Top, Projector, Away));
    EXPECT_EQ(Model->Nodes[Top].AttachedProjectors.Num(), 1);
    EXPECT_EQ(Record.RefCount, 2);
    // Surfaces drawn back to front refuse projectors that ask so.
    Services.Sorted.insert(Room.BoxMaterial);
    // The refusal needs both halves: a material that is drawn sorted and a projector that asks to
    // stay off such surfaces. The flag is cleared again afterwards because the material stays in
    // the sorted set, and the next attach would be refused too.
    Projector.RenderFlags = ProjectorRender_NotOnSorted;
    EXPECT_FALSE(AttachProjectorToNode(Model, Top, Projector, nullptr));
    Projector.RenderFlags = 0;
    // A surface facing away gets nothing unless back faces are asked for.
    Projector.DrawFlags = ProjectorDraw_BackFaces;
    Projector.Rotation = FRotator(16384, 0, 0); // straight up
    ASSERT_TRUE(AttachProjectorToNode(Model, Top, Projector, nullptr));
    EXPECT_EQ(Model->Nodes[Top].AttachedProjectors[1]->FootprintVertices[0].Attenuation, 1.0f);
    EXPECT_EQ(Record.RefCount, 3);

    // Emptying the model releases every record and leaves the level's list.
    Model->ClearModel(false, false, Level);
    // The count falls from 3 to 1: both footprints gave back their reference and the test's own is
    // left. The level is passed to ClearModel so that the node's array can be taken out of its
    // list.
    EXPECT_EQ(Record.RefCount, 1);
    EXPECT_EQ(Level->Projectors.StaticProjectorArrays.Num(), 0);
}

TEST_F(ModelRenderDataTest, TearDownReleasesTheProjectorRecords)
{
    FProjectorRenderInfo Record;
    Record.RefCount = 1;
    FProjectorAttachment Projector;
    Projector.RenderInfo = &Record;
    Projector.Rotation = FRotator(-16384, 0, 0);
    const int32_t Top = BoxTopNode();
    ASSERT_TRUE(AttachProjectorToNode(Room.Model, Top, Projector, nullptr));
    // Attaching the same projector twice is not merged: the node gets two footprints and each
    // holds a reference, 1 + 2 = 3.
    ASSERT_TRUE(AttachProjectorToNode(Room.Model, Top, Projector, nullptr));
    EXPECT_EQ(Record.RefCount, 3);
    // The destructor has to release the footprints by itself, without ClearModel being called
    // first. Room.Model dangles from here on, so nothing later in the test or the fixture may use
    // it.
    delete Room.Model;
    EXPECT_EQ(Record.RefCount, 1);
}

TEST_F(ModelRenderDataTest, ZoneColoursFromHueSaturationAndBrightness)
{
    // Full brightness does not give 1. Here 255 * 0.0054902 is about 1.4, divided by its root plus
    // 0.01 about 1.173, and times 0.7 about 0.821. The cap at 1 does not come into play at this
    // value.
    const float K = std::fmin(1.0f, 255.0f * 0.0054902f / (std::sqrt(255.0f * 0.0054902f) + 0.01f) * 0.7f);
    // Saturation runs backwards from the usual sense: 0 is the pure hue and 255 is white, so hue
    // 40 with saturation 255 gives three equal channels. Hues 0, 85 and 170 are pure red, green
    // and blue. At 171 red has begun to return with 1/85 of its strength while blue is still full.
    // Brightness 0 is black at any saturation.
    const struct
    {
        uint8_t Hue, Saturation, Brightness;
        float R, G, B;
    } Cases[] = {
        {0, 0, 255, K, 0, 0},           {85, 0, 255, 0, K, 0},   {170, 0, 255, 0, 0, K},
        {171, 0, 255, K / 85.0f, 0, K}, {40, 255, 255, K, K, K}, {40, 128, 0, 0, 0, 0},
    };
    for (const auto& Case : Cases)
    {
        const FLinearColor Color = HSBToLinearColor(Case.Hue, Case.Saturation, Case.Brightness);
        EXPECT_NEAR(Color.R, Case.R, 1e-5f) << int(Case.Hue);
        EXPECT_NEAR(Color.G, Case.G, 1e-5f) << int(Case.Hue);
        EXPECT_NEAR(Color.B, Case.B, 1e-5f) << int(Case.Hue);
        EXPECT_EQ(Color.A, 1.0f);
    }
}
} // namespace

// ---------------------------------------------------------------------------
// Projectors: their frustum, and attaching through the level's queue.

namespace
{
// The clock hook is a plain function pointer and cannot carry fixture state, so the time and the
// step are globals. SetUp sets both back to 0 to keep one test's clock out of the next.
double GTestClockNow = 0.0;
double GTestClockStep = 0.0;
// Returns the time first and advances it afterwards, so the time that passes depends only on how
// often the clock is read. With a step of 0 time stands still.
double SteppingClock()
{
    const double Now = GTestClockNow;
    GTestClockNow += GTestClockStep;
    return Now;
}

// Adds a level that uses the room as its model, a level info to supply the game time, and a clock
// under the test's control. Tests create projectors with MakeProjector and drive them through the
// level's queue or by calling Attach directly.
class ProjectorTest : public ModelRenderDataTest
{
protected:
    void SetUp() override
    {
        ModelRenderDataTest::SetUp();
        SavedClock = GProjectorClock;
        GProjectorClock = &SteppingClock;
        GTestClockNow = 0.0;
        GTestClockStep = 0.0;
        Level = static_cast<ULevel*>(UObject::MakeObject(ULevel::StaticClass(), GetTransientPackage(), FName(), 0));
        Info = static_cast<ALevelInfo*>(UObject::MakeObject(ALevelInfo::StaticClass(), Level, FName(), 0));
        Level->LevelInfoCache = Info;
        Level->Model = Room.Model;
        Texture = Room.WallMaterial; // 64 by 64
        // The count of live records is global, so tests compare it with this starting value and
        // not with 0.
        LiveBefore = GetLiveProjectorInfoCount();
    }
    void TearDown() override
    {
        // Projectors are released first, while the room, the level and the drawing services are
        // all still in place. Footprints left on the nodes would otherwise keep their records
        // alive past the test.
        Level->ReleaseAllProjectors();
        GProjectorClock = SavedClock;
        ModelRenderDataTest::TearDown();
    }

    // A projector over the box, looking straight down at its top.
    AProjector* MakeProjector(uint32_t Flags)
    {
        auto* Projector =
            static_cast<AProjector*>(UObject::MakeObject(AProjector::StaticClass(), Level, FName(), 0));
        Projector->OwningLevel = Level;
        Projector->msPosition.Location = FVector(176, 176, 296);
        Projector->msPosition.Rotation = FRotator(-16384, 0, 0);
        Projector->SetDrawScale(1.0f);
        Projector->MaxTraceDistance = 400;
        Projector->MaterialSet.ProjectedMaterial = Texture;
        Projector->ProjectorFlags = Flags;
        return Projector;
    }
    int32_t TopFootprints() { return Room.Model->Nodes[BoxTopNode()].AttachedProjectors.Num(); }
    int32_t AllFootprints()
    {
        // One projector can leave footprints on several nodes, such as the box top and the floor
        // round it, so reference counts have to be checked against the sum over the whole model.
        int32_t Held = 0;
        for (const FModelNode& Node : Room.Model->Nodes)
            Held += Node.AttachedProjectors.Num();
        return Held;
    }

    FProjectorClock SavedClock = nullptr;
    ULevel* Level = nullptr;
    ALevelInfo* Info = nullptr;
    UObject* Texture = nullptr;
    int32_t LiveBefore = 0;
};

float PlaneDistance(const FPlane& Plane, const FVector& Point)
{
    // The result is positive on the side the plane keeps. For the plane (-1, 0, 0) with W = -200,
    // a point at x = 150 gives -150 + 200 = 50, which is inside.
    return (Plane | Point) - Plane.W;
}
} // namespace

TEST_F(ProjectorTest, FrustumCornersPlanesAndTextureMatrix)
{
    // Near corners lie half the image size from the centre: 64 by 32 gives sqrt(32 * 32 + 16 *
    // 16), about 35.8. With physics 3 the diagonal is not normalised, so the radius of 45.25 grows
    // by sqrt(2) to 64. The apex distance uses half the width: 32 / tan(45 degrees) = 32 for a FOV
    // of 90, and 32 / tan(30 degrees), about 55.4, for 60.
    const struct
    {
        int32_t FOV;
        int32_t Width;
        int32_t Height;
        uint8_t Physics;
        float NearRadius; // distance of each near corner from the location
        float ApexBehind; // 0: orthographic
    } Cases[] = {
        {0, 64, 32, 0, std::sqrt(1024.0f + 256.0f), 0.0f},
        {0, 64, 64, 3, std::sqrt(2048.0f) * std::sqrt(2.0f), 0.0f}, // physics 3: corners along the raw diagonals
        {90, 64, 64, 0, std::sqrt(2048.0f), 32.0f},
        {60, 64, 32, 0, std::sqrt(1280.0f), 32.0f / std::tan(30.0f * 3.14159265f / 180.0f)},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << "FOV " << Case.FOV << " size " << Case.Width << "x" << Case.Height);
        // The frustum is sized from the texture, so the size has to be in place before
        // UpdateFrustum runs.
        Services.Sizes[Texture] = {Case.Width, Case.Height};
        AProjector* Projector = MakeProjector(0);
        Projector->FOV = Case.FOV;
        Projector->msPhysics.Physics = Case.Physics;
        Projector->msPosition.Rotation = FRotator(0, 0, 0); // along +X
        Projector->msPosition.Location = FVector(10, 20, 30);
        Projector->UpdateFrustum();
        const FVector L = Projector->msPosition.Location;
        const float D = float(Projector->MaxTraceDistance);
        for (const FVector& Corner : Projector->NearCorners)
        {
            EXPECT_NEAR((Corner - L).Length(), Case.NearRadius, 1e-2f);
            EXPECT_NEAR(Corner.X, L.X, 1e-3f); // in the plane of Y and Z
        }
        // Inside: a point half way down the axis; outside: before, beyond, aside.
        const FVector Middle = L + FVector(D * 0.5f, 0, 0);
        // Plane 0 is the near plane, 5 the far one and 1 to 4 the sides, all facing inwards. A
        // point is inside when its distance to all six is positive, while failing a single one
        // puts it outside.
        for (const FPlane& Plane : Projector->FrustumPlanes)
            EXPECT_GT(PlaneDistance(Plane, Middle), 0.0f);
        EXPECT_LT(PlaneDistance(Projector->FrustumPlanes[0], L - FVector(1, 0, 0)), 0.0f);
        EXPECT_LT(PlaneDistance(Projector->FrustumPlanes[5], L + FVector(D + 1, 0, 0)), 0.0f);
        const FVector Aside = Middle + FVector(0, 5000, 0);
        bool Outside = false;
        for (int32_t I = 1; I <= 4; ++I)
            Outside |= PlaneDistance(Projector->FrustumPlanes[I], Aside) < 0.0f;
        EXPECT_TRUE(Outside);
        if (Case.ApexBehind > 0.0f)
        {
            // With a field of view the side planes lean together and meet in one point behind the
            // location. Finding that point on all four proves the opening angle.
            const FVector Apex = L - FVector(Case.ApexBehind, 0, 0);
            for (int32_t I = 1; I <= 4; ++I)
                EXPECT_NEAR(PlaneDistance(Projector->FrustumPlanes[I], Apex), 0.0f, 1e-2f);
        }

        // The texture matrix: the centre maps to (0.5, 0.5) at depth 0, the
        // right edge of the image to u = 1, the far plane to depth 1.
        const FMatrix& M = Projector->ProjectionMatrix;
        auto Project = [&](const FVector& P)
        {
            // Depth comes out in W, and Z holds the divisor for perspective. X and Y are divided
            // by Z only when there is a field of view, as an orthographic projection needs no
            // divide.
            FPlane Out = M.TransformPlane(FPlane(P, 1.0f));
            if (Case.FOV != 0)
                Out = FPlane(Out.X / Out.Z, Out.Y / Out.Z, Out.Z, Out.W);
            return Out;
        };
        const FPlane Centre = Project(L);
        EXPECT_NEAR(Centre.X, 0.5f, 1e-4f);
        EXPECT_NEAR(Centre.Y, 0.5f, 1e-4f);
        EXPECT_NEAR(Centre.W, 0.0f, 1e-4f);
        EXPECT_NEAR(Project(L + FVector(0, Case.Width * 0.5f, 0)).X, 1.0f, 1e-4f);
        EXPECT_NEAR(Project(L + FVector(D, 0, 0)).W, 1.0f, 1e-4f);
        EXPECT_EQ(Projector->Box.IsEmpty(), false);
    }
}

// Runs a projector through the level's queue both ways. Queueing only records a request; the
// record, the footprints and the list entries appear or vanish in UpdateProjectors.
TEST_F(ProjectorTest, AttachAndDetachCountReferences)
{
    Services.Sizes[Texture] = {64, 64};
    AProjector* Projector = MakeProjector(PRF_ProjectOnBSP | PRF_ClipBSP);
    Level->QueueProjectorAttach(Projector);
    ASSERT_EQ(Level->Projectors.Requests.Num(), 1);
    Level->UpdateProjectors();
    EXPECT_EQ(Level->Projectors.Requests.Num(), 0);
    FProjectorRenderInfo* Record = Projector->RenderInfo;
    ASSERT_NE(Record, nullptr);
    const int32_t Footprints = TopFootprints();
    EXPECT_EQ(Footprints, 1);
    EXPECT_EQ(Record->RefCount, 1 + AllFootprints()); // the projector's own and one per footprint // the projector's own and one per footprint
    EXPECT_EQ(Record->Projector, Projector);
    // A projector that is not dynamic is listed for expiry, but the entry takes no reference: the
    // count above is already used up by the projector and its footprints.
    EXPECT_EQ(Level->Projectors.ExpiringProjectors.Num(), 1);
    EXPECT_EQ(Level->Projectors.DynamicProjectors.Num(), 0);
    EXPECT_EQ(Record->DrawFlags, 0u);
    EXPECT_NEAR(Record->ProjectorVector.X, -1.0f, 1e-5f); // the down-looking frame's Z axis is +X
    EXPECT_NEAR(Record->ProjectorVector.Z, 0.0f, 1e-5f);
    // The footprint is clipped by the side planes, which stand across the
    // diagonals at the near corners: a square turned by 45 degrees, 64 units
    // from the centre to each tip (the box top reaches 48).
    bool ClippedBySides = false;
    for (const FProjectorVertex& Vertex : Room.Model->Nodes[BoxTopNode()].AttachedProjectors[0]->FootprintVertices)
    {
        EXPECT_NEAR(Vertex.Position.Z, 96.0f, 1e-3f);
        // The side planes stand 45.25 units from the centre across the diagonals, which means |dx|
        // + |dy| <= 45.25 * sqrt(2) = 64. A corner of the box top at (48, 48) has a sum of 96 and
        // is cut off. At least one vertex must lie on the limit, or the test would pass without
        // any clipping.
        const float Manhattan = std::fabs(Vertex.Position.X - 176.0f) + std::fabs(Vertex.Position.Y - 176.0f);
        EXPECT_LE(Manhattan, 64.0f + 1e-2f);
        ClippedBySides |= std::fabs(Manhattan - 64.0f) < 1e-2f;
    }
    EXPECT_TRUE(ClippedBySides);
    EXPECT_EQ(GetLiveProjectorInfoCount(), LiveBefore + 1);

    Level->QueueProjectorDetach(Projector);
    // The detach drops the last references and frees the record, so the Record pointer above must
    // not be read after this call.
    Level->UpdateProjectors();
    EXPECT_EQ(Projector->RenderInfo, nullptr);
    EXPECT_EQ(AllFootprints(), 0);
    EXPECT_EQ(Level->Projectors.ExpiringProjectors.Num(), 0);
    EXPECT_EQ(Level->Projectors.StaticProjectorArrays.Num(), 0);
    EXPECT_EQ(GetLiveProjectorInfoCount(), LiveBefore);

    // Without a texture nothing is queued.
    Projector->MaterialSet.ProjectedMaterial = nullptr;
    Level->QueueProjectorAttach(Projector);
    EXPECT_EQ(Level->Projectors.Requests.Num(), 0);
}

TEST_F(ProjectorTest, DynamicAndUnreachingProjectors)
{
    Services.Sizes[Texture] = {64, 64};
    AProjector* Dynamic = MakeProjector(PRF_Dynamic | PRF_ProjectOnBSP);
    // Attach works at once, without the queue. The count of 2 shows one reference beyond the
    // projector's own even though the box top holds no footprint.
    Dynamic->Attach();
    ASSERT_NE(Dynamic->RenderInfo, nullptr);
    EXPECT_EQ(Dynamic->RenderInfo->RefCount, 2);
    EXPECT_EQ(Level->Projectors.DynamicProjectors.Num(), 1);
    EXPECT_EQ(Level->Projectors.ExpiringProjectors.Num(), 0);
    EXPECT_EQ(TopFootprints(), 0); // dynamic projectors are drawn each frame, not attached
    Dynamic->DetachForKind();
    EXPECT_EQ(Level->Projectors.DynamicProjectors.Num(), 0);

    // Reaching nothing: the new record is freed at once.
    AProjector* Lonely = MakeProjector(0);
    Lonely->Attach();
    EXPECT_EQ(Lonely->RenderInfo, nullptr);
    EXPECT_EQ(GetLiveProjectorInfoCount(), LiveBefore);
}

TEST_F(ProjectorTest, AbandonedRecordsAreFreedWhenTheyExpire)
{
    Services.Sizes[Texture] = {64, 64};
    AProjector* Projector = MakeProjector(PRF_ProjectOnBSP | PRF_ClipBSP);
    constexpr int32_t Count = 1000;
    for (int32_t I = 0; I < Count; ++I)
    {
        Projector->Attach();
        ASSERT_NE(Projector->RenderInfo, nullptr);
        // The expiry time has to be written before the abandon, because the projector loses its
        // pointer to the record in the next update.
        Projector->RenderInfo->ExpiryTime = 5.0;
        Level->QueueProjectorAbandon(Projector);
        Level->UpdateProjectors();
        ASSERT_EQ(Projector->RenderInfo, nullptr);
    }
    EXPECT_EQ(Level->Projectors.AbandonedProjectors.Num(), Count);
    // All rounds attach from the same place, so every record has the same number of footprints and
    // the total divides evenly by Count. The projector's own reference has passed to the abandoned
    // list, which keeps the count at 1 plus the footprints.
    EXPECT_EQ(Level->Projectors.AbandonedProjectors[0]->RefCount, 1 + AllFootprints() / Count); // the list's and the footprints'
    EXPECT_EQ(Level->Projectors.AbandonedProjectors[0]->Projector, nullptr);
    EXPECT_EQ(TopFootprints(), Count); // still drawn where they were
    EXPECT_EQ(GetLiveProjectorInfoCount(), LiveBefore + Count);

    // The level time is set to exactly the expiry time, so a record goes when its time is reached
    // and not only once it has passed.
    Info->TimeSeconds = 5.0f;
    Level->UpdateProjectors();
    EXPECT_EQ(Level->Projectors.AbandonedProjectors.Num(), 0);
    EXPECT_EQ(Level->Projectors.ExpiringProjectors.Num(), 0);
    EXPECT_EQ(AllFootprints(), 0);
    EXPECT_EQ(GetLiveProjectorInfoCount(), LiveBefore);
}

TEST_F(ProjectorTest, AttachRequestsKeepTheFrameBudget)
{
    Services.Sizes[Texture] = {64, 64};
    // The clock is not set back between cases, so the budget has to be measured from the start of
    // each update and not from 0.
    GTestClockStep = 0.001; // each look at the clock, a millisecond later
    // The expected numbers follow if the waiting count still includes the request being attached.
    // Of 12, the third attach sees 10 waiting and 3 ms gone, within 6.99. The fourth sees 9, has
    // no budget left and is the last. At least one request is served in each update, so the queue
    // cannot stall.
    const struct
    {
        int32_t Waiting;
        int32_t DoneInOneUpdate;
    } Cases[] = {
        {5, 1},   // fewer than ten waiting: no budget, one attach
        {9, 1},   // still no budget
        {25, 7},  // 13.98 ms while twenty wait, then 6.99 ms: passed at the seventh
        {12, 4},  // 6.99 ms while ten wait, then none: stops after the fourth
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Case.Waiting << " waiting");
        Level->ReleaseAllProjectors();
        std::vector<AProjector*> Projectors;
        for (int32_t I = 0; I < Case.Waiting; ++I)
        {
            Projectors.push_back(MakeProjector(PRF_ProjectOnBSP));
            Level->QueueProjectorAttach(Projectors.back());
        }
        Level->UpdateProjectors();
        EXPECT_EQ(Level->Projectors.Requests.Num(), Case.Waiting - Case.DoneInOneUpdate);
        // Detaching and abandoning are not timed.
        for (AProjector* Projector : Projectors)
            Level->QueueProjectorDetach(Projector);
        // The attach requests not yet served stand at the front, ahead of the detaches just
        // queued. Dropping them leaves detaches alone, so the next update shows that these all run
        // in one go although the clock keeps stepping.
        Level->Projectors.Requests.Remove(0, Case.Waiting - Case.DoneInOneUpdate);
        Level->UpdateProjectors();
        EXPECT_EQ(Level->Projectors.Requests.Num(), 0);
        for (AProjector* Projector : Projectors)
            EXPECT_EQ(Projector->RenderInfo, nullptr);
    }
}
