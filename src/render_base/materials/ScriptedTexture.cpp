// The scripted texture: its render target, its update and its natives.

#include "render_base/materials/ScriptedTexture.h"

#include "core/Names.h"
#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/Actor.h"
#include "object/objects/Class.h"
#include "object/script/NativeParams.h"
#include "render_base/canvas/Canvas.h"
#include "render_base/canvas/CanvasBatch.h"
#include "render_base/canvas/Font.h"
#include "render_base/device/RenderInterface.h"
#include "render_base/materials/Material.h"
#include "render_base/materials/SharedObjects.h"
#include "render_base/scene/SceneNode.h"

#include <algorithm>
#include <atomic>

// Keeps a texture that script paints on demand. Update compares two revision counters, binds and
// clears the render target, then lets the client actor draw through the natives at the end, which
// unpack script parameters and call the matching draw methods. Those methods depend on Context,
// which Update fills before the client's event and empties afterwards, so a call at another time
// returns without drawing. Size changes raise Revision, and that is what makes the next Update
// redraw.
MG_IMPLEMENT_CLASS(UScriptedTexture)

namespace
{
// Shared by all scripted textures and atomic, so targets created on different threads still get
// different numbers.
std::atomic<uint64_t> GScriptedTargetCounter{0};

// The portal's clearing material: black behind a final blend (made once).
UConstantColor* GPortalColor = nullptr;
UFinalBlend* GPortalBlend = nullptr;

// Built on first use and then reused by every portal. The addresses of the global pointers are
// registered, not the objects, so both must stay at a fixed place.
UFinalBlend* PortalBlend()
{
    if (GPortalBlend)
        return GPortalBlend;
    GPortalColor = MakeTransientObject<UConstantColor>();
    AddNativeObjectReference(&GPortalColor);
    if (GPortalColor)
        GPortalColor->Color = FColor(0, 0, 0, 255);
    GPortalBlend = MakeTransientObject<UFinalBlend>();
    AddNativeObjectReference(&GPortalBlend);
    if (GPortalBlend)
    {
        GPortalBlend->Material = GPortalColor;
        GPortalBlend->FrameBlendMode = 7;
        // Sets bit 0 and clears bit 1, leaving the other flags as they were: 6 becomes 5.
        GPortalBlend->BlendFlags = (GPortalBlend->BlendFlags | 1u) & ~2u;
    }
    return GPortalBlend;
}

// The font's height: its tallest glyph.
int32_t FontHeight(const UFont* Font)
{
    int32_t Height = 0;
    for (const FFontGlyph& Glyph : Font->Glyphs)
        Height = std::max(Height, Glyph.VSize);
    return Height;
}
} // namespace

FScriptedTextureTarget::FScriptedTextureTarget(UScriptedTexture* InOwner)
    : FRenderTargetResource(0, 0, 5), Owner(InOwner)
{
    // Steps of 256 leave the low byte at 224 for each target: the first gets 224, the second 480.
    CacheId = GScriptedTargetCounter.fetch_add(1) * 256 + 224;
}

// Revision and size are read from the owner at each call, so a resize shows up here without the
// target being rebuilt.
int32_t FScriptedTextureTarget::GetRevision()
{
    return Owner ? Owner->Revision : 0;
}
int32_t FScriptedTextureTarget::GetWidth()
{
    return Owner ? Owner->USize : 0;
}
int32_t FScriptedTextureTarget::GetHeight()
{
    return Owner ? Owner->VSize : 0;
}

UScriptedTexture::~UScriptedTexture()
{
    // Called at this level because virtual calls made from a base destructor no longer reach this
    // class's TearDown, which frees the target.
    TearDownOnceInDestructor();
}

void UScriptedTexture::TearDown()
{
    UBitmapMaterial::TearDown();
    delete RenderTarget;
    // Cleared so that a repeated tear-down deletes null, which does nothing.
    RenderTarget = nullptr;
}

void UScriptedTexture::NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2,
                                             int32_t ElementIndex)
{
    UBitmapMaterial::NotifyPropertyChanged(Reserved, Changed, Reserved2, ElementIndex);
    // The clamp sizes win: with ClampU 256 and USize 128, USize becomes 256.
    USize = ClampU;
    VSize = ClampV;
    ++Revision;
}

void UScriptedTexture::SetSize(int32_t Width, int32_t Height)
{
    USize = ClampU = Width;
    VSize = ClampV = Height;
    // A negative size is raised to 0 before the unsigned conversion, where -1 would turn into
    // 4294967295. USize itself keeps the negative value, and Update then declines to draw.
    UBits = BitsForCount(uint32_t(std::max(Width, 0)));
    VBits = BitsForCount(uint32_t(std::max(Height, 0)));
    ++Revision;
}

FScriptedTextureTarget* UScriptedTexture::GetRenderTarget()
{
    // Created on first request and owned by the texture until TearDown.
    if (!RenderTarget)
        RenderTarget = new FScriptedTextureTarget(this);
    return RenderTarget;
}

bool UScriptedTexture::Update(const FScriptedTextureContext& InContext, bool TargetCached)
{
    FScriptedTextureTarget* Target = GetRenderTarget();
    // Lost contents count as a change. With both counters at 3, a cached target is left alone,
    // while an uncached one moves Revision to 4 and is redrawn.
    if (!TargetCached)
        ++Revision;
    FRenderInterface* RI = InContext.RenderInterface;
    if (!RI || Revision == LastRevision || USize <= 0 || VSize <= 0)
        return false;
    Context = InContext;
    // Recorded before the client draws, so if the client calls SetSize during its event, Revision
    // moves ahead again and the next Update redraws.
    LastRevision = Revision;
    RI->PushState();
    RI->SetRenderTarget(Target);
    RI->Clear(1, FColor(0, 0, 0, 0), 1, 1.0f, 1, 0);
    if (Client)
        SendActorEvent(Client, FName(u"RenderTexture"), this);
    else
    {
        DrawTile(0.0f, 0.0f, float(USize), float(VSize), 0.0f, 0.0f, 0.0f, 0.0f, nullptr, FColor(128, 128, 128, 128));
        const char16_t* Text = u"Detached client";
        int32_t Width = 0, Height = 0;
        UCanvas* Canvas = InContext.Viewport ? Cast<UCanvas>(InContext.Viewport->Canvas) : nullptr;
        UFont* Font = Canvas ? Canvas->SmallFont : nullptr;
        // TextSize and DrawText work here because Context is already set. Text 90 wide on a 256 by
        // 256 texture starts at 83, 120; the vertical offset is a fixed 8, not half the measured
        // height.
        if (Font && TextSize(Text, Font, Width, Height))
            DrawText(int32_t(float(USize) * 0.5f - float(Width) * 0.5f), int32_t(float(VSize) * 0.5f - 8.0f), Text,
                     Font, FColor(0, 0, 0, 255));
    }
    RI->PopState();
    // Ends the period in which the draw methods work, and drops the frame's pointers so none is
    // kept past this update.
    Context = FScriptedTextureContext();
    return true;
}

void UScriptedTexture::DrawText(int32_t X, int32_t Y, const char16_t* Text, UFont* Font, FColor Color)
{
    if (!Font || !Context.RenderInterface || !Text)
        return;
    FCanvasBatch Batch(GetRenderTarget(), Context.RenderInterface);
    Batch.DrawString(Text, X, Y, Font, Color);
}

bool UScriptedTexture::TextSize(const char16_t* Text, UFont* Font, int32_t& Width, int32_t& Height)
{
    if (!Font || !Context.RenderInterface || !Text)
        return false;
    FCanvasBatch Batch(GetRenderTarget(), Context.RenderInterface);
    // The width is what DrawString returns for the text; the height comes from the whole font, so
    // it is the same for any string.
    Width = Batch.DrawString(Text, 0, 0, Font, FColor(0, 0, 0, 0));
    Height = FontHeight(Font);
    return true;
}

void UScriptedTexture::DrawTile(float X, float Y, float XL, float YL, float U, float V, float UL, float VL,
                                UMaterial* Material, FColor Color)
{
    if (!Context.RenderInterface)
        return;
    FCanvasBatch Batch(GetRenderTarget(), Context.RenderInterface);
    // Callers give extents, the batch takes end corners: X 10 with XL 20 ends at 30, and U and V
    // are treated alike.
    Batch.DrawTile(X, Y, X + XL, Y + YL, U, V, U + UL, V + VL, 0.0f, Material, Color);
}

void UScriptedTexture::DrawPortal(int32_t X, int32_t Y, int32_t XL, int32_t YL, AActor* Camera, int32_t FieldOfView)
{
    FRenderInterface* RI = Context.RenderInterface;
    if (!RI)
        return;
    FRenderWorldServices* World = GEngineServices.RenderWorld;
    // The viewport's own camera actor, not the portal's Camera. Its field of view is changed for
    // the portal and must be put back before returning.
    AActor* ViewCamera = Context.Viewport ? Context.Viewport->CameraActor : nullptr;
    RI->PushState();
    const float SavedFieldOfView = World ? World->GetFieldOfView(ViewCamera) : 90.0f;
    if (World)
        World->SetFieldOfView(ViewCamera, float(FieldOfView));
    {
        // The inner scope destroys this batch before the viewport is narrowed to the portal's
        // rectangle.
        FCanvasBatch Clear(GetRenderTarget(), RI);
        Clear.DrawTile(float(X), float(Y), float(X + XL), float(Y + YL), 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, PortalBlend(),
                       FColor(0, 0, 0, 255));
    }
    RI->SetViewport(X, Y, XL, YL);
    // Without a camera or viewport the rectangle just stays cleared.
    if (Camera && Context.Viewport)
    {
        FViewSceneNode View =
            FViewSceneNode::FromActorView(GetRenderTarget(), Camera, Camera, Context.Viewport, float(FieldOfView));
        View.RenderCamera(RI);
    }
    if (World)
        World->SetFieldOfView(ViewCamera, SavedFieldOfView);
    RI->PopState();
}

// ---------------------------------------------------------------------------
// Natives.

namespace
{
UScriptedTexture* TextureOf(UObject* Object)
{
    return Cast<UScriptedTexture>(Object);
}
} // namespace

struct UScriptedTextureNatives
{
    static void execSetSize(UObject* Object, void* Params, void*, uint32_t* Bits)
    {
        // Parameters are read in sequence, so the order of these reads must match the script
        // declaration, here and in the other natives.
        FNativeParams P(Params, Bits);
        const int32_t Width = P.Get<int32_t>();
        const int32_t Height = P.Get<int32_t>();
        if (UScriptedTexture* Texture = TextureOf(Object))
            Texture->SetSize(Width, Height);
    }
    static void execDrawText(UObject* Object, void* Params, void*, uint32_t* Bits)
    {
        FNativeParams P(Params, Bits);
        const int32_t X = P.Get<int32_t>();
        const int32_t Y = P.Get<int32_t>();
        const FString& Text = P.GetString();
        UFont* Font = Cast<UFont>(P.Get<UObject*>());
        const FColor Color = P.GetStruct<FColor>();
        if (UScriptedTexture* Texture = TextureOf(Object))
            Texture->DrawText(X, Y, Text.CharsOrEmpty(), Font, Color);
    }
    static void execTextSize(UObject* Object, void* Params, void*, uint32_t* Bits)
    {
        FNativeParams P(Params, Bits);
        const FString& Text = P.GetString();
        UFont* Font = Cast<UFont>(P.Get<UObject*>());
        int32_t* Width = P.Out<int32_t>();
        int32_t* Height = P.Out<int32_t>();
        int32_t W = 0, H = 0;
        // On failure the script's output variables are left untouched.
        if (UScriptedTexture* Texture = TextureOf(Object);
            Texture && Texture->TextSize(Text.CharsOrEmpty(), Font, W, H))
        {
            *Width = W;
            *Height = H;
        }
    }
    static void execDrawTile(UObject* Object, void* Params, void*, uint32_t* Bits)
    {
        FNativeParams P(Params, Bits);
        // Filled in DrawTile's own order: X, Y, XL, YL, U, V, UL, VL.
        float F[8];
        for (float& Value : F)
            Value = P.Get<float>();
        UMaterial* Material = Cast<UMaterial>(P.Get<UObject*>());
        const FColor Color = P.GetStruct<FColor>();
        if (UScriptedTexture* Texture = TextureOf(Object))
            Texture->DrawTile(F[0], F[1], F[2], F[3], F[4], F[5], F[6], F[7], Material, Color);
    }
    static void execDrawPortal(UObject* Object, void* Params, void*, uint32_t* Bits)
    {
        FNativeParams P(Params, Bits);
        const int32_t X = P.Get<int32_t>();
        const int32_t Y = P.Get<int32_t>();
        const int32_t XL = P.Get<int32_t>();
        const int32_t YL = P.Get<int32_t>();
        AActor* Camera = Cast<AActor>(P.Get<UObject*>());
        // Both values are discarded but still have to be read, or the field of view would be taken
        // from the wrong parameter.
        P.GetStruct<FVector>(); // the camera actor's own view is used
        P.GetStruct<FRotator>();
        const int32_t FieldOfView = P.Optional<int32_t>(90);
        P.OptionalBool(true); // no effect
        if (UScriptedTexture* Texture = TextureOf(Object))
            Texture->DrawPortal(X, Y, XL, YL, Camera, FieldOfView);
    }
};

namespace
{
const FNativeFunctionRow ScriptedTextureNativeRows[] = {
    {1225, &UScriptedTextureNatives::execSetSize, u"UScriptedTexture", u"execSetSize"},
    {1226, &UScriptedTextureNatives::execDrawText, u"UScriptedTexture", u"execDrawText"},
    {1227, &UScriptedTextureNatives::execTextSize, u"UScriptedTexture", u"execTextSize"},
    {1228, &UScriptedTextureNatives::execDrawTile, u"UScriptedTexture", u"execDrawTile"},
    {1229, &UScriptedTextureNatives::execDrawPortal, u"UScriptedTexture", u"execDrawPortal"},
};
} // namespace

const FNativeFunctionRow* GetScriptedTextureNativeRows(int32_t& Count)
{
    // Computed from the array, so an added row is counted without further edits.
    Count = int32_t(sizeof(ScriptedTextureNativeRows) / sizeof(ScriptedTextureNativeRows[0]));
    return ScriptedTextureNativeRows;
}
