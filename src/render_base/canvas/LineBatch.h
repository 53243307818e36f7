#pragma once
// The debug line batch: coloured segments, as a rule in world space, drawn
// as one line list through whatever transforms are current on the render
// interface when it flushes. Debug displays build one on the stack for one
// job (the AI overlay, the HUD's 3D line, the soft-body sticks) and let its
// destructor draw it. Nothing is drawn in the shadow-map passes (6 and 7):
// those lines are dropped.

#include "core/Array.h"
#include "core/math/Color.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"
#include "render_base/resources/RenderResource.h"

#include <cstdint>

class FRenderInterface;
class UConstantColor;
class UFinalBlend;

struct FLineVertex
{
    float X = 0.0f;
    float Y = 0.0f;
    float Z = 0.0f;
    FColor Color;
};
static_assert(sizeof(FLineVertex) == 16);

class FLineBatch : public FVertexStream
{
public:
    // Every caller passes 1 as the material flag.
    FLineBatch(FRenderInterface* InRenderInterface, int32_t InMaterialFlag);
    // Flushes, then frees the vertices, drawn or not.
    ~FLineBatch() override;
    FLineBatch(const FLineBatch&) = delete;
    FLineBatch& operator=(const FLineBatch&) = delete;

    void Flush();
    void AddLine(const FVector& Start, const FVector& End, FColor Color);
    // A shaft of 48 * Scale along the rotation and a four-barbed head.
    void DrawArrow(const FVector& Origin, const FRotator& Rotation, FColor Color, float Scale);
    // A zero axis: a wire sphere whose density Segments sets; any other axis:
    // a capsule from Centre - Axis to Centre + Axis with half spheres of Radius.
    void DrawWireCapsule(const FVector& Axis, const FVector& Centre, float Radius, FColor Color, int32_t Segments);

    uint64_t GetCacheId() override { return CacheId; }
    int32_t GetRevision() override { return 1; }
    int32_t GetStride() override { return int32_t(sizeof(FLineVertex)); }
    int32_t GetByteSize() override { return Vertices.Num() * int32_t(sizeof(FLineVertex)); }
    int32_t IsDynamic() override { return 0; }
    int32_t UsesPatches() override { return 0; }
    int32_t GetComponents(FVertexComponent* Components) override;
    void CopyData(void* Destination) override;

    TArray<FLineVertex> Vertices; // every consecutive pair is one line
    uint64_t CacheId = 0;
    int32_t MaterialFlag = 1;
    FRenderInterface* RenderInterface = nullptr;

private:
    void AddVertex(const FVector& Point, FColor Color);
};

// The two shared materials of the line batches (made on the first drawing flush).
UConstantColor* GetLineBatchColorMaterial();
UFinalBlend* GetLineBatchMaterial();
