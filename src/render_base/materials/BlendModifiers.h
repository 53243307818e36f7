#pragma once
// Modifiers that change how the device blends and tests the material under
// them, whatever that material is: the colour modifier sets the framebuffer
// blend and the depth, alpha-test and sidedness switches outright; the
// opacity modifier adds sidedness and an alpha test and carries an opacity.

#include "render_base/materials/Material.h"

#include <cstdint>

// ColorFlags bits.
inline constexpr uint32_t ColorModifier_DepthWrite = 1u << 0;
inline constexpr uint32_t ColorModifier_DepthTest = 1u << 1;
inline constexpr uint32_t ColorModifier_AlphaTest = 1u << 2;
inline constexpr uint32_t ColorModifier_TwoSided = 1u << 3;

// OpacityFlags bits.
inline constexpr uint32_t OpacityModifier_TwoSided = 1u << 0;
inline constexpr uint32_t OpacityModifier_AlphaTest = 1u << 1;

class UColorModifier : public UModifier
{
    MG_DECLARE_CLASS(UColorModifier, UModifier, u"ColorModifier")

public:
    UColorModifier() = default;

    uint8_t FrameBlendMode = 0; // the device's framebuffer blend kinds 0-8
    uint32_t ColorFlags = ColorModifier_DepthWrite | ColorModifier_DepthTest;
    uint8_t AlphaReference = 0;
};

class UOpacityModifier : public UModifier
{
    MG_DECLARE_CLASS(UOpacityModifier, UModifier, u"OpacityModifier")

public:
    UOpacityModifier() = default;

    uint32_t OpacityFlags = 0;
    uint8_t Opacity = 255;
};
