#include "physics/rope/RopePhysicsObject.h"

#include "physics/PhysicsManager.h"
#include "physics/actors/RopeActor.h"
#include "physics/bodies/ActorForces.h"
#include "physics/bodies/PrimitiveShapes.h"
#include "physics/joints/ConstraintJoints.h"
#include "physics/joints/JointTuning.h"
#include "physics/rendermesh/PhysicsRenderMesh.h"
#include "physics/scene/PhysicsScene.h"
#include "physics/scene/PhysicsSceneWrapper.h"

#include <algorithm>
#include <cmath>

namespace
{
// Also rejects NaN and infinity, which a plain comparison with zero would not do for infinity.
bool PositiveFinite(float V)
{
    return std::isfinite(V) && V > 0.0f;
}

physdk::Vec3 ToVec3(const FVector& V)
{
    return physdk::Vec3(V.X, V.Y, V.Z);
}

// Any unit vector perpendicular to the unit vector A.
physdk::Vec3 PerpendicularTo(const physdk::Vec3& A)
{
    // The seed must not be parallel to A, or the cross product would have no length to divide by.
    // For A = (1, 0, 0) the Y axis is taken and the result is (0, 0, 1).
    const physdk::Vec3 Seed = std::fabs(A.x) < 0.9f ? physdk::Vec3(1, 0, 0) : physdk::Vec3(0, 1, 0);
    physdk::Vec3 N = A.Cross(Seed);
    return N * (1.0f / N.Length());
}

// Gives both sides of a joint the same frame in the world (axis and normal
// unit and perpendicular), each in its own actor's frame (the world's
// without an actor). The joints' angular motions are free, so the frames
// only have to agree at the start: frames that disagree by a quarter turn of
// swing sit where the simulation's swing angles are singular.
void SetGlobalFrame(physdk::D6JointDesc& Desc, const physdk::Vec3& Axis, const physdk::Vec3& Normal)
{
    for (int32_t Side = 0; Side < 2; ++Side)
    {
        physdk::Vec3 LocalAxis = Axis, LocalNormal = Normal;
        if (Desc.Actors[Side])
        {
            // The transpose of a rotation is its inverse, so this takes world directions into the
            // actor's frame. Desc.Actors must be set before this function is called.
            const physdk::Mat33 ToLocal = Desc.Actors[Side]->GetGlobalPose().M.Transposed();
            LocalAxis = ToLocal * Axis;
            LocalNormal = ToLocal * Normal;
        }
        Desc.LocalAxis[Side] = LocalAxis;
        Desc.LocalNormal[Side] = LocalNormal;
    }
}

// A segment's long axis (Y) turned to point down.
const physdk::Mat33 HangingDown = [] {
    // The second column is (0, 0, -1), which is where local Y ends up. The determinant is 1, so
    // this is a true rotation and not a mirror.
    physdk::Mat33 M;
    M.Row[0] = physdk::Vec3(1, 0, 0);
    M.Row[1] = physdk::Vec3(0, 0, 1);
    M.Row[2] = physdk::Vec3(0, -1, 0);
    return M;
}();
} // namespace

// Splits the rope into whole segments that fill its length exactly. A length of 250 with segments
// of 100 gives 2.5 pieces, so 3 segments of 0.8333 m. When it returns false, Out is untouched.
bool FRopeLayout::Compute(const FRopeSettings& Settings, FRopeLayout& Out)
{
    if (!PositiveFinite(Settings.Length) || !PositiveFinite(Settings.SegmentLength) ||
        !PositiveFinite(Settings.Diameter))
        return false;
    const float L = Settings.Length * 0.01f;
    float S = Settings.SegmentLength * 0.01f;
    const double Pieces = double(L) / double(S);
    // Tested before the conversion to int, which is undefined for values out of range. Written as
    // a negation so that NaN is refused too.
    if (!(Pieces < double(MaxSegments)))
        return false;
    int32_t N = int32_t(Pieces);
    // Rounds up and shortens the segments. A rope shorter than one segment starts from N = 0 and
    // becomes a single segment of the rope's own length.
    if (L > float(N) * S)
    {
        ++N;
        S = L / float(N);
    }
    if (N < 1)
        return false;
    Out.Count = N;
    Out.RopeLength = L;
    Out.SegmentLength = S;
    // Halves the diameter and converts to metres in one step: 10 units become a radius of 0.05.
    Out.Radius = Settings.Diameter * 0.005f;
    return true;
}

// Describes the joint between two neighbours; the caller fills in the two actors. Build and
// SetSegmentRangeGravity both use it, so joints made again later follow the same rules as the
// first ones.
physdk::D6JointDesc BuildRopeJointDesc(float Height, const FRopeSettings& Settings)
{
    physdk::D6JointDesc Desc = DefaultD6JointDesc();
    for (int32_t Side = 0; Side < 2; ++Side)
    {
        Desc.LocalNormal[Side] = physdk::Vec3(0, 0, 1);
        Desc.LocalAxis[Side] = physdk::Vec3(0, 1, 0);
    }
    // The +Y end of the earlier segment meets the -Y end of the later one. With a height of 1 the
    // anchors are at 0.5 and -0.5 on the long axes.
    Desc.LocalAnchor[0] = physdk::Vec3(0, Height * 0.5f, 0);
    Desc.LocalAnchor[1] = physdk::Vec3(0, -Height * 0.5f, 0);
    // With a spring, the joint may stretch and is pulled back; otherwise the ends are locked
    // together. The spring is given per engine unit, so 5 becomes 500 per metre. Negative damping
    // counts as none.
    if (Settings.StretchSpring > 0.0f)
    {
        Desc.XMotion = Desc.YMotion = Desc.ZMotion = physdk::D6Limited;
        Desc.LinearLimit = {0.0f, 0.0f, Settings.StretchSpring * 100.0f, std::max(Settings.StretchDamping, 0.0f)};
    }
    else
        Desc.XMotion = Desc.YMotion = Desc.ZMotion = physdk::D6Locked;
    // Both twist limits are the same, so the spring works against twist in either direction.
    if (Settings.TwistSpring > 0.0f)
    {
        Desc.TwistMotion = physdk::D6Limited;
        Desc.TwistLimitLow = Desc.TwistLimitHigh = {0.0f, 0.0f, Settings.TwistSpring,
                                                    std::max(Settings.TwistDamping, 0.0f)};
    }
    else
        Desc.TwistMotion = physdk::D6Locked;
    // Free swing is what lets the rope bend at its joints.
    Desc.Swing1Motion = Desc.Swing2Motion = physdk::D6Free;
    if (Settings.ProjectionDistance > 0.0f)
    {
        Desc.ProjectionMode = 1;
        Desc.ProjectionDistance = Settings.ProjectionDistance * 0.01f;
    }
    else
        Desc.ProjectionMode = 0;
    return Desc;
}

// Returns null when the rope, the wrapper or its scene is absent, or when the layout is refused.
// Build relies on these checks and doesn't repeat them.
FRopePhysicsObject* FRopePhysicsObject::Create(ARope* Rope, const FVector& Start, FPhysicsSceneWrapper* Wrapper)
{
    FRopeLayout Layout;
    if (!Rope || !Wrapper || !Wrapper->GetScene() || !FRopeLayout::Compute(Rope->RopeSettings, Layout))
        return nullptr;
    auto* Object = new FRopePhysicsObject(Rope, Wrapper, Layout);
    Object->Build(Rope, Start, Layout);
    return Object;
}

// The object owns the render mesh and deletes it in its destructor. RopeLength is in metres.
FRopePhysicsObject::FRopePhysicsObject(ARope* Rope, FPhysicsSceneWrapper* Wrapper, const FRopeLayout& Layout)
    : FPhysicsObject(Rope, Wrapper, 0), Geometry(new FPhysicsRenderMesh()), RopeLength(Layout.RopeLength)
{
}

// All segments are made from one shape description. It is a member because Attach and
// SetSegmentRangeGravity later read the segment height from it.
void FRopePhysicsObject::Build(ARope* Rope, const FVector& Start, const FRopeLayout& Layout)
{
    physdk::Scene* Scene = SceneWrapper->GetScene();
    SegmentShapeDesc = physdk::ShapeDesc();
    SegmentShapeDesc.Type = physdk::ShapeCapsule;
    SegmentShapeDesc.Radius = Layout.Radius;
    SegmentShapeDesc.Height = Layout.SegmentLength;
    // The skeleton is requested for the shape described so far, so the type, radius and height
    // must be set before this.
    const uint32_t BodyFlags = Rope->BodySettings.BodyFlags;
    if (BodyFlags & (0x800u | 0x1000u))
        SegmentShapeDesc.Skeleton = GPhysicsManager.GetCCDSkeleton(SegmentShapeDesc, false);
    // The first skin decides the surface; the rope's material stands in when there is none.
    UObject* Surface = Rope->GetSkinCount() > 0 ? Rope->GetSkin(0) : nullptr;
    ApplyShapeMaterialAndGroups(Scene, SegmentShapeDesc, Surface ? Surface : Rope->GetMaterial(),
                                &Rope->PhysicsGroups, Rope->GetMaterial(), true, false, true);
    ApplySkinWidth(SegmentShapeDesc, Rope->PhysicsGroups.Skin);
    ComputeShapeDensity(Scene, SegmentShapeDesc, Rope->PhysicsGroups.Skin <= 0.0f);

    physdk::BodyDesc Body = BodyDescFromSettings(Rope->BodySettings);
    Body.CcdMotionThreshold = Layout.Radius;

    physdk::ActorDesc Desc;
    // Desc keeps pointers to the shape and body descriptions, so both must live until the last
    // CreateActor call.
    Desc.Shapes.push_back(&SegmentShapeDesc);
    Desc.Body = &Body;
    Desc.Density = 1000.0f;
    const uint32_t Flags = Rope->PhysicsGroups.Flags;
    if (Flags & CGF_ActorFlag2)
        Desc.Flags |= physdk::AF_DisableResponse;
    if (Flags & CGF_KinematicFlag)
        Desc.Flags |= physdk::AF_ContactModification;
    Desc.Group = (Flags & CGF_ActorGroup1) ? 1 : 0;
    // Every segment points back to the rope actor; the destructor clears this before it releases
    // the body.
    Desc.UserData = Rope;

    // Held to the end of the function, so the bodies and their joints are added under one lock.
    FSceneLock Lock(SceneWrapper);
    Segments.resize(size_t(Layout.Count));
    // The rope starts hanging straight down from the start, each segment's
    // long axis pointing down so that neighbours share their joint anchor.
    // (Folding it on itself at the start would give every joint a half turn
    // of swing, where the simulation's swing angles are singular.)
    Desc.GlobalPose.M = HangingDown;
    for (int32_t I = 0; I < Layout.Count; ++I)
    {
        // Poses are at segment centres, hence the extra half: with segments of 0.5 m they lie
        // 0.25, 0.75 and 1.25 m below the start.
        Desc.GlobalPose.t = ToSdk(Start) - physdk::Vec3(0, 0, (float(I) + 0.5f) * Layout.SegmentLength);
        Segments[size_t(I)].SDKActor = Scene->CreateActor(Desc);
    }
    const physdk::D6JointDesc JointDesc = BuildRopeJointDesc(Layout.SegmentLength, Rope->RopeSettings);
    // The layout has at least one segment, so this size can't go below zero; a rope of one segment
    // has no joints.
    Joints.assign(size_t(Layout.Count - 1), nullptr);
    for (int32_t I = 0; I + 1 < Layout.Count; ++I)
    {
        physdk::D6JointDesc Pair = JointDesc;
        Pair.Actors[0] = Segments[size_t(I)].SDKActor;
        Pair.Actors[1] = Segments[size_t(I) + 1].SDKActor;
        // A pair with a missing body gets no joint, and its entry stays null.
        if (Pair.Actors[0] && Pair.Actors[1])
            Joints[size_t(I)] = Scene->CreateJoint(Pair);
    }
}

// Joints go before the bodies they connect. After ForgetSDKObjects there is no wrapper, so only
// the render mesh is freed.
FRopePhysicsObject::~FRopePhysicsObject()
{
    if (SceneWrapper && SceneWrapper->GetScene())
    {
        physdk::Scene* Scene = SceneWrapper->GetScene();
        FSceneLock Lock(SceneWrapper);
        for (physdk::Joint* Joint : Joints)
            if (Joint)
                Scene->ReleaseJoint(*Joint);
        for (FRopeAttachment& Entry : Attachments)
            if (Entry.Joint)
                Scene->ReleaseJoint(*Entry.Joint);
        for (FRopeSegment& Segment : Segments)
            if (Segment.SDKActor)
            {
                // Clears the actor's pointer only while it still leads here, so that an object
                // which has already taken this one's place is kept.
                if (Actor && Actor->msPhysics.PhysicsObject == this)
                    Actor->msPhysics.PhysicsObject = nullptr;
                Segment.SDKActor->UserData = nullptr;
                // Needs the body's shapes, so it must run before the body is released.
                SceneWrapper->ReleaseShapesFromCaches(*Segment.SDKActor);
                Scene->ReleaseActor(*Segment.SDKActor);
            }
    }
    delete Geometry;
}

// Drops the SDK pointers without releasing anything, for use when the scene's objects must not be
// touched any more. With the wrapper gone, the destructor makes no SDK calls either.
void FRopePhysicsObject::ForgetSDKObjects()
{
    SceneWrapper = nullptr;
    Segments.clear();
    Joints.clear();
    Attachments.clear();
}

// One waking segment is enough; a rope without segments counts as asleep.
bool FRopePhysicsObject::IsAwake()
{
    for (const FRopeSegment& Segment : Segments)
        if (Segment.SDKActor && !Segment.SDKActor->IsSleeping())
            return true;
    return false;
}

// The actor follows the first segment, the one at the rope's start. The empty test comes before
// the lock, so after ForgetSDKObjects nothing here uses the cleared wrapper.
void FRopePhysicsObject::SyncWithActor(int32_t)
{
    if (Segments.empty())
        return;
    FSceneLock Lock(SceneWrapper);
    if (Segments[0].SDKActor && Actor)
        CopySdkPoseToActor(*Segments[0].SDKActor, *Actor, true);
    BuildRopeGeometry();
}

// A positive counter wakes every segment for that long; zero or less puts them all to sleep.
void FRopePhysicsObject::WakeUp(float Counter)
{
    FSceneLock Lock(SceneWrapper);
    for (FRopeSegment& Segment : Segments)
        if (Segment.SDKActor)
        {
            if (Counter > 0.0f)
                Segment.SDKActor->WakeUp(Counter);
            else
                Segment.SDKActor->PutToSleep();
        }
}

// Every dynamic, non-kinematic segment gets the whole force, so the total grows with the segment
// count: ten such segments receive ten times Force.
void FRopePhysicsObject::AddForce(const FVector& Force)
{
    FSceneLock Lock(SceneWrapper);
    for (FRopeSegment& Segment : Segments)
        if (Segment.SDKActor && Segment.SDKActor->IsDynamic() &&
            !(Segment.SDKActor->GetBodyFlags() & physdk::BF_Kinematic))
            Segment.SDKActor->AddForce(ToVec3(Force), physdk::Force);
}

void FRopePhysicsObject::SetQueryable(bool bQueryable)
{
    FSceneLock Lock(SceneWrapper);
    for (FRopeSegment& Segment : Segments)
        if (Segment.SDKActor)
            SetShapesRaycastable(*Segment.SDKActor, bQueryable);
}

// A rope has no bones, so the segment number serves as one. Returns -1 for a null shape or one
// that belongs to another body.
int32_t FRopePhysicsObject::GetBoneIndexOfShape(const physdk::Shape* Shape)
{
    if (!Shape)
        return -1;
    const physdk::Actor* Owner = &Shape->GetActor();
    for (size_t I = 0; I < Segments.size(); ++I)
        if (Segments[I].SDKActor == Owner)
            return int32_t(I);
    return -1;
}

physdk::Actor* FRopePhysicsObject::GetSDKActor(int32_t Index)
{
    if (Index < 0 || Index >= NumSegments())
        return nullptr;
    return Segments[size_t(Index)].SDKActor;
}

// A negative index means all segments. Entries can be null where a body was not created, so
// callers have to test them.
void FRopePhysicsObject::CollectSDKActors(std::vector<physdk::Actor*>& Out, int32_t Index)
{
    if (Segments.empty() || Index >= NumSegments())
        return;
    if (Index >= 0)
    {
        Out.push_back(Segments[size_t(Index)].SDKActor);
        return;
    }
    for (const FRopeSegment& Segment : Segments)
        Out.push_back(Segment.SDKActor);
}

// Takes the first segment's mass times the count, which holds because all segments are built from
// the same description: 0.2 each over ten segments gives 2. Returns -1 when there is no first
// body.
float FRopePhysicsObject::GetMass()
{
    if (Segments.empty() || !Segments[0].SDKActor)
        return -1.0f;
    return Segments[0].SDKActor->GetMass() * float(Segments.size());
}

// Returns -1 for a rope without segments, which a caller can tell from the 0 of a rope at rest.
float FRopePhysicsObject::GetKineticEnergy()
{
    if (Segments.empty())
        return -1.0f;
    float Sum = 0.0f;
    for (const FRopeSegment& Segment : Segments)
        if (Segment.SDKActor)
            Sum += Segment.SDKActor->ComputeKineticEnergy();
    return Sum;
}

// Makes the attachments again from the settings, but only while the actor's ConstraintSwitch is 2.
// The result is true in either case.
bool FRopePhysicsObject::InitJoints()
{
    if (!Actor || Actor->ConstraintSwitch != 2)
        return true;
    // Releasing blanks a slot without erasing it, so the loop's indices stay valid and Attach can
    // fill the same slots again.
    for (int32_t I = 0; I < int32_t(Attachments.size()); ++I)
        if (Attachments[size_t(I)].Joint)
            ReleaseAttachment(I);
    const FRopeSettings& Settings = static_cast<ARope*>(Actor)->RopeSettings;
    for (const FRopeAttachmentDef& Def : Settings.Attachments)
        Attach(Def);
    return true;
}

// Pairs every segment with the body of each listed actor: 3 such bodies and 20 segments make 60
// pairs. Entries without a body are skipped.
bool FRopePhysicsObject::InitIgnoredPairs()
{
    if (!Actor || !SceneWrapper)
        return true;
    FSceneLock Lock(SceneWrapper);
    for (AActor* Entry : Actor->NoCollisionActors)
    {
        physdk::Actor* Other = NoCollisionBodyOf(*Actor, Entry);
        if (!Other)
            continue;
        for (FRopeSegment& Segment : Segments)
            if (Segment.SDKActor)
                IgnorePair(Segment.SDKActor->GetScene(), *Segment.SDKActor, *Other);
    }
    return true;
}

// Calls Each for the live segments from First to Last, both included. A negative First means the
// start, and a Last that is negative or past the end means the last segment. With ten segments,
// (-1, -1) covers 0 to 9, (3, 5) covers three, and a First past Last covers none.
template <typename Fn> void FRopePhysicsObject::ForRange(int32_t First, int32_t Last, Fn&& Each)
{
    const int32_t Count = NumSegments();
    const int32_t From = std::max(First, 0);
    const int32_t To = (Last < 0 || Last >= Count) ? Count - 1 : Last;
    for (int32_t I = From; I <= To; ++I)
        if (physdk::Actor* Segment = Segments[size_t(I)].SDKActor)
            Each(Segment);
}

// The force isn't shared out: each segment in the range receives all of it.
void FRopePhysicsObject::AddSegmentForce(const FVector& Force, int32_t Mode, int32_t LocalMask, int32_t First,
                                         int32_t Last)
{
    ForRange(First, Last, [&](physdk::Actor* Segment) { AddActorForce(Force, Segment, Mode, LocalMask); });
}

void FRopePhysicsObject::AddSegmentForceAtPosition(const FVector& Force, int32_t Mode, int32_t LocalMask,
                                                   const FVector& Position, bool bPositionLocal, int32_t First,
                                                   int32_t Last)
{
    ForRange(First, Last, [&](physdk::Actor* Segment) {
        AddActorForceAtPosition(LocalMask, Segment, Force, Mode, Position, bPositionLocal);
    });
}

void FRopePhysicsObject::AddSegmentTorque(const FVector& Torque, int32_t Mode, int32_t LocalMask, int32_t First,
                                          int32_t Last)
{
    ForRange(First, Last, [&](physdk::Actor* Segment) { AddActorTorque(Torque, Segment, Mode, LocalMask); });
}

// Ties one segment to a target actor or to the world and returns the slot number, or -1 without a
// scene or segments. It first picks the segment and the anchor along it, then the point or line to
// hold it to, then the joint's freedoms, and last a slot in the table.
int32_t FRopePhysicsObject::Attach(const FRopeAttachmentDef& Def)
{
    physdk::Scene* Scene = SceneWrapper ? SceneWrapper->GetScene() : nullptr;
    const int32_t Last = NumSegments() - 1;
    if (!Scene || Last < 0 || !(RopeLength > 0.0f))
        return -1;
    const float Height = SegmentShapeDesc.Height;

    // The segment and the anchor along its long axis.
    const float Along = std::isfinite(Def.Position) ? Def.Position * RopeLength : 0.0f;
    // Clamping comes before the conversion, so the int can't overflow. On a 10 m rope of ten
    // segments, a position of 0.53 gives Along 5.3, segment 5 and Centre 5.5.
    const int32_t Chosen = int32_t(std::clamp(Along / Height, -1.0f, float(Last)));
    int32_t Segment = std::max(Chosen, 0);
    float Centre = (float(Segment) + 0.5f) * Height;
    float Offset;
    // Kinds 1 and 3 take the near and far end of the chosen segment. Kinds 2 and 4 take the same
    // two places along the rope, but on the neighbour that shares them; at the rope's ends there
    // is no neighbour and the chosen segment is used.
    switch (Def.EndKind)
    {
    case 1:
        Offset = -Height * 0.5f;
        break;
    case 2:
        if (Chosen > 0)
        {
            --Segment;
            // Centre must move together with Segment, as both are used below to work out the
            // stored position.
            Centre -= Height;
            Offset = Height * 0.5f;
        }
        else
            Offset = -Height * 0.5f;
        break;
    case 3:
        Offset = Height * 0.5f;
        break;
    case 4:
        if (Segment < Last)
        {
            ++Segment;
            Centre += Height;
            Offset = -Height * 0.5f;
        }
        else
            Offset = Height * 0.5f;
        break;
    default:
        // Keeps the exact place: in the example above the offset is 5.3 - 5.5 = -0.2. At position
        // 1 the segment is held at 9 and the offset becomes 0.5, its far end.
        Offset = Along - Centre;
        break;
    }

    // The attachment's point, and for lines their axis and half length.
    FVector Point = Def.PointA;
    physdk::Vec3 Axis(1, 0, 0);
    float HalfLength = 0.0f;
    if (Def.GeometryKind == RopeGeom_TargetLine || Def.GeometryKind == RopeGeom_WorldLine)
    {
        const FVector Line = Def.PointB - Def.PointA;
        const float LengthSq = Line.SizeSquared();
        // A line is held by its midpoint, so the half length can serve as the limit in both
        // directions.
        Point = (Def.PointA + Def.PointB) * 0.5f;
        // Below 0.01 units the direction is not computed, which avoids dividing by a length near
        // zero, and the axis stays X. When both points are equal HalfLength is exactly 0, and the
        // joint is made as for a point.
        if (LengthSq < 0.0001f)
            HalfLength = LengthSq;
        else
        {
            const float Length = std::sqrt(LengthSq);
            Axis = ToVec3(Line * (1.0f / Length));
            HalfLength = Length * 0.5f;
        }
    }

    physdk::D6JointDesc Desc = DefaultD6JointDesc();
    physdk::Vec3 Anchor = ToSdk(Point);
    if (Def.GeometryKind == RopeGeom_TargetPoint || Def.GeometryKind == RopeGeom_TargetLine)
    {
        FPhysicsObject* TargetObject = FPhysicsScene::GetPhysicsObject(Def.Target);
        physdk::Actor* TargetActor = TargetObject ? TargetObject->GetSDKActor(Def.TargetPart) : nullptr;
        // A dynamic target takes part in the joint, so the anchor stays in its own frame. In the
        // two cases below side 0 has no actor, and the anchor has to be moved into the world
        // instead.
        if (TargetActor && TargetActor->IsDynamic())
            Desc.Actors[0] = TargetActor;
        else if (TargetActor)
        {
            const physdk::Mat34 Pose = TargetActor->GetGlobalPose();
            Anchor = Pose.Transform(Anchor);
            Axis = Pose.M * Axis;
        }
        else if (Actor)
        {
            // Without a target body the point is taken relative to the rope's own actor. That
            // frame is in engine units, so it is applied to Point and the result converted, not to
            // the anchor, which is already in metres.
            const FCoords Frame = Actor->GetLocalToWorldCoords();
            const FVector World = Frame.Origin + Frame.XAxis * Point.X + Frame.YAxis * Point.Y + Frame.ZAxis * Point.Z;
            Anchor = ToSdk(World);
            const FVector Dir = Frame.XAxis * Axis.x + Frame.YAxis * Axis.y + Frame.ZAxis * Axis.z;
            Axis = ToVec3(Dir);
        }
    }
    Desc.Actors[1] = Segments[size_t(Segment)].SDKActor;
    Desc.LocalAnchor[0] = Anchor;
    // A segment's long axis is its local Y, so the offset goes there.
    Desc.LocalAnchor[1] = physdk::Vec3(0, Offset, 0);
    // Lets the segment slide along the line and nowhere else. A line of 200 units has a half
    // length of 100, so the limit is 1 m to each side of the midpoint.
    if (HalfLength != 0.0f)
    {
        Desc.XMotion = physdk::D6Limited;
        Desc.YMotion = Desc.ZMotion = physdk::D6Locked;
        Desc.LinearLimit.Value = HalfLength * 0.01f;
        SetGlobalFrame(Desc, Axis, PerpendicularTo(Axis));
    }
    else if (Def.Spring > 0.0f && Def.Damping >= 0.0f)
    {
        Desc.XMotion = Desc.YMotion = Desc.ZMotion = physdk::D6Limited;
        Desc.LinearLimit = {0.0f, 0.0f, Def.Spring, Def.Damping};
    }
    else
        Desc.XMotion = Desc.YMotion = Desc.ZMotion = physdk::D6Locked;
    // An attachment holds a place, not a direction, so the segment may turn freely about it.
    Desc.TwistMotion = Desc.Swing1Motion = Desc.Swing2Motion = physdk::D6Free;
    if (HalfLength == 0.0f && Desc.Actors[1])
    {
        // The segment's own default frame, shared by the other side.
        const physdk::Mat33 Segment = Desc.Actors[1]->GetGlobalPose().M;
        SetGlobalFrame(Desc, Segment * Desc.LocalAxis[1], Segment * Desc.LocalNormal[1]);
    }

    physdk::Joint* Joint = Desc.Actors[1] ? Scene->CreateJoint(Desc) : nullptr;
    // Takes the lowest free slot and grows the table only when all are used, so the numbers
    // callers hold stay valid. With slot 1 of three released, the next attachment gets 1. The slot
    // is taken even if no joint was made.
    size_t Index = 0;
    while (Index < Attachments.size() && Attachments[Index].bUsed)
        ++Index;
    if (Index == Attachments.size())
        Attachments.emplace_back();
    FRopeAttachment& Entry = Attachments[Index];
    Entry.Joint = Joint;
    // Stores where the anchor really is, which an end kind may have moved: 0.53 with kind 1 gives
    // (5.5 - 0.5) / 10 = 0.5.
    Entry.Position = (Offset + Centre) / RopeLength;
    Entry.Segment = Segment;
    Entry.bUsed = true;
    return int32_t(Index);
}

// Blanks the slot and leaves the table's length alone, as the other slots are known by their
// numbers. Indices out of range do nothing.
void FRopePhysicsObject::ReleaseAttachment(int32_t Index)
{
    if (Index < 0 || Index >= int32_t(Attachments.size()))
        return;
    FRopeAttachment& Entry = Attachments[size_t(Index)];
    if (Entry.Joint && SceneWrapper && SceneWrapper->GetScene())
        SceneWrapper->GetScene()->ReleaseJoint(*Entry.Joint);
    Entry = FRopeAttachment();
}

// False means only that the index is out of range. A segment without a body returns true with the
// unit frame at the origin, which is why Out is reset first.
bool FRopePhysicsObject::GetSegmentPose(FRopeSegmentPose& Out, int32_t Index) const
{
    Out = FRopeSegmentPose();
    Out.Coords = FCoords(FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0), FVector(0, 0, 1));
    if (Index < 0 || Index >= NumSegments())
        return false;
    const physdk::Actor* Segment = Segments[size_t(Index)].SDKActor;
    if (!Segment)
        return true;
    const physdk::Mat34 Pose = Segment->GetGlobalPose();
    Out.Coords.Origin = FromSdk(Pose.t);
    // The rotation's columns are the body's axes in the world, so YAxis is the segment's long
    // axis.
    const physdk::Vec3 X = Pose.M.Column(0), Y = Pose.M.Column(1), Z = Pose.M.Column(2);
    Out.Coords.XAxis = FVector(X.x, X.y, X.z);
    Out.Coords.YAxis = FVector(Y.x, Y.y, Y.z);
    Out.Coords.ZAxis = FVector(Z.x, Z.y, Z.z);
    Out.bKinematic = (Segment->GetBodyFlags() & physdk::BF_Kinematic) != 0;
    return true;
}

float FRopePhysicsObject::GetAttachmentDistance(int32_t Index) const
{
    if (Index < 0 || Index >= int32_t(Attachments.size()) || !Attachments[size_t(Index)].Joint)
        return 0.0f;
    // Negative results count as 0 before the root is taken, and the factor converts metres to
    // units: 0.04 gives 0.2 m, so 20.
    return std::sqrt(std::max(JointSeparation(*Attachments[size_t(Index)].Joint, 0.0f, -1.0f), 0.0f)) * 100.0f;
}

// Asks for a used slot, not for a joint, so it also answers for an attachment whose joint could
// not be made. The outputs are untouched when it returns false.
bool FRopePhysicsObject::GetAttachmentInfo(int32_t Index, float& OutFraction, int32_t& OutSegment) const
{
    if (Index < 0 || Index >= int32_t(Attachments.size()) || !Attachments[size_t(Index)].bUsed)
        return false;
    OutFraction = Attachments[size_t(Index)].Position;
    OutSegment = Attachments[size_t(Index)].Segment;
    return true;
}

// Switches gravity for the segments from A to B, both included and in either order, and remakes
// the joints between them with the given settings. Nothing happens when A equals B or either is
// out of range.
void FRopePhysicsObject::SetSegmentRangeGravity(int32_t A, int32_t B, const FRopeSettings& Settings, bool bDisable)
{
    const int32_t Count = NumSegments();
    physdk::Scene* Scene = SceneWrapper ? SceneWrapper->GetScene() : nullptr;
    if (!Scene || A == B || A < 0 || B < 0 || A >= Count || B >= Count)
        return;
    const int32_t From = std::min(A, B), To = std::max(A, B);
    for (int32_t I = From; I <= To; ++I)
        if (physdk::Actor* Segment = Segments[size_t(I)].SDKActor)
        {
            if (bDisable)
                Segment->RaiseBodyFlag(physdk::BF_DisableGravity);
            else
                Segment->ClearBodyFlag(physdk::BF_DisableGravity);
        }
    // Uses the height the segments were built with, so the new anchors still meet at their ends.
    const physdk::D6JointDesc Template = BuildRopeJointDesc(SegmentShapeDesc.Height, Settings);
    for (int32_t I = From; I < To; ++I)
    {
        physdk::Joint*& Joint = Joints[size_t(I)];
        if (Joint)
            Scene->ReleaseJoint(*Joint);
        // Cleared before the new joint is made, so that a pair with a missing body doesn't keep a
        // pointer to the released one.
        Joint = nullptr;
        physdk::D6JointDesc Pair = Template;
        Pair.Actors[0] = Segments[size_t(I)].SDKActor;
        Pair.Actors[1] = Segments[size_t(I) + 1].SDKActor;
        if (Pair.Actors[0] && Pair.Actors[1])
            Joint = Scene->CreateJoint(Pair);
    }
}
