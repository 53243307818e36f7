#pragma once
// A simulated rope: a chain of capsule bodies joined end to end by D6
// joints, plus joints that tie points along it to actors or to the world.
// Every frame the rope actor is moved to the first segment and the rope's
// tube is rebuilt from the segments' poses.

#include "physics/bodies/PhysicsObject.h"
#include "physics/rope/RopeSettings.h"

#include <cstdint>
#include <vector>

struct FPhysicsRenderMesh;
class ARope;

struct FRopeSegment
{
    physdk::Actor* SDKActor = nullptr;
    uint32_t Reserved = 0;
};

struct FRopeAttachment
{
    physdk::Joint* Joint = nullptr; // none: a free entry (or a joint the SDK refused)
    float Position = 0.0f;          // fraction of the rope's length
    int32_t Segment = 0;
    bool bUsed = false;
};

// A segment's pose in engine units.
struct FRopeSegmentPose
{
    FCoords Coords;
    int32_t Bone = -1;
    bool bKinematic = true;
};

// The segment layout of a rope: Count segments of SegmentLength metres over
// RopeLength metres; false for a length, segment length or diameter that is
// not a positive finite number, or a rope of more than MaxSegments.
struct FRopeLayout
{
    int32_t Count = 0;
    float RopeLength = 0.0f;
    float SegmentLength = 0.0f;
    float Radius = 0.0f;
    static constexpr int32_t MaxSegments = 4096;
    static bool Compute(const FRopeSettings& Settings, FRopeLayout& Out);
};

// The joint between neighbouring segments of height Height (metres).
physdk::D6JointDesc BuildRopeJointDesc(float Height, const FRopeSettings& Settings);

class FRopePhysicsObject final : public FPhysicsObject
{
public:
    // Creates the object for a rope actor (registered as its physics object)
    // at Start (engine units); none when the rope's settings give no valid
    // layout or there is no scene.
    static FRopePhysicsObject* Create(ARope* Rope, const FVector& Start, FPhysicsSceneWrapper* Wrapper);
    ~FRopePhysicsObject() override;

    FRopePhysicsObject* AsRope() override { return this; }
    void Update(int32_t Mode) override { SyncWithActor(Mode); }
    bool IsAwake() override;
    void SyncWithActor(int32_t Mode) override;
    void WakeUp(float Counter) override;
    void AddForce(const FVector& Force) override;
    void SetQueryable(bool bQueryable) override;
    void SetCollisionDisabled(bool) override {}
    int32_t GetBoneIndexOfShape(const physdk::Shape* Shape) override;
    physdk::Actor* GetSDKActor(int32_t Index) override;
    void CollectSDKActors(std::vector<physdk::Actor*>& Out, int32_t Index) override;
    float GetMass() override;
    float GetKineticEnergy() override;
    void ForgetSDKObjects() override;
    bool InitJoints() override;
    bool InitIgnoredPairs() override;

    // Engine force modes and local-axes masks on segments First..Last
    // (First below 0: 0; Last below 0: the last segment).
    void AddSegmentForce(const FVector& Force, int32_t Mode, int32_t LocalMask, int32_t First, int32_t Last);
    void AddSegmentForceAtPosition(const FVector& Force, int32_t Mode, int32_t LocalMask, const FVector& Position,
                                   bool bPositionLocal, int32_t First, int32_t Last);
    void AddSegmentTorque(const FVector& Torque, int32_t Mode, int32_t LocalMask, int32_t First, int32_t Last);

    // Ties a point to the rope; the attachment's index.
    int32_t Attach(const FRopeAttachmentDef& Def);
    void ReleaseAttachment(int32_t Index);
    // False for an index out of range (bone -1 and the identity frame).
    bool GetSegmentPose(FRopeSegmentPose& Out, int32_t Index) const;
    // The distance between the attachment's two anchors (engine units); 0
    // for a free or unknown entry.
    float GetAttachmentDistance(int32_t Index) const;
    bool GetAttachmentInfo(int32_t Index, float& OutFraction, int32_t& OutSegment) const;
    // Gravity off (bDisable) or on for segments A..B and their joints rebuilt
    // from Settings; nothing unless both are segments and differ.
    void SetSegmentRangeGravity(int32_t A, int32_t B, const FRopeSettings& Settings, bool bDisable);

    // The rope's tube, rebuilt from the segments every frame.
    void BuildRopeGeometry();

    FPhysicsRenderMesh* GetGeometry() const { return Geometry; }
    int32_t NumSegments() const { return int32_t(Segments.size()); }
    const std::vector<FRopeSegment>& GetSegments() const { return Segments; }
    const std::vector<physdk::Joint*>& GetJoints() const { return Joints; }
    const std::vector<FRopeAttachment>& GetAttachments() const { return Attachments; }
    const physdk::ShapeDesc& GetSegmentShapeDesc() const { return SegmentShapeDesc; }
    float GetRopeLength() const { return RopeLength; }

private:
    FRopePhysicsObject(ARope* Rope, FPhysicsSceneWrapper* Wrapper, const FRopeLayout& Layout);
    void Build(ARope* Rope, const FVector& Start, const FRopeLayout& Layout);
    template <typename Fn> void ForRange(int32_t First, int32_t Last, Fn&& Each);

    FPhysicsRenderMesh* Geometry;
    std::vector<FRopeSegment> Segments;
    std::vector<physdk::Joint*> Joints;
    std::vector<FRopeAttachment> Attachments;
    physdk::ShapeDesc SegmentShapeDesc;
    float RopeLength;
};

// out = a . b for row-major 3x3 matrices (nine floats each).
void MultiplyMatrix33(float* Out, const float* A, const float* B);
