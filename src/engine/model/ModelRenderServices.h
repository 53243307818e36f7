#pragma once
// What the model's render data needs from the drawing side, which lives
// above the engine: materials (their size, the placeholder material, how a
// projector reads them), the render device's resource copies, the counted
// projector render records and the level's list of the node projector lists.
// The drawing side installs its implementation in GModelRenderServices at
// start-up. A program without one (a tool, a test of the model alone) has
// materials without size or placeholder, flushes nothing and counts no
// projector record.
//
// Materials are plain object references here: the drawing side knows their
// class.

#include <cstdint>

class UObject;
class UModel;
class ULevel;
class URenderDevice;
class FProjectorRenderInfo;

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
    // One counted reference of a projector's render record more, or less
    // (the record is freed at zero).
    virtual void AddRenderInfoReference(FProjectorRenderInfo* Info) = 0;
    virtual void ReleaseRenderInfoReference(FProjectorRenderInfo* Info) = 0;
    // The level's list of the node projector lists (its static projector
    // arrays): a node's list joins once; leaving removes every entry of it.
    virtual void AddStaticProjectorList(ULevel* Level, UModel* Model, int32_t NodeIndex) = 0;
    virtual void RemoveStaticProjectorList(ULevel* Level, UModel* Model, int32_t NodeIndex) = 0;

protected:
    ~FModelRenderServices() = default;
};

// The installed services; null until the drawing side installs its own.
extern FModelRenderServices* GModelRenderServices;
