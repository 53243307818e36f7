#pragma once
// What the material pass tests share: objects made in the transient package,
// textures the device can upload and their device records, render states
// read back, and the fixture of the OpenGL read-back tests (objects and a
// shader cache folder, the material shader classes forgotten around each
// test).

#include "MaterialShaderFixture.h"

#include "core/math/Color.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/Package.h"
#include "render/materials/ProjectorMaterial.h"
#include "render_base/materials/Texture.h"
#include "render_d3d9/context/D3DRenderContext.h"

#include <optional>

namespace d3d9test
{
template <class T> T* NewObj()
{
    return static_cast<T*>(UObject::MakeObject(T::StaticClass(), GetTransientPackage(), FName(), 0));
}

inline plat::d3d9::DWORD RenderState(plat::d3d9::IDirect3DDevice9* D, plat::d3d9::D3DRENDERSTATETYPE State)
{
    plat::d3d9::DWORD V = 0;
    D->GetRenderState(State, &V);
    return V;
}

// The scene renderer's material classes (the projector material), for
// fixtures' RegisterExtraClasses.
inline void RegisterSceneMaterialClasses()
{
    int32_t Count = 0;
    const FNativeClassRow* Rows = GetSceneMaterialNativeRecords(Count);
    RegisterNativeClassRows(FName(u"Engine", FNAME_Add), Rows, Count);
}

// A texture of one colour on the OpenGL backend (its resource is owned by
// the texture).
inline UTexture* SolidTexture(FColor Colour)
{
    auto* Texture = NewObj<UTexture>();
    Texture->RenderInterface = new FSolidColorTexture(Colour, 0);
    return Texture;
}

// Starts a lit frame on the back buffer of an opened device: generated
// vertex shaders, a full exposure (the lit shaders scale by the exposure
// texture's red), the whole frame cleared to Colour with depth 1, and
// identity transforms, so clip-space geometry lands where it says.
// EndBackBufferFrame ends the frame and takes the first two back.
inline FD3DRenderContext& BeginBackBufferFrame(UD3DRenderDevice& D, UViewport& Viewport, FColor Colour)
{
    EXPECT_NE(D.BeginFrame(&Viewport, 0, nullptr), nullptr);
    FD3DRenderContext& C = D.RenderContext;
    C.UseGeneratedVertexShaders(true);
    C.LevelExposureTexture = SolidTexture(FColor(255, 255, 255, 255));
    D.Direct3DDevice->SetRenderTarget(0, D.Targets.Surfaces[D3DSurface_BackBuffer]);
    C.SetViewport(0, 0, Viewport.SizeX, Viewport.SizeY);
    C.Clear(1, Colour, 1, 1.0f, 1, 0);
    C.BindSceneSampler(0);
    C.SetTransform(TK_LocalToWorld, IdentityMatrix);
    C.SetTransform(TK_WorldToCamera, IdentityMatrix);
    C.SetTransform(TK_Projection, IdentityMatrix);
    return C;
}

inline void EndBackBufferFrame(UD3DRenderDevice& D, UViewport& Viewport)
{
    D.EndFrame(&Viewport);
    D.RenderContext.LevelExposureTexture = nullptr;
    D.RenderContext.UseGeneratedVertexShaders(false);
}

// The recording device with objects, and textures it can upload.
class D3DMaterialPassTest : public D3DMaterialInstanceTest
{
protected:
    UTexture* DeviceTexture(uint32_t Flags = 0)
    {
        UTexture* Texture = MakeTexture(8, 8);
        Texture->RenderInterface = new FTestTexture(8, 8, 1);
        Texture->TextureFlags = Flags;
        return Texture;
    }
    FD3DTexture* RecordOf(FD3DRenderContext& C, UTexture* Texture)
    {
        return C.LookupTextureRecord(Texture->RenderInterface);
    }
};

// Objects and a shader cache folder for tests that open their own device on
// the OpenGL backend.
class D3DOpenGLMaterialTest : public RenderBaseTest
{
protected:
    void SetUp() override
    {
        RenderBaseTest::SetUp();
        Cache.emplace("mg_gl_material_");
        ResetMaterialShaderClasses();
    }
    void TearDown() override
    {
        ResetMaterialShaderClasses();
        Cache.reset();
        RenderBaseTest::TearDown();
    }
    std::optional<FShaderCacheFolder> Cache;
};
} // namespace d3d9test
