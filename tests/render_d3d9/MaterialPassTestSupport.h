#pragma once
// What the material pass tests share: objects made in the transient package,
// textures the device can upload and their device records, render states
// read back, and the fixture of the OpenGL read-back tests (objects and a
// shader cache folder, the material shader classes forgotten around each
// test).

#include "MaterialShaderFixture.h"

#include "core/math/Color.h"
#include "object/objects/Package.h"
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

// A texture of one colour on the OpenGL backend (its resource is owned by
// the texture).
inline UTexture* SolidTexture(FColor Colour)
{
    auto* Texture = NewObj<UTexture>();
    Texture->RenderInterface = new FSolidColorTexture(Colour, 0);
    return Texture;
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
