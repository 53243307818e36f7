#pragma once
// A texture whose contents script draws at render time. When the renderer
// uses it, the texture asks its client actor to draw into it (the script
// event "RenderTexture"); the client draws text, tiles and views of the level
// through the texture's natives, which work only during such an update.

#include "object/objects/NativeTables.h"
#include "render_base/materials/Texture.h"
#include "render_base/resources/RenderResource.h"

#include <cstdint>

class AActor;
class FRenderInterface;
class UFont;
class UScriptedTexture;
class UViewport;

// The texture's render target as the render device sees it: the texture's
// size and revision under a cache identity of its own.
class FScriptedTextureTarget : public FRenderTargetResource
{
public:
    explicit FScriptedTextureTarget(UScriptedTexture* InOwner);
    int32_t GetRevision() override;
    int32_t GetWidth() override;
    int32_t GetHeight() override;

    int32_t RefCount = 1;
    UScriptedTexture* Owner = nullptr;
    // CacheId: (process-wide counter * 256) + 224.
};

// What an update draws with: the render interface of the frame and the
// viewport it renders for (portals need it).
struct FScriptedTextureContext
{
    FRenderInterface* RenderInterface = nullptr;
    UViewport* Viewport = nullptr;
};

class UScriptedTexture : public UBitmapMaterial
{
    MG_DECLARE_CLASS(UScriptedTexture, UBitmapMaterial, u"ScriptedTexture")

public:
    UScriptedTexture() = default;
    ~UScriptedTexture() override;
    void TearDown() override;
    // A size changed in an editor or the ini: the clamp sizes are the size.
    void NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t ElementIndex) override;

    void SetSize(int32_t Width, int32_t Height);
    // The renderer's update: TargetCached tells whether the device still
    // holds the target's contents. Answers whether the texture was redrawn.
    bool Update(const FScriptedTextureContext& Context, bool TargetCached);
    FScriptedTextureTarget* GetRenderTarget();

    // Drawing into the target; each does nothing outside an update.
    void DrawText(int32_t X, int32_t Y, const char16_t* Text, UFont* Font, FColor Color);
    // False (nothing written) without a font or outside an update.
    bool TextSize(const char16_t* Text, UFont* Font, int32_t& Width, int32_t& Height);
    void DrawTile(float X, float Y, float XL, float YL, float U, float V, float UL, float VL, UMaterial* Material,
                  FColor Color);
    void DrawPortal(int32_t X, int32_t Y, int32_t XL, int32_t YL, AActor* Camera, int32_t FieldOfView);

    AActor* Client = nullptr;
    int32_t Revision = 0;
    int32_t LastRevision = 0;
    FScriptedTextureTarget* RenderTarget = nullptr;
    FScriptedTextureContext Context; // set only during an update
};

// The scripted texture's natives (1225 to 1229), and their number.
const FNativeFunctionRow* GetScriptedTextureNativeRows(int32_t& Count);
