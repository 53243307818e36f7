#pragma once
// Deferred light volumes. After the G-buffer pass the frame's dynamic lights
// are accumulated into the HDR scene target: each light draws a closed mesh
// enclosing its reach (sphere, hemisphere or frustum) or a full-screen quad,
// with a pixel shader that rebuilds the view position from the stored depth
// and shades the G-buffer. Stencil bit 7 keeps a light inside the pixels its
// volume covers; bits 0-6 carry a zone number when zone masks are on. An
// ambient pass comes first, a fog pass last.

#include "core/math/Matrix.h"
#include "core/math/Vector.h"
#include "platform/d3d9/D3D9.h"

#include <cstdint>
#include <functional>
#include <vector>

class FD3DRenderContext;
class FLightInfo;
class FVertexStream;
class FIndexBuffer;
struct FD3DTexture;

// The three default volumes, by the names the content stores them under.
enum ED3DLightVolume : int32_t
{
    D3DLightVolume_Frustum,
    D3DLightVolume_Sphere,
    D3DLightVolume_Hemisphere,
    D3DLightVolume_Count
};
extern const char* const D3DLightVolumeNames[D3DLightVolume_Count];

// A volume mesh as the device draws it: an indexed triangle list.
struct FD3DLightVolumeMesh
{
    FVertexStream* Vertices = nullptr;
    FIndexBuffer* Indices = nullptr;
    int32_t VertexCount = 0;
    int32_t PrimitiveCount = 0;
};

// The static mesh of that name in the light volume package the device loads
// at start-up ("LightVolume_SM.<Name>"), as a volume; false while it is not
// loaded or has no render data.
bool D3DFindContentLightVolume(const char* Name, FD3DLightVolumeMesh& Out);

// Light kinds of the light render record; 7 and above draw nothing.
enum ED3DLightType : uint8_t
{
    D3DLight_Point = 0,
    D3DLight_Spot = 1,
    D3DLight_Directional = 2,
    D3DLight_Projected = 3,
    D3DLight_Omni = 4,
    D3DLight_HemispherePoint = 5,
    D3DLight_OmniHemisphere = 6,
};

// Zone-mask flags of a light.
inline constexpr uint32_t D3DLightZone_SpyLit = 0x10;  // hidden in night vision, lit with the spy shader
inline constexpr uint32_t D3DLightZone_OwnZone = 0x20; // the volume carries its own stencil zone

// What the scene renderer hands over per light: the light render record and
// the fields of its light actor that shading reads.
struct FD3DLightRecord
{
    uint8_t Type = D3DLight_Point;
    FVector Color{1.0f, 1.0f, 1.0f};
    float Brightness = 1.0f;
    FVector Position{0.0f, 0.0f, 0.0f};
    FVector Direction{1.0f, 0.0f, 0.0f}; // world, unit
    float Attenuation[2] = {};
    float Radius = 0.0f;
    float SpotCosines[2] = {}; // outer cone, fall-off
    uint32_t Flags = 0;        // bits 2-3: the texture mode of projected lights (1 plain)
    int32_t ShadowSlot = -1;
    FVector ProjectorOrigin{0.0f, 0.0f, 0.0f};
    float Softness = 0.0f;
    float ProjectionBlend = 0.0f;
    FVector BoxCorners[8];
    float ShadowDistanceFactor = 0.0f;
    FMatrix TextureMatrix = IdentityMatrix;
    FMatrix ShadowMatrix = IdentityMatrix;
    int32_t ShadowSize[2] = {};
    float ShadowBias = 0.0f; // the shadow map's bias term g

    // Of the light actor.
    FMatrix Rotation = IdentityMatrix; // the actor's rotation as a matrix
    uint8_t ConeByte = 0;              // 0..255 = 0..90 degrees of half-angle
    float FrustumNear = 0.0f, FrustumWidth = 0.0f, FrustumHeight = 0.0f, FrustumFar = 1.0f;
    float SpecularLevel = 1.0f;        // the specular byte / 255
    uint8_t FalloffByte = 0;
    bool CheapFlag8 = false, CheapFlag9 = false;
    uint8_t ShadowMode = 0; // 0..3
    uint32_t ZoneFlags = 0;
    uint8_t OwnZone = 0x7F;
    std::vector<uint8_t> Zones; // zone entries, 0..127
    FD3DTexture* ProjectorTexture = nullptr;
    float ShadowDistance = 0.0f; // of the lighting material
};

struct FD3DLightListNode
{
    FD3DLightRecord* Light = nullptr;
    FD3DLightListNode* Next = nullptr;
};

// A zone volume of the level (a triangle fan, 12-byte positions).
struct FD3DZoneVolume
{
    int32_t Zone = 0;
    FVertexStream* Vertices = nullptr;
    int32_t VertexCount = 0;
    std::vector<FVector> Points; // for the near-camera test
    bool Near = false;
};

// The frame's inputs besides the light list.
struct FD3DLightFrame
{
    float FieldOfView = 90.0f; // degrees, of the viewing controller
    float NearClip = 1.0f;
    FVector Ambient{0.0f, 0.0f, 0.0f};
    bool FogOn = false;
    float FogColor[4] = {};
    float FogStart = 0.0f, FogEnd = 0.0f;
    float FogEndBySetting[2] = {}; // the level's fog end for ViewRange 0 and 1
    bool UsePortalZone = false;
    int32_t CameraZone = -1;
    bool SecondaryViews = false;
    bool SafeMode = false;
    bool DebugLightComplexity = false;
    std::vector<FD3DZoneVolume>* ZoneVolumes = nullptr;
};

// The light shader table: 0 point, 1 point fast, 2 point spy, 3 spot, 4 spot
// fast, 5-24 the projected lights (four groups of five: no shadow map, then
// shadow modes 0-3), 25-28 the omni lights.
inline constexpr int32_t D3DLightShaderCount = 29;
plat::d3d9::IDirect3DPixelShader9* D3DLightShader(FD3DRenderContext& Context, int32_t Index);

// The shadow mode a projected light is shaded with (before the slot and
// distance tests): the actor's, forced to 1 by ShadowQuality 0, lowered by
// one by ShadowQuality 1.
int32_t D3DProjectedShadowMode(int32_t ActorMode, int32_t ShadowQuality);
// The shader index of a projected light.
int32_t D3DProjectedLightShader(bool HasTexture, bool PlainMode, bool HasSlot, int32_t ShadowMode);

// The record of a scene light (FLightInfo) as the light passes read it.
void FillD3DLightRecord(FD3DLightRecord& Out, const FLightInfo& Light);

class FD3DLightVolumes
{
public:
    explicit FD3DLightVolumes(FD3DRenderContext& InContext) : Context(InContext) {}

    void RenderLights(FD3DLightListNode* Lights, const uint64_t Visible[2], const FD3DLightFrame& Frame);

    // Finds the default volumes by name (through FindVolumeMesh when set,
    // else in the loaded content); the lookup runs again on every call while
    // one is missing (the first miss is logged).
    void EnsureDefaultLightVolumes();
    std::function<bool(const char* Name, FD3DLightVolumeMesh& Out)> FindVolumeMesh;
    FD3DLightVolumeMesh Volumes[D3DLightVolume_Count];
    bool HasVolume(int32_t Which) const { return Volumes[Which].Vertices && Volumes[Which].Indices; }
    int32_t VolumeLookups = 0;

    // Parts of a frame, public for tests.
    float SelectLightVolume(const FD3DLightRecord& Light, float Radius, FD3DLightVolumeMesh*& Mesh);
    void DrawLightVolume(const uint64_t Visible[2], int32_t Shader, bool Inside, const FD3DLightVolumeMesh& Mesh,
                         const FD3DLightRecord& Light, int32_t Blend);
    void MarkLightVolume(int32_t Zone, const FD3DLightVolumeMesh& Mesh, bool First);
    void ShadeLightVolume(int32_t Shader, bool Inside, const FD3DLightVolumeMesh& Mesh, int32_t Blend);
    void DrawFullScreenLight(int32_t Zone, int32_t Blend, plat::d3d9::IDirect3DPixelShader9* Shader);
    void DrawDirectionalLight(const uint64_t Visible[2], const FD3DLightRecord& Light);
    void DrawAmbientLight(const FVector& Ambient);
    void MarkZoneVolumes();
    void DrawZoneVolumes(int32_t Zone);
    void DrawZoneLight(int32_t Zone, int32_t Blend);
    void SetLightBlendMode(int32_t Mode);
    bool CameraNearVolume(const FD3DZoneVolume& Volume) const;
    // The smallest and largest view depth of the box corners; Beyond when
    // Distance is smaller than the smallest.
    void LightBoxDepthRange(const FD3DLightRecord& Light, float Distance, float& MinZ, float& MaxZ,
                            bool& Beyond) const;
    bool CameraInside(const FVector& ViewCentre, float Radius) const;

    int32_t MarkedZoneVolumes = 0;
    int32_t DrawnLights = 0; // lights drawn by the last RenderLights

private:
    void SetStencil(int32_t Function, int32_t Reference, uint32_t ReadMask, uint32_t WriteMask, int32_t Fail,
                    int32_t DepthFail, int32_t Pass);
    void SetDepthBounds(float Min, float Max);
    void DrawVolume(const FD3DLightVolumeMesh& Mesh);
    void DrawLight(const FD3DLightRecord& Light, const uint64_t Visible[2]);
    FVector ToView(const FVector& World) const;
    FVector DirectionToView(const FVector& World) const;

    FD3DRenderContext& Context;
    const FD3DLightFrame* Frame = nullptr;
    FMatrix CameraInsideMatrix = IdentityMatrix;
    FMatrix InverseView = IdentityMatrix;
    float NearPlaneRadius = 0.0f;
    bool DepthBoundsUsed = false;
    bool MissLogged = false;
};
