#pragma once
// Pass handlers: the render context does not decide by itself how a material
// becomes device state. The handler current for what is drawn turns each
// material into one or more pass states (FD3DPassState), keeps the device
// state that belongs to the whole handler while it is current, and prepares
// every pass before its draw (vertex shader, transform constants). The
// context applies a pass state to the commit cache's pending block and
// commits before each draw.

#include "core/math/Matrix.h"
#include "platform/d3d9/D3D9.h"

#include <cstdint>

class FD3DRenderContext;
class FLightInfo;
class UMaterial;
struct FD3DTexture;

inline constexpr int32_t D3DPassStages = 12;
inline constexpr int32_t D3DPassTexCoords = 6;
inline constexpr int32_t D3DPassConstants = 12;
inline constexpr int32_t D3DPassUsageCodes = 13;
inline constexpr int32_t D3DMaxPasses = 8;
inline constexpr int32_t D3DPassHandlerSlots = 20;

// Coordinate sources of a texture-coordinate entry besides the vertex sets 0-7.
inline constexpr int32_t D3DTexSource_CameraPosition = 0x20000;
inline constexpr int32_t D3DTexSource_CameraReflection = 0x30000;
// Added to a coordinate entry's component count for projected coordinates.
inline constexpr int32_t D3DTexCoord_Projected = 256;

struct FD3DPassStage
{
    FD3DTexture* Texture = nullptr;
    int32_t AddressU = 3; // D3DTADDRESS_CLAMP
    int32_t AddressV = 3;
    int32_t AddressW = 3;
};

struct FD3DTexCoordEntry
{
    int32_t Source = 0;
    int32_t Components = 2; // 2, 3 or 4, plus D3DTexCoord_Projected
    int32_t HasMatrix = 0;
    FMatrix Matrix = IdentityMatrix;
};

struct FD3DPassState
{
    int32_t AlphaBlend = 0;
    int32_t AlphaTest = 0;
    int32_t AlphaRef = 0;
    int32_t DepthFunc = 1; // 1 less-equal, 2 equal, 3 greater-equal, else always
    int32_t DepthWrite = 1;
    int32_t TwoSided = 0;
    int32_t Fill = 2; // 0 wireframe, 1 or 2 solid
    int32_t SrcBlend = 2;  // D3DBLEND_ONE
    int32_t DestBlend = 1; // D3DBLEND_ZERO
    int32_t StageCount = 0;
    FD3DPassStage Stages[D3DPassStages];
    int32_t TexCoordCount = 0;
    FD3DTexCoordEntry TexCoords[D3DPassTexCoords];
    plat::d3d9::IDirect3DVertexShader9* VertexShaderOverride = nullptr;
    int32_t RequiredUsage[D3DPassUsageCodes] = {1};
    plat::d3d9::IDirect3DPixelShader9* PixelShader = nullptr;
    // Read by the vertex shader cache; Options[4] also asks for the camera
    // position in object space (c47).
    int32_t Options[5] = {};
    int32_t ConstantCount = 0;
    float Constants[D3DPassConstants][4] = {};
    // What the fixed-function pipeline draws when no shader runs: the stage
    // whose texture carries the base colour (-1 or an empty stage: none),
    // the coordinate entry it reads, and the colour it is modulated by.
    int32_t FixedStage = 0;
    int32_t FixedTexCoord = 0;
    uint32_t FixedColor = 0xFFFFFFFFu;
};

// To = From. Every material a handler is given starts from a template pass
// copied whole; the compiler's inline copy of a record this size (a string
// instruction) costs several times the library's vector copy, so the copy
// goes through the library.
void CopyPassState(FD3DPassState& To, const FD3DPassState& From);

// What a walk down a material's modifiers collects.
struct FD3DModifierRecord
{
    uint8_t HasMatrix = 0;
    uint8_t ColorSeen = 0;
    uint8_t OpacitySeen = 0;
    int32_t FinalBlendSeen = 0;
    FMatrix Matrix = IdentityMatrix;
    uint8_t Source = 0;
    uint8_t ComponentCode = 0;
    int32_t Projected = 0;
    int32_t SourceSet = 0; // a texture modifier gave its coordinates
    int32_t BlendKind = 0;
    int32_t DepthWrite = 1;
    int32_t DepthTest = 1;
    int32_t AlphaTest = 0;
    int32_t TwoSided = 0;
    int32_t AlphaRef = 0;
    int32_t FinalBlendValue = 0;
    int32_t FinalBlendFlag = 0;
    int32_t OpacityValue = 0;
    int32_t OpacityFlag = 0;
};

// A fresh record for a material's walk, copied from one made once: built in
// place, the record is first zeroed by a string instruction whose start-up
// costs more than the whole copy.
const FD3DModifierRecord& FreshModifierRecord();

class FD3DPassHandler
{
public:
    virtual ~FD3DPassHandler() = default;
    virtual void SetLight(FD3DRenderContext&, int32_t /*Index*/, FLightInfo* /*Light*/) {}
    virtual void SetAmbientColor(FD3DRenderContext&, uint32_t /*Argb*/) {}
    virtual void ResetLights(FD3DRenderContext&, int32_t /*Enabled*/, int32_t /*UseDefault*/, int32_t /*Ignored*/,
                             int32_t /*Value*/)
    {
    }
    // The standard update: the matrix into the current record, the combined
    // transform made dirty; a projection also loads c204-c207.
    virtual void SetTransform(FD3DRenderContext& Context, int32_t Kind, const FMatrix& Matrix);
    // Fills the context's passes and pass count (the generic filler here).
    virtual void SetMaterial(FD3DRenderContext& Context, UMaterial* Material);
    virtual void Begin(FD3DRenderContext&) {}
    virtual void End(FD3DRenderContext&) {}
    // Runs before each draw of each pass: vertex shader and dirty transforms.
    virtual void PreparePass(FD3DRenderContext& Context);
    virtual plat::d3d9::IDirect3DPixelShader9* GetFallbackPixelShader(FD3DRenderContext& Context);
    // Handlers whose transforms take effect at once (rather than at the next
    // pass preparation) load their constants here; the others load nothing.
    virtual void UploadTransform(FD3DRenderContext&) {}
};

// A handler with dynamic lights: the last ambient colour and four light flags.
class FD3DLitPassHandler : public FD3DPassHandler
{
public:
    void SetLight(FD3DRenderContext& Context, int32_t Index, FLightInfo* Light) override;
    void SetAmbientColor(FD3DRenderContext& Context, uint32_t Argb) override;
    void ResetLights(FD3DRenderContext& Context, int32_t Enabled, int32_t UseDefault, int32_t Ignored,
                     int32_t Value) override;
    void Begin(FD3DRenderContext& Context) override;

    float Ambient[4] = {0, 0, 0, 1};
    int32_t LightEnabled[4] = {};

protected:
    void ClearLights(FD3DRenderContext& Context);
};

// The process-wide far distance the directional lights are placed at.
extern float GD3DFarDistance;

// The material of the target class under Material's modifiers, or none;
// with a record, the modifiers on the way contribute to it.
template <class T> T* FindMaterialThroughModifiers(UMaterial* Material, FD3DModifierRecord* Record, float Time);
UMaterial* BottomOfModifiers(UMaterial* Material);
void CollectModifiers(UMaterial* Material, FD3DModifierRecord& Record, float Time);

// Fills a coordinate entry from a modifier record (nothing without a matrix).
void FillTexCoordEntry(FD3DTexCoordEntry& Entry, const FD3DModifierRecord& Record, const FMatrix& View);
// The record's frame-buffer blending, depth and alpha test into Pass.
void ApplyModifierBlending(FD3DPassState& Pass, const FD3DModifierRecord& Record);
// Pass 0's alpha test, reference, two-sided flag, stage 0 and coordinate
// entry 0 from whatever the material offers; true when alpha testing is on.
bool FillGenericBlending(FD3DRenderContext& Context, FD3DPassState& Pass, UMaterial* Material);
// A projector's coordinates: the vertices' own projected set when it asks
// for plain coordinates, else the camera-space position through inverse(View)
// and its matrix (projected when it asks).
struct FProjectorDrawState;
void FillProjectorCoordinates(FD3DTexCoordEntry& Entry, const FProjectorDrawState& Projector, const FMatrix& View);

// The fixed-function state a pass draws with when no shader runs: the
// current transforms, its base stage and colour (a constant-colour pixel
// shader's colour stands in for the pass's own).
struct FD3DFixedFunctionState;
FD3DFixedFunctionState FixedFunctionStateOf(FD3DRenderContext& Context, const FD3DPassState& Pass);
// A colour of four 0..1 floats as ARGB.
uint32_t PackColorArgb(const float Color[4]);

// The perspective projection of the device's passes.
FMatrix D3DPerspectiveMatrix(float Far, float Near, float AngleA, float AngleB, float ScaleS, float ScaleT);
// M with rows and columns swapped.
FMatrix D3DTransposed(const FMatrix& M);
// Bit N of a 128-bit set held as two 64-bit words.
int32_t D3DTestBit128(const uint64_t Set[2], int32_t Bit);
