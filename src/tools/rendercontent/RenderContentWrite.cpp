/*
 * Turns a parsed content source into engine objects inside one package and saves that package to a
 * file. The writer takes the package name from the file name, then has the volumes, curves and
 * textures built in that order, each object created by one shared helper that also makes its
 * group. Volume geometry and texture texels depend on nothing but their source, so they can be
 * computed without a package. The first failure stops the run and leaves its reason in Error; the
 * file is saved only after everything is built.
 */
#include "tools/rendercontent/RenderContentWrite.h"

#include "mesh_anim/static_mesh/StaticMesh.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/packages/PackageSave.h"
#include "render_base/curves/Curve.h"
#include "render_base/materials/Texture.h"
#include "tools/mapbuild/ToolText.h"

#include <algorithm>
#include <cmath>

namespace
{
using tooltext::Narrow;
using tooltext::Wide;

constexpr float Pi = 3.14159265358979f;

FVector Cross(const FVector& A, const FVector& B)
{
    return FVector(A.Y * B.Z - A.Z * B.Y, A.Z * B.X - A.X * B.Z, A.X * B.Y - A.Y * B.X);
}

float Dot(const FVector& A, const FVector& B)
{
    return A.X * B.X + A.Y * B.Y + A.Z * B.Z;
}

// Follows the corner order, so swapping two corners flips the result. A triangle with no area has
// no direction and gives back its zero vector instead of dividing by zero.
FVector Normal(const FVolumeTriangle& T)
{
    const FVector N = Cross(T[1] - T[0], T[2] - T[0]);
    const float Length = std::sqrt(Dot(N, N));
    return Length > 0.0f ? N * (1.0f / Length) : N;
}

// The point of the unit sphere at polar angle Theta from +x and angle Phi
// around it.
FVector SpherePoint(float Theta, float Phi)
{
    return FVector(std::cos(Theta), std::sin(Theta) * std::cos(Phi), std::sin(Theta) * std::sin(Phi));
}

void AddQuad(std::vector<FVolumeTriangle>& Out, const FVector& A, const FVector& B, const FVector& C, const FVector& D)
{
    Out.push_back({A, B, C});
    Out.push_back({A, C, D});
}

// The bands of a sphere from the pole at +x to polar angle Rings x the step.
void AddBands(std::vector<FVolumeTriangle>& Out, int Segments, int Rings, int TotalRings)
{
    // TotalRings sets the angle of one band and Rings how many are made: with 6 in total each band
    // spans 30 degrees, and 3 of them end at the equator.
    const float ThetaStep = Pi / float(TotalRings);
    const float PhiStep = 2.0f * Pi / float(Segments);
    for (int R = 0; R < Rings; ++R)
        for (int S = 0; S < Segments; ++S)
        {
            const FVector A = SpherePoint(float(R) * ThetaStep, float(S) * PhiStep);
            const FVector B = SpherePoint(float(R) * ThetaStep, float(S + 1) * PhiStep);
            const FVector C = SpherePoint(float(R + 1) * ThetaStep, float(S + 1) * PhiStep);
            const FVector D = SpherePoint(float(R + 1) * ThetaStep, float(S) * PhiStep);
            // At a pole two corners of the quad fall together: A and B in the first band, C and D
            // in the last. One triangle is kept there, since the other would have no area and
            // would pull the nearest-face search in BuildVolumeTriangles to 0.
            if (R == 0)
                Out.push_back({A, C, D}); // the pole's fan
            else if (R + 1 == TotalRings)
                Out.push_back({A, B, C});
            else
                AddQuad(Out, A, B, C, D);
        }
}

// Every triangle turned so that its normal points away from Inside.
void FaceOutwards(std::vector<FVolumeTriangle>& Triangles, const FVector& Inside)
{
    for (FVolumeTriangle& T : Triangles)
    {
        // The way from Inside to the triangle's centre settles the side only for a convex solid
        // with Inside strictly within it. The builders may therefore add triangles in either
        // winding.
        const FVector Centre = (T[0] + T[1] + T[2]) * (1.0f / 3.0f);
        if (Dot(Normal(T), Centre - Inside) < 0.0f)
            std::swap(T[1], T[2]);
    }
}

UObject* Construct(UClass* Class, UObject* Outer, const std::string& Path, std::string& Error)
{
    std::string Name = Path;
    // Only the first dot splits: "Fx.Glow" becomes Glow in the group Fx, while a path without a
    // dot goes straight into the package.
    const size_t Dot = Path.find('.');
    if (Dot != std::string::npos)
    {
        Outer = FindOrMakePackage(Outer, FName(Wide(Path.substr(0, Dot)).c_str(), FNAME_Add));
        Name = Path.substr(Dot + 1);
    }
    // OF_Public is also the flag WriteRenderContentPackage passes to SavePackageFile; keep the two
    // in step.
    UObject* Made = UObject::CreateAndConstruct(Class, Outer, FName(Wide(Name).c_str(), FNAME_Add), OF_Public);
    if (!Made)
        Error = "the object " + Path + " could not be made";
    return Made;
}

bool BuildVolume(const FRenderVolumeSource& Source, UObject* Package, std::string& Error)
{
    auto* Mesh = static_cast<UStaticMesh*>(Construct(UStaticMesh::StaticClass(), Package, Source.Name, Error));
    if (!Mesh)
        return false;
    Mesh->Materials.AddItem(FStaticMeshMaterial{});
    // The light passes mark and shade a volume's far side (they cull the
    // triangles that are counter-clockwise on screen), so the mesh is stored
    // turned inside out: each outward face with two corners swapped.
    for (const FVolumeTriangle& T : BuildVolumeTriangles(Source))
    {
        FStaticMeshSourceTriangle Triangle;
        static constexpr size_t Inverted[3] = {0, 2, 1};
        for (int I = 0; I < 3; ++I)
        {
            Triangle.Vertices[I] = T[Inverted[I]];
            Triangle.Colors[I] = FColor(255, 255, 255, 255);
        }
        Triangle.NumUVs = 1;
        Mesh->SourceTriangles.AddItem(Triangle);
    }
    // Volumes are drawn, never collided with.
    Mesh->CollisionType = NoMeshCollisions;
    FString Problem;
    if (!Mesh->Build(&Problem))
    {
        Error = "the volume " + Source.Name + " does not build: " + Narrow(*Problem);
        return false;
    }
    return true;
}

bool BuildCurve(const FRenderCurveSource& Source, UObject* Package, std::string& Error)
{
    auto* Curve = static_cast<UCurve*>(Construct(UCurve::StaticClass(), Package, Source.Path, Error));
    if (!Curve)
        return false;
    Curve->PrecisionX = Source.PrecisionX;
    Curve->PrecisionY = Source.PrecisionY;
    for (const FRenderCurvePieceSource& In : Source.Pieces)
    {
        FCurveSegment Segment;
        Segment.Type = In.Bezier ? 1 : 0;
        Segment.Start = {In.Start[0], In.Start[1]};
        Segment.End = {In.End[0], In.End[1]};
        // A straight piece reads no control points, so its own ends stand in for them.
        Segment.Control1 = In.Bezier ? FCurvePoint{In.Control1[0], In.Control1[1]} : Segment.Start;
        Segment.Control2 = In.Bezier ? FCurvePoint{In.Control2[0], In.Control2[1]} : Segment.End;
        Segment.Steps = In.Steps;
        Curve->Segments.AddItem(Segment);
    }
    return true;
}

// Finds the exponent of the smallest power of two that reaches Size: 64 gives 6 and 1 gives 0. A
// size of 65 would give 7 and no longer agree with USize, hence the power-of-two rule of the
// source format.
uint8_t BitsOf(int Size)
{
    uint8_t Bits = 0;
    while ((1 << Bits) < Size)
        ++Bits;
    return Bits;
}

bool BuildTexture(const FRenderTextureSource& Source, UObject* Package, std::string& Error)
{
    auto* Texture = static_cast<UTexture*>(Construct(UTexture::StaticClass(), Package, Source.Path, Error));
    if (!Texture)
        return false;
    Texture->Format = TextureFormat_RGBA8;
    Texture->USize = Texture->VSize = Source.Size;
    Texture->UBits = Texture->VBits = BitsOf(Source.Size);
    FMipRecord Mip;
    // The single mip is the full-size image, so its sizes and bits repeat the texture's and its
    // data is Size x Size x 4 bytes.
    Mip.USize = Mip.VSize = Source.Size;
    Mip.UBits = Mip.VBits = Texture->UBits;
    for (uint8_t Byte : BuildEffectTexels(Source))
        Mip.Data.AddItem(Byte);
    Texture->Mips.AddItem(Mip);
    return true;
}
} // namespace

std::vector<FVolumeTriangle> BuildVolumeTriangles(const FRenderVolumeSource& Volume)
{
    std::vector<FVolumeTriangle> Out;
    if (Volume.Shape == ERenderVolumeShape::Frustum)
    {
        const FVector Apex(0.0f, 0.0f, 0.0f);
        const FVector Corner[4] = {{1.0f, -0.5f, -0.5f}, {1.0f, 0.5f, -0.5f}, {1.0f, 0.5f, 0.5f}, {1.0f, -0.5f, 0.5f}};
        for (int I = 0; I < 4; ++I)
            Out.push_back({Apex, Corner[I], Corner[(I + 1) % 4]});
        AddQuad(Out, Corner[0], Corner[1], Corner[2], Corner[3]);
        // This point lies on the axis three quarters of the way to the base, inside the pyramid,
        // so both the sides and the base can be judged from it.
        FaceOutwards(Out, FVector(0.75f, 0.0f, 0.0f));
        return Out;
    }
    const bool Half = Volume.Shape == ERenderVolumeShape::Hemisphere;
    AddBands(Out, Volume.Segments, Half ? Volume.Rings / 2 : Volume.Rings, Volume.Rings);
    // Push the curved faces out to cos 15 degrees (the cap stays at x = 0).
    float Nearest = 1.0f;
    // The dot product with one corner is the distance of the face's plane from the centre. With 12
    // segments and 6 rings the nearest face lies about 0.935 out, so Scale is 0.966 / 0.935, about
    // 1.033. The floor of 0.01 below keeps the division away from zero.
    for (const FVolumeTriangle& T : Out)
        Nearest = std::min(Nearest, std::fabs(Dot(Normal(T), T[0])));
    const float Scale = std::cos(15.0f * Pi / 180.0f) / std::max(Nearest, 0.01f);
    for (FVolumeTriangle& T : Out)
        for (FVector& P : T)
            P = P * Scale;
    if (Half)
    {
        // The cap: a fan from the centre to the equator's corners.
        const float PhiStep = 2.0f * Pi / float(Volume.Segments);
        // The cap is added only once the scale is known: its plane runs through the centre, so its
        // distance of 0 would have driven Nearest to 0. Its rim takes the same Scale to meet the
        // moved equator.
        for (int S = 0; S < Volume.Segments; ++S)
            Out.push_back({FVector(0.0f, 0.0f, 0.0f), SpherePoint(0.5f * Pi, float(S) * PhiStep) * Scale,
                           SpherePoint(0.5f * Pi, float(S + 1) * PhiStep) * Scale});
    }
    // The centre lies in the plane of a hemisphere's cap, where the side test would give 0 and
    // decide nothing, so the reference point moves to x = 0.25.
    FaceOutwards(Out, FVector(Half ? 0.25f : 0.0f, 0.0f, 0.0f));
    return Out;
}

std::vector<uint8_t> BuildEffectTexels(const FRenderTextureSource& Texture)
{
    const int Size = Texture.Size;
    std::vector<float> Glow(size_t(Size) * size_t(Size), 0.0f);
    // A few random walks from the centre outwards, each a streak of light.
    uint32_t State = Texture.Seed ? Texture.Seed : 1u;
    // A xorshift generator that gives 0 to 1 from the low 16 bits. From a zero state it would stay
    // at zero for ever, which is why seed 0 is taken as 1; both draw the same picture.
    auto Next = [&State]()
    {
        State ^= State << 13;
        State ^= State >> 17;
        State ^= State << 5;
        return float(State & 0xFFFFu) / 65535.0f;
    };
    const int Streaks = 6;
    for (int S = 0; S < Streaks; ++S)
    {
        // Each streak starts at a random angle within its own sixth of the circle, so the streaks
        // spread to all sides.
        float Angle = 2.0f * Pi * (float(S) + Next()) / float(Streaks);
        float X = 0.5f * float(Size), Y = 0.5f * float(Size);
        for (int Step = 0; Step < Size / 2; ++Step)
        {
            const int PX = int(X), PY = int(Y);
            if (PX < 0 || PY < 0 || PX >= Size || PY >= Size)
                break;
            float& Texel = Glow[size_t(PY) * size_t(Size) + size_t(PX)];
            // Brightness falls with the steps taken, for size 64 from 1 down to 1/32. Where
            // streaks cross, the brighter value stays instead of a sum.
            Texel = std::max(Texel, 1.0f - float(Step) / float(Size / 2));
            Angle += (Next() - 0.5f) * 1.2f;
            X += std::cos(Angle);
            Y += std::sin(Angle);
        }
    }
    std::vector<uint8_t> Out(size_t(Size) * size_t(Size) * 4);
    const float Half = 0.5f * float(Size);
    for (int Y = 0; Y < Size; ++Y)
        for (int X = 0; X < Size; ++X)
        {
            // Distances are measured from the texel's middle in units of half the size: the corner
            // texel of a 64 square is about 1.39 from the centre, so its Fade is clamped to 0.
            const float DX = (float(X) + 0.5f - Half) / Half, DY = (float(Y) + 0.5f - Half) / Half;
            const float Fade = std::clamp(1.0f - std::sqrt(DX * DX + DY * DY), 0.0f, 1.0f);
            const float Light = std::clamp(0.15f * Fade + Glow[size_t(Y) * size_t(Size) + size_t(X)], 0.0f, 1.0f);
            uint8_t* Texel = &Out[(size_t(Y) * size_t(Size) + size_t(X)) * 4];
            for (int C = 0; C < 3; ++C)
                Texel[C] = uint8_t(std::lround(float(Texture.Color[C]) * Light));
            // Fade alone makes the alpha, 249 for a texel next to the centre of a 64 square, while
            // the streaks show in the colour only.
            Texel[3] = uint8_t(std::lround(255.0f * Fade));
        }
    return Out;
}

bool BuildRenderContent(const FRenderContentSource& Source, UObject* Package, std::string& Error)
{
    // Objects made before a failure stay in Package; nothing is undone here.
    for (const FRenderVolumeSource& Volume : Source.Volumes)
        if (!BuildVolume(Volume, Package, Error))
            return false;
    for (const FRenderCurveSource& Curve : Source.Curves)
        if (!BuildCurve(Curve, Package, Error))
            return false;
    for (const FRenderTextureSource& Texture : Source.Textures)
        if (!BuildTexture(Texture, Package, Error))
            return false;
    return true;
}

bool WriteRenderContentPackage(const FRenderContentSource& Source, const std::u16string& FileName,
                               std::string& Error)
{
    const std::u16string PackageName = tooltext::PackageNameOfFile(FileName);
    if (PackageName.empty())
    {
        Error = "no package name in the file name";
        return false;
    }
    UPackage* Package = FindOrMakePackage(nullptr, FName(PackageName.c_str()));
    if (!BuildRenderContent(Source, Package, Error))
        return false;
    tooltext::FFirstErrorLine Errors;
    if (!SavePackageFile(Package, nullptr, OF_Public, FileName.c_str(), &Errors))
    {
        Error = Errors.First.empty() ? "the package could not be written" : Errors.First;
        return false;
    }
    return true;
}
