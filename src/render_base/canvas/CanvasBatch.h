#pragma once
// The canvas batch collects 2D primitives given in canvas pixels (lines,
// axis-aligned textured rectangles, free quadrilaterals and strings of font
// glyphs) and draws them through the render interface with one draw call
// for every run of primitives of one kind and one material. It is itself a
// vertex stream: a flush hands it to the render interface, which copies its
// vertices into the shared dynamic vertex buffer.
//
// Each canvas owns one; code that draws one job on its own builds one on the
// stack and lets its destructor draw what is left. Rendering path only.

#include "core/Array.h"
#include "core/math/Color.h"
#include "core/math/Matrix.h"
#include "render_base/resources/RenderResource.h"

#include <cstdint>

class FRenderInterface;
class UFont;
class UMaterial;
class UConstantColor;
class UFinalBlend;

// The vertex that reaches the vertex buffer (24 bytes).
struct FCanvasVertex
{
    float X = 0.0f; // canvas pixels
    float Y = 0.0f; // canvas pixels, down the screen
    float Z = 0.0f;
    FColor Color;
    float U = 0.0f; // normalised texture coordinates
    float V = 0.0f;
};
static_assert(sizeof(FCanvasVertex) == 24);

class FCanvasBatch : public FVertexStream
{
public:
    // For a render target (its size, at least 640 by 360) and a render interface.
    FCanvasBatch(FTextureResource* RenderTarget, FRenderInterface* InRenderInterface);
    // Flushes, then frees the vertices.
    ~FCanvasBatch() override;
    FCanvasBatch(const FCanvasBatch&) = delete;
    FCanvasBatch& operator=(const FCanvasBatch&) = delete;

    // The render interface and the projection of a Width by Height canvas.
    void SetupProjection(FRenderInterface* InRenderInterface, float Width, float Height);
    // Draws and empties the batch; nothing when it holds no primitive.
    void Flush();
    void DrawLine(float X1, float Y1, float X2, float Y2, FColor Color);
    // The rectangle (X1, Y1)-(X2, Y2) showing the texels (U1, V1)-(U2, V2) of
    // the material (none allowed) at depth Z.
    void DrawTile(float X1, float Y1, float X2, float Y2, float U1, float V1, float U2, float V2, float Z,
                  UMaterial* InMaterial, FColor Color);
    // Four free corners mapped to the texel rectangle.
    void DrawQuad(float X0, float Y0, float X1, float Y1, float X2, float Y2, float X3, float Y3, float U1, float V1,
                  float U2, float V2, float Z, UMaterial* InMaterial, FColor Color);
    // Glyphs of the font at the pen (X, Y), "&" underlining the next
    // character; the horizontal advance.
    int32_t DrawString(const char16_t* Text, int32_t X, int32_t Y, UFont* Font, FColor Color);

    uint64_t GetCacheId() override { return CacheId; }
    int32_t GetRevision() override { return 1; }
    int32_t GetStride() override { return int32_t(sizeof(FCanvasVertex)); }
    int32_t GetByteSize() override { return Vertices.Num() * int32_t(sizeof(FCanvasVertex)); }
    int32_t IsDynamic() override { return 0; }
    int32_t UsesPatches() override { return 0; }
    int32_t GetComponents(FVertexComponent* Components) override;
    void CopyData(void* Destination) override;

    int32_t PrimitiveKind = PrimLineList;
    UMaterial* Material = nullptr;
    int32_t PrimitiveCount = 0;
    FRenderInterface* RenderInterface = nullptr;
    FMatrix ClipToCanvas = IdentityMatrix; // inverse of Projection
    FMatrix Projection = IdentityMatrix;   // canvas pixels to clip space
    TArray<FCanvasVertex> Vertices;
    uint64_t CacheId = 0;

private:
    // Flushes when the kind or the material changes, then keeps them.
    void Select(int32_t Kind, UMaterial* InMaterial);
    void AddVertex(float X, float Y, float Z, FColor Color, float U, float V);
};

// The two materials of every batch's lines (made on the first line).
UConstantColor* GetCanvasLineColorMaterial();
UFinalBlend* GetCanvasLineMaterial();
