// The deferred light passes on the OpenGL backend (EGL off screen): a flat
// G-buffer (a wall facing the camera) is lit by a point light, and the HDR
// scene is read back: pixels inside the light's volume are brighter than
// the ambient level, pixels outside keep it exactly.

#include "D3DDeviceFixture.h"
#include "OpenGLDevice.h"

#include "render_d3d9/context/D3DPassHandler.h"
#include "render_d3d9/frame/D3DLightVolumes.h"
#include "render_d3d9/frame/D3DPostProcess.h"

#include <cmath>
#include <cstring>

using namespace d3d9test;

namespace
{
// A unit sphere of Segments x Rings quads, wound as the passes take volume
// meshes: clockwise on screen seen from inside, so the mark and a camera
// inside the volume draw its far side.
class FSphereStream final : public FVertexStream
{
public:
    FSphereStream(int32_t Segments, int32_t Rings) : Id(MakeRenderCacheId(RCT_VertexStream))
    {
        for (int32_t R = 0; R <= Rings; ++R)
        {
            const float Polar = 3.14159265f * float(R) / float(Rings);
            for (int32_t S = 0; S < Segments; ++S)
            {
                const float Around = 2.0f * 3.14159265f * float(S) / float(Segments);
                // Scaled out so the flat faces enclose the unit sphere.
                const float Out = 1.0f / std::cos(3.14159265f / float(Rings));
                Points.push_back(std::sin(Polar) * std::cos(Around) * Out);
                Points.push_back(std::sin(Polar) * std::sin(Around) * Out);
                Points.push_back(std::cos(Polar) * Out);
            }
        }
        auto At = [Segments](int32_t R, int32_t S) { return uint16_t(R * Segments + (S % Segments)); };
        for (int32_t R = 0; R < Rings; ++R)
            for (int32_t S = 0; S < Segments; ++S)
            {
                const uint16_t A = At(R, S), B = At(R, S + 1), C = At(R + 1, S), D = At(R + 1, S + 1);
                Triangles.insert(Triangles.end(), {A, B, C, B, D, C});
            }
    }
    uint64_t GetCacheId() override { return Id; }
    int32_t GetRevision() override { return 1; }
    int32_t GetStride() override { return 12; }
    int32_t GetByteSize() override { return int32_t(Points.size() * sizeof(float)); }
    int32_t IsDynamic() override { return 0; }
    int32_t UsesPatches() override { return 0; }
    int32_t GetComponents(FVertexComponent* Out) override
    {
        Out[0] = {VCT_Float3, VU_Position};
        return 1;
    }
    void CopyData(void* Destination) override { std::memcpy(Destination, Points.data(), Points.size() * sizeof(float)); }
    int32_t VertexCount() const { return int32_t(Points.size() / 3); }

    uint64_t Id;
    std::vector<float> Points;
    std::vector<uint16_t> Triangles;
};

class FSphereIndices final : public FIndexBuffer
{
public:
    explicit FSphereIndices(const std::vector<uint16_t>& In) : Id(MakeRenderCacheId(RCT_IndexBuffer)), Indices(In) {}
    uint64_t GetCacheId() override { return Id; }
    int32_t GetRevision() override { return 1; }
    int32_t GetByteSize() override { return int32_t(Indices.size() * 2); }
    void CopyData(void* Destination) override { std::memcpy(Destination, Indices.data(), Indices.size() * 2); }
    uint64_t Id;
    std::vector<uint16_t> Indices;
};


// The view the wall is seen through: world-to-view rows (row vectors times
// the matrix), the wall's world normal packed as the G-buffer stores it, and
// the light's world position (in front of the wall's middle either way).
struct FViewCase
{
    const char* Name;
    float Rows[3][3];
    uint32_t PackedNormal;
    bool Turned;
};

// The camera at the origin looking down +z sees the wall where its packed
// depth, 65535 x (1 - z/w), is exactly 1 (half floats hold it).
constexpr float WallNear = 0.0125f, WallFar = 32765.0f;
constexpr float WallDistance = WallNear * WallFar / (WallNear + (WallFar - WallNear) / 65535.0f);

// The HDR scene after the light passes over a flat wall seen through Rows
// (G-buffer normal PackedNormal, white albedo without specular), the light
// volumes served by a unit sphere whatever their kind, at the ambient level
// AmbientLevel; Pixels stays empty when no OpenGL context opens.
struct FWallPicture
{
    std::vector<uint32_t> Pixels;
    uint32_t Width = 0, Height = 0;
    int32_t DrawnLights = 0;
    int32_t Red(uint32_t X, uint32_t Y) const { return int32_t((Pixels[size_t(Y) * Width + X] >> 16) & 0xFF); }
    std::string MiddleRow() const
    {
        std::string Row;
        for (uint32_t X = 0; X < Width; X += 4)
            Row += std::to_string(Red(X, Height / 2)) + " ";
        return Row;
    }
};

constexpr float AmbientLevel = 0.25f;

void LightTheWall(const float (&Rows)[3][3], uint32_t PackedNormal, FD3DLightRecord& Light, FWallPicture& Out)
{
    FOpenGLDevice D;
    if (!D.Open(64, 48))
        return;
    ASSERT_NE(D->BeginFrame(&D.Viewport, 0, nullptr), nullptr);
    FD3DRenderContext& C = D->RenderContext;
    IDirect3DDevice9* Dev = D->Direct3DDevice;

    const FMatrix Projection = D3DPerspectiveMatrix(WallFar, WallNear, 0.785398f, 0.785398f, 0.75f, 1.0f);
    FMatrix View = IdentityMatrix;
    for (int32_t R = 0; R < 3; ++R)
        for (int32_t Col = 0; Col < 3; ++Col)
            View.M[R][Col] = Rows[R][Col];
    C.SetTransform(1, View);
    C.SetTransform(2, Projection);
    C.GBufferProjection[0] = Projection.M[0][0];
    C.GBufferProjection[1] = Projection.M[1][1];
    C.GBufferProjection[2] = Projection.M[2][2];
    C.GBufferProjection[3] = Projection.M[3][2];
    C.GBufferMatrix = View.Inverted();

    // The flat G-buffer: the given normal, white albedo without specular,
    // the wall's depth; the depth buffer holds the wall too, the stencil is
    // clear.
    auto Fill = [&](int32_t Target, uint32_t Colour)
    {
        Dev->SetRenderTarget(0, D->Targets.TextureSurfaces[Target]);
        Dev->Clear(0, nullptr, D3DCLEAR_TARGET, Colour, 1.0f, 0);
    };
    Fill(D3DTarget_GBuffer0, PackedNormal);
    Fill(D3DTarget_GBuffer1, 0x00FFFFFFu);
    Fill(D3DTarget_GBuffer2, 0x00FF0000u);
    Fill(D3DTarget_Exposure, 0xFFFFFFFFu);
    const float WallDepth = Projection.M[2][2] + Projection.M[3][2] / WallDistance;
    // The lights draw into the HDR scene alone, as the frame leaves it after
    // the G-buffer pass.
    for (DWORD Extra = 1; Extra < 4; ++Extra)
        Dev->SetRenderTarget(Extra, nullptr);
    Dev->SetRenderTarget(0, D->Targets.TextureSurfaces[D3DTarget_SceneHDR]);
    Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, WallDepth, 0);

    // Every kind's volume is the sphere here: a volume only bounds the
    // pixels a light may reach, the shader decides which of them it lights.
    FSphereStream Sphere(12, 6);
    FSphereIndices Indices(Sphere.Triangles);
    C.LightVolumes.FindVolumeMesh = [&](const char*, FD3DLightVolumeMesh& Volume)
    {
        Volume = {&Sphere, &Indices, Sphere.VertexCount(), int32_t(Sphere.Triangles.size() / 3)};
        return true;
    };

    FD3DLightListNode Node{&Light, nullptr};
    FD3DLightFrame Frame;
    Frame.FieldOfView = 90.0f;
    Frame.NearClip = WallNear;
    Frame.Ambient = FVector(AmbientLevel, AmbientLevel, AmbientLevel) * (1.0f / GHDRScale);
    const uint64_t Visible[2] = {~0ull, ~0ull};
    C.LightVolumes.RenderLights(&Node, Visible, Frame);
    Out.DrawnLights = C.LightVolumes.DrawnLights;

    ASSERT_TRUE(ReadSurfaceColours(D->Targets.TextureSurfaces[D3DTarget_SceneHDR], Out.Pixels, Out.Width, Out.Height));
    ASSERT_EQ(Out.Width, 64u);
    ASSERT_EQ(Out.Height, 48u);
    D->EndFrame(&D.Viewport);
}

// A point light just in front of the wall, its reach two fifths of the
// wall's distance: it covers the middle of the picture, not the corners.
void LightTheWallWithAPoint(const FViewCase& Case, std::vector<int32_t>& Out)
{
    FD3DLightRecord Light;
    Light.Type = D3DLight_Point;
    Light.Position = Case.Turned ? FVector(20.0f - WallDistance, 0.0f, 0.0f) : FVector(0.0f, 0.0f, WallDistance - 20.0f);
    Light.Radius = WallDistance * 0.4f;
    Light.Color = FVector(1.0f, 1.0f, 1.0f);
    Light.Brightness = 4.0f;
    FWallPicture Picture;
    LightTheWall(Case.Rows, Case.PackedNormal, Light, Picture);
    if (Picture.Pixels.empty())
        return;
    EXPECT_EQ(Picture.DrawnLights, 1);
    const uint32_t W = Picture.Width, H = Picture.Height;
    const std::string Row = Picture.MiddleRow();
    for (uint32_t X = 0; X < W; ++X)
        Out.push_back(Picture.Red(X, H / 2));
    const int32_t AmbientByte = int32_t(std::lround(AmbientLevel * 255.0f));
    // Outside the volume: the corners keep the ambient value.
    for (const auto& [X, Y] : {std::pair{1u, 1u}, {W - 2, 1u}, {1u, H - 2}, {W - 2, H - 2}})
        EXPECT_NEAR(Picture.Red(X, Y), AmbientByte, 2) << X << "," << Y << " row: " << Row;
    // Inside: the middle is lit well above it, and the light fades outward.
    const int32_t Middle = Picture.Red(W / 2, H / 2);
    EXPECT_GT(Middle, AmbientByte + 60) << Row;
    EXPECT_GT(Middle, Picture.Red(W / 2 + 6, H / 2)) << Row;
}
} // namespace

// Straight: the world is the view. Turned: world -x looks down the view's z,
// so the wall's world normal is +x. The wall is the same in view space, so
// both views light it alike; a normal read as anything but what the G-buffer
// holds turns with the view and tells them apart.
TEST(D3DOpenGLLightVolume, APointLightLightsItsVolumeAndLeavesTheRestAtTheAmbientLevel)
{
    const FViewCase Cases[] = {{"Straight", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0x00808000u, false},
                               {"Turned", {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}, 0x00FF8080u, true}};
    std::vector<int32_t> Rows[2];
    for (int32_t I = 0; I < 2; ++I)
    {
        SCOPED_TRACE(Cases[I].Name);
        LightTheWallWithAPoint(Cases[I], Rows[I]);
        if (Rows[I].empty())
            GTEST_SKIP() << "no OpenGL context on this machine";
    }
    ASSERT_EQ(Rows[0].size(), Rows[1].size());
    for (size_t X = 0; X < Rows[0].size(); ++X)
        EXPECT_NEAR(Rows[0][X], Rows[1][X], 2) << "pixel " << X << " of the middle row";
}

// A frustum light lights what lies in front of its own place only. Its apex
// (where the shading measures from) may sit well behind it, past a surface
// that faces the apex: that surface lies behind the light and keeps the
// ambient value. The texture lookup's w (distance along the light from its
// place) tells the two apart, whatever the volume around the apex covers.
TEST(D3DOpenGLLightVolume, AFrustumLightLightsOnlyWhatLiesInFrontOfIt)
{
    struct FCase
    {
        const char* Name;
        float Along;     // the light's direction: +1 toward the wall, -1 toward the camera
        float PlaceZ;    // the light's own place, before the wall
        float ApexZ;     // the apex, behind its place
        uint32_t Normal; // the wall's packed normal: toward the apex
        bool Lit;
    };
    const FCase Cases[] = {
        {"the wall in front of the light", 1.0f, WallDistance - 200.0f, WallDistance - 300.0f, 0x00808000u, true},
        {"the wall behind the light", -1.0f, WallDistance - 20.0f, WallDistance + 100.0f, 0x008080FFu, false},
    };
    const float Straight[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FD3DLightRecord Light;
        Light.Type = D3DLight_Projected;
        Light.Position = Light.ProjectorOrigin = FVector(0.0f, 0.0f, Case.ApexZ);
        Light.Direction = FVector(0.0f, 0.0f, Case.Along);
        Light.Rotation = FMatrix::FromRows(FPlane(0, 0, Case.Along, 0), FPlane(1, 0, 0, 0), FPlane(0, Case.Along, 0, 0),
                                           FPlane(0, 0, 0, 1));
        Light.FrustumNear = 400.0f;
        Light.FrustumWidth = Light.FrustumHeight = 200.0f;
        Light.FrustumFar = 1.0f;
        Light.Radius = 1000.0f;
        Light.Color = FVector(1.0f, 1.0f, 1.0f);
        Light.Brightness = 4.0f;
        Light.Flags = 1u << 2; // the plain texture mode, here without a texture
        // Row vectors times the matrix: w = (p - place) . direction.
        FMatrix Lookup = IdentityMatrix;
        Lookup.M[0][3] = 0.0f;
        Lookup.M[1][3] = 0.0f;
        Lookup.M[2][3] = Case.Along;
        Lookup.M[3][3] = -Case.PlaceZ * Case.Along;
        Light.TextureMatrix = Light.ShadowMatrix = Lookup;
        FWallPicture Picture;
        LightTheWall(Straight, Case.Normal, Light, Picture);
        if (Picture.Pixels.empty())
            GTEST_SKIP() << "no OpenGL context on this machine";
        EXPECT_EQ(Picture.DrawnLights, 1);
        const uint32_t W = Picture.Width, H = Picture.Height;
        const int32_t AmbientByte = int32_t(std::lround(AmbientLevel * 255.0f));
        const std::string Row = Picture.MiddleRow();
        for (const auto& [X, Y] : {std::pair{1u, 1u}, {W - 2, 1u}, {1u, H - 2}, {W - 2, H - 2}})
            EXPECT_NEAR(Picture.Red(X, Y), AmbientByte, 2) << X << "," << Y << " row: " << Row;
        if (Case.Lit)
            EXPECT_GT(Picture.Red(W / 2, H / 2), AmbientByte + 60) << Row;
        else
            for (uint32_t X = 0; X < W; ++X)
                EXPECT_NEAR(Picture.Red(X, H / 2), AmbientByte, 2) << "pixel " << X << " row: " << Row;
    }
}
