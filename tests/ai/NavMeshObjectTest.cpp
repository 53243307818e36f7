// The navigation mesh as an object: registered as Engine.NavMesh with its
// own C++ record, streamed with the object's contents first, and a damaged
// mesh refused with a warning.

#include "NavMeshGenerator.h"
#include "NavTestSupport.h"

#include "ai/AIClasses.h"
#include "ai/nav/NavMeshQueries.h"
#include "core/LogOutput.h"
#include "object/objects/Class.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/startup/CoreClasses.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Keeps the text of both calls and drops prefix and name, so tests can count and search the
// messages.
class FWarnings : public FFeedbackOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t* Text) override { Lines.push_back(Text); }
    void WriteEvent(const char16_t* Text, FName) override { Lines.push_back(Text); }
    std::vector<std::u16string> Lines;
};

class FErrors : public FErrorOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t* Text) override { Lines.push_back(Text); }
    void WriteEvent(const char16_t* Text, FName) override { Lines.push_back(Text); }
    // Left empty so that a fatal report returns to its caller instead of ending the test run.
    void HandleFatal() override {}
    std::vector<std::u16string> Lines;
};

class NavMeshObjectTest : public NavTest
{
protected:
    void SetUp() override
    {
        NavTest::SetUp();
        // The outputs are swapped before the classes are registered, so messages from registration
        // and start-up land in the lists too.
        GWarningOutput = &Warnings;
        GErrorOutput = &Errors;
        RegisterCorePackage();
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetAINativeRecords(Count);
        RegisterNativeClassRows(FName(u"Engine"), Rows, Count);
        InitObjectSystem(u"");
    }
    void TearDown() override
    {
        // Shutdown comes first, while both outputs still point at live objects; the pointers are
        // then cleared because the lists die with the fixture.
        ShutdownObjectSystem();
        GWarningOutput = nullptr;
        GErrorOutput = nullptr;
    }
    UNavMesh* Make(const char16_t* Name)
    {
        return Cast<UNavMesh>(UObject::MakeObject(UNavMesh::StaticClass(), GetTransientPackage(), FName(Name), 0));
    }
    FWarnings Warnings;
    FErrors Errors;
};

TEST_F(NavMeshObjectTest, IsTheNavMeshClassOfEngine)
{
    UClass* Class = UNavMesh::StaticClass();
    EXPECT_EQ(std::u16string(Class->GetName()), u"NavMesh");
    EXPECT_EQ(std::u16string(Class->GetOuter()->GetName()), u"Engine");
    UNavMesh* Mesh = Make(u"LevelNav");
    ASSERT_NE(Mesh, nullptr);
    EXPECT_EQ(Mesh->NumTriangles(), 0);
}

TEST_F(NavMeshObjectTest, ObjectRoundTripsByteForByte)
{
    UNavMesh* Source = Make(u"Source");
    FNavCellGrid Grid = MakeRoomsGrid(2, 2, 3, 2, 4);
    Grid.Build(*Source);
    AddMacroGraph(*Source, Grid);
    AddLevelPoints(*Source, Grid, 8, 2);

    TArray<uint8_t> Bytes;
    FNavNameWriter Writer(Bytes);
    Source->SerializeContents(Writer);
    ASSERT_EQ(Writer.Error, 0);

    UNavMesh* Loaded = Make(u"Loaded");
    FNavNameReader Reader(Bytes);
    Loaded->SerializeContents(Reader);
    ASSERT_EQ(Reader.Error, 0);
    // A load can report no error and still leave bytes over; ending at the last byte shows that
    // reading takes exactly what writing put down.
    EXPECT_EQ(Reader.GetPosition(), Bytes.Num());
    ExpectSameStoredData(*Source, *Loaded);

    TArray<uint8_t> Again;
    FNavNameWriter Second(Again);
    Loaded->SerializeContents(Second);
    ASSERT_EQ(Again.Num(), Bytes.Num());
    EXPECT_EQ(0, std::memcmp(Again.GetData(), Bytes.GetData(), size_t(Bytes.Num())));
    EXPECT_TRUE(Warnings.Lines.empty());
}

TEST_F(NavMeshObjectTest, DamagedMeshIsRefusedWithAWarning)
{
    UNavMesh* Source = Make(u"Source");
    FNavCellGrid Grid = MakeFieldGrid(3, 3, 2, 0.0);
    Grid.Build(*Source);
    // A 3 x 3 field without closed cells has 18 triangles, two per cell, so triangle 4 exists and
    // neighbour 1000 does not. The bad index is written out as it is; the refusal comes on
    // reading.
    Source->Triangles[4].Neighbour[2] = 1000;
    TArray<uint8_t> Bytes;
    FNavNameWriter Writer(Bytes);
    Source->SerializeContents(Writer);

    UNavMesh* Loaded = Make(u"Damaged");
    FNavCellGrid Other = MakeFieldGrid(2, 2, 2, 0.0);
    // Gives the object triangles of its own, so the zero count below shows that the refusal
    // removed them.
    Other.Build(*Loaded);
    FNavNameReader Reader(Bytes);
    Loaded->SerializeContents(Reader);
    EXPECT_NE(Reader.Error, 0);
    EXPECT_EQ(Loaded->NumTriangles(), 0);
    // Asserted because the checks below read Lines[0]. They look for the object's name and the bad
    // index, so the one warning must tell which mesh is damaged and where.
    ASSERT_EQ(Warnings.Lines.size(), 1u);
    EXPECT_NE(Warnings.Lines[0].find(u"Damaged"), std::u16string::npos);
    EXPECT_NE(Warnings.Lines[0].find(u"triangle 4 names neighbour 1000"), std::u16string::npos);
    // An empty mesh answers every query with none.
    FVector Out;
    EXPECT_EQ(FindTriangle(*Loaded, FVector(50, 50, 0), NavNone), NavNone);
    // Hint 3 named a real triangle before the refusal and names none now, so the query must not
    // index the emptied array with it.
    EXPECT_EQ(FindNearestPointOnMesh(*Loaded, FVector(50, 50, 0), 3, 0.0f, 0, false, Out), NavNone);
}
} // namespace
