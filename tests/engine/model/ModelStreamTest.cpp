// The BSP model's stored form: a byte-exact layout, round trips across every
// version gate (and on the platform whose packages drop polygons and light
// maps), transaction streams, emptying, and damaged models refused whole.

#include "../EngineTestSupport.h"
#include "ModelTestSupport.h"

#include "core/CompactIndex.h"
#include "engine/LevelRecords.h"
#include "engine/collision/CheckHit.h"
#include "engine/model/Model.h"
#include "engine/model/ModelRenderData.h"
#include "object/config/SystemObject.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

#include <bit>
#include <cstring>
#include <random>
#include <vector>

namespace
{
std::vector<uint8_t> Bytes(const TArray<uint8_t>& Array)
{
    return std::vector<uint8_t>(Array.begin(), Array.end());
}

// Builds expected stream bytes field by field.
class FExpected
{
public:
    FExpected& Byte(uint8_t Value)
    {
        Data.push_back(Value);
        return *this;
    }
    FExpected& I32(int32_t Value) { return Raw(&Value, 4); }
    FExpected& U64(uint64_t Value) { return Raw(&Value, 8); }
    FExpected& F32(float Value) { return Raw(&Value, 4); }
    FExpected& Floats(std::initializer_list<float> Values)
    {
        for (const float Value : Values)
            F32(Value);
        return *this;
    }
    FExpected& Compact(int32_t Value)
    {
        uint8_t Encoded[5];
        const int32_t Length = EncodeCompactIndex(Value, Encoded);
        Data.insert(Data.end(), Encoded, Encoded + Length);
        return *this;
    }
    size_t Size() const { return Data.size(); }

    std::vector<uint8_t> Data;

private:
    FExpected& Raw(const void* Value, size_t Count)
    {
        const uint8_t* In = static_cast<const uint8_t*>(Value);
        Data.insert(Data.end(), In, In + Count);
        return *this;
    }
};

class ModelStreamTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        Outer = GetTransientPackage();
        if (!GSystem)
        {
            OwnSystem = static_cast<USystem*>(UObject::MakeObject(USystem::StaticClass(), Outer, FName(), 0));
            GSystem = OwnSystem;
        }
        SavedPlatform = GSystem->Platform;
    }
    void TearDown() override
    {
        GSystem->Platform = SavedPlatform;
        if (OwnSystem)
            GSystem = nullptr;
        EngineTest::TearDown();
    }

    // Unnamed objects: every call makes a new one.
    template <class T>
    T* Make(const char16_t* = nullptr)
    {
        return static_cast<T*>(UObject::MakeObject(T::StaticClass(), Outer, FName(), 0));
    }

    UModel* DecoratedRoom() { return BuildDecoratedRoom(Outer); }

    TArray<uint8_t> Save(UModel* Model, int32_t Version, bool Transaction = false)
    {
        TArray<uint8_t> Data;
        FTableWriter Writer(Data, Table, Version);
        Writer.SkipObjectData = Transaction;
        Model->SerializeContents(Writer);
        EXPECT_EQ(Writer.Error, 0);
        return Data;
    }

    // A new model loaded from the bytes; Error tells whether the load failed.
    UModel* Load(const TArray<uint8_t>& Data, int32_t Version, int32_t& Error, bool Transaction = false,
                 UModel* Into = nullptr)
    {
        UModel* Model = Into ? Into : Make<UModel>();
        FTableReader Reader(Data, Table, Version);
        Reader.SkipObjectData = Transaction;
        Model->SerializeContents(Reader);
        Error = Reader.Error;
        return Model;
    }

    bool WarnedAbout(const std::u16string& Text) const
    {
        for (const std::u16string& Message : Warnings.Messages)
            if (Message.find(Text) != std::u16string::npos)
                return true;
        return false;
    }

    UObject* Outer = nullptr;
    USystem* OwnSystem = nullptr;
    int32_t SavedPlatform = 0;
    FObjectTable Table;
};

TEST_F(ModelStreamTest, CurrentLayoutFieldByField)
{
    UModel* Model = Make<UModel>(u"Tiny");
    UObject* Material = Make<UPolys>(u"Mat");
    AZoneInfo* Zone = Make<AZoneInfo>(u"Zone");
    AActor* Light = Make<AActor>(u"Light");
    Model->BoundingBox = FBox(FVector(1, 2, 3), FVector(4, 5, 6));
    Model->BoundingSphere = FSphere(FVector(7, 8, 9), 10);
    Model->Directions.AddItem(FVector(0, 0, 1));
    Model->Positions = {FVector(1, 0, 0), FVector(0, 1, 0), FVector(0, 0, 0)};
    FModelNode& Node = Model->Nodes[Model->Nodes.Add()];
    Node.Plane = FPlane(0, 0, 1, 5);
    Node.ZoneSet[0] = 0x11;
    Node.ZoneSet[1] = 0x22;
    Node.NodeFlagBits = 3;
    Node.FirstVertex = 0;
    Node.SurfaceIndex = 0;
    Node.BoundRef1 = 0;
    Node.NodeSphere = FPlane(1, 1, 1, 2);
    Node.Zone[0] = 0;
    Node.Zone[1] = 1;
    Node.VertexCount = 3;
    Node.Leaf[1] = 0;
    Node.LightMapIndex = 0;
    FModelSurface& Surface = Model->Surfaces[Model->Surfaces.Add()];
    Surface.Material = Material;
    Surface.SurfaceFlags = SurfaceFlag_Portal;
    Surface.Plane = FPlane(0, 0, 1, 5);
    Surface.SurfaceScale = 2.5f;
    Surface.Polygon = new FModelPolygon();
    Surface.Polygon->VertexCount = 3;
    Surface.Polygon->Vertices[0] = FVector(1, 0, 0);
    Surface.Polygon->Vertices[1] = FVector(0, 1, 0);
    Surface.Polygon->Origin = FVector(5, 5, 5);
    Surface.Polygon->SurfaceFlags = 0x44;
    Surface.Polygon->Material = Material;
    Surface.Polygon->GroupName = FName(u"Grp");
    Surface.Polygon->BrushPolygonIndex = 70;
    Surface.Polygon->LinkIndex = -2;
    Surface.Polygon->SurfaceScale = 4.0f;
    Model->VertexPool = {0, 1, 2};
    Model->ModelValueC = 4;
    Model->Zones.AddItem(FModelZone{nullptr, 0});
    Model->Zones.AddItem(FModelZone{Zone, 7});
    Model->NodeBoxes.AddItem(FBox(FVector(0, 0, 5), FVector(1, 1, 5)));
    Model->Leaves.AddItem(FModelLeaf{1, -1});
    Model->LightActors.AddItem(Light);
    Model->ModelValueA = 1;
    Model->ModelValueB = 2;
    FModelSection& Section = Model->Sections[Model->Sections.Add()];
    FModelVertex& Vertex = Section.Vertices[Section.Vertices.Add()];
    Vertex.Position = FVector(1, 2, 3);
    Vertex.Normal = FVector(0, 0, 1);
    Vertex.Tangent = FPlane(1, 0, 0, -1);
    Vertex.TexCoord[0] = 0.5f;
    Vertex.LightMapCoord[1] = 0.25f;
    Section.Revision = 6;
    Section.Material = Material;
    Section.NodeCount = 1;
    Section.SurfaceFlags = 0x100;
    Section.PageIndex = 0;
    FModelLightMap& Map = Model->LightMaps[Model->LightMaps.Add()];
    Map.PageIndex = 0;
    Map.SizeX = 2;
    Map.SizeY = 1;
    Map.WorldToMapMatrix = IdentityMatrix;
    Map.Revision = 8;
    FModelLightMapPage* Page = new FModelLightMapPage();
    Page->ComposedLightMaps = {0};
    Page->CacheId = 0xABCDE0;
    Page->Revision = 2;
    Page->Mip0.AddItem(9);
    Page->Mip0.AddItem(8);
    Page->Width = 2;
    Page->Height = 1;
    Page->InnerRevision = 1;
    Model->LightMapPages.AddItem(Page);

    const std::vector<uint8_t> Actual = Bytes(Save(Model, 275));
    // The object part comes first; it writes the same bytes on its own.
    FObjectTable ObjectTable;
    TArray<uint8_t> ObjectPart;
    {
        FTableWriter Writer(ObjectPart, ObjectTable, 275);
        Model->UObject::SerializeContents(Writer);
    }
    const size_t Prefix = size_t(ObjectPart.Num());
    ASSERT_GE(Actual.size(), Prefix);
    EXPECT_EQ(std::vector<uint8_t>(Actual.begin(), Actual.begin() + ptrdiff_t(Prefix)), Bytes(ObjectPart));
    // Objects in the order met: Mat 1, Zone 2, Light 3; names: None 0, Grp 1.
    const int32_t MatRef = 1;
    const int32_t ZoneRef = 2;
    const int32_t LightRef = 3;
    FExpected E;
    E.Floats({1, 2, 3, 4, 5, 6}).Byte(1).Floats({7, 8, 9, 10});
    E.Compact(1).Floats({0, 0, 1});
    E.Compact(3).Floats({1, 0, 0, 0, 1, 0, 0, 0, 0});
    // The node.
    E.Compact(1).Floats({0, 0, 1, 5}).U64(0x11).U64(0x22).Byte(3);
    E.Compact(0).Compact(0).Compact(-1).Compact(-1).Compact(-1).Compact(-1).Compact(0);
    E.Floats({1, 1, 1, 2}).I32(0).I32(0).I32(0).I32(0);
    E.Byte(0).Byte(1).Byte(3).I32(-1).I32(0).I32(-1).I32(-1).I32(0);
    // The surface and its polygon.
    E.Compact(1).Compact(MatRef).I32(int32_t(SurfaceFlag_Portal)).Compact(0).Compact(0).Compact(0).Compact(0);
    E.Floats({0, 0, 1, 5}).F32(2.5f);
    const size_t PolygonCountAt = E.Size();
    E.Compact(3).Floats({5, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Floats({1, 0, 0, 0, 1, 0, 0, 0, 0});
    E.I32(0x44).Compact(0).Compact(MatRef).Compact(1).Compact(70).Compact(-2).F32(4.0f);
    E.Compact(0).Compact(-1);
    // The vertex pool, the zones, no source polygons.
    E.Compact(3).Compact(0).Compact(0).Compact(1).Compact(0).Compact(2).Compact(0);
    E.I32(4).I32(2).Compact(0).I32(0).Compact(ZoneRef).I32(7).Compact(0);
    // Boxes, hulls, leaves (the third value repeats the link), light actors.
    E.Compact(1).Floats({0, 0, 5, 1, 1, 5}).Byte(1).Compact(0);
    E.Compact(1).Compact(1).Compact(-1).Compact(-1);
    E.Compact(1).Compact(LightRef).I32(1).I32(2);
    // The section.
    E.Compact(1).Compact(1).Floats({1, 2, 3, 0, 0, 1, 1, 0, 0, -1, 0.5f, 0, 0, 0.25f});
    E.I32(6).Compact(MatRef).I32(1).I32(0x100).I32(0);
    // The light map.
    E.Compact(1).Compact(0).Compact(0).Compact(0).Compact(0).Compact(0).Compact(2).Compact(1);
    E.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}).Floats({0, 0, 0, 0, 0, 0, 0, 0, 0});
    E.Compact(0).Compact(0).I32(8);
    // The page, its mips each behind the position just past them.
    E.Compact(1).Compact(0).Compact(1).I32(0).U64(0xABCDE0).I32(2);
    E.I32(int32_t(Prefix + E.Size() + 4 + 3)).Compact(2).Byte(9).Byte(8);
    E.I32(int32_t(Prefix + E.Size() + 4 + 1)).Compact(0);
    E.Byte(5).I32(2).I32(1).I32(1);
    EXPECT_EQ(std::vector<uint8_t>(Actual.begin() + ptrdiff_t(Prefix), Actual.end()), E.Data);

    // Loaded back it saves the same bytes.
    int32_t Error = 0;
    UModel* Loaded = Load(Save(Model, 275), 275, Error);
    ASSERT_EQ(Error, 0);
    EXPECT_EQ(Bytes(Save(Loaded, 275)), Actual);
    EXPECT_EQ(Loaded->LightMapPages[0]->UBits, 1);
    EXPECT_EQ(Loaded->LightMapPages[0]->VBits, 0);

    // A polygon count beyond the polygon's room refuses the model.
    TArray<uint8_t> Damaged = Save(Model, 275);
    ASSERT_EQ(Damaged[int32_t(Prefix + PolygonCountAt)], 3);
    Damaged[int32_t(Prefix + PolygonCountAt)] = 25;
    UModel* Refused = Load(Damaged, 275, Error);
    EXPECT_NE(Error, 0);
    EXPECT_EQ(Refused->Nodes.Num(), 0);
    EXPECT_EQ(Refused->Surfaces.Num(), 0);
    EXPECT_TRUE(WarnedAbout(u"Surfaces[0].Polygon.VertexCount is 25, above 19"));
}

TEST_F(ModelStreamTest, RoundTripsAcrossEveryVersionGate)
{
    UModel* Room = DecoratedRoom();
    const int32_t Versions[] = {69,  70,  77,  78,  86,  87,  90,  91,  92,  93,  95,  96,  100, 101, 104, 105,
                                106, 107, 108, 109, 110, 115, 116, 154, 155, 156, 160, 161, 164, 165, 167, 168,
                                170, 171, 185, 186, 195, 196, 200, 201, 204, 205, 209, 210, 243, 244, 275};
    for (const int32_t Version : Versions)
    {
        SCOPED_TRACE(Version);
        const TArray<uint8_t> First = Save(Room, Version);
        int32_t Error = 0;
        UModel* Once = Load(First, Version, Error);
        ASSERT_EQ(Error, 0);
        const TArray<uint8_t> Second = Save(Once, Version);
        UModel* Twice = Load(Second, Version, Error);
        ASSERT_EQ(Error, 0);
        EXPECT_EQ(Bytes(Save(Twice, Version)), Bytes(Second));
        // Only versions that drop a stored field on load (light maps and
        // their indices before 108, page indices before pages at 110)
        // differ between the first two saves.
        if (Version < 101 || Version >= 110)
        {
            EXPECT_EQ(Bytes(Second), Bytes(First));
        }
        // The tree answers as before.
        FCheckHit Hit;
        EXPECT_EQ(Twice->CollidePoint(Hit, nullptr, FVector(176, 176, 48), FVector(), 0), 0);
        EXPECT_EQ(Twice->CollidePoint(Hit, nullptr, FVector(900, 400, 100), FVector(), 0), 1);
        EXPECT_EQ(Twice->LocatePointZone(nullptr, FVector(900, 400, 100)).ZoneNumber, 2);
        EXPECT_EQ(Twice->Nodes.Num(), Room->Nodes.Num());
        EXPECT_EQ(Twice->Zones.Num(), 3);
        EXPECT_EQ(Twice->SourcePolygons, Room->SourcePolygons);
        EXPECT_EQ(Twice->LightActors.Num(), 2);
        EXPECT_EQ(Twice->Sections.Num(), Version >= 105 ? Room->Sections.Num() : 0);
        EXPECT_EQ(Twice->LightMaps.Num(), Version >= 107 ? 2 : 0);
        EXPECT_EQ(Twice->LightMapPages.Num(), Version >= 110 ? 1 : 0);
        EXPECT_EQ(Twice->Nodes[1].LightMapIndex, Version >= 108 ? 0 : -1);
        EXPECT_EQ(Twice->Surfaces[0].SurfaceScale, 32.0f);
    }

    // The current version keeps every field.
    int32_t Error = 0;
    UModel* Loaded = Load(Save(Room, 275), 275, Error);
    ASSERT_EQ(Error, 0);
    EXPECT_EQ(Loaded->BoundingBox, Room->BoundingBox);
    EXPECT_EQ(Loaded->ModelValueB, 7);
    EXPECT_EQ(Loaded->ModelValueC, 9);
    for (int32_t I = 0; I < Room->Nodes.Num(); ++I)
    {
        const FModelNode& A = Room->Nodes[I];
        const FModelNode& B = Loaded->Nodes[I];
        EXPECT_EQ(A.Plane, B.Plane);
        EXPECT_EQ(A.NodeSphere, B.NodeSphere);
        EXPECT_EQ(A.ZoneSet[0], B.ZoneSet[0]);
        EXPECT_EQ(A.BackChild, B.BackChild);
        EXPECT_EQ(A.FrontChild, B.FrontChild);
        EXPECT_EQ(A.NodeLink, B.NodeLink);
        EXPECT_EQ(A.BoundRef0, B.BoundRef0);
        EXPECT_EQ(A.SectionFirstVertex, B.SectionFirstVertex);
        EXPECT_EQ(A.Leaf[1], B.Leaf[1]);
    }
    EXPECT_EQ(Loaded->LightMaps[1].Bitmaps[0].Bits[3], 1);
    EXPECT_EQ(Loaded->LightMaps[1].WorldToMapMatrix, Room->LightMaps[1].WorldToMapMatrix);
    EXPECT_EQ(Bytes(Loaded->LightMapPages[0]->Mip0), Bytes(Room->LightMapPages[0]->Mip0));
    EXPECT_EQ(Loaded->Sections[0].Vertices.Num(), Room->Sections[0].Vertices.Num());
    EXPECT_EQ(Loaded->Sections[0].ZoneKey, -1);
    EXPECT_NE(Loaded->Sections[0].CacheId, Room->Sections[0].CacheId);
}

TEST_F(ModelStreamTest, VersionEdgeCases)
{
    UModel* Room = DecoratedRoom();
    Room->Nodes[0].ZoneSet[1] = 0xF0;
    Room->Nodes[3].NodeFlagBits = 0xE3;
    int32_t Error = 0;

    // An 8-byte zone set up to version 243, 16 bytes from 244.
    EXPECT_EQ(Load(Save(Room, 243), 243, Error)->Nodes[0].ZoneSet[1], 0u);
    EXPECT_EQ(Load(Save(Room, 244), 244, Error)->Nodes[0].ZoneSet[1], 0xF0u);
    // (Zones carry 8 more bytes up to 243.)
    EXPECT_EQ(Save(Room, 244).Num() - Save(Room, 243).Num(), 8 * Room->Nodes.Num() - 8 * Room->Zones.Num());
    // Only the low five node flag bits survive a load.
    EXPECT_EQ(Load(Save(Room, 275), 275, Error)->Nodes[3].NodeFlagBits, 0x03);
    // Version 104 has no sections, light maps or pages; 106 reads light maps and drops them.
    UModel* Old = Load(Save(Room, 104), 104, Error);
    EXPECT_EQ(Old->Sections.Num(), 0);
    EXPECT_EQ(Old->LightMaps.Num(), 0);
    EXPECT_EQ(Old->LightMapPages.Num(), 0);
    const TArray<uint8_t> With106 = Save(Room, 106);
    UModel* Dropped = Load(With106, 106, Error);
    EXPECT_EQ(Error, 0);
    EXPECT_EQ(Dropped->LightMaps.Num(), 0);
    EXPECT_GT(With106.Num(), Save(Dropped, 106).Num());
    EXPECT_EQ(Dropped->Sections[0].PageIndex, -1);
    // Polygons of surfaces (here the portal's) are stored from 165.
    int32_t Portal = 0;
    while (!(Room->Surfaces[Portal].SurfaceFlags & SurfaceFlag_Portal))
        ++Portal;
    EXPECT_EQ(Load(Save(Room, 164), 164, Error)->Surfaces[Portal].Polygon->VertexCount, 0);
    EXPECT_EQ(Load(Save(Room, 165), 165, Error)->Surfaces[Portal].Polygon->VertexCount, 4);
    // Node section indices are stored from 101, sections from 105: in
    // between they point nowhere and load as none.
    Room->Nodes[2].SectionIndex = 0;
    Room->Nodes[2].SectionFirstVertex = 0;
    UModel* Between = Load(Save(Room, 103), 103, Error);
    EXPECT_EQ(Error, 0);
    EXPECT_EQ(Between->Nodes[2].SectionIndex, -1);
    EXPECT_EQ(Between->Nodes[2].SectionFirstVertex, -1);
}

TEST_F(ModelStreamTest, PlatformOnePackagesDropPlainPolygonsAndLightMaps)
{
    UModel* Room = DecoratedRoom();
    // A plain surface with a polygon in memory, and the portal's.
    int32_t Portal = -1;
    int32_t Plain = -1;
    for (int32_t I = 0; I < Room->Surfaces.Num(); ++I)
        (Room->Surfaces[I].SurfaceFlags & SurfaceFlag_Portal ? Portal : Plain) = I;
    ASSERT_GE(Portal, 0);
    if (!Room->Surfaces[Plain].Polygon)
        Room->Surfaces[Plain].Polygon = new FModelPolygon();
    Room->Surfaces[Plain].Polygon->VertexCount = 3;

    GSystem->Platform = 1;
    for (const int32_t Version : {160, 161, 165, 275})
    {
        SCOPED_TRACE(Version);
        const TArray<uint8_t> First = Save(Room, Version);
        int32_t Error = 0;
        UModel* Loaded = Load(First, Version, Error);
        ASSERT_EQ(Error, 0);
        EXPECT_EQ(Loaded->Surfaces[Plain].Polygon, nullptr);
        ASSERT_NE(Loaded->Surfaces[Portal].Polygon, nullptr);
        EXPECT_EQ(Loaded->Surfaces[Portal].Polygon->VertexCount, Version >= 165 ? 4 : 0);
        EXPECT_EQ(Loaded->LightMaps.Num(), Version >= 161 ? 0 : 2);
        // Nothing points at light maps that are not there.
        EXPECT_EQ(Loaded->Nodes[1].LightMapIndex, Version >= 161 ? -1 : 0);
        EXPECT_EQ(Loaded->LightMapPages[0]->ComposedLightMaps.Num(), Version >= 161 ? 0 : 2);
        const TArray<uint8_t> Second = Save(Loaded, Version);
        UModel* Again = Load(Second, Version, Error);
        ASSERT_EQ(Error, 0);
        EXPECT_EQ(Bytes(Save(Again, Version)), Bytes(Second));
    }
    // The same model written off that platform is larger (polygons, light maps).
    const int32_t OnPlatform = Save(Room, 275).Num();
    GSystem->Platform = 0;
    EXPECT_GT(Save(Room, 275).Num(), OnPlatform);
}

TEST_F(ModelStreamTest, TransactionStreamsLeaveTheLargeArraysInMemory)
{
    UModel* Room = DecoratedRoom();
    const TArray<uint8_t> Full = Save(Room, 275);
    const TArray<uint8_t> Transaction = Save(Room, 275, true);
    EXPECT_LT(Transaction.Num(), Full.Num());

    UModel* Target = DecoratedRoom();
    Target->ModelValueC = 55;
    Target->Zones.Empty();
    const int32_t NodeCount = Target->Nodes.Num();
    int32_t Error = 0;
    Load(Transaction, 275, Error, true, Target);
    ASSERT_EQ(Error, 0);
    EXPECT_EQ(Target->Nodes.Num(), NodeCount);
    EXPECT_EQ(Target->ModelValueC, 9);
    EXPECT_EQ(Target->Zones.Num(), 3);
}

TEST_F(ModelStreamTest, ClearModelEmptiesAndStartsNewPolygons)
{
    UModel* Room = DecoratedRoom();
    UPolys* Before = Room->SourcePolygons;
    Room->ClearModel(false, false);
    EXPECT_EQ(Room->Nodes.Num(), 0);
    EXPECT_EQ(Room->Leaves.Num(), 0);
    EXPECT_EQ(Room->HullData.Num(), 0);
    EXPECT_EQ(Room->LightMaps.Num(), 0);
    EXPECT_EQ(Room->LightMapPages.Num(), 0);
    EXPECT_EQ(Room->Sections.Num(), 0);
    EXPECT_EQ(Room->LightActors.Num(), 0);
    EXPECT_GT(Room->Surfaces.Num(), 0);
    EXPECT_GT(Room->Positions.Num(), 0);
    EXPECT_EQ(Room->ModelValueC, 4);
    EXPECT_EQ(Room->Zones.Num(), 0);
    EXPECT_EQ(Room->SourcePolygons, Before);
    Room->ClearModel(true, true);
    EXPECT_EQ(Room->Surfaces.Num(), 0);
    EXPECT_EQ(Room->Directions.Num(), 0);
    ASSERT_NE(Room->SourcePolygons, nullptr);
    EXPECT_NE(Room->SourcePolygons, Before);
    EXPECT_EQ(Room->SourcePolygons->GetOuter(), Room->GetOuter());
}

// The start of the first hull in the model's hull data.
int32_t FirstHull(const UModel& Model)
{
    for (const FModelNode& Node : Model.Nodes)
        if (Node.BoundRef0 >= 0)
            return Node.BoundRef0;
    return 0;
}

TEST_F(ModelStreamTest, DamagedModelsAreRefusedNamingTheField)
{
    struct FCase
    {
        const char16_t* Field;
        void (*Damage)(UModel&);
    };
    const FCase Cases[] = {
        {u"Nodes[5].SurfaceIndex is 999", [](UModel& M) { M.Nodes[5].SurfaceIndex = 999; }},
        {u"Nodes[5].FrontChild is 9999", [](UModel& M) { M.Nodes[5].FrontChild = 9999; }},
        {u"reaches node 0 a second time", [](UModel& M) { M.Nodes[M.Nodes[0].FrontChild].BackChild = 0; }},
        {u"Nodes[5].NodeLink", [](UModel& M) { M.Nodes[5].NodeLink = -7; }},
        {u"Nodes[5].Leaf[1]", [](UModel& M) { M.Nodes[5].Leaf[1] = 5000; }},
        {u"Nodes[5].Zone[1] is 9", [](UModel& M) { M.Nodes[5].Zone[1] = 9; }},
        {u"Nodes[5].BoundRef1", [](UModel& M) { M.Nodes[5].BoundRef1 = 5000; }},
        {u"Nodes[5].LightMapIndex is 50", [](UModel& M) { M.Nodes[5].LightMapIndex = 50; }},
        {u"Nodes[5].SectionIndex", [](UModel& M) { M.Nodes[5].SectionIndex = M.Sections.Num(); }},
        {u"Nodes[5].FirstVertex", [](UModel& M) { M.Nodes[5].FirstVertex = M.VertexPool.Num() - 1; }},
        {u"VertexPool[3] is 99999", [](UModel& M) { M.VertexPool[3] = 99999; }},
        {u"Surfaces[2].AxisVIndex", [](UModel& M) { M.Surfaces[2].AxisVIndex = 99999; }},
        {u"not a plane of a node", [](UModel& M) { M.HullData[FirstHull(M)] = 99999; }},
        {u"its hull box runs past the end of HullData", [](UModel& M) { M.HullData.Remove(M.HullData.Num() - 3, 3); }},
        {u"Leaves[0].LeafZone is 77", [](UModel& M) { M.Leaves[0].LeafZone = 77; }},
        {u"Leaves[0].LeafLink", [](UModel& M) { M.Leaves[0].LeafLink = M.Leaves.Num(); }},
        {u"Sections[0].PageIndex is 7", [](UModel& M) { M.Sections[0].PageIndex = 7; }},
        {u"LightMaps[0].PageIndex is 4", [](UModel& M) { M.LightMaps[0].PageIndex = 4; }},
        {u"lies outside its 512 x 512 page", [](UModel& M) { M.LightMaps[0].OffsetX = 500; }},
        {u"ComposedLightMaps[1] is 9", [](UModel& M) { M.LightMapPages[0]->ComposedLightMaps[1] = 9; }},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(std::string(Case.Field, Case.Field + std::char_traits<char16_t>::length(Case.Field)));
        UModel* Room = DecoratedRoom();
        Case.Damage(*Room);
        Warnings.Messages.clear();
        int32_t Error = 0;
        UModel* Loaded = Load(Save(Room, 275), 275, Error);
        EXPECT_NE(Error, 0);
        EXPECT_EQ(Loaded->Nodes.Num(), 0);
        EXPECT_EQ(Loaded->Surfaces.Num(), 0);
        EXPECT_EQ(Loaded->Zones.Num(), 0);
        EXPECT_TRUE(WarnedAbout(u"refused: ")) << Warnings.Messages.size();
        EXPECT_TRUE(WarnedAbout(Case.Field));
    }
}

TEST_F(ModelStreamTest, CutAndScrambledStreamsFailCleanly)
{
    UModel* Room = DecoratedRoom();
    const TArray<uint8_t> Whole = Save(Room, 275);
    int32_t Error = 0;
    for (int32_t Length = 0; Length < Whole.Num(); Length += (Length > Whole.Num() - 64 ? 1 : 13))
    {
        TArray<uint8_t> Cut;
        for (int32_t I = 0; I < Length; ++I)
            Cut.AddItem(Whole[I]);
        UModel* Loaded = Load(Cut, 275, Error);
        ASSERT_NE(Error, 0) << Length;
        EXPECT_EQ(Loaded->Nodes.Num(), 0);
        delete Loaded;
    }
    // Scrambled bytes: whatever loads without an error is a sound model.
    std::mt19937 Random(7);
    for (int32_t Round = 0; Round < 300; ++Round)
    {
        TArray<uint8_t> Scrambled = Whole;
        for (int32_t Flip = 0; Flip < 4; ++Flip)
            Scrambled[int32_t(Random() % uint32_t(Whole.Num()))] = uint8_t(Random());
        UModel* Loaded = Load(Scrambled, 275, Error);
        FString Fault;
        if (!Error)
        {
            EXPECT_TRUE(ValidateModel(*Loaded, Fault)) << Round;
        }
        FCheckHit Hit;
        Loaded->CollideLine(Hit, nullptr, FVector(1000, 400, 100), FVector(50, 256, 100), FVector(), 0, 0);
        Loaded->CollideLine(Hit, nullptr, FVector(1000, 400, 100), FVector(50, 256, 100), FVector(8, 8, 8), 0, 0);
        Loaded->CollidePoint(Hit, nullptr, FVector(300, 300, 10), FVector(8, 8, 8), 0);
        Loaded->QuickCollideLine(FVector(1000, 400, 100), FVector(50, 256, 100));
        BuildRenderSections(Loaded);
        delete Loaded;
    }
}

TEST_F(ModelStreamTest, PolygonListsRoundTripAndRefuseOversizedPolygons)
{
    UPolys* Polys = Make<UPolys>(u"Polys");
    FModelPolygon& Polygon = Polys->Polygons[Polys->Polygons.Add()];
    Polygon.VertexCount = ModelPolygonMaxVertices;
    for (int32_t I = 0; I < ModelPolygonMaxVertices; ++I)
        Polygon.Vertices[I] = FVector(float(I), 1, 2);
    Polygon.GroupName = FName(u"Group");
    TArray<uint8_t> Data;
    {
        FTableWriter Writer(Data, Table, 275);
        Polys->SerializeContents(Writer);
    }
    UPolys* Loaded = Make<UPolys>();
    {
        FTableReader Reader(Data, Table, 275);
        Loaded->SerializeContents(Reader);
        ASSERT_EQ(Reader.Error, 0);
    }
    ASSERT_EQ(Loaded->Polygons.Num(), 1);
    EXPECT_EQ(Loaded->Polygons[0].Vertices[18], FVector(18, 1, 2));
    EXPECT_TRUE(Loaded->Polygons[0].GroupName == FName(u"Group"));

    // The bounds of a model are those of its source polygons' vertices.
    UModel* Model = Make<UModel>();
    Model->SourcePolygons = Loaded;
    ComputeBoundsOfElementPoints(Model);
    EXPECT_EQ(Model->BoundingBox, FBox(FVector(0, 1, 2), FVector(18, 1, 2)));
    EXPECT_NEAR(Model->BoundingSphere.W, 9.0f * 1.001f, 1e-4f);
    Model->SourcePolygons = nullptr;
    Model->BoundingSphere = FSphere(FVector(1, 1, 1), 3);
    ComputeBoundsOfElementPoints(Model);
    EXPECT_TRUE(Model->BoundingBox.IsEmpty());
    EXPECT_EQ(Model->BoundingSphere.W, 3.0f);

    // The count right after the object part and the list's count.
    FObjectTable Fresh;
    TArray<uint8_t> ObjectPart;
    {
        FTableWriter Writer(ObjectPart, Fresh, 275);
        Polys->UObject::SerializeContents(Writer);
    }
    const int32_t CountAt = ObjectPart.Num() + 1;
    ASSERT_EQ(Data[CountAt], ModelPolygonMaxVertices);
    Data[CountAt] = 20;
    Warnings.Messages.clear();
    FTableReader Reader(Data, Table, 275);
    Loaded->SerializeContents(Reader);
    EXPECT_NE(Reader.Error, 0);
    EXPECT_EQ(Loaded->Polygons.Num(), 0);
    EXPECT_TRUE(WarnedAbout(u"Polygons[0].VertexCount is 20, above 19"));
}
} // namespace
