#pragma once
// Ropes that are drawn but not simulated: an ordered list of points, each
// fixed in the world, fixed to an actor (or one of its bones) or sliding
// along the rope towards its target, turned into a tube every tick. The
// zip-line rope takes its two end points from its zip-line element of the
// level's geometry. A rope with fewer than two points left destroys itself.

#include "core/Array.h"
#include "core/math/Vector.h"
#include "engine/actor/Actor.h"

#include <cstdint>

struct FPhysicsRenderMesh;
struct FNativeFunctionRow;

// Point types with a meaning of their own.
inline constexpr uint32_t RopePoint_ZipStart = 4;
inline constexpr uint32_t RopePoint_ZipEnd = 5;
inline constexpr uint32_t RopePoint_SlideAway = 6;     // removed when it reaches its target
inline constexpr uint32_t RopePoint_SlideAndCut = 8;   // removes a fixed neighbour when it arrives

struct FRopePoint
{
    uint32_t Type = 0;
    uint32_t Flag = 0; // bit 0: a zip line's end point
    FVector Target;
    AActor* Actor = nullptr;
    int32_t Bone = -1;
    float Speed = 0.0f; // 0 or less: on its target; -1 also stops a slider
    FVector Offset;
    FVector Position;
    float SortKey = 0.0f;
    uint32_t bEndPoint = 0;

    bool Slides() const { return Speed > 0.0f; }
};

class AVisualRope : public AActor
{
    MG_DECLARE_CLASS(AVisualRope, AActor, u"VisualRope")

public:
    // The point list changed since the geometry was last rebuilt.
    static constexpr uint32_t Flag_PointsChanged = 0x1;

    AVisualRope() = default;
    ~AVisualRope() override;
    void TearDown() override;
    void SerializeContents(FSerializer& Ar) override;
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    void LinkDuplicate(AActor* Copy) override;

    virtual int32_t AddPoint(const FRopePoint& Point);
    virtual bool SetPointSpeed(uint32_t Type, AActor* Actor, float Speed, uint32_t NewType);
    virtual void ReplacePoint(const FRopePoint& Point);
    virtual int32_t FindPoint(uint32_t Type, AActor* Actor, FRopePoint* Out);
    virtual void MovePoints(float Seconds);
    virtual FVector GetPointPosition(const FRopePoint& Point);
    virtual void SortPoints();

    // Makes the tube mesh (once).
    void CreateGeometry();
    FPhysicsRenderMesh* GetGeometry() const { return Geometry; }
    // Unhooks the points' actors and every pawn riding this rope.
    void Destroyed();

    float Radius = 2.0f;
    int32_t Sides = 6;
    float TextureLength = 64.0f;
    FPhysicsRenderMesh* Geometry = nullptr;
    TArray<FRopePoint> Points;
    uint32_t Flags = 0;

protected:
    // The actor-relative position of a point with an actor.
    FVector ActorPointPosition(const FRopePoint& Point) const;
    void DestroySelf();
    bool bDestroying = false;
};

class AZipLineRope : public AVisualRope
{
    MG_DECLARE_CLASS(AZipLineRope, AVisualRope, u"ZipLineRope")

public:
    AZipLineRope() = default;
    FVector GetPointPosition(const FRopePoint& Point) override;
    // Finds its zip-line element and, without points, hangs between its ends.
    void PostBeginPlay();

    int32_t ZipLineElement = -1;
};

// The script natives of the visual and zip-line ropes.
const FNativeFunctionRow* GetVisualRopeNativeBodies(int32_t& Count);
