/*
 * Builds the small world that the HUD tests run in and gives them helpers to fill and inspect it.
 * SetUp runs the base fixture first, then installs the test clock, clears the HUD view and makes
 * the package that holds the level and the objects made later. The level comes before the level
 * info and the HUD, because both are spawned in it. Save and Load hand the same reference table to
 * writer and reader, so object references in the saved bytes can be found again.
 */
#include "HudTestSupport.h"

#include "engine/LevelRecords.h"
#include "engine/maps/MapServices.h"
#include "hud/HudScene.h"
#include "hud/items/HudItemClasses.h"
#include "hud/items/HudMath.h"
#include "mesh_anim/MeshAnimClasses.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "object/objects/Class.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "render_base/materials/ModernMaterial.h"

#include <cmath>

namespace
{
// The class the HUD spawns its mesh actors of, as the program registers it.
class AStaticMeshActorStandIn : public AActor
{
    // The third argument is the name the class is registered under, so a lookup of StaticMeshActor
    // gets this class.
    MG_DECLARE_CLASS(AStaticMeshActorStandIn, AActor, u"StaticMeshActor")

public:
    AStaticMeshActorStandIn() = default;
};
MG_IMPLEMENT_CLASS(AStaticMeshActorStandIn)

const FNativeClassRow StandInRows[] = {
    NativeClassRow<AStaticMeshActorStandIn>(0),
};
} // namespace

void HudTest::RegisterExtraClasses()
{
    int32_t Count = 0;
    const FNativeClassRow* Rows = GetMapNativeRecords(Count);
    RegisterNativeClassRows(FName(u"Engine"), Rows, Count);
    Rows = GetMeshAnimNativeRecords(Count);
    RegisterNativeClassRows(FName(u"Engine"), Rows, Count);
    Rows = GetHudNativeRecords(Count);
    RegisterNativeClassRows(FName(u"Engine"), Rows, Count);
    RegisterNativeClassRows(FName(u"HudTests"), StandInRows);
}

void HudTest::SetUp()
{
    RenderBaseTest::SetUp();
    plat::SetClock(&Clock);
    // The clock counts in nanoseconds, as Advance shows, so each test starts at one second and not
    // at zero.
    Clock.SetMonotonic(1'000'000'000);
    ResetHudView();
    Package = FindOrMakePackage(nullptr, FName(u"HudTestMap"));
    Level = static_cast<ULevel*>(UObject::MakeObject(ULevel::StaticClass(), Package, FName(u"MyLevel"), 0));
    ASSERT_NE(Level, nullptr);
    Info =
        static_cast<ALevelInfo*>(Level->SpawnActorOfClass(ALevelInfo::StaticClass(), FName(), FVector(), FRotator()));
    ASSERT_NE(Info, nullptr);
    Info->LevelFlags |= LevelInfoFlag_PlayBegun;
    Hud = static_cast<AHUD*>(Level->SpawnActorOfClass(AHUD::StaticClass(), FName(), FVector(), FRotator()));
    ASSERT_NE(Hud, nullptr);
}

void HudTest::TearDown()
{
    // The HUD view is cleared before the base fixture shuts down, and the real clock comes back
    // last, once that shutdown is over.
    ResetHudView();
    RenderBaseTest::TearDown();
    plat::ResetClock();
}

UObject* HudTest::NewObject(UClass* Class)
{
    UObject* Object = UObject::MakeObject(Class, Package, FName(), OF_Transient);
    UObject::RunNativeConstructor(Object);
    return Object;
}

UStaticMesh* HudTest::MakeMesh(float Side)
{
    return MakeHudPanelMesh(Package, Side);
}

UTranspBasicModernMaterial* HudTest::MeshMaterial(UStaticMesh* Mesh)
{
    return Mesh && Mesh->Materials.Num() ? Cast<UTranspBasicModernMaterial>(Mesh->Materials[0].Material) : nullptr;
}

UCurve* HudTest::MakeCurve(std::initializer_list<FCurvePoint> Points)
{
    return MakeHudCurve(Package, Points);
}

TArray<uint8_t> HudTest::Save(UObject* Object)
{
    TArray<uint8_t> Bytes;
    FTableWriter Writer(Bytes, Table, 275);
    Object->SerializeContents(Writer);
    EXPECT_EQ(Writer.Error, 0);
    return Bytes;
}

UObject* HudTest::Load(const TArray<uint8_t>& Bytes, UClass* Class, int32_t& Error, UObject* Into)
{
    // An object given in Into is loaded in place, and Class is then not used. The stream error
    // goes to the caller, whereas Save checks its own.
    UObject* Object = Into ? Into : NewObject(Class);
    FTableReader Reader(Bytes, Table, 275);
    Object->SerializeContents(Reader);
    Error = Reader.Error;
    return Object;
}

void HudTest::Advance(double Seconds)
{
    // Rounding keeps a nanosecond from being lost when the product lands just under a whole
    // number.
    Clock.Advance(int64_t(std::llround(Seconds * 1e9)));
}

::testing::AssertionResult Near(const FVector& A, const FVector& B, float Tolerance)
{
    if (std::fabs(A.X - B.X) <= Tolerance && std::fabs(A.Y - B.Y) <= Tolerance && std::fabs(A.Z - B.Z) <= Tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << A.X << ", " << A.Y << ", " << A.Z << ") is not (" << B.X << ", "
                                         << B.Y << ", " << B.Z << ")";
}

FVector LocationOf(const AActor* Actor)
{
    // A null actor gives a point far outside the tests' coordinates, so a comparison fails instead
    // of the test crashing.
    return Actor ? Actor->msPosition.Location : FVector(-1e9f, -1e9f, -1e9f);
}
