// The canvas batch.

#include "render_base/canvas/CanvasBatch.h"

#include "render_base/canvas/Font.h"
#include "render_base/device/RenderInterface.h"
#include "render_base/materials/Material.h"
#include "render_base/materials/SharedObjects.h"
#include "render_base/materials/Texture.h"

#include <algorithm>
#include <cstring>

namespace
{
// Both are built on first use by MakeLineMaterials and then shared by the lines of every batch.
UConstantColor* GLineColorMaterial = nullptr;
UFinalBlend* GLineMaterial = nullptr;

// Testing only the outer material is enough because it is made last. Once it exists, later calls
// return at once and the getters hand out the same pair.
void MakeLineMaterials()
{
    if (GLineMaterial)
        return;
    GLineColorMaterial = MakeTransientObject<UConstantColor>();
    AddNativeObjectReference(&GLineColorMaterial);
    if (GLineColorMaterial)
        GLineColorMaterial->Color = FColor(255, 255, 255, 255);
    GLineMaterial = MakeTransientObject<UFinalBlend>();
    AddNativeObjectReference(&GLineMaterial);
    if (GLineMaterial)
        GLineMaterial->Material = GLineColorMaterial;
}
} // namespace

UConstantColor* GetCanvasLineColorMaterial()
{
    MakeLineMaterials();
    return GLineColorMaterial;
}

UFinalBlend* GetCanvasLineMaterial()
{
    MakeLineMaterials();
    return GLineMaterial;
}

// The initial canvas is at least 640 by 360: a null target gives exactly that, and so does a 256
// by 256 one. SetupProjection can replace the size later.
FCanvasBatch::FCanvasBatch(FTextureResource* RenderTarget, FRenderInterface* InRenderInterface)
    : CacheId(MakeRenderCacheId(RCT_VertexStream))
{
    const float Width = std::max(640.0f, RenderTarget ? float(RenderTarget->GetWidth()) : 0.0f);
    const float Height = std::max(360.0f, RenderTarget ? float(RenderTarget->GetHeight()) : 0.0f);
    SetupProjection(InRenderInterface, Width, Height);
}

// Flushes first, so primitives still queued are drawn rather than lost; the render interface last
// given must therefore still be alive here.
FCanvasBatch::~FCanvasBatch()
{
    Flush();
    Vertices.Empty();
}

// Maps canvas units, with Y running down, to clip space, with Y running up. Queued vertices are
// stored untransformed, so they are drawn with whichever projection is set when Flush runs.
void FCanvasBatch::SetupProjection(FRenderInterface* InRenderInterface, float Width, float Height)
{
    RenderInterface = InRenderInterface;
    // The half unit shifts the edges: at width 640, X 0.5 maps to -1 and X 640.5 to +1.
    const FMatrix Translate = MakeTranslationMatrix(FVector(-Width / 2.0f - 0.5f, -Height / 2.0f - 0.5f, 0.0f));
    const FMatrix Scale = MakeScaleMatrix(FVector(2.0f / Width, -2.0f / Height, 1.0f));
    Projection = Translate * Scale;
    // Recomputed with every new projection, so that the two stay exact inverses.
    ClipToCanvas = Projection.Inverted();
}

// The order must match the members of FCanvasVertex in memory, since CopyData copies the vertices
// as raw bytes.
int32_t FCanvasBatch::GetComponents(FVertexComponent* Components)
{
    Components[0] = FVertexComponent{VCT_Float3, VU_Position};
    Components[1] = FVertexComponent{VCT_Color, VU_Color0};
    Components[2] = FVertexComponent{VCT_Float2, VU_TexCoord0};
    return 3;
}

void FCanvasBatch::CopyData(void* Destination)
{
    // An empty array may have no storage, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (Vertices.Num())
        std::memcpy(Destination, Vertices.GetData(), size_t(GetByteSize()));
}

// Draws everything queued as one primitive call and empties the queue. Without a render interface
// it returns early and the queue stays as it is.
void FCanvasBatch::Flush()
{
    if (PrimitiveCount < 1 || !RenderInterface)
        return;
    FRenderInterface& RI = *RenderInterface;
    // The push and pop bracket every state change below, so the caller's transforms, material and
    // cull mode survive a flush in the middle of its drawing.
    RI.PushState();
    RI.SetDistanceFog(0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    RI.SetTransform(TK_LocalToWorld, IdentityMatrix);
    RI.SetTransform(TK_WorldToCamera, IdentityMatrix);
    RI.SetTransform(TK_Projection, Projection);
    RI.SetLightingMode(1, 1, nullptr, 0);
    RI.SetAmbientColor(FColor(255, 255, 255, 0));
    RI.SetMaterial(Material);
    RI.SetCullMode(CM_None);
    // The batch is itself the vertex stream; the returned position is where its vertices start and
    // has to reach DrawPrimitive.
    const int32_t First = RI.SetDynamicStream(this);
    RI.SetIndexBuffer(nullptr, 0);
    RI.DrawPrimitive(PrimitiveKind, First, PrimitiveCount, 0, Vertices.Num() - 1);
    RI.PopState();
    // The storage is kept for the next batch: a frame that switches between
    // text and lines flushes many times, and must not allocate each time.
    Vertices.Empty(Vertices.Capacity());
    PrimitiveCount = 0;
}

// Call this before adding vertices. Equal kind and material extend the current batch, so grouping
// draws by material saves draw calls.
void FCanvasBatch::Select(int32_t Kind, UMaterial* InMaterial)
{
    if (PrimitiveKind != Kind || Material != InMaterial)
    {
        // Must come before the assignments, because Flush draws the queued vertices with the old
        // kind and material.
        Flush();
        PrimitiveKind = Kind;
        Material = InMaterial;
    }
}

void FCanvasBatch::AddVertex(float X, float Y, float Z, FColor Color, float U, float V)
{
    FCanvasVertex Vertex;
    Vertex.X = X;
    Vertex.Y = Y;
    Vertex.Z = Z;
    Vertex.Color = Color;
    Vertex.U = U;
    Vertex.V = V;
    Vertices.AddItem(Vertex);
}

void FCanvasBatch::DrawLine(float X1, float Y1, float X2, float Y2, FColor Color)
{
    Select(PrimLineList, GetCanvasLineMaterial());
    // Each colour channel is halved, 255 becoming 127, while alpha is kept.
    const FColor Halved(uint8_t(Color.R >> 1), uint8_t(Color.G >> 1), uint8_t(Color.B >> 1), Color.A);
    AddVertex(X1, Y1, 0.0f, Halved, 0.0f, 0.0f);
    AddVertex(X2, Y2, 0.0f, Halved, 0.0f, 0.0f);
    ++PrimitiveCount;
}

namespace
{
// The divisors of the texel coordinates: the material's size; 1 without a
// material, and for a material without a size (which would give infinite
// coordinates).
void TexelDivisors(UMaterial* Material, float& USize, float& VSize)
{
    USize = VSize = 1.0f;
    if (!Material)
        return;
    if (const int32_t Width = Material->GetWidth(); Width != 0)
        USize = float(Width);
    if (const int32_t Height = Material->GetHeight(); Height != 0)
        VSize = float(Height);
}
} // namespace

void FCanvasBatch::DrawTile(float X1, float Y1, float X2, float Y2, float U1, float V1, float U2, float V2, float Z,
                            UMaterial* InMaterial, FColor Color)
{
    // The same two triangles as the quadrilateral of its four corners.
    DrawQuad(X1, Y1, X2, Y1, X2, Y2, X1, Y2, U1, V1, U2, V2, Z, InMaterial, Color);
}

// Corners run around the outline, corner 0 taking (U1, V1) and corner 2 (U2, V2). Texture
// coordinates arrive in texels and are divided by the material's size: U 64 on a 256 wide material
// becomes 0.25.
void FCanvasBatch::DrawQuad(float X0, float Y0, float X1, float Y1, float X2, float Y2, float X3, float Y3, float U1,
                            float V1, float U2, float V2, float Z, UMaterial* InMaterial, FColor Color)
{
    Select(PrimTriangleList, InMaterial);
    float USize, VSize;
    TexelDivisors(InMaterial, USize, VSize);
    U1 /= USize;
    U2 /= USize;
    V1 /= VSize;
    V2 /= VSize;
    AddVertex(X0, Y0, Z, Color, U1, V1);
    AddVertex(X1, Y1, Z, Color, U2, V1);
    AddVertex(X2, Y2, Z, Color, U2, V2);
    // No index buffer is used, so corners 0 and 2 are repeated for the second triangle.
    AddVertex(X0, Y0, Z, Color, U1, V1);
    AddVertex(X2, Y2, Z, Color, U2, V2);
    AddVertex(X3, Y3, Z, Color, U1, V2);
    PrimitiveCount += 2;
}

// Draws one unscaled line and returns its advance, 0 for null text. An ampersand underlines the
// character after it: in "&File" with F 6 wide, the ampersand's turn draws F without advancing,
// then F's own turn draws an underscore at the same X and advances by 6.
int32_t FCanvasBatch::DrawString(const char16_t* Text, int32_t X, int32_t Y, UFont* Font, FColor Color)
{
    int32_t Advance = 0;
    bool Underline = false;
    int32_t UnderlineWidth = 0;
    for (const char16_t* C = Text; C && *C; ++C)
    {
        int32_t Glyph = UFont::GlyphIndexForChar(*C, Font);
        if (Underline)
            Glyph = UFont::GlyphIndexForChar(u'_', Font);
        bool StartsUnderline = false;
        if (*C == u'&')
        {
            const char16_t Next = C[1];
            // A lone ampersand at the end of the text is not drawn.
            if (Next == 0)
                break;
            if (Next != u'&')
            {
                Glyph = UFont::GlyphIndexForChar(Next, Font);
                StartsUnderline = true;
            }
        }
        UTexture* Page = nullptr;
        const FFontGlyph* Cell = Font ? Font->FindDrawableGlyph(Glyph, &Page) : nullptr;
        // Without a font or a drawable glyph, nothing is drawn and the pen stays put.
        if (!Cell)
            continue;
        int32_t Width = Cell->USize;
        // Cuts a wider underscore to the letter's width; the texel range drawn shrinks with it, so
        // it is cropped, not squeezed.
        if (Underline && Width >= UnderlineWidth)
            Width = UnderlineWidth;
        DrawTile(float(X + Advance), float(Y), float(X + Advance + Width), float(Y + Cell->VSize), float(Cell->StartU),
                 float(Cell->StartV), float(Cell->StartU + Width), float(Cell->StartV + Cell->VSize), 0.0f, Page,
                 Color);
        if (StartsUnderline)
            UnderlineWidth = Cell->USize;
        else
            Advance += Underline ? UnderlineWidth : Width;
        Underline = StartsUnderline;
    }
    return Advance;
}
