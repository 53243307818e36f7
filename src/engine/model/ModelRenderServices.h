#pragma once
// What the model's render data needs from the drawing side, which lives
// above the engine: materials (their size, the placeholder material, how a
// projector reads them) and the render device's resource copies. The drawing
// side installs its implementation in GModelRenderServices at start-up. A
// program without one (a tool, a test of the model alone) has materials
// without size or placeholder and flushes nothing.
//
// Materials are plain object references here: the drawing side knows their
// class.

#include <cstdint>

class UObject;
class UModel;
class ULevel;
class URenderDevice;

class FModelRenderServices
{
public:
    // Asks the device to drop its copy of a resource (cache id not 0).
    virtual void FlushResource(URenderDevice* Device, uint64_t CacheId) = 0;
    // The material drawn where a surface has none.
    virtual UObject* GetPlaceholderMaterial() = 0;
    // The material's texture size in texels.
    virtual void GetMaterialSize(UObject* Material, int32_t& Width, int32_t& Height) = 0;
    virtual bool NeedsBackToFrontSort(UObject* Material) = 0;
    // The material a projector's footprint also samples (none when it
    // needs none), and whether that material is two-sided.
    virtual void ClassifyProjectorBase(UObject* Material, UObject*& OutBaseMaterial, int32_t& OutTwoSided) = 0;

protected:
    ~FModelRenderServices() = default;
};

// The installed services; null until the drawing side installs its own.
extern FModelRenderServices* GModelRenderServices;
