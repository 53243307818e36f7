#pragma once
// The material set a projector throws, apart from the projector itself so
// that the decal batches and the projector material hold it too.

#include <cstdint>

class UObject;

// What a projector throws, as its render record carries it and as a decal
// batch keeps it: a flag word (bit 0: not onto translucent surfaces; to the
// deferred pass, drawn into the albedo's alpha alone), the image, two further
// textures (a specular mask and a normal map, sampled through the image's
// projection), a colour scale and a brightness.
struct FProjectorMaterialSet
{
    uint32_t RenderFlags = 0;
    UObject* ProjectedMaterial = nullptr;
    UObject* SecondTexture = nullptr;
    UObject* ThirdTexture = nullptr;
    float ColorScale = 0.0f;
    float Brightness = 0.0f;
};
