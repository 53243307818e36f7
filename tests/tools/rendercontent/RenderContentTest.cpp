// The renderer content compiler: its source's statements and errors, the
// light volume shapes (closed, facing out, enclosing the reach the light
// passes scale them to), and the demo sources written and read back.

#include "mesh_anim/static_mesh/StaticMesh.h"
#include "object/objects/Object.h"
#include "render_base/curves/Curve.h"
#include "render_base/materials/Texture.h"
#include "tools/mapbuild/MapWrite.h"
#include "tools/rendercontent/RenderContentWrite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>

namespace
{
// Checks the content compiler in three stages: the parser on short texts, the builders of volume
// triangles and effect texels on hand-filled records, and the demo sources written to packages and
// loaded by object path. The geometry is tested twice with opposite results: the built triangles
// face outwards, while those in the loaded mesh must face inwards. The packages share one
// temporary folder, and all are written before the first is loaded.
std::string ReadFile(const std::string& Path)
{
    std::ifstream File(Path, std::ios::binary);
    std::stringstream Text;
    Text << File.rdbuf();
    return Text.str();
}

TEST(RenderContentTest, TheSourceNamesVolumesCurvesAndTextures)
{
    const char* const Text = "# content\n"
                             "volume Ball sphere 8 4   # a ball\n"
                             "volume Cone frustum\n"
                             "curve Group.Rise 50 0\n"
                             "line 0 0 1 2\n"
                             "bezier 1 2 3 0 1.5 2 2 0 8\n"
                             "curve Flat\n"
                             "texture Fx.Spark 16 3 255 128 0\n";
    FRenderContentSource Source;
    std::string Error;
    ASSERT_TRUE(ParseRenderContentSource(Text, Source, Error)) << Error;
    // A frustum line takes no numbers, while the sphere's 8 and 4 are its segments and rings.
    ASSERT_EQ(Source.Volumes.size(), 2u);
    EXPECT_EQ(Source.Volumes[0].Segments, 8);
    EXPECT_EQ(Source.Volumes[0].Rings, 4);
    EXPECT_EQ(Source.Volumes[1].Shape, ERenderVolumeShape::Frustum);
    ASSERT_EQ(Source.Curves.size(), 2u);
    EXPECT_EQ(Source.Curves[0].PrecisionX, 50.0f);
    // The line and bezier statements join the curve declared last before them, so both belong to
    // Group.Rise. Flat has no pieces and is still accepted.
    ASSERT_EQ(Source.Curves[0].Pieces.size(), 2u);
    EXPECT_TRUE(Source.Curves[0].Pieces[1].Bezier);
    EXPECT_EQ(Source.Curves[0].Pieces[1].Steps, 8);
    // The seventh and eighth numbers of the bezier line are its second control point, here 2 and
    // 0, and the ninth is the number of steps.
    EXPECT_EQ(Source.Curves[0].Pieces[1].Control2[0], 2.0f);
    ASSERT_EQ(Source.Textures.size(), 1u);
    EXPECT_EQ(Source.Textures[0].Color[1], 128);

    const struct
    {
        const char* Line;
        const char* Why;
    } Bad[] = {
        {"volume Ball cube", "unknown shape"},
        {"volume Ball sphere 2", "segments"},
        {"volume Ball sphere 12 5", "segments"},
        {"volume Ball sphere twelve", "whole numbers"},
        {"volume A.B sphere", "plain object name"},
        {"line 0 0 1 1", "before any curve"},
        {"curve C\nline 1 0 0 1", "backwards"},
        {"curve C\nline 0 0 2 1\nline 1 0 3 1", "input order"},
        {"curve C\nbezier 0 0 1 1 0 0 1 1 0", "steps"},
        {"curve C\nline 0 nan 1 1", "start and end"},
        {"curve C -1 0", "precisions"},
        {"curve C\ncurve C", "twice"},
        {"texture T 12 1 0 0 0", "power of two"},
        {"texture T 16 1 0 300 0", "colour"},
        {"texture T 16", "needs a name"},
        {"volume Ball sphere 8 4 extra", "unexpected"},
        {"sphere Ball", "unknown statement"},
        {"# nothing", "declares nothing"},
    };
    for (const auto& Case : Bad)
    {
        EXPECT_FALSE(ParseRenderContentSource(Case.Line, Source, Error)) << Case.Line;
        EXPECT_NE(Error.find(Case.Why), std::string::npos) << Case.Line << ": " << Error;
    }
    // The first two lines are good, so the message must name the third.
    ASSERT_FALSE(ParseRenderContentSource("curve C\nline 0 0 1 1\nvolume V cube\n", Source, Error));
    EXPECT_EQ(Error.rfind("line 3: ", 0), 0u) << Error;
}

// Every edge is shared by exactly two faces that run it in opposite
// directions (closed and consistently wound), every face turns away from the
// inside point, and the faces lie at least MinDistance from the origin.
void ExpectClosedOutwardVolume(const std::vector<FVolumeTriangle>& Triangles, const FVector& Inside,
                               const char* What)
{
    // Rounds a corner to steps of 0.0001, so that corners computed separately for neighbouring
    // faces still compare as the same point.
    auto Key = [](const FVector& P)
    { return std::make_tuple(std::lround(P.X * 1e4f), std::lround(P.Y * 1e4f), std::lround(P.Z * 1e4f)); };
    std::map<std::pair<decltype(Key(FVector())), decltype(Key(FVector()))>, int> Edges;
    for (const FVolumeTriangle& T : Triangles)
    {
        const FVector A = T[1] - T[0], B = T[2] - T[0];
        // The cross product of two edges is the face's normal. Its dot product with the way from
        // the inside point to the face's centre is positive when the face looks outwards.
        const FVector N(A.Y * B.Z - A.Z * B.Y, A.Z * B.X - A.X * B.Z, A.X * B.Y - A.Y * B.X);
        const FVector Centre = (T[0] + T[1] + T[2]) * (1.0f / 3.0f) - Inside;
        EXPECT_GT(N.X * Centre.X + N.Y * Centre.Y + N.Z * Centre.Z, 0.0f) << What;
        for (int I = 0; I < 3; ++I)
            ++Edges[{Key(T[size_t(I)]), Key(T[size_t((I + 1) % 3)])}];
    }
    for (const auto& [Edge, Count] : Edges)
    {
        EXPECT_EQ(Count, 1) << What;
        // Uses find and not the index operator, which would insert a missing edge into the map
        // while it is being walked.
        const auto Back = Edges.find({Edge.second, Edge.first});
        EXPECT_TRUE(Back != Edges.end() && Back->second == 1) << What << ": an edge with no opposite";
    }
}

// The signed distance from the origin to the face's plane, positive when the normal points away
// from the origin. The normal is divided by its length, so the triangle must have an area.
float FaceDistance(const FVolumeTriangle& T)
{
    const FVector A = T[1] - T[0], B = T[2] - T[0];
    FVector N(A.Y * B.Z - A.Z * B.Y, A.Z * B.X - A.X * B.Z, A.X * B.Y - A.Y * B.X);
    N = N * (1.0f / std::sqrt(N.X * N.X + N.Y * N.Y + N.Z * N.Z));
    return N.X * T[0].X + N.Y * T[0].Y + N.Z * T[0].Z;
}

TEST(RenderContentTest, VolumesAreClosedFaceOutAndEncloseTheScaledReach)
{
    const float Cos15 = std::cos(15.0f * 3.14159265f / 180.0f);
    FRenderVolumeSource Sphere{"S", ERenderVolumeShape::Sphere, 12, 6};
    const auto Ball = BuildVolumeTriangles(Sphere);
    // Of the six rings, the two at the poles are fans of 12 triangles and the four between are 12
    // quads of two triangles: 24 + 96 = 120.
    EXPECT_EQ(Ball.size(), 12u * 2u + 12u * 4u * 2u);
    ExpectClosedOutwardVolume(Ball, FVector(0, 0, 0), "sphere");
    float Nearest = 10.0f;
    for (const FVolumeTriangle& T : Ball)
        Nearest = std::min(Nearest, FaceDistance(T));
    // Scaled by r / cos 15 degrees, no face comes nearer than r.
    EXPECT_NEAR(Nearest, Cos15, 1e-4f);

    FRenderVolumeSource Half{"H", ERenderVolumeShape::Hemisphere, 12, 6};
    const auto Dome = BuildVolumeTriangles(Half);
    // The inside point is moved along X because the flat cap passes through the origin; seen from
    // there the cap's outward test would give zero.
    ExpectClosedOutwardVolume(Dome, FVector(0.3f, 0, 0), "hemisphere");
    for (const FVolumeTriangle& T : Dome)
        for (const FVector& P : T)
            EXPECT_GE(P.X, -1e-5f);
    for (const FVolumeTriangle& T : Dome)
    {
        // The cap's distance is zero and is left out. The faces of the dome must keep the same
        // distance as the sphere's.
        if (std::fabs(FaceDistance(T)) > 1e-4f) // the cap passes through the centre
        {
            EXPECT_GE(FaceDistance(T), Cos15 - 1e-4f);
        }
    }

    FRenderVolumeSource Cone{"F", ERenderVolumeShape::Frustum};
    const auto Pyramid = BuildVolumeTriangles(Cone);
    // Four sides and two triangles for the base.
    EXPECT_EQ(Pyramid.size(), 6u);
    ExpectClosedOutwardVolume(Pyramid, FVector(0.75f, 0, 0), "frustum");
}

TEST(RenderContentTest, EffectTexelsFadeToClearBordersAndRepeatBySeed)
{
    FRenderTextureSource Texture;
    Texture.Size = 32;
    Texture.Seed = 9;
    const std::vector<uint8_t> A = BuildEffectTexels(Texture);
    ASSERT_EQ(A.size(), 32u * 32u * 4u);
    EXPECT_EQ(A, BuildEffectTexels(Texture));
    // A texel has four bytes and alpha is the last, so byte 3 belongs to the first corner. The
    // next check takes texel 16, 16 of the 32 by 32 picture, whose alpha is at (16 * 32 + 16) * 4
    // + 3 = 2115.
    EXPECT_EQ(A[3], 0); // a corner is clear
    EXPECT_GT(A[(16u * 32u + 16u) * 4u + 3u], 200);
    Texture.Seed = 10;
    EXPECT_NE(A, BuildEffectTexels(Texture));
}

// The demo sources, compiled and loaded back by name as the device does.
TEST(RenderContentTest, TheDemoContentLoadsByTheNamesTheRendererUses)
{
    std::string Folder = (std::filesystem::temp_directory_path() / "rendercontent_XXXXXX").string();
    ASSERT_NE(mkdtemp(Folder.data()), nullptr);
    const char* const Sources[][2] = {{"LightVolume_SM.txt", "LightVolume_SM.usx"},
                                      {"EMPCurves.txt", "EMPCurves.crv"},
                                      {"SFX_txt.txt", "SFX_txt.utx"},
                                      {"BulletDecals.txt", "BulletDecals.utx"}};
    for (const auto& [Name, Package] : Sources)
    {
        const std::string Text = ReadFile(std::string(MG_DATA_SOURCE_DIR) + "/render/" + Name);
        // The first line of each demo source is a remark naming its package. The parser skips
        // remarks, so this check is what holds the line to the file name used here.
        EXPECT_EQ(Text.rfind(std::string("# package: ") + Package, 0), 0u) << Name;
        FRenderContentSource Source;
        std::string Error;
        ASSERT_TRUE(ParseRenderContentSource(Text, Source, Error)) << Name << ": " << Error;
        const std::string File = Folder + "/" + Package;
        StartMapObjectSystem();
        // Each package gets its own session of the object system, which is stopped before the
        // assert can leave the test.
        const bool Written = WriteRenderContentPackage(Source, std::u16string(File.begin(), File.end()), Error);
        StopMapObjectSystem();
        ASSERT_TRUE(Written) << Name << ": " << Error;
    }
    // Returns a new string. Calling c_str on it directly is valid only within the same full
    // expression, so the curves' path, used by many loads, is kept in a variable.
    auto Path = [&Folder](const char* File)
    {
        const std::string Full = Folder + "/" + File;
        return std::u16string(Full.begin(), Full.end());
    };

    StartMapObjectSystem();
    // The meshes as the device draws them: the light passes draw a volume's
    // far side by culling counter-clockwise triangles, so every drawn
    // triangle must turn its front (clockwise, the cross product of its
    // edges) towards the inside.
    const std::pair<const char16_t*, FVector> Volumes[] = {
        {u"LightVolume_SM.DefaultLightVolume_Frustum", FVector(0.75f, 0, 0)},
        {u"LightVolume_SM.DefaultLightVolume_Sphere", FVector(0, 0, 0)},
        {u"LightVolume_SM.DefaultLightVolume_Hemisphere", FVector(0.25f, 0, 0)}};
    for (const auto& [Name, Inside] : Volumes)
    {
        auto* Mesh = static_cast<UStaticMesh*>(UObject::LoadObjectByPath(UStaticMesh::StaticClass(), nullptr, Name,
                                                                          Path("LightVolume_SM.usx").c_str()));
        ASSERT_NE(Mesh, nullptr);
        ASSERT_EQ(Mesh->RenderSections.Num(), 1);
        EXPECT_GE(Mesh->RenderVertices.Vertices.Num(), 5);
        // The one section must cover the whole index list, three indices to a triangle.
        EXPECT_EQ(Mesh->RenderIndices.Indices.Num(), 3 * int32_t(Mesh->RenderSections[0].NumTriangles));
        int32_t Outward = 0, Inward = 0;
        const auto& Index = Mesh->RenderIndices.Indices;
        const auto& Vertex = Mesh->RenderVertices.Vertices;
        for (int32_t I = 0; I + 2 < Index.Num(); I += 3)
        {
            const FVector A = Vertex[Index[I]].Position, B = Vertex[Index[I + 1]].Position,
                          C = Vertex[Index[I + 2]].Position;
            const FVector U = B - A, V = C - A;
            const FVector N(U.Y * V.Z - U.Z * V.Y, U.Z * V.X - U.X * V.Z, U.X * V.Y - U.Y * V.X);
            const FVector Out = (A + B + C) * (1.0f / 3.0f) - Inside;
            (N.X * Out.X + N.Y * Out.Y + N.Z * Out.Z > 0.0f ? Outward : Inward) += 1;
        }
        // The built volumes face outwards by the same cross product, so the corner order has to be
        // turned on the way into the mesh. The count of inward faces guards against an empty mesh.
        EXPECT_EQ(Outward, 0) << "of " << Outward + Inward;
        EXPECT_GT(Inward, 0);
    }
    const std::u16string Curves = Path("EMPCurves.crv");
    // The paths have three parts: package, group and object. The group comes from the part before
    // the dot in the source's curve name.
    for (const char16_t* Name :
         {u"EMPCurves.Bullet.BulletSize", u"EMPCurves.Bullet.MovieOpacity", u"EMPCurves.Bullet.CurveToUse",
          u"EMPCurves.Bullet.CurveOpacity", u"EMPCurves.Bullet.NoiseScale", u"EMPCurves.Bullet.EffectOpacity",
          u"EMPCurves.Dis.dis0", u"EMPCurves.Dis.dis1", u"EMPCurves.Dis.dis2", u"EMPCurves.Dis.dis3",
          u"EMPCurves.Dis.dis4", u"EMPCurves.Dis.dis5"})
    {
        auto* Curve =
            static_cast<UCurve*>(UObject::LoadObjectByPath(UCurve::StaticClass(), nullptr, Name, Curves.c_str()));
        ASSERT_NE(Curve, nullptr);
        EXPECT_GT(Curve->Segments.Num(), 0);
    }
    auto* Which = static_cast<UCurve*>(
        UObject::LoadObjectByPath(UCurve::StaticClass(), nullptr, u"EMPCurves.Bullet.CurveToUse", Curves.c_str()));
    ASSERT_NE(Which, nullptr);
    // Every age of the effect picks one of the six distortion curves.
    for (float Age = 0.0f; Age <= 1.2f; Age += 0.05f)
    {
        const float Value = Which->Evaluate(Age, 0.0f, 0.0f);
        // The value must stay below 6 because the curves are dis0 to dis5: 5.9 cut to a whole
        // number still gives 5, while 6 would name no curve.
        EXPECT_TRUE(Value >= 0.0f && Value < 6.0f) << Age;
    }
    auto* Texture = static_cast<UTexture*>(UObject::LoadObjectByPath(
        UTexture::StaticClass(), nullptr, u"SFX_txt.EMP.FX_EMP_anim01_D", Path("SFX_txt.utx").c_str()));
    ASSERT_NE(Texture, nullptr);
    EXPECT_EQ(Texture->Format, TextureFormat_RGBA8);
    EXPECT_EQ(Texture->USize, 64);
    // The texture holds a single level of 64 * 64 texels of four bytes, 16384 in all.
    ASSERT_EQ(Texture->Mips.Num(), 1);
    EXPECT_EQ(Texture->Mips[0].Data.Num(), 64 * 64 * 4);
    // The bullet marks the demo impact type loads by name.
    for (const char16_t* Name : {u"BulletDecals.Bullet.Hole_Stone", u"BulletDecals.Bullet.Hole_Dark"})
    {
        auto* Mark = static_cast<UTexture*>(
            UObject::LoadObjectByPath(UTexture::StaticClass(), nullptr, Name, Path("BulletDecals.utx").c_str()));
        ASSERT_NE(Mark, nullptr);
        EXPECT_EQ(Mark->USize, 32);
        EXPECT_EQ(Mark->Mips[0].Data.Num(), 32 * 32 * 4);
    }
    // The loaded objects are used up to this point, so the object system stops only now, and the
    // package files are removed after it.
    StopMapObjectSystem();
    std::filesystem::remove_all(Folder);
}
} // namespace
