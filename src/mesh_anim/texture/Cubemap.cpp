// The cubemap interface and the text bitmap's render target.

#include "mesh_anim/texture/Cubemap.h"

#include "mesh_anim/texture/TextureInterface.h"
#include "mesh_anim/texture/TextureObject.h"
#include "object/objects/Class.h"

MG_IMPLEMENT_CLASS(UCubemap)
MG_IMPLEMENT_CLASS(UTextBitmap)

namespace
{
// Clears the texture's change bit; whether it was set.
bool TakeChange(UTexture* Texture)
{
    if (!(Texture->TextureFlags & TextureFlag_RevisionDue))
        return false;
    Texture->TextureFlags &= ~TextureFlag_RevisionDue;
    return true;
}
} // namespace

FCubemapInterface::FCubemapInterface(UCubemap* InCubemap) : Cubemap(InCubemap), CacheKey(MakeRenderCacheId(RCT_Texture))
{
}

FCubemapInterface::~FCubemapInterface()
{
    FlushRenderResource(CacheKey);
}

int32_t FCubemapInterface::GetRevision()
{
    if (TakeChange(Cubemap))
        ++Revision;
    for (UTexture* Face : Cubemap->FaceTextures)
        if (Face && TakeChange(Face))
            ++Revision;
    return Revision;
}

// Questions about size and format are face 0's; they are answered from the
// face texture directly (a throwaway interface per question would use up a
// cache id and make the device drop a copy each time).
int32_t FCubemapInterface::GetWidth()
{
    const UTexture* Face = Cubemap->FaceTextures[0];
    return Face ? Face->USize : 4;
}

int32_t FCubemapInterface::GetHeight()
{
    const UTexture* Face = Cubemap->FaceTextures[0];
    return Face ? Face->VSize : 4;
}

int32_t FCubemapInterface::GetFirstMip()
{
    const UTexture* Face = Cubemap->FaceTextures[0];
    return Face ? TextureFirstDeviceMip(Face) : 0;
}

int32_t FCubemapInterface::GetNumMips()
{
    const UTexture* Face = Cubemap->FaceTextures[0];
    return Face ? Face->Mips.Num() : 1;
}

int32_t FCubemapInterface::GetFormat()
{
    const UTexture* Face = Cubemap->FaceTextures[0];
    return Face ? Face->Format : TextureFormat_RGBA8;
}

int32_t FCubemapInterface::GetWrapModeU()
{
    UTexture* Face = Cubemap->FaceTextures[0];
    return Face ? TextureRenderInterface(Face)->GetWrapModeU() : 0;
}

int32_t FCubemapInterface::GetWrapModeV()
{
    UTexture* Face = Cubemap->FaceTextures[0];
    return Face ? TextureRenderInterface(Face)->GetWrapModeV() : 0;
}

FTextureInterface* FCubemapInterface::GetFace(int32_t Index)
{
    if (Index < 0 || Index >= CubemapFaceCount || !Cubemap->FaceTextures[Index])
        return nullptr;
    UMaterial* Frame = Cubemap->FaceTextures[Index]->GetCurrentBitmap(float(Cubemap->LastUpdateTime), 0.0f);
    return TextureRenderInterface(Cast<UTexture>(Frame));
}

void FCubemapInterface::GetFaceData(int32_t Face, int32_t Mip, void* Destination, int32_t Pitch, int32_t Format,
                                    int32_t Flag)
{
    if (FTextureInterface* Texture = GetFace(Face))
        Texture->GetTextureData(Mip, Destination, Pitch, Format, Flag);
}

UCubemap::~UCubemap()
{
    delete CubemapInterface;
    CubemapInterface = nullptr;
}

UTextBitmap::~UTextBitmap()
{
    if (RenderTarget)
        FlushRenderResource(RenderTarget->CacheId);
    delete RenderTarget;
    RenderTarget = nullptr;
}

FCubemapInterface* CubemapRenderInterface(UCubemap* Cubemap)
{
    if (!Cubemap)
        return nullptr;
    if (!Cubemap->CubemapInterface)
        Cubemap->CubemapInterface = new FCubemapInterface(Cubemap);
    return Cubemap->CubemapInterface;
}

FRenderTargetResource* TextBitmapRenderTarget(UTextBitmap* Bitmap)
{
    if (!Bitmap)
        return nullptr;
    if (!Bitmap->RenderTarget)
        Bitmap->RenderTarget = new FRenderTargetResource(Bitmap->USize, Bitmap->VSize, TextureFormat_RGBA8);
    return Bitmap->RenderTarget;
}

FTextureResource* BitmapRenderInterface(UBitmapMaterial* Bitmap)
{
    if (UCubemap* Cubemap = Cast<UCubemap>(Bitmap))
        return CubemapRenderInterface(Cubemap);
    if (UTextBitmap* Text = Cast<UTextBitmap>(Bitmap))
        return TextBitmapRenderTarget(Text);
    if (UTexture* Texture = Cast<UTexture>(Bitmap))
    {
        // An interface already given (a movie's, a stand-in's) is kept as it is.
        if (!Texture->RenderInterface)
            TextureRenderInterface(Texture);
        return Texture->RenderInterface;
    }
    return nullptr;
}

namespace
{
// Textures loaded from packages get their render interface when the device
// first draws them: the device reaches this library through the maker.
const bool GBitmapResourceMakerInstalled = (SetBitmapResourceMaker(&BitmapRenderInterface), true);
} // namespace
