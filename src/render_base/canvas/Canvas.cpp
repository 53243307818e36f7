// The canvas state, its tiles and the bodies of its text natives.

#include "render_base/canvas/Canvas.h"
#include "render_base/canvas/TextMath.h"

#include "core/LogOutput.h"
#include "core/TaggedNew.h"
#include "engine/render/EngineRenderWorld.h"
#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "engine/LevelRecords.h"
#include "object/objects/Class.h"
#include "object/objects/StreamForms.h"
#include "object/packages/ObjectLoad.h"
#include "object/script/SharedObjectRoutines.h"
#include "render_base/canvas/CanvasBatch.h"
#include "render_base/canvas/Font.h"
#include "render_base/device/RenderInterface.h"
#include "render_base/materials/Material.h"
#include "render_base/materials/SharedObjects.h"
#include "render_base/materials/Texture.h"
#include "render_base/scene/SceneNode.h"
#include "render_base/viewport/ViewportBase.h"

#include <algorithm>
#include <cmath>

MG_IMPLEMENT_CLASS(UCanvas)

namespace
{
// The style wrapper and the cache of the last GetStyleMaterial answer, shared
// by every canvas.
UFinalBlend* GStyleWrapper = nullptr;
// SetStyle stores values from 0 to 255, so -1 matches none of them and the first lookup misses the
// cache.
int32_t GLastStyle = -1;
UMaterial* GLastMaterial = nullptr;
UMaterial* GLastResult = nullptr;
// Registers the addresses of the cache pointers, not the objects they hold at the time, so later
// assignments are covered too.
void RegisterStyleCache()
{
    AddNativeObjectReference(&GLastMaterial);
    AddNativeObjectReference(&GLastResult);
}

// Makes the one wrapper on first use. Every styled texture shares it, which is why
// GetStyleMaterial rewrites its settings on each cache miss.
UFinalBlend* StyleWrapper()
{
    if (!GStyleWrapper)
    {
        GStyleWrapper = MakeTransientObject<UFinalBlend>();
        AddNativeObjectReference(&GStyleWrapper);
    }
    return GStyleWrapper;
}

FRenderInterface* RenderInterfaceOf(UViewport* Viewport)
{
    return Viewport ? Viewport->RenderInterface : nullptr;
}
} // namespace

// Does not make the wrapper: the answer is null until a texture has been drawn in one of the
// styles 2 to 7.
UMaterial* GetCanvasStyleWrapper()
{
    return GStyleWrapper;
}

UCanvas::~UCanvas()
{
    DeleteTagged(Batch);
    Batch = nullptr;
}

void UCanvas::SerializeContents(FSerializer& Ar)
{
    // Loading and saving stream only what the parent streams. A new native font member belongs in
    // the list below, or reference walks will not see it.
    UObject::SerializeContents(Ar);
    // The fonts and the viewport are native references no property describes
    // without the script class: reference walks keep them alive.
    if (!Ar.IsLoading() && !Ar.IsSaving())
    {
        for (UFont** Each : {&Font, &TinyFont, &SmallFont, &DebugFont, &LightFont, &MediumFont, &BoldFont,
                             &MediumAltFont, &ShadowyFont, &MenuFont})
            ObjStream::TypedRef(Ar, *Each);
        ObjStream::TypedRef(Ar, Viewport);
    }
}

// ---------------------------------------------------------------------------
// Set-up and frames.

void UCanvas::Init(UViewport* InViewport)
{
    Viewport = InViewport;
    // Init may run again for another viewport, so the old batch goes before a new one is bound to
    // the new target.
    DeleteTagged(Batch);
    Batch = NewTagged<FCanvasBatch>(u"new", GetViewportRenderTarget(InViewport), RenderInterfaceOf(InViewport));

    // Pointers to members let one loop fill nine fonts from their name members. The current Font
    // is not among them: Reset copies it from the class defaults.
    struct FStockFont
    {
        UFont* UCanvas::*Font;
        FName UCanvas::*Name;
        const char16_t* Failure;
    };
    static const FStockFont StockFonts[] = {
        {&UCanvas::TinyFont, &UCanvas::TinyFontName, u"Could not load stock Tiny font %s"},
        {&UCanvas::DebugFont, &UCanvas::DebugFontName, u"Could not load stock Debug font %s"},
        {&UCanvas::LightFont, &UCanvas::LightFontName, u"Could not load stock Light font %s"},
        {&UCanvas::SmallFont, &UCanvas::SmallFontName, u"Could not load stock Small font %s"},
        {&UCanvas::BoldFont, &UCanvas::BoldFontName, u"Could not load stock Bold font %s"},
        {&UCanvas::MediumFont, &UCanvas::MediumFontName, u"Could not load stock Medium font %s"},
        {&UCanvas::MediumAltFont, &UCanvas::MediumAltFontName, u"Could not load stock Medium font %s"},
        {&UCanvas::ShadowyFont, &UCanvas::ShadowyFontName, u"Could not load stock Shadowy font %s"},
        {&UCanvas::MenuFont, &UCanvas::MenuFontName, u"Could not load stock Menu font %s"},
    };
    const FName Package(StockFontPackage);
    for (const FStockFont& Stock : StockFonts)
    {
        // An empty name skips the load but still takes the failure path below, with its log line
        // and fallback.
        const FName Name = this->*Stock.Name;
        UObject* Loaded = Name.IsNone() ? nullptr
                                        : UObject::LoadObjectFromPackage(UFont::StaticClass(), nullptr, Package,
                                                                         FName(), Name, nullptr, LOAD_Quiet | 2);
        UFont* Found = Cast<UFont>(Loaded);
        if (!Found)
        {
            FLogOutput::WriteFormatted(GLogOutput, Stock.Failure, Name.GetText());
            // The fallback is looked up by name, not loaded, so the member can end up null. The
            // text functions therefore test Font before they use it.
            Found = Cast<UFont>(UObject::FindObjectByName(UFont::StaticClass(), ANY_PACKAGE, Package, FName(),
                                                          FName(StockFallbackFont), false));
        }
        this->*Stock.Font = Found;
    }
}

void UCanvas::Refresh()
{
    // The script event runs first, so whatever clip size it leaves is replaced by the viewport's.
    // Without a viewport the sizes become 0.
    CallScriptEvent(this, FName(u"Reset"), nullptr, 0);
    const int32_t Width = Viewport ? Viewport->SizeX : 0;
    const int32_t Height = Viewport ? Viewport->SizeY : 0;
    ClipWidth = float(Width);
    ClipHeight = float(Height);
    SizeX = Width;
    SizeY = Height;
    if (Batch)
        Batch->SetupProjection(RenderInterfaceOf(Viewport), float(Width), float(Height));
}

void UCanvas::Reset()
{
    // The default object is the source of these values and is not copied onto itself. The clip
    // size is not restored here; Refresh sets it.
    if (const UCanvas* Defaults = Cast<UCanvas>(GetClass()->GetDefaultObject()); Defaults && Defaults != this)
    {
        Font = Defaults->Font;
        OriginX = Defaults->OriginX;
        OriginY = Defaults->OriginY;
        PenX = Defaults->PenX;
        PenY = Defaults->PenY;
        Style = Defaults->Style;
        LineHeight = Defaults->LineHeight;
        DrawColor = Defaults->DrawColor;
    }
    UnitFloat = 1.0f;
    CanvasFlags &= ~(CanvasFlag_CenterText | CanvasFlag_Reserved);
}

// ---------------------------------------------------------------------------
// Styles and tiles.

UMaterial* UCanvas::GetStyleMaterial(UMaterial* Material)
{
    // A repeat of the last style and material needs no work, because the shared wrapper still
    // holds the settings made for that pair.
    if (Style == GLastStyle && Material == GLastMaterial)
        return GLastResult;
    RegisterStyleCache();
    // Queued tiles may refer to the shared wrapper, whose settings change below. Without this
    // flush they would be drawn with the next tile's blending.
    if (Batch)
        Batch->Flush();
    GLastStyle = Style;
    GLastMaterial = Material;

    UMaterial* Result = Material;
    // Only textures in styles 2 to 7 are wrapped; other materials and styles are returned as they
    // came. Style 5, for example, reads row 3: FrameBlendMode 2, bit 0x4 set and AlphaReference 0.
    if (Material && Material->IsA(UTexture::StaticClass()) && Style != 255 && Style >= 2 && Style <= 7)
    {
        if (UFinalBlend* Wrapper = StyleWrapper())
        {
            Wrapper->Material = Material;
            Wrapper->BlendFlags &= ~(0x1u | 0x2u | 0x8u);
            struct FStyleRow
            {
                uint8_t FrameBlendMode;
                bool SetsBit2;
                int32_t AlphaReference; // -1: unchanged
            };
            static const FStyleRow Rows[6] = {{0, true, 127}, {4, false, -1}, {1, false, -1},
                                              {2, true, 0},   {6, true, 0},   {5, false, -1}};
            const FStyleRow& Row = Rows[Style - 2];
            Wrapper->FrameBlendMode = Row.FrameBlendMode;
            if (Row.SetsBit2)
                Wrapper->BlendFlags |= 0x4u;
            else
                Wrapper->BlendFlags &= ~0x4u;
            // A row with -1 keeps the previous value: after style 2, style 3 leaves AlphaReference
            // at 127 but has cleared bit 0x4.
            if (Row.AlphaReference >= 0)
                Wrapper->AlphaReference = uint8_t(Row.AlphaReference);
            Result = Wrapper;
        }
    }
    GLastResult = Result;
    return Result;
}

void UCanvas::DrawStyledTile(UMaterial* Material, float X, float Y, float XL, float YL, float U, float V, float UL,
                             float VL, FColor Color)
{
    // Resolved before the tile is queued, since a change of style flushes the batch and the new
    // tile must come after that flush.
    UMaterial* Styled = GetStyleMaterial(Material);
    if (Batch)
        Batch->DrawTile(X, Y, X + XL, Y + YL, U, V, U + UL, V + VL, 0.0f, Styled, Color);
}

void UCanvas::DrawWholeTile(UMaterial* Material, float X, float Y, float XL, float YL, FColor Color)
{
    // Works in absolute positions: neither origin nor pen is added, and the pen does not move. A
    // null material is accepted here and gets a zero texture extent.
    DrawStyledTile(Material, X, Y, XL, YL, 0.0f, 0.0f, Material ? float(Material->GetWidth()) : 0.0f,
                   Material ? float(Material->GetHeight()) : 0.0f, Color);
}

void UCanvas::DrawWholeMaterial(UMaterial* Material, float X, float Y, float XL, float YL)
{
    DrawWholeTile(Material, X, Y, XL, YL, DrawColor);
}

// ---------------------------------------------------------------------------
// The interactions' canvas functions.

void UCanvas::GetClipSize(float& X, float& Y)
{
    X = ClipWidth;
    Y = ClipHeight;
}

void UCanvas::SetStyle(uint8_t InStyle)
{
    Style = InStyle;
}

void UCanvas::UseSecondFont()
{
    Font = SmallFont;
}

void UCanvas::StrLen(const char16_t* Text, float& XL, float& YL)
{
    XL = YL = 0.0f;
    MeasureWrappedText(Text, XL, YL);
}

void UCanvas::SetPos(float X, float Y)
{
    PenX = X;
    PenY = Y;
}

void UCanvas::DrawMaterialTile(UObject* Material, float XL, float YL, float U, float V, float UL, float VL)
{
    // An object that is not a material becomes null in the cast, and DrawTile then logs it and
    // draws nothing.
    DrawTile(Cast<UMaterial>(Material), XL, YL, U, V, UL, VL);
}

void UCanvas::SetDrawColor(uint8_t R, uint8_t G, uint8_t B)
{
    DrawColor = FColor(R, G, B, 255);
}

void UCanvas::SetCenter(bool Center)
{
    CanvasFlags = Center ? (CanvasFlags | CanvasFlag_CenterText) : (CanvasFlags & ~CanvasFlag_CenterText);
}

void UCanvas::DrawText(const char16_t* Text, bool NewLine)
{
    DrawTextChecked(Text, NewLine);
}

void UCanvas::DrawTile(UMaterial* Material, float XL, float YL, float U, float V, float UL, float VL)
{
    if (!Material)
    {
        FLogOutput::WriteLine(GLogOutput, u"DrawTile: Missing Material");
        return;
    }
    // Style 0 hides the tile but not its space: the pen and line height still advance, so a layout
    // stays the same.
    if (Style != 0)
        DrawStyledTile(Material, OriginX + PenX, OriginY + PenY, XL, YL, U, V, UL, VL, DrawColor);
    PenX += XL;
    LineHeight = std::max(LineHeight, YL);
}

void UCanvas::DrawTileClipped(UMaterial* Material, float XL, float YL, float U, float V, float UL, float VL)
{
    if (!Material)
    {
        FLogOutput::WriteLine(GLogOutput, u"DrawTileClipped: Missing Material");
        return;
    }
    // Also keeps the divisions by XL and YL below away from zero.
    if (XL <= 0.0f || YL <= 0.0f)
        return;
    // Cuts off the part left of 0. With PenX -10, XL 40, U 0 and UL 64, a quarter is hidden: U
    // becomes 16, UL 48 and XL 30. The order matters, since U needs the old UL and both need the
    // old XL.
    if (PenX < 0.0f)
    {
        U -= PenX / XL * UL;
        UL += PenX / XL * UL;
        XL += PenX;
        PenX = 0.0f;
    }
    if (PenY < 0.0f)
    {
        V -= PenY / YL * VL;
        VL += PenY / YL * VL;
        YL += PenY;
        PenY = 0.0f;
    }
    float W = XL;
    // The texture extent shrinks in step with the width, so the picture is cut and not squeezed:
    // with ClipWidth 640, PenX 600, XL 100 and UL 50, W becomes 40 and UL 20.
    if (XL > ClipWidth - PenX)
    {
        UL = UL * (ClipWidth - PenX) / XL;
        W = ClipWidth - PenX;
    }
    float H = YL;
    if (YL > ClipHeight - PenY)
    {
        VL = VL * (ClipHeight - PenY) / YL;
        H = ClipHeight - PenY;
    }
    // A tile wholly outside the clip extent has no visible part: a negative
    // extent would draw it mirrored and move the pen back. Nothing is drawn
    // and the pen moves on by the visible width, when there is one.
    if (W <= 0.0f || H <= 0.0f)
    {
        PenX += std::max(W, 0.0f);
        return;
    }
    if (Style != 0)
        DrawStyledTile(Material, OriginX + PenX, OriginY + PenY, W, H, U, V, UL, VL, DrawColor);
    PenX += W;
    LineHeight = std::max(LineHeight, H);
}

void UCanvas::DrawTileStretchedScreenPercentUV(UMaterial* Material, float X, float Y, float XL, float YL, float U,
                                               float V, float UL, float VL)
{
    // X, Y, XL and YL are fractions of the clip size. The pen is placed even when nothing is
    // drawn, and it stays at this corner afterwards; the origin is not added.
    PenX = X * ClipWidth;
    PenY = Y * ClipHeight;
    if (!Material || Style == 0)
        return;
    const float W = XL * ClipWidth;
    const float H = YL * ClipHeight;
    // Corners are half the texture extent in whole texels: a UL of 33 gives 16.
    float CW = std::floor(UL * 0.5f);
    float CH = std::floor(VL * 0.5f);
    const float PX = PenX, PY = PenY;
    auto Tile = [&](float TX, float TY, float TW, float TH, float TU, float TV, float TUL, float TVL)
    { DrawStyledTile(Material, PX + TX, PY + TY, TW, TH, TU, TV, TUL, TVL, DrawColor); };
    // Corners keep their size and the edge between them stretches a single texel column. With W
    // 200 and UL 64, CW is 32 and the edge is 136 wide, so 32 + 136 + 32 fills the 200. When W
    // does not exceed UL there is no such edge, and the two corners take half of W each.
    if (W > UL)
    {
        const float EH = H < VL ? H * 0.5f : CH;
        Tile(CW, 0.0f, W - UL, EH, U + CW, V, 1.0f, EH);
        Tile(CW, H - EH, W - UL, EH, U + CW, V + VL - EH, 1.0f, EH);
    }
    else
        CW = W * 0.5f;
    // CW is final by now, so the side edges match the corners' width. CH may still change here,
    // which is why the block above worked out its own EH.
    if (H > VL)
    {
        Tile(0.0f, CH, CW, H - VL, U, V + CH, CW, 1.0f);
        Tile(W - CW, CH, CW, H - VL, U + UL - CW, V + CH, CW, 1.0f);
    }
    else
        CH = H * 0.5f;
    if (W > UL && H > VL)
        Tile(CW, CH, W - UL, H - VL, U + CW, V + CH, 1.0f, 1.0f);
    Tile(0.0f, 0.0f, CW, CH, U, V, CW, CH);
    Tile(W - CW, 0.0f, CW, CH, U + UL - CW, V, CW, CH);
    Tile(0.0f, H - CH, CW, CH, U, V + VL - CH, CW, CH);
    Tile(W - CW, H - CH, CW, CH, U + UL - CW, V + VL - CH, CW, CH);
}

// ---------------------------------------------------------------------------
// Text native bodies.

void UCanvas::DrawTextChecked(FTextView Text, bool CR)
{
    DrawTextAtReferenceScale(Text, CR, false);
}

void UCanvas::DrawTextTRC(FTextView Text, bool CR)
{
    DrawTextAtReferenceScale(Text, CR, true);
}

void UCanvas::DrawTextAtReferenceScale(FTextView Text, bool CR, bool Icons)
{
    // Unlike a tile, text in style 0 takes no space: the pen stays where it is.
    if (Style == 0)
        return;
    if (!Font)
    {
        FLogOutput::WriteEventFormatted(GLogOutput, NAME_Warning, u"DrawText: No font");
        return;
    }
    int32_t XL = 0, YL = 0;
    // The factors are 1/640 and 1/480, so text scales with the clip size: a 1280 by 960 clip gives
    // 2.0 both ways.
    WrapText(true, Icons, XL, YL, Font, ClipWidth * 0.0015625f, ClipHeight * 0.0020833333f,
             (CanvasFlags & CanvasFlag_CenterText) != 0, Text);
    PenX += float(XL);
    LineHeight = std::max(LineHeight, float(YL));
    // The line ends below its tallest item: after a 32 high tile and 20 high text, the pen drops
    // by 32. The line height then starts again from 0.
    if (CR)
    {
        PenX = 0.0f;
        PenY += LineHeight;
        LineHeight = 0.0f;
    }
}

void UCanvas::DrawTextStretched(FTextView Text, float ScaleX, float ScaleY)
{
    // Written as negated comparisons so that a NaN scale is turned away along with zero and
    // negative ones.
    if (Style == 0 || !(ScaleX > 0.0f) || !(ScaleY > 0.0f))
        return;
    if (!Font)
    {
        FLogOutput::WriteEventFormatted(GLogOutput, NAME_Warning, u"DrawText: No font");
        return;
    }
    int32_t XL = 0, YL = 0;
    WrapAndDrawText(true, XL, YL, Font, ScaleX, ScaleY, (CanvasFlags & CanvasFlag_CenterText) != 0, Text);
    // The pen moves along the line only; there is no line end here as in DrawTextAtReferenceScale.
    PenX += float(XL);
    LineHeight = std::max(LineHeight, float(YL));
}

void UCanvas::MeasureWrappedText(FTextView Text, float& XL, float& YL)
{
    // Without a font there is nothing to measure: warn and answer 0 by 0.
    if (!Font)
    {
        FLogOutput::WriteEventFormatted(GLogOutput, NAME_Warning, u"StrLen: No font");
        XL = YL = 0.0f;
        return;
    }
    // The layout works from the pen, so it is set to 0 for measuring and put back afterwards. It
    // comes back as a whole number: 10.7 returns as 10.
    const float SavedX = std::trunc(PenX);
    const float SavedY = std::trunc(PenY);
    PenX = PenY = 0.0f;
    int32_t W = 0, H = 0;
    // The first argument turns drawing off. The scale must match the one in
    // DrawTextAtReferenceScale, or measured and drawn sizes would differ.
    WrapAndDrawText(false, W, H, Font, ClipWidth * 0.0015625f, ClipHeight * 0.0020833333f, false, Text);
    XL = float(W);
    YL = float(H);
    PenX = SavedX;
    PenY = SavedY;
}

void UCanvas::DrawTextClipped(FTextView Text)
{
    if (!Font)
    {
        FLogOutput::WriteLine(GLogOutput, u"DrawTextClipped: No font");
        return;
    }
    // Fixed scale of 1 whatever the clip size, and this body neither tests Style nor advances the
    // pen itself.
    DrawStringLine(Text, Font, 1.0f, 1.0f, PixelInt(PenX), PixelInt(PenY), true);
}

bool UCanvas::TextSize(FTextView Text, float& XL, float& YL)
{
    // On false, XL and YL keep the caller's values, whereas MeasureWrappedText sets them to 0. The
    // size is for scale 1, not the clip-dependent scale.
    if (!Font)
    {
        FLogOutput::WriteLine(GLogOutput, u"TextSize: No font");
        return false;
    }
    int32_t W = 0, H = 0;
    MeasureLine(Text, Font, 1.0f, 1.0f, W, H);
    XL = float(W);
    YL = float(H);
    return true;
}

// ---------------------------------------------------------------------------
// Portals.

void UCanvas::DrawPortal(int32_t X, int32_t Y, int32_t XL, int32_t YL, UObject* CamActor, int32_t FieldOfView)
{
    FRenderInterface* RI = RenderInterfaceOf(Viewport);
    // Returns before PushState, so each push below has its PopState.
    if (!RI || !Viewport)
        return;
    FRenderWorldServices& World = ActiveRenderWorld();
    AActor* Camera = Viewport->CameraActor;
    RI->PushState();
    const float SavedFieldOfView = World.GetFieldOfView(Camera);
    {
        // The rectangle is blacked out in whole-canvas coordinates. The block ends this temporary
        // batch before SetViewport narrows the output to the portal.
        FCanvasBatch Clear(GetViewportRenderTarget(Viewport), RI);
        Clear.DrawTile(float(X), float(Y), float(X + XL), float(Y + YL), 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, nullptr,
                       FColor(0, 0, 0, 255));
    }
    RI->SetViewport(X, Y, XL, YL);
    AActor* CameraView = Cast<AActor>(CamActor);
    FViewSceneNode View = FViewSceneNode::FromActorView(GetViewportRenderTarget(Viewport), CameraView, CameraView,
                                                        Viewport, float(FieldOfView));
    // The angle is overridden on the viewport's own camera, while the view is taken from CamActor.
    // It must be restored after RenderCamera, or the main view would keep the portal's angle.
    World.SetFieldOfView(Camera, float(FieldOfView));
    View.RenderCamera(RI);
    World.SetFieldOfView(Camera, SavedFieldOfView);
    RI->PopState();
}
