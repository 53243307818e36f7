#pragma once
// The particle material an emitter actor owns: the emitter kinds' draws fill
// its draw style, texture, switches and colour before they set it on the
// render interface. What the render device makes of the fields is its own.

#include "core/math/Plane.h"
#include "render_base/materials/Material.h"

#include <cstdint>

class UParticleMaterial : public URenderedMaterial
{
    MG_DECLARE_CLASS(UParticleMaterial, URenderedMaterial, u"ParticleMaterial")

public:
    UParticleMaterial() = default;
    // The fields as the render device reads them: the blend kind is the
    // draw style; the two fixed values are the depth test and depth write.
    bool GetParticleDrawState(FParticleDrawState& Out) override
    {
        Out.BlendKind = DrawStyle;
        Out.DepthTest = FixedValueA;
        Out.DepthWrite = FixedValueB;
        Out.TwoSided = SwitchA;
        Out.AlphaTest = Setting;
        Out.AlphaReference = SwitchB;
        Out.Wireframe = SwitchC;
        Out.Texture = ParticleTexture;
        return true;
    }

    int32_t DrawStyle = 0;
    UObject* ParticleTexture = nullptr;
    int32_t FixedValueA = 0; // the draws set 1
    int32_t FixedValueB = 0; // the draws set 0
    int32_t SwitchA = 0;
    int32_t Setting = 0;
    int32_t SwitchB = 0;
    int32_t SwitchC = 0;
    int32_t GlobalValue = 0; // the process-wide particle material value (sprites)
    int32_t Reserved = 0;
    FPlane Color;
};
