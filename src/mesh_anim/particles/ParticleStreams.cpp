// The particle kinds' render streams and the steps their draws share.

#include "mesh_anim/particles/ParticleStreams.h"

#include "core/math/Matrix.h"
#include "mesh_anim/particles/Emitter.h"
#include "mesh_anim/particles/ParticleMaterial.h"
#include "mesh_anim/particles/SparkEmitter.h"
#include "mesh_anim/particles/SpriteEmitter.h"
#include "mesh_anim/particles/TrailEmitter.h"
#include "render_base/device/RenderInterface.h"

#include <cstring>

FParticleVertexStream::FParticleVertexStream() : CacheId(MakeRenderCacheId(RCT_VertexStream))
{
}

// The components must follow the field order of FParticleVertex. They cover 12 + 16 + 8 = 36 of
// the 44 bytes; CornerU and CornerV are carried in the stride but not declared. Components needs
// room for three entries.
int32_t FParticleVertexStream::GetComponents(FVertexComponent* Components)
{
    Components[0] = {VCT_Float3, VU_Position};
    Components[1] = {VCT_Float4, VU_Color0};
    Components[2] = {VCT_Float2, VU_TexCoord0};
    return 3;
}

void FParticleVertexStream::CopyData(void* Destination)
{
    if (Vertices.Num() > 0)
        std::memcpy(Destination, Vertices.GetData(), size_t(Vertices.Num()) * sizeof(FParticleVertex));
}

// Emitter and Scene are kept as raw pointers and read in CopyData, so both must live until then. A
// negative count becomes 0, which keeps the byte size from going negative.
FSpriteVertexStream::FSpriteVertexStream(USpriteEmitter* InEmitter, int32_t InQuads, const FParticleScene* InScene)
    : Emitter(InEmitter), Quads(InQuads > 0 ? InQuads : 0), Scene(InScene)
{
}

void FSpriteVertexStream::CopyData(void* Destination)
{
    // 176 is four 44-byte vertices. Clearing first leaves zeros, not stray memory, in any quad
    // FillQuads does not write, and in the whole buffer when Emitter or Scene is null.
    std::memset(Destination, 0, size_t(Quads) * 176);
    if (Emitter && Scene)
        Emitter->FillQuads(static_cast<FParticleVertex*>(Destination), *Scene, Quads);
}

FQuadIndexStream::FQuadIndexStream(int32_t InQuads)
    : Quads(InQuads > 0 ? InQuads : 0), CacheId(MakeRenderCacheId(RCT_IndexBuffer))
{
}

void FQuadIndexStream::CopyData(void* Destination)
{
    auto* Out = static_cast<uint16_t*>(Destination);
    for (int32_t I = 0; I < Quads; ++I)
    {
        // Quad 1 yields 4, 5, 6, 6, 5, 7. Sixteen-bit indices end at 65535, so one stream can
        // address 16384 quads at most.
        const uint16_t A = uint16_t(4 * I);
        const uint16_t Six[6] = {
            A, uint16_t(A + 1), uint16_t(A + 2), uint16_t(A + 2), uint16_t(A + 1), uint16_t(A + 3)};
        std::memcpy(Out + 6 * I, Six, sizeof(Six));
    }
}

FLineVertexStream::FLineVertexStream() : CacheId(MakeRenderCacheId(RCT_VertexStream))
{
}

int32_t FLineVertexStream::GetComponents(FVertexComponent* Components)
{
    Components[0] = {VCT_Float3, VU_Position};
    Components[1] = {VCT_Color, VU_Color0};
    Components[2] = {VCT_Float2, VU_TexCoord0};
    return 3;
}

bool ParticlePassDraws(int32_t PassKind, uint8_t RenderStyle)
{
    switch (PassKind)
    {
    case 0: return true;
    case 1: return RenderStyle == 2 || RenderStyle == 3;
    case 3: return RenderStyle == 1;
    default: return false;
    }
}

UParticleMaterial* FillParticleMaterial(UParticleEmitter* E, int32_t GlobalValue, const FPlane& Color)
{
    // The material belongs to the owner, so its emitters share one object. Each fill replaces the
    // last, and every field is written so that nothing remains from another draw.
    UParticleMaterial* M = E->Owner ? E->Owner->ParticleMaterial : nullptr;
    if (!M)
        return nullptr;
    M->DrawStyle = E->RenderStyle;
    M->ParticleTexture = E->Texture;
    M->FixedValueA = 1;
    M->FixedValueB = 0;
    M->SwitchA = E->Has(PEF_MaterialSwitchA) ? 1 : 0;
    M->Setting = E->MaterialSetting;
    M->SwitchB = E->Has(PEF_MaterialSwitchB) ? 1 : 0;
    M->SwitchC = E->Has(PEF_MaterialSwitchC) ? 1 : 0;
    M->GlobalValue = GlobalValue;
    M->Reserved = 0;
    M->Color = Color;
    return M;
}

FMatrix ParticleTransform(UParticleEmitter* E)
{
    // Particles spawned in SpaceMode 0 normally include the owner's location already, so moving
    // them here would offset them twice.
    if (E->SpaceMode != 1 || !E->Owner)
        return IdentityMatrix;
    const FRotator& R = E->Owner->msPosition.Rotation;
    // The angles go in as roll, yaw, pitch. Rotation comes before translation so that the owner's
    // offset is not itself rotated.
    return MakeRotationMatrixFromAngles(R.Roll, R.Yaw, R.Pitch) * MakeTranslationMatrix(E->Owner->msPosition.Location);
}

// Adds to the caller's Color without clamping, so it must arrive with a starting value. Light is
// sampled once, at the owner's location, and does not vary by particle. The second list affects
// only the colour and is not set on the render interface.
void LightLineDraw(UParticleEmitter* E, const FParticleScene& Scene, const FParticleLights& Lights,
                   const FParticleLights& MoreLights, FRenderInterface* RI, FPlane& Color)
{
    // Ambient bytes become fractions: 51 adds 0.2.
    Color.X += Scene.AmbientColor.R / 255.0f;
    Color.Y += Scene.AmbientColor.G / 255.0f;
    Color.Z += Scene.AmbientColor.B / 255.0f;
    Color.W += Scene.AmbientColor.A / 255.0f;
    RI->SetLightingMode(1, 0, nullptr, 0);
    for (int32_t I = 0; I < Lights.Count && Lights.Lights; ++I)
        RI->SetLight(I, Lights.Lights[I]);
    const FVector At = E->Owner ? E->Owner->msPosition.Location : FVector();
    for (const FParticleLights* List : {&Lights, &MoreLights})
        for (int32_t I = 0; I < List->Count && List->Lights; ++I)
        {
            const FPlane Add = ParticleServices().LightColorAt(List->Lights[I], At);
            Color.X += Add.X;
            Color.Y += Add.Y;
            Color.Z += Add.Z;
            Color.W += Add.W;
        }
}
