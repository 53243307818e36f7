// Writes the seeds of the render data fuzz target (fuzz/seeds/fuzz_render_data/):
// the stored data of a font, a curve, the two buffer objects and a convex
// volume, each after the kind byte and the package version the target
// reads. Run by hand from the repository's top folder:
//   render_base_tests --gtest_also_run_disabled_tests --gtest_filter='*DISABLED_WriteRenderFuzzSeeds'

#include "RenderBaseTestSupport.h"

#include "core/MemoryStream.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "render_base/canvas/Font.h"
#include "render_base/curves/Curve.h"
#include "render_base/resources/RenderBuffers.h"
#include "render_base/scene/ConvexVolumePrimitive.h"

#include <cstdio>
#include <string>

namespace
{
void WriteSeed(const char* Name, uint8_t Kind, int32_t Version, UObject* Object)
{
    TArray<uint8_t> Bytes;
    Bytes.AddItem(Kind);
    Bytes.AddItem(uint8_t(Version & 0xFF));
    Bytes.AddItem(uint8_t(Version >> 8));
    {
        FMemoryWriter Writer(Bytes);
        Writer.Version = Version;
        Object->SerializeContents(Writer);
    }
    const std::string Path = std::string("fuzz/seeds/fuzz_render_data/") + Name;
    std::FILE* File = std::fopen(Path.c_str(), "wb");
    ASSERT_NE(File, nullptr) << Path;
    std::fwrite(Bytes.GetData(), 1, size_t(Bytes.Num()), File);
    std::fclose(File);
}

template <class T>
T* Make()
{
    return static_cast<T*>(UObject::MakeObject(T::StaticClass(), GetTransientPackage(), FName(), 0));
}
} // namespace

TEST_F(RenderBaseTest, DISABLED_WriteRenderFuzzSeeds)
{
    UFont* Font = MakeFont(u"abc W&_\\", 8, 10, 1);
    WriteSeed("font", 0, 275, Font);

    UCurve* Curve = Make<UCurve>();
    Curve->PrecisionX = 100.0f;
    FCurveSegment Straight;
    Straight.End = {1.0f, 1.0f};
    FCurveSegment Bezier;
    Bezier.Type = 1;
    Bezier.Start = {1.0f, 1.0f};
    Bezier.End = {3.0f, 0.0f};
    Bezier.Control1 = {1.5f, 2.0f};
    Bezier.Control2 = {2.5f, -1.0f};
    Curve->Segments.AddItem(Straight);
    Curve->Segments.AddItem(Bezier);
    WriteSeed("curve", 1, 275, Curve);
    WriteSeed("curve_old", 1, 150, Curve);

    auto* Indices = Make<UIndexBuffer>();
    for (uint16_t Index : {0, 1, 2, 2, 1, 3})
        Indices->Indices.AddItem(Index);
    WriteSeed("index_buffer", 2, 275, Indices);

    auto* Skin = Make<USkinVertexBuffer>();
    Skin->Vertices.Add(2);
    WriteSeed("skin_buffer", 3, 275, Skin);

    auto* Volume = Make<UConvexVolume>();
    FConvexVolumeFace Face;
    Face.Plane = FPlane(0, 0, 1, 5);
    Face.Vertices.AddItem(FVector(0, 0, 5));
    Face.Vertices.AddItem(FVector(1, 0, 5));
    Face.Vertices.AddItem(FVector(0, 1, 5));
    Volume->Faces.AddItem(Face);
    Volume->Planes.AddItem(FPlane(1, 0, 0, 2));
    WriteSeed("convex_volume", 4, 275, Volume);
}
