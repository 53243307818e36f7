/*
 * Builds SDK shape descriptors from a mesh's boxes, capsules and spheres under an actor's draw
 * scale. AddPrimitiveShapes sorts the scale into uniform, one odd axis or fully uneven, and keeps
 * the primitives whose form survives it. FinishShape then gives a kept shape its material and
 * groups, skin and density, in that order, because the later steps read what the earlier ones set.
 * Descriptors live in the caller's Storage while Desc holds pointers to them, so Storage has to
 * outlive the use of Desc. ShapeOptionsOfActor fills the options that come from the actor.
 */
#include "physics/bodies/PrimitiveShapes.h"

#include "engine/actor/Actor.h"
#include "mesh_anim/static_mesh/PhysicsShapes.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsMaterial.h"
#include "physics/scene/PhysicsSceneWrapper.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float Unit = 0.01f;     // engine units to metres
// In metres, applied after the conversion: a half extent of 0.5 units would be 0.005 and is raised
// to 0.01.
constexpr float MinSize = 0.01f;  // the smallest dimension a shape keeps
// Serves for scale factors as well as for the cosines in Parallel, where 0.001 allows a tilt of
// about 2.5 degrees.
constexpr float AxisTolerance = 0.001f;

// Expects a unit quaternion. The columns of the result are the rotated axes.
physdk::Mat33 QuatMatrix(const FQuat& Q)
{
    const float X = Q.X, Y = Q.Y, Z = Q.Z, W = Q.W;
    physdk::Mat33 M;
    M.Row[0] = physdk::Vec3(1 - 2 * (Y * Y + Z * Z), 2 * (X * Y - Z * W), 2 * (X * Z + Y * W));
    M.Row[1] = physdk::Vec3(2 * (X * Y + Z * W), 1 - 2 * (X * X + Z * Z), 2 * (Y * Z - X * W));
    M.Row[2] = physdk::Vec3(2 * (X * Z - Y * W), 2 * (Y * Z + X * W), 1 - 2 * (X * X + Y * Y));
    return M;
}

physdk::Mat33 FromColumns(const physdk::Vec3& A, const physdk::Vec3& B, const physdk::Vec3& C)
{
    physdk::Mat33 M;
    M.Row[0] = physdk::Vec3(A.x, B.x, C.x);
    M.Row[1] = physdk::Vec3(A.y, B.y, C.y);
    M.Row[2] = physdk::Vec3(A.z, B.z, C.z);
    return M;
}

physdk::Vec3 Normalised(const physdk::Vec3& V)
{
    const float Length = V.Length();
    // A zero vector comes back unchanged, which avoids a division by zero.
    return Length > 0.0f ? V * (1.0f / Length) : V;
}

physdk::Vec3 TimesSigns(const physdk::Vec3& V, const FVector& Signs)
{
    return physdk::Vec3(V.x * Signs.X, V.y * Signs.Y, V.z * Signs.Z);
}

physdk::Vec3 Cross(const physdk::Vec3& A, const physdk::Vec3& B)
{
    return physdk::Vec3(A.y * B.z - A.z * B.y, A.z * B.x - A.x * B.z, A.x * B.y - A.y * B.x);
}

bool AnyNegative(const FVector& Signs)
{
    return Signs.X < 0.0f || Signs.Y < 0.0f || Signs.Z < 0.0f;
}

float SignOf(float V)
{
    return V > 0.0f ? 1.0f : V < 0.0f ? -1.0f : 0.0f;
}

bool Parallel(const physdk::Vec3& Axis, const physdk::Vec3& Odd)
{
    // Both vectors must have unit length. The outer absolute value lets opposite directions count
    // as parallel, so the sign of the odd axis does not matter.
    return std::fabs(std::fabs(Axis.Dot(Odd)) - 1.0f) < AxisTolerance;
}

physdk::Vec3 Scaled(const FVector& Center, const FVector& Scale)
{
    // Uses the signed scale, so a mirrored centre changes sides: 50 units at a scale of -2 becomes
    // -1 metre.
    return physdk::Vec3(Center.X * Scale.X * Unit, Center.Y * Scale.Y * Unit, Center.Z * Scale.Z * Unit);
}

bool IsTrigger(const physdk::ShapeDesc& Shape)
{
    return (Shape.ShapeFlags & physdk::SF_TriggerMask) != 0;
}

// The rules every primitive shares: group, material and groups, skin,
// density, and a continuous-collision skeleton for moving actors.
void FinishShape(physdk::Scene* Scene, physdk::ShapeDesc& Shape, UObject* Surface, uint8_t Flag,
                 const FPrimitiveShapeOptions& Options)
{
    Shape.Group = Options.Group;
    // Has to run first: it sets the trigger flags and the material index that the next steps test.
    // A Flag of 1 keeps the shape from becoming a trigger.
    ApplyShapeMaterialAndGroups(Scene, Shape, Surface, Options.Groups, Options.ActorMaterial, Flag == 1,
                                Options.bTriggerFallback, true);
    // Must come before the density, which reads SkinWidth and the enlarged dimensions. Only a
    // positive skin lies outside the original shape, so otherwise the shape counts as solid.
    ApplySkinWidth(Shape, Options.Skin);
    ComputeShapeDensity(Scene, Shape, Options.Skin <= 0.0f);
    if (Options.PhysicsType != 0 && Options.bActorCcd && !IsTrigger(Shape))
        Shape.Skeleton = GPhysicsManager.GetCCDSkeleton(Shape, Options.bDetailedCcd);
}
} // namespace

bool IsUniformScale(const FVector& Scale)
{
    return std::fabs(Scale.X - Scale.Y) < 0.0001f && std::fabs(Scale.Y - Scale.Z) < 0.0001f;
}

// Gives a box its orientation under a scale that may mirror. For an unrotated box with signs (-1,
// 1, 1) the mirrored axes form a left-handed set; negating all three gives (1, 0, 0), (0, -1, 0),
// (0, 0, -1), a true rotation. The box looks the same either way because it is symmetric about its
// centre.
physdk::Mat33 PrimitiveRotationToPose(const FQuat& Rotation, const FVector& Signs)
{
    const physdk::Mat33 M = QuatMatrix(Rotation);
    physdk::Vec3 Axes[3] = {M.Column(0), M.Column(1), M.Column(2)};
    if (AnyNegative(Signs))
    {
        // Mirrored by the signs; an odd count of mirrors is turned back into a rotation.
        const int32_t Negatives = int32_t(Signs.X < 0.0f) + int32_t(Signs.Y < 0.0f) + int32_t(Signs.Z < 0.0f);
        for (physdk::Vec3& Axis : Axes)
        {
            Axis = TimesSigns(Axis, Signs);
            if (Negatives % 2)
                Axis = Axis * -1.0f;
        }
    }
    return FromColumns(Normalised(Axes[0]), Normalised(Axes[1]), Normalised(Axes[2]));
}

physdk::Mat33 CapsuleRotationToPose(const FQuat& Rotation, const FVector& Signs)
{
    const physdk::Mat33 M = QuatMatrix(Rotation);
    physdk::Vec3 X = M.Column(0), Y = M.Column(1), Z = M.Column(2);
    if (AnyNegative(Signs))
    {
        // Only the axis matters to a capsule: mirror it, rebuild the others around it.
        Y = Normalised(TimesSigns(Y, Signs));
        // The cross product vanishes when the capsule stands along Z, so the X axis is tried next.
        // Both fail only for an axis of zero length, which gets the default frame.
        X = Cross(Y, physdk::Vec3(0, 0, 1));
        if (X.Length() < 1e-8f)
            X = Cross(Y, physdk::Vec3(1, 0, 0));
        if (X.Length() < 1e-8f)
        {
            X = physdk::Vec3(1, 0, 0);
            Y = physdk::Vec3(0, 1, 0);
        }
        // X cross Y keeps the frame right-handed; lengths are put right by the normalising in the
        // return.
        Z = Cross(X, Y);
    }
    return FromColumns(Normalised(X), Normalised(Y), Normalised(Z));
}

// Decides whether a shape is a trigger or an ordinary collider and fills its group masks. The
// actor's own masks come before those of the physics material, and without an actor the defaults
// above stand.
void ApplyShapeMaterialAndGroups(physdk::Scene* Scene, physdk::ShapeDesc& Shape, UObject* Surface,
                                 const FActorCollisionGroups* Actor, UObject* ActorMaterial, bool bForceOrdinary,
                                 bool bTriggerFallback, bool bUseActorMaterial)
{
    constexpr uint32_t EveryGroup = 0x7FFFF;
    constexpr uint32_t DefaultTriggers = 15;
    if (!Surface && bUseActorMaterial)
        Surface = ActorMaterial;
    // Without a scene there is no material table to search, so MaterialIndex keeps the value it
    // had.
    if (Scene)
        Shape.MaterialIndex = FindSceneMaterialIndex(*Scene, Surface, nullptr);
    const FPhysicsMaterialFields& Physics = ResolvePhysicsMaterial(Surface);
    const bool bOwnPhysics = OwnPhysicsMaterial(Surface) != nullptr;
    uint32_t Collide = EveryGroup;
    uint32_t Triggers = DefaultTriggers;
    // With CGF_OwnMasks the material's masks are not consulted at all, even when both of the
    // actor's are zero.
    if (Actor && (Actor->Flags & CGF_OwnMasks))
    {
        Collide = Actor->Masks[2];
        Triggers = Actor->Masks[3];
    }
    else if (Actor)
    {
        Collide = Physics.CollisionGroups;
        Triggers = Physics.TriggerGroups;
        // A material that names no groups of either kind would touch nothing, so it collides with
        // every group instead.
        if (Collide == 0 && Triggers == 0)
            Collide = EveryGroup;
    }
    // With a physics material of its own, a surface is a trigger when it has trigger groups but no
    // collision groups: masks of 0 and 4 give groups {0, 4, 0, 0}. Without one, only the caller's
    // fallback decides. bForceOrdinary overrules both.
    const bool bTrigger =
        !bForceOrdinary && ((bOwnPhysics && Triggers != 0 && Collide == 0) || (!bOwnPhysics && bTriggerFallback));
    if (bTrigger)
    {
        Shape.ShapeFlags |= 0x104B;
        Shape.Groups = physdk::GroupsMask{0, Triggers ? Triggers : DefaultTriggers, 0, 0};
    }
    else
        Shape.Groups = physdk::GroupsMask{Collide, 0, Actor ? Actor->Masks[0] : EveryGroup, Actor ? Actor->Masks[1] : 0};
    if (Actor && (Actor->ShapeFlags & PSF_ShapeFlag2000))
        Shape.ShapeFlags |= 0x2000;
}

// A positive skin is added around the shape, while a zero or negative one lies inside it and
// leaves the size alone. Convex and mesh shapes are not changed here.
void ApplySkinWidth(physdk::ShapeDesc& Shape, float Skin)
{
    if (IsTrigger(Shape))
        return;
    // In metres. A sphere of radius 0.5 with a skin of 2 units gets a SkinWidth of 0.02 and a
    // radius of 0.52; with -2 the radius stays 0.5.
    const float A = std::fabs(Skin * Unit);
    if (Shape.Type == physdk::ShapeSphere || Shape.Type == physdk::ShapeCapsule)
    {
        if (Skin > 0.0f)
        {
            Shape.SkinWidth = A;
            Shape.Radius += A;
        }
        else
            Shape.SkinWidth = std::min(Shape.Radius, A);
    }
    else if (Shape.Type == physdk::ShapeBox)
    {
        if (Skin > 0.0f)
        {
            // Dimensions are half extents, so adding A to them moves every face outwards by A.
            Shape.SkinWidth = A;
            Shape.Dimensions = Shape.Dimensions + physdk::Vec3(A, A, A);
        }
        else
            Shape.SkinWidth =
                std::min({A, Shape.Dimensions.x, Shape.Dimensions.y, Shape.Dimensions.z});
    }
}

// Sets the density that gives the SDK's full volume the mass of the material really in it: the
// material's density times the share of the volume left after removing the skin and, for a shell,
// the hollow.
void ComputeShapeDensity(physdk::Scene* Scene, physdk::ShapeDesc& Shape, bool bSolid)
{
    // This value stays for triggers, for material index 0, without a scene, and for shapes whose
    // size is unusable.
    Shape.Density = 1.0f;
    if (!Scene || Shape.MaterialIndex == 0 || IsTrigger(Shape))
        return;
    const physdk::Material* Material = Scene->GetMaterialFromIndex(Shape.MaterialIndex);
    const FPhysicsMaterialFields& Physics =
        ResolvePhysicsMaterial(Material ? static_cast<const UObject*>(Material->UserData) : nullptr);
    const float D = Physics.Density;
    const float E = std::max(Physics.ShellThickness * Unit, 0.0f);
    // An inner or absent skin belongs to the body, so nothing is taken off for a solid shape.
    const float K = bSolid ? 0.0f : std::max(Shape.SkinWidth, 0.0f);
    // The hollow's size inside an outer size: none without a shell.
    const auto Inner = [&](float Size) { return E > 0.0f ? std::max(Size - K - E, 0.0f) : 0.0f; };
    float Fraction;
    switch (Shape.Type)
    {
    case physdk::ShapeSphere:
    {
        const float R = Shape.Radius;
        if (!(R > 0.0f))
            return;
        // With R 0.52, K 0.02 and a shell of 0.1, Outer is 0.5 and Hollow 0.4, so the fraction is
        // (0.125 - 0.064) / 0.1406, about 0.43.
        const float Outer = R - K, Hollow = Inner(R);
        Fraction = (Outer * Outer * Outer - Hollow * Hollow * Hollow) / (R * R * R);
        break;
    }
    case physdk::ShapeBox:
    {
        const float L[3] = {2.0f * Shape.Dimensions.x, 2.0f * Shape.Dimensions.y, 2.0f * Shape.Dimensions.z};
        if (L[0] == 0.0f && L[1] == 0.0f && L[2] == 0.0f)
            return;
        float Full = 1.0f, Outer = 1.0f, Hollow = 1.0f;
        for (float Length : L)
        {
            Full *= Length;
            Outer *= std::max(Length - K, 0.0f);
            Hollow *= Inner(Length);
        }
        Fraction = (Outer - Hollow) / Full;
        break;
    }
    case physdk::ShapeCapsule:
    {
        const float R = Shape.Radius, H = Shape.Height;
        if (!(R > 0.0f) || !(H > 0.0f))
            return;
        // Two half spheres plus a cylinder, 4/3 pi r^3 + pi r^2 H, with r^2 taken out. H is the
        // same in all three volumes; only the radius shrinks.
        const auto Volume = [H](float Rho) { return (4.1887903f * Rho + 3.1415927f * H) * Rho * Rho; };
        Fraction = (Volume(R - K) - Volume(Inner(R))) / Volume(R);
        break;
    }
    case physdk::ShapeConvex:
    {
        if (!Shape.Convex)
            return;
        const std::vector<physdk::Vec3>& Points = Shape.Convex->Points();
        const std::vector<uint32_t>& Indices = Shape.Convex->Indices();
        if (Points.empty())
            return;
        physdk::Vec3 Centroid(0, 0, 0);
        for (const physdk::Vec3& P : Points)
            Centroid = Centroid + P;
        Centroid = Centroid * (1.0f / float(Points.size()));
        // The hull's volume with every vertex moved towards the centroid by Inset.
        const auto Volume = [&](float Inset)
        {
            // Positions are taken relative to the centroid, so each triangle forms a tetrahedron
            // with it. The move is along the line from vertex to centroid, not along face normals.
            const auto Moved = [&](uint32_t I) { return Points[I] + Normalised(Centroid - Points[I]) * Inset - Centroid; };
            float Sum = 0.0f;
            for (size_t T = 0; T + 2 < Indices.size(); T += 3)
            {
                // Triangles that point past the vertex list are left out of the sum.
                if (Indices[T] >= Points.size() || Indices[T + 1] >= Points.size() || Indices[T + 2] >= Points.size())
                    continue;
                const physdk::Vec3 A = Moved(Indices[T]), B = Moved(Indices[T + 1]), C = Moved(Indices[T + 2]);
                Sum += A.Dot(Cross(B, C));
            }
            // The triple product is six times the signed volume of a tetrahedron. The winding may
            // make the sum negative, but the sign cancels in the fraction.
            return Sum * 0.16666667f;
        };
        const float Full = Volume(0.0f);
        // A flat hull has no volume to divide by and keeps the density of 1.
        if (Full == 0.0f)
            return;
        const float Outer = bSolid ? Full : Volume(K);
        const float Hollow = E > 0.0f ? Volume(K + E) : 0.0f;
        Fraction = (Outer - Hollow) / Full;
        break;
    }
    // No volume is worked out for a triangle mesh, so it takes the material's density as it is and
    // the shell thickness plays no part.
    case physdk::ShapeMesh: Shape.Density = D; return;
    default: return;
    }
    Shape.Density = Fraction * D;
}

bool AddPrimitiveShapes(FPhysicsSceneWrapper* Wrapper, physdk::ActorDesc& Desc, FShapeDescList& Storage,
                        const FPhysicsShapeSet& Shapes, const FPrimitiveShapeOptions& Options)
{
    if (Shapes.Boxes.Num() == 0 && Shapes.Spheres.Num() == 0 && Shapes.Capsules.Num() == 0)
        return false;
    const FVector S = Options.DrawScale3D * Options.DrawScale;
    const FVector Abs(std::fabs(S.X), std::fabs(S.Y), std::fabs(S.Z));
    const FVector Signs(SignOf(S.X), SignOf(S.Y), SignOf(S.Z));
    bool bAppended = false;

    // A scale that is almost zero on one axis would flatten the primitives, so all are passed
    // over.
    if (Abs.X >= 0.0001f && Abs.Y >= 0.0001f && Abs.Z >= 0.0001f)
    {
        // The class decides what can keep its form: spheres need Uniform, capsules Uniform or an
        // odd axis along their length, and boxes also accept NonUniform when their axes match
        // those of the scale.
        enum class EScale
        {
            Uniform,
            OddAxis,
            NonUniform
        } Class = EScale::NonUniform;
        physdk::Vec3 OddAxis;
        // A scale of (2, 2, 5) gives Z as the odd axis, OddScale 5 and Common 2. For a uniform
        // scale both keep Abs.X, which lets the capsule code use one formula.
        float OddScale = Abs.X, Common = Abs.X;
        if (IsUniformScale(Abs))
            Class = EScale::Uniform;
        else if (std::fabs(Abs.X - Abs.Y) < AxisTolerance)
        {
            Class = EScale::OddAxis;
            OddAxis = physdk::Vec3(0, 0, Signs.Z);
            OddScale = Abs.Z;
            Common = Abs.X;
        }
        else if (std::fabs(Abs.X - Abs.Z) < AxisTolerance)
        {
            Class = EScale::OddAxis;
            OddAxis = physdk::Vec3(0, Signs.Y, 0);
            OddScale = Abs.Y;
            Common = Abs.X;
        }
        else if (std::fabs(Abs.Y - Abs.Z) < AxisTolerance)
        {
            Class = EScale::OddAxis;
            OddAxis = physdk::Vec3(Signs.X, 0, 0);
            OddScale = Abs.X;
            Common = Abs.Y;
        }

        for (int32_t I = 0; I < Shapes.Boxes.Num(); ++I)
        {
            const FPhysicsBox& Box = Shapes.Boxes[I];
            const physdk::Mat33 Rotation = PrimitiveRotationToPose(Box.Rotation, Signs);
            float Axis[3] = {Common, Common, Common};
            if (Class == EScale::OddAxis)
            {
                int32_t Along = -1;
                // Looks for the side of the box that runs along the odd axis. If none does, the
                // scale would shear the box into something a box shape cannot express, and it is
                // dropped.
                for (int32_t A = 0; A < 3 && Along < 0; ++A)
                    if (Parallel(Rotation.Column(A), OddAxis))
                        Along = A;
                if (Along < 0)
                    continue;
                Axis[Along] = OddScale;
            }
            else if (Class == EScale::NonUniform)
            {
                const physdk::Mat33 Own = QuatMatrix(Box.Rotation);
                bool bPermutation = true;
                // The absolute values of a unit row add up to 1 only if a single component is not
                // zero. A turn of 45 degrees gives 0.707 + 0.707 = 1.414 and rules the box out.
                for (const physdk::Vec3& Row : Own.Row)
                    bPermutation &= std::fabs(std::fabs(Row.x) + std::fabs(Row.y) + std::fabs(Row.z) - 1.0f) <
                                    AxisTolerance;
                if (!bPermutation)
                    continue;
                // The transpose brings the scale into the box's own axes. For a quarter turn about
                // Z and a scale of (2, 3, 4) Local is (3, -2, 4), so the box's X side is scaled by
                // 3 and its Y side by 2.
                const physdk::Vec3 Local = Own.Transposed() * physdk::Vec3(S.X, S.Y, S.Z);
                Axis[0] = std::fabs(Local.x);
                Axis[1] = std::fabs(Local.y);
                Axis[2] = std::fabs(Local.z);
            }
            // Added only after the tests above, so a rejected box takes no place in Storage.
            physdk::ShapeDesc& Shape = Storage.Add();
            Shape.Type = physdk::ShapeBox;
            Shape.LocalPose.M = Rotation;
            Shape.LocalPose.t = Scaled(Box.Center, S);
            Shape.Dimensions = physdk::Vec3(std::max(Box.Extent.X * Axis[0] * Unit, MinSize),
                                            std::max(Box.Extent.Y * Axis[1] * Unit, MinSize),
                                            std::max(Box.Extent.Z * Axis[2] * Unit, MinSize));
            // Runs while the type is still ShapeBox, so skin and density follow the box rules; the
            // convex below is then made from dimensions that already include an outer skin.
            FinishShape(Wrapper ? Wrapper->GetScene() : nullptr, Shape, Box.ShapeReference, Box.ShapeFlag, Options);
            if (Options.PhysicsType == 0 && !IsTrigger(Shape))
            {
                // A static box stands in the scene as a cooked convex.
                if (Options.Group == 0xFFFF)
                {
                    bAppended = true;
                    continue;
                }
                physdk::ConvexMesh* Convex =
                    Wrapper && Wrapper->GetScene()
                        ? Wrapper->CookingCache.GetBoxConvex(
                              FVector(Shape.Dimensions.x, Shape.Dimensions.y, Shape.Dimensions.z),
                              Options.CookingOption != 0)
                        : nullptr;
                if (!Convex)
                    continue;
                Shape.Type = physdk::ShapeConvex;
                Shape.Convex = Convex;
            }
            Desc.Shapes.push_back(&Shape);
            bAppended = true;
        }

        // An uneven scale would make a capsule's round section oval.
        if (Class != EScale::NonUniform)
            for (int32_t I = 0; I < Shapes.Capsules.Num(); ++I)
            {
                const FPhysicsCapsule& Capsule = Shapes.Capsules[I];
                const physdk::Mat33 Rotation = CapsuleRotationToPose(Capsule.Rotation, Signs);
                // Column 1 is the capsule's long axis. A stretch across it would spoil the round
                // section.
                if (Class == EScale::OddAxis && !Parallel(Rotation.Column(1), OddAxis))
                    continue;
                physdk::ShapeDesc& Shape = Storage.Add();
                Shape.Type = physdk::ShapeCapsule;
                Shape.LocalPose.M = Rotation;
                Shape.LocalPose.t = Scaled(Capsule.Center, S);
                Shape.Radius = std::max(Common * Capsule.Radius * Unit, MinSize);
                // Length includes both caps, whereas Height is the cylinder between them. A length
                // of 100 and radius of 20 with OddScale 2 and Common 1 give 200 - 40 = 160 units,
                // or 1.6 metres. A capsule shorter than its caps falls back to MinSize.
                Shape.Height =
                    std::max((Capsule.Length * OddScale - 2.0f * Common * Capsule.Radius) * Unit, MinSize);
                FinishShape(Wrapper ? Wrapper->GetScene() : nullptr, Shape, Capsule.ShapeReference, Capsule.ShapeFlag,
                            Options);
                Desc.Shapes.push_back(&Shape);
                bAppended = true;
            }

        if (Class == EScale::Uniform)
            for (int32_t I = 0; I < Shapes.Spheres.Num(); ++I)
            {
                const FPhysicsSphere& Sphere = Shapes.Spheres[I];
                physdk::ShapeDesc& Shape = Storage.Add();
                Shape.Type = physdk::ShapeSphere;
                // Only the position is set, since turning a sphere changes nothing.
                Shape.LocalPose.t = Scaled(Sphere.Center, S);
                Shape.Radius = std::max(Common * Sphere.Radius * Unit, MinSize);
                FinishShape(Wrapper ? Wrapper->GetScene() : nullptr, Shape, Sphere.ShapeReference, Sphere.ShapeFlag,
                            Options);
                Desc.Shapes.push_back(&Shape);
                bAppended = true;
            }
    }

    if (bAppended || !Desc.Shapes.empty())
        return true;
    // Nothing survived the scale: a sphere of the mesh's bounds stands in.
    physdk::ShapeDesc& Shape = Storage.Add();
    Shape.Type = physdk::ShapeSphere;
    // The default radius and centre are only converted to metres; the draw scale is not applied to
    // them here.
    Shape.Radius = std::max(Options.DefaultRadius * Unit, MinSize);
    Shape.LocalPose.t = physdk::Vec3(Options.DefaultCenter.X * Unit, Options.DefaultCenter.Y * Unit,
                                     Options.DefaultCenter.Z * Unit);
    Shape.SkinWidth = 0.0f;
    Shape.Group = Options.Group;
    physdk::Scene* Scene = Wrapper ? Wrapper->GetScene() : nullptr;
    ApplyShapeMaterialAndGroups(Scene, Shape, Options.ActorMaterial, Options.Groups, Options.ActorMaterial, false,
                                false, false);
    ComputeShapeDensity(Scene, Shape, true);
    Desc.Shapes.push_back(&Shape);
    return true;
}

// Actor must not be null. Options not set here, such as Group and the default sphere, keep their
// initial values for the caller to fill.
FPrimitiveShapeOptions ShapeOptionsOfActor(const AActor* Actor, int32_t PhysicsType, const FBodySettings& Settings)
{
    FPrimitiveShapeOptions Options;
    Options.DrawScale3D = Actor->msDisplay.DrawScale3D;
    Options.DrawScale = Actor->msDisplay.DrawScale;
    Options.PhysicsType = PhysicsType;
    // Either bit turns continuous collision on; 0x1000 alone also selects the detailed skeleton.
    Options.bActorCcd = (Settings.BodyFlags & (0x800u | 0x1000u)) != 0;
    Options.bDetailedCcd = (Settings.BodyFlags & 0x1000u) != 0;
    Options.Skin = Actor->PhysicsGroups.Skin;
    // Points into the actor, so the options must not be used after the actor is gone.
    Options.Groups = &Actor->PhysicsGroups;
    Options.ActorMaterial = Actor->GetMaterial();
    return Options;
}
