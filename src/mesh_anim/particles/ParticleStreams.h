#pragma once
// The render streams of the particle kinds: the 44-byte particle vertex
// stream (sprites fill it through FillQuads), the quad index stream, and the
// 24-byte line vertices of sparks and trail ribbons with the trail's index
// stream. Each takes a fresh render cache id at construction; the draws make
// them anew for every draw, so their revision stays 1.

#include "core/Array.h"
#include "core/math/Color.h"
#include "core/math/Plane.h"
#include "core/math/Vector.h"
#include "render_base/resources/RenderResource.h"

#include <cstdint>

class FRenderInterface;
class USpriteEmitter;
class USparkEmitter;
class UTrailEmitter;
struct FParticleScene;

struct FParticleVertex
{
    FVector Position;
    float Color[4] = {}; // red, green, blue, alpha
    float U = 0.0f;
    float V = 0.0f;
    float CornerU = 0.0f;
    float CornerV = 0.0f;
};
static_assert(sizeof(FParticleVertex) == 44);

// A spark or ribbon vertex.
struct FLineVertex
{
    FVector Position;
    FColor Color;
    float U = 0.0f;
    float V = 0.0f;
};
static_assert(sizeof(FLineVertex) == 24);

// The sprites' and particles' 44-byte vertices, held in an array.
class FParticleVertexStream : public FVertexStream
{
public:
    FParticleVertexStream();
    uint64_t GetCacheId() override { return CacheId; }
    int32_t GetRevision() override { return 1; }
    int32_t GetStride() override { return 44; }
    int32_t GetByteSize() override { return Vertices.Num() * 44; }
    int32_t IsDynamic() override { return 1; }
    int32_t UsesPatches() override { return 0; }
    int32_t GetComponents(FVertexComponent* Components) override;
    void CopyData(void* Destination) override;

    TArray<FParticleVertex> Vertices;
    uint64_t CacheId = 0;
};

// Four vertices per quad, written by the sprite emitter's FillQuads.
class FSpriteVertexStream : public FParticleVertexStream
{
public:
    FSpriteVertexStream(USpriteEmitter* InEmitter, int32_t InQuads, const FParticleScene* InScene);
    int32_t GetByteSize() override { return Quads * 176; }
    void CopyData(void* Destination) override;

    USpriteEmitter* Emitter = nullptr;
    int32_t Quads = 0;
    const FParticleScene* Scene = nullptr;
};

// Two triangles per quad: a, a + 1, a + 2, a + 2, a + 1, a + 3 with a = 4i.
class FQuadIndexStream : public FIndexBuffer
{
public:
    explicit FQuadIndexStream(int32_t InQuads);
    uint64_t GetCacheId() override { return CacheId; }
    int32_t GetRevision() override { return 1; }
    int32_t GetByteSize() override { return Quads * 12; }
    void CopyData(void* Destination) override;

    int32_t Quads = 0;
    uint64_t CacheId = 0;
};

// A stream of 24-byte line vertices: position, colour, one texture pair.
class FLineVertexStream : public FVertexStream
{
public:
    FLineVertexStream();
    uint64_t GetCacheId() override { return CacheId; }
    int32_t GetRevision() override { return 1; }
    int32_t GetStride() override { return 24; }
    int32_t IsDynamic() override { return 1; }
    int32_t UsesPatches() override { return 0; }
    int32_t GetComponents(FVertexComponent* Components) override;

    uint64_t CacheId = 0;
};

class FSparkVertexStream : public FLineVertexStream
{
public:
    FSparkVertexStream(USparkEmitter* InEmitter, int32_t InSparks);
    int32_t GetByteSize() override;
    void CopyData(void* Destination) override;
    // Writes the vertices; their number.
    int32_t Fill(FLineVertex* Destination);

    USparkEmitter* Emitter = nullptr;
    int32_t Sparks = 0;
};

class FTrailVertexStream : public FLineVertexStream
{
public:
    FTrailVertexStream(UTrailEmitter* InEmitter, int32_t InVertexCount, const FVector& InCameraLocation);
    int32_t GetByteSize() override { return VertexCount * 24; }
    void CopyData(void* Destination) override;

    UTrailEmitter* Emitter = nullptr;
    int32_t VertexCount = 0;
    FVector CameraLocation;
};

class FTrailIndexStream : public FIndexBuffer
{
public:
    FTrailIndexStream(UTrailEmitter* InEmitter, int32_t InIndexCount);
    uint64_t GetCacheId() override { return CacheId; }
    int32_t GetRevision() override { return 1; }
    int32_t GetByteSize() override { return IndexCount * 2; }
    void CopyData(void* Destination) override;

    UTrailEmitter* Emitter = nullptr;
    int32_t IndexCount = 0;
    uint64_t CacheId = 0;
};

// Shared steps of the kinds' draws.
class AEmitter;
class UParticleEmitter;
struct FParticleLights;
// Whether the render pass kind draws particles of the style: kind 0 always,
// kind 1 for styles 2 and 3, kind 3 for style 1.
bool ParticlePassDraws(int32_t PassKind, uint8_t RenderStyle);
// Fills the owner's particle material in the draws' order; null without one.
class UParticleMaterial;
UParticleMaterial* FillParticleMaterial(UParticleEmitter* Emitter, int32_t GlobalValue, const FPlane& Color);
// The local-to-world transform of the particles: the owner's rotation then
// its translation for owner-relative particles, else the identity.
struct FMatrix;
FMatrix ParticleTransform(UParticleEmitter* Emitter);
// Pass kind 0 of the line kinds: lighting on, the first list's lights set,
// and the colour gains the view's ambient and every light at the owner.
void LightLineDraw(UParticleEmitter* Emitter, const FParticleScene& Scene, const FParticleLights& Lights,
                   const FParticleLights& MoreLights, FRenderInterface* RI, FPlane& Color);
