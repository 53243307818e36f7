#pragma once
// The canvas: the 2D drawing surface of one viewport, through which the HUD,
// the menus, the console, the interactions and the debug overlays draw text
// and textured tiles, from script through its natives or from native code.
// It keeps a pen (relative to an origin), a clip extent, a draw colour, a
// draw style and a current font, and owns the canvas batch that collects its
// primitives and draws them through the viewport's render interface. Text is
// laid out for a 640 by 480 reference screen and scaled to the clip extent.
//
// Text layout and glyph drawing are in TextLayout.cpp, the script natives in
// CanvasNatives.cpp. Rendering path only (the "Rendering" task under the
// engine's render lock, and script running there).

#include "core/Array.h"
#include "core/String.h"
#include "core/TextView.h"
#include "core/math/Color.h"
#include "core/math/Vector.h"
#include "engine/input/InteractionCanvas.h"
#include "object/objects/Object.h"

#include <cstdint>

class FCanvasBatch;
class UFont;
class UMaterial;
class UTexture;
class UViewport;
struct FFontGlyph;

// Bits of UCanvas::CanvasFlags.
inline constexpr uint32_t CanvasFlag_CenterText = 0x1;
inline constexpr uint32_t CanvasFlag_Reserved = 0x2;

// A text of the HUD: where and how DrawHudText draws it.
struct FHudTextItem
{
    FString Text;
    int32_t X = 0;
    int32_t Y = 0;
    int32_t HAlign = 0; // 0 left, 1 centred, 2 right
    int32_t VAlign = 0; // 1 centred on Y, 4 ending at Y, else starting at Y
    FVector Direction{1.0f, 0.0f, 0.0f};
    int32_t WrapWidth = 0;
    UFont* Font = nullptr;
    float Scale = 1.0f;
    FColor Color;
};

// The glyph of an icon escape in the icon font.
struct FIconGlyph
{
    int32_t StartU = 0;
    int32_t StartV = 0;
    int32_t USize = 0;
    int32_t VSize = 0;
    uint8_t PageIndex = 0;
};

class UCanvas : public UObject, public FInteractionCanvas
{
    MG_DECLARE_CLASS(UCanvas, UObject, u"Canvas")

public:
    UCanvas() = default;
    // Frees the batch.
    ~UCanvas() override;
    void SerializeContents(FSerializer& Ar) override;

    // What the interactions draw through (their canvas functions).
    void GetClipSize(float& X, float& Y) override;
    void SetStyle(uint8_t InStyle) override;
    void UseSecondFont() override;
    void StrLen(const char16_t* Text, float& XL, float& YL) override;
    void SetPos(float X, float Y) override;
    void DrawMaterialTile(UObject* Material, float XL, float YL, float U, float V, float UL, float VL) override;
    void SetDrawColor(uint8_t R, uint8_t G, uint8_t B) override;
    void SetCenter(bool Center) override;
    void DrawText(const char16_t* Text, bool NewLine) override;

    // ---------------------------------------------------------------------
    // State and tiles (Canvas.cpp).

    // Keeps the viewport, makes the batch and loads the stock fonts (once,
    // right after the canvas is made).
    void Init(UViewport* InViewport);
    // The start of a frame: the script "Reset", the clip extent and size of
    // the viewport, and the batch's projection.
    void Refresh();
    // The material to hand to the batch for the current style (a texture in
    // styles 2 to 7 goes through the shared style wrapper). A change of style
    // or material flushes the batch first.
    UMaterial* GetStyleMaterial(UMaterial* Material);
    void DrawStyledTile(UMaterial* Material, float X, float Y, float XL, float YL, float U, float V, float UL, float VL,
                        FColor Color);
    void DrawWholeTile(UMaterial* Material, float X, float Y, float XL, float YL, FColor Color);
    void DrawWholeMaterial(UMaterial* Material, float X, float Y, float XL, float YL);
    // The bodies of the text natives.
    void DrawTextChecked(FTextView Text, bool CR);
    void MeasureWrappedText(FTextView Text, float& XL, float& YL);
    void DrawTextStretched(FTextView Text, float ScaleX, float ScaleY);
    void DrawTextTRC(FTextView Text, bool CR);
    void DrawTextClipped(FTextView Text);
    // False (XL and YL untouched) without a font.
    bool TextSize(FTextView Text, float& XL, float& YL);
    void DrawTile(UMaterial* Material, float XL, float YL, float U, float V, float UL, float VL);
    void DrawTileClipped(UMaterial* Material, float XL, float YL, float U, float V, float UL, float VL);
    void DrawTileStretchedScreenPercentUV(UMaterial* Material, float X, float Y, float XL, float YL, float U, float V,
                                          float UL, float VL);
    // Renders the level from CamActor's view into a screen rectangle.
    void DrawPortal(int32_t X, int32_t Y, int32_t XL, int32_t YL, UObject* CamActor, int32_t FieldOfView);
    // Copies the resettable state from the class defaults.
    void Reset();

    // ---------------------------------------------------------------------
    // Text layout and glyph drawing (TextLayout.cpp, TextDrawing.cpp).

    // The text with its key-binding escapes replaced by the keys' names. A
    // text without any is answered as it is; an expanded one lives in the
    // canvas's scratch until the next expansion on this canvas (the drawing
    // thread's: the canvas draws on one thread at a time).
    FTextView ExpandKeyEscapes(FTextView Text);
    bool GetIconGlyph(char16_t Code, UFont* IconFont, FIconGlyph& Out);
    // Font none means the canvas's font; both 0 without a font.
    void MeasureLine(FTextView Text, UFont* InFont, float ScaleX, float ScaleY, int32_t& XL, int32_t& YL);
    int32_t DrawStringLine(FTextView Text, UFont* InFont, float ScaleX, float ScaleY, int32_t X, int32_t Y,
                           bool Clip, int32_t Length = -1);
    int32_t DrawIconStringLine(FTextView Text, UFont* InFont, float ScaleX, float ScaleY, int32_t X, int32_t Y,
                               bool Clip, int32_t Length = -1);
    int32_t DrawFullJustifiedLine(FTextView Text, UFont* InFont, float ScaleX, float ScaleY, int32_t X, int32_t Y,
                                  int32_t Width, bool Icons, bool Clip);
    int32_t DrawSpacedLine(UFont* InFont, float X, float Y, float DirX, float DirY, float DirZ, float Scale,
                           float Width, FTextView Text, FColor Color);
    void DrawTextLine(FTextView Text, int32_t X, int32_t Y, float DirX, float DirY, float DirZ, UFont* InFont,
                      float Scale, FColor Color);
    void WrapAndDrawText(bool Draw, int32_t& XL, int32_t& YL, UFont* InFont, float ScaleX, float ScaleY, bool Center,
                         FTextView Text);
    void WrapAndDrawIconText(bool Draw, int32_t& XL, int32_t& YL, UFont* InFont, float ScaleX, float ScaleY,
                             bool Center, FTextView Text);
    void WrapTextToLines(FTextView Text, TArray<FString>& Lines, float Width, UFont* InFont, char16_t BreakChar);
    // The same lines as pieces of Text (appended to Lines), for a caller that
    // draws them at once and keeps nothing.
    void WrapTextToLineViews(FTextView Text, TArray<FTextView>& Lines, float Width, UFont* InFont,
                             char16_t BreakChar);
    void DrawJustifiedText(uint8_t Justification, float X1, float Y1, float X2, float Y2, FTextView Text);
    FVector DrawHudText(const FHudTextItem& Item);
    int32_t DrawTextBox(FTextView Text, int32_t MinLineHeight, UFont* InFont, int32_t X, int32_t Y, float DirX,
                        float DirY, float DirZ, int32_t Bottom, int32_t Width, FColor Color, int32_t Align);
    int32_t DrawShrinkingParagraph(FTextView Text, UFont* InFont, int32_t X, int32_t Y, float DirX, float DirY,
                                   float DirZ, float Scale, float ScaleStep, int32_t Width, FColor Color);
    void MeasureTextf(int32_t& XL, int32_t& YL, UFont* InFont, const char16_t* Format, ...);
    void DrawTextf(int32_t& XL, int32_t& YL, UFont* InFont, bool Center, const char16_t* Format, ...);
    void DrawScaledTextf(int32_t& XL, int32_t& YL, UFont* InFont, float ScaleX, float ScaleY, bool Center,
                         const char16_t* Format, ...);

    // ---------------------------------------------------------------------
    // Fields, in order.
    FCanvasBatch* Batch = nullptr; // owned
    UFont* Font = nullptr;
    float OriginX = 0.0f;
    float OriginY = 0.0f;
    float ClipWidth = 0.0f;
    float ClipHeight = 0.0f;
    float PenX = 0.0f;
    float PenY = 0.0f;
    float UnitFloat = 1.0f;
    uint8_t Style = 1;
    float LineHeight = 0.0f;
    FColor DrawColor{255, 255, 255, 255};
    uint32_t CanvasFlags = 0;
    int32_t SizeX = 0;
    int32_t SizeY = 0;
    float LineSpacing = 1.0f;
    UFont* TinyFont = nullptr;
    UFont* SmallFont = nullptr;
    UFont* DebugFont = nullptr;
    UFont* LightFont = nullptr;
    UFont* MediumFont = nullptr;
    UFont* BoldFont = nullptr; // also the icon font
    UFont* MediumAltFont = nullptr;
    UFont* ShadowyFont = nullptr;
    UFont* MenuFont = nullptr;
    FName TinyFontName;
    FName SmallFontName;
    FName DebugFontName;
    FName LightFontName;
    FName MediumFontName;
    FName BoldFontName;
    FName MediumAltFontName;
    FName ShadowyFontName;
    FName MenuFontName;
    UViewport* Viewport = nullptr;

private:
    // The expansion scratch of ExpandKeyEscapes: the last answer and the
    // buffer the next one is built in (so an answer may be expanded again),
    // and the bound key's name. Kept with their capacity between frames.
    TArray<char16_t> ExpandedText;
    TArray<char16_t> ExpandingText;
    FString BoundKeyText;

    // The body of the text natives at the 640 by 480 reference scale.
    void DrawTextAtReferenceScale(FTextView Text, bool CR, bool Icons);
    // The line drawer of DrawStringLine (plain) and DrawIconStringLine (icons).
    int32_t DrawGlyphLine(FTextView Text, UFont* InFont, float ScaleX, float ScaleY, int32_t X, int32_t Y,
                          bool Clip, int32_t Length, bool Icons);
    // One glyph at (X, Y) relative to the origin, clipped when asked, its
    // corners rounded down after adding RoundBias.
    void DrawGlyphTile(const FFontGlyph& Glyph, UTexture* Page, float X, float Y, float ScaleX, float ScaleY, bool Clip,
                       float RoundBias);
    // The shared wrapping of WrapAndDrawText and WrapAndDrawIconText.
    void WrapText(bool Draw, bool Icons, int32_t& XL, int32_t& YL, UFont* InFont, float ScaleX, float ScaleY,
                  bool Center, FTextView Text);
};

// The stock fonts' package and fallback.
inline constexpr const char16_t* StockFontPackage = u"GUIFont";
inline constexpr const char16_t* StockFallbackFont = u"GUIDefaultFont";

// The process-wide style wrapper and its cache (tests).
UMaterial* GetCanvasStyleWrapper();
