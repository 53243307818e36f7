// Scene nodes: construction, view matrices, frustums and the visibility
// predicates.

#include "render_base/scene/SceneNode.h"

#include "core/MemoryStack.h"
#include "render_base/scene/FrameScratch.h"
#include "core/String.h"
#include "core/math/ConvexVolume.h"
#include "engine/render/EngineRenderWorld.h"
#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "engine/LevelRecords.h"
#include "render_base/canvas/Canvas.h"
#include "render_base/canvas/CanvasBatch.h"
#include "render_base/device/RenderInterface.h"
#include "render_base/resources/VertexPool.h"
#include "render_base/scene/SceneRenderSteps.h"

#include <algorithm>
#include <cmath>

// Hooks into later render steps. The nodes test a hook before calling it: without
// PrepareLevelModel a node gets no model from it, and without ShadowViewDrawsActor a shadow view
// draws no actors.
FSceneRenderSteps GSceneRenderSteps;
uint32_t GRenderingFlags = 0;

namespace
{
constexpr float NearPlane = 2.0f;
constexpr float FarPlane = 32765.0f;

FRenderWorldServices& World()
{
    return ActiveRenderWorld();
}

// The view rotation: the rotator's local frame (x forward, y right, z up)
// in the camera's axis order (x right, y up, z forward, the depth the
// projection divides by).
FMatrix ViewRotationMatrix(const FRotator& Rotation)
{
    // Vectors are rows multiplied from the left, so forward (1, 0, 0) picks the first row and
    // becomes (0, 0, 1), the depth axis. Right and up move to x and y in the same way.
    static const FMatrix CameraAxes =
        FMatrix::FromRows(FPlane(0, 0, 1, 0), FPlane(1, 0, 0, 0), FPlane(0, 1, 0, 0), FPlane(0, 0, 0, 1));
    return MakeRotationMatrix(Rotation) * CameraAxes;
}

FVector ToWorld(const FMatrix& ScreenToWorld, const FPlane& Screen)
{
    const FPlane P = ScreenToWorld.TransformPlane(Screen);
    // A W of 0 is replaced by 1, so the division stays finite.
    const float W = P.W == 0.0f ? 1.0f : P.W;
    return FVector(P.X / W, P.Y / W, P.Z / W);
}

// The plane through three points, its normal (B - A) x (C - A), made unit.
FPlane PlaneThrough(const FVector& A, const FVector& B, const FVector& C)
{
    FVector Normal = (B - A) ^ (C - A);
    const float Length = Normal.Length();
    // Three points in one line leave a zero normal and W 0. Such a plane gives distance 0
    // everywhere.
    if (Length > 0.0f)
        Normal /= Length;
    return FPlane(Normal, Normal | A);
}

// The pixel steps and the determinant of a node whose matrices are set.
void FinishMatrices(FSceneNodeBase& Node)
{
    Node.Determinant = Node.WorldToScreen.Determinant();
    // A missing viewport or a zero size counts as one pixel, which keeps the divisions below
    // valid.
    const float Width = Node.Viewport && Node.Viewport->SizeX ? float(Node.Viewport->SizeX) : 1.0f;
    const float Height = Node.Viewport && Node.Viewport->SizeY ? float(Node.Viewport->SizeY) : 1.0f;
    // The screen runs from -1 to 1, so 2 / Width is one pixel: 0.0025 at 800 pixels. The fourth
    // component is 0, so translation drops out and the result is a step, not a position.
    const FPlane StepX = Node.ScreenToWorld.TransformPlane(FPlane(2.0f / Width, 0, 0, 0));
    const FPlane StepY = Node.ScreenToWorld.TransformPlane(FPlane(0, 2.0f / Height, 0, 0));
    Node.ScreenPixelX = FVector(StepX.X, StepX.Y, StepX.Z);
    Node.ScreenPixelY = FVector(StepY.X, StepY.Y, StepY.Z);
}

int32_t TargetSize(FTextureResource* Target, UViewport* Viewport, bool Height)
{
    // A render target decides the size even when a viewport is present.
    if (Target)
        return Height ? Target->GetHeight() : Target->GetWidth();
    if (Viewport)
        return Height ? Viewport->SizeY : Viewport->SizeX;
    return 0;
}
} // namespace

// ---------------------------------------------------------------------------
// Construction.

FSceneNodeBase::FSceneNodeBase(FTextureResource* InRenderTarget, UViewport* InViewport)
    : Viewport(InViewport), RenderTarget(InRenderTarget)
{
}

FWorldSceneNode::FWorldSceneNode(FTextureResource* InRenderTarget, UViewport* InViewport)
    : FSceneNodeBase(InRenderTarget, InViewport)
{
    AActor* Player = InViewport ? InViewport->Actor : nullptr;
    // Without a viewport or its actor the level stays null and no model is prepared.
    Level = Player ? Player->OwningLevel : nullptr;
    if (Level && GSceneRenderSteps.PrepareLevelModel)
        Model = GSceneRenderSteps.PrepareLevelModel(Level);
}

void FWorldSceneNode::MakeNested(FWorldSceneNode& Node, FWorldSceneNode& Parent, int32_t InZoneNumber,
                                 const FMatrix& Transform)
{
    Node.Viewport = Parent.Viewport;
    Node.RenderTarget = Parent.RenderTarget;
    // The parent is held by address, so it must outlive the nested node.
    Node.ParentView = &Parent;
    Node.Recursion = Parent.Recursion + 1;
    Node.Projection = Parent.Projection;
    Node.InverseProjection = Parent.InverseProjection;
    Node.ScreenPixelX = Parent.ScreenPixelX;
    Node.ScreenPixelY = Parent.ScreenPixelY;
    Node.Level = Parent.Level;
    Node.Model = Parent.Model;
    Node.ZoneNumber = InZoneNumber;
    Node.ExcludedZone = -1;
    Node.ViewActor = nullptr;
    // Each nested view takes the next free bit of the viewport; after eight
    // the byte is 0 and no further backdrop view is made.
    Node.ZoneMaskBit = Node.Viewport ? Node.Viewport->FreeNodeBits : 0;
    if (Node.Viewport)
        Node.Viewport->FreeNodeBits = uint8_t(Node.Viewport->FreeNodeBits << 1);
    const FMatrix InverseTransform = Transform.Inverted();
    // The transform acts on world points before the parent's camera does. The inverse of that
    // product is the two inverses in reverse order, so the next line needs no further matrix
    // inversion.
    Node.WorldToCamera = Transform * Parent.WorldToCamera;
    Node.CameraToWorld = Parent.CameraToWorld * InverseTransform;
    Node.WorldToScreen = Node.WorldToCamera * Node.Projection;
    Node.ScreenToWorld = Node.InverseProjection * Node.CameraToWorld;
    // The parent's eye is carried back through the transform, giving the nested view's eye in its
    // own part of the world.
    const FPlane Origin = InverseTransform.TransformPlane(FPlane(Parent.ViewOrigin, 1.0f));
    Node.ViewOrigin = FVector(Origin.X, Origin.Y, Origin.Z);
    FinishMatrices(Node);
}

FViewSceneNode::FViewSceneNode(FTextureResource* InRenderTarget, UViewport* InViewport, AActor* InViewActor,
                               const FVector& Location, const FRotator& Rotation, float InFieldOfView)
    : FWorldSceneNode(InRenderTarget, InViewport)
{
    ViewOrigin = Location;
    ViewRotation = Rotation;
    ViewActor = InViewActor;
    // With visibility turned off the view counts as zone 0 and no lookup is made. Otherwise the
    // lookup uses ViewOrigin, which must be set by now.
    ZoneNumber = InViewport && InViewport->bNoVisibility ? 0 : World().LocateZone(Level, ViewOrigin);
    FieldOfView = InFieldOfView;
    BuildViewMatrices();
}

FViewSceneNode FViewSceneNode::FromActorView(FTextureResource* InRenderTarget, AActor* InViewActor, AActor* ViewTarget,
                                             UViewport* InViewport, float InFieldOfView)
{
    FViewSceneNode Node(InRenderTarget, InViewport);
    const bool NoVisibility = InViewport && InViewport->bNoVisibility;
    // With visibility off or no view actor, the origin and rotation keep the values the
    // constructor left. The player's camera is not asked.
    if (!NoVisibility && InViewActor)
    {
        const FPlayerView Camera = GetPlayerViewOf(InViewActor);
        Node.ViewOrigin = Camera.Location;
        Node.ViewRotation = Camera.Rotation;
    }
    Node.ViewActor = ViewTarget;
    Node.ZoneNumber = NoVisibility ? 0 : World().LocateZone(Node.Level, Node.ViewOrigin);
    Node.FieldOfView = InFieldOfView;
    Node.BuildViewMatrices();
    return Node;
}

void FViewSceneNode::BuildViewMatrices()
{
    const float ScaleX = Viewport ? Viewport->ViewScaleX : 1.0f;
    const float ScaleY = Viewport ? Viewport->ViewScaleY : 1.0f;
    // The order matters: the eye is moved to the origin, then the world is turned into camera
    // axes, and last the view scale stretches x and y. Depth keeps its scale.
    WorldToCamera = MakeTranslationMatrix(-ViewOrigin) * ViewRotationMatrix(ViewRotation) *
                    MakeScaleMatrix(FVector(ScaleX, ScaleY, 1.0f));
    CameraToWorld = WorldToCamera.Inverted();

    // The factor is pi / 360, which halves the angle and turns degrees into radians. A field of 90
    // gives 0.785, whose tangent is 1.
    const float HalfAngle = FieldOfView * 0.008726646f;
    const float Width = float(std::max(TargetSize(RenderTarget, Viewport, false), 1));
    const float Height = float(std::max(TargetSize(RenderTarget, Viewport, true), 1));
    const float Tangent = std::tan(HalfAngle);
    // The field of view is the horizontal angle of a 4:3 picture. At 90 degrees 800x600 gives
    // scales 1 and 1.333; 1600x900 gives 0.75 and 1.333, so a wider target shows more at the sides
    // and the same height.
    const float XScale = (1.3333334f * Height / Width) / Tangent;
    const float YScale = 1.3333334f / Tangent;
    // The last column copies camera depth into w. After the division by w, depth 2 becomes 0 and
    // depth 32765 becomes 1.
    Projection = FMatrix::FromRows(FPlane(XScale, 0, 0, 0), FPlane(0, YScale, 0, 0),
                                   FPlane(0, 0, FarPlane / (FarPlane - NearPlane), 1),
                                   FPlane(0, 0, -NearPlane * FarPlane / (FarPlane - NearPlane), 0));
    InverseProjection = Projection.Inverted();
    WorldToScreen = WorldToCamera * Projection;
    ScreenToWorld = InverseProjection * CameraToWorld;
    FinishMatrices(*this);
}

FBackdropSceneNode::FBackdropSceneNode(FWorldSceneNode& Parent, int32_t InZoneNumber)
    : FWorldSceneNode(Parent.RenderTarget, Parent.Viewport)
{
    FVector ZoneLocation;
    FRotator ZoneRotation;
    World().GetZoneFrame(Parent.Level, InZoneNumber, ZoneLocation, ZoneRotation);
    // A point at the zone's location is moved to the origin, turned, and moved to the parent's
    // eye. Undoing this in MakeNested puts the nested eye at the zone's location, so walking about
    // in the parent view does not shift the backdrop.
    const FMatrix Transform = MakeTranslationMatrix(-ZoneLocation) * MakeRotationMatrix(ZoneRotation) *
                              MakeTranslationMatrix(Parent.ViewOrigin);
    MakeNested(*this, Parent, InZoneNumber, Transform);
}

FShadowSceneNode::FShadowSceneNode(FTextureResource* InRenderTarget, UViewport* InViewport, AActor* InLight,
                                   FSceneNodeBase* InParentNode, const FShadowViewSetup& Setup)
    : FWorldSceneNode(InRenderTarget, InViewport), ParentNode(InParentNode), Light(InLight)
{
    ViewActor = InLight;
    // The light serves as both viewer and eye. The level lookup by zone below depends on this
    // position, while the matrices come ready-made from the setup.
    ViewOrigin = World().GetActorLocation(InLight);
    ZoneNumber = InViewport && InViewport->bNoVisibility ? 0 : World().LocateZone(Level, ViewOrigin);
    WorldToCamera = Setup.ViewMatrix;
    CameraToWorld = WorldToCamera.Inverted();
    // A directional light uses the orthographic matrix, other lights the perspective one. The
    // inverse and the combined matrices must be formed after this choice.
    Projection = Setup.bDirectional ? Setup.OrthoMatrix : Setup.ProjectionMatrix;
    InverseProjection = Projection.Inverted();
    WorldToScreen = WorldToCamera * Projection;
    ScreenToWorld = InverseProjection * CameraToWorld;
    FinishMatrices(*this);
    for (int32_t I = 0; I < 5; ++I)
        FrustumPlanes[I] = Setup.FrustumPlanes[I];
}

// ---------------------------------------------------------------------------
// Frustums and visibility.

void FWorldSceneNode::GetViewFrustum(FPlaneVolume& Out)
{
    // The count is reset so that a caller can reuse one volume for several views.
    Out.NumPlanes = 0;
    // The four screen corners on the near plane, before division by w. Depth 0 with w equal to the
    // near distance is what the camera projection yields for points at that distance.
    const FVector Corner[4] = {
        ToWorld(ScreenToWorld, FPlane(-NearPlane, -NearPlane, 0.0f, NearPlane)),
        ToWorld(ScreenToWorld, FPlane(-NearPlane, NearPlane, 0.0f, NearPlane)),
        ToWorld(ScreenToWorld, FPlane(NearPlane, NearPlane, 0.0f, NearPlane)),
        ToWorld(ScreenToWorld, FPlane(NearPlane, -NearPlane, 0.0f, NearPlane)),
    };
    for (int32_t I = 0; I < 4; ++I)
    {
        const FVector& A = Corner[I];
        const FVector& B = Corner[(I + 1) % 4];
        // Each side plane runs through the eye and two neighbouring corners. A negative
        // determinant means a mirrored view, where the same corner order would turn the normals
        // inward, so two points are swapped to keep them outward.
        Out.AddPlane(Determinant < 0.0f ? PlaneThrough(ViewOrigin, B, A) : PlaneThrough(ViewOrigin, A, B));
    }
    FVector Direction = ToWorld(ScreenToWorld, FPlane(0.0f, 0.0f, 0.0f, NearPlane)) - ViewOrigin;
    const float Squared = Direction.SizeSquared();
    // When the eye and the near centre practically coincide, the direction becomes zero instead of
    // being divided by almost nothing. The far plane then has distance 0 everywhere and rejects
    // nothing.
    Direction = Squared < 1e-8f ? FVector() : Direction / std::sqrt(Squared);
    Out.AddPlane(FPlane(Direction, (ViewOrigin + Direction * FarDistance) | Direction));
}

void FShadowSceneNode::GetViewFrustum(FPlaneVolume& Out)
{
    Out.NumPlanes = 0;
    for (const FPlane& Plane : FrustumPlanes)
        Out.AddPlane(FPlane(-Plane.X, -Plane.Y, -Plane.Z, -Plane.W));
}

bool FShadowSceneNode::ShouldDrawActorInNode(AActor* Actor)
{
    return GSceneRenderSteps.ShadowViewDrawsActor && GSceneRenderSteps.ShadowViewDrawsActor(Actor, Light);
}

bool FWorldSceneNode::IsActorVisibleToView(AActor* Actor)
{
    if (!Actor)
        return true;
    FRenderWorldServices& Services = World();
    const FActorViewInfo Info = Services.GetActorViewInfo(Actor);
    int32_t Steps = 0;
    // The walk begins with the actor itself, so the viewer counts as its own. The limit of 1024
    // steps ends it even if the owner links form a ring.
    for (AActor* Owner = Actor; Owner && Steps < 1024; Owner = Owner->Owner, ++Steps)
        if (Owner == ViewActor)
        {
            // It belongs to the viewer.
            AActor* Controller = Viewport ? Viewport->Actor : nullptr;
            // Something its owner cannot see still shows when the view is from behind.
            return !Info.bOwnerCannotSee || Services.IsBehindView(Controller);
        }
    return !Info.bOnlyOwnerSees;
}

bool IsActorDrawable(AActor* Actor, FWorldSceneNode& Node)
{
    if (!Actor)
        return true;
    const FActorViewInfo Info = World().GetActorViewInfo(Actor);
    // Cheap flags are tested before the owner walk. Custom visibility hides an actor unless
    // bLightQuery is set, and one that needs a base is hidden while it has none.
    if (Info.bHidden || (Info.bCustomVisibility && !Info.bLightQuery) || (Info.bNeedsBase && !Info.bHasBase))
        return false;
    if (!Node.IsActorVisibleToView(Actor))
        return false;
    return !Info.bAttachedToSkeletalBase;
}

bool SphereInsideFrustum(const FConvexVolume& Volume, const FVector& Centre, float Radius)
{
    // These planes face inward, the reverse of FPlaneVolume, so a large negative distance means
    // outside. With radius 10 a centre at -4 still passes and one at -10 fails.
    for (const FPlane& Plane : Volume.Planes)
        if (Plane.PlaneDot(Centre) <= -Radius)
            return false;
    return true;
}

float MaxAbsComponent(const FVector& V)
{
    return std::max({std::fabs(V.X), std::fabs(V.Y), std::fabs(V.Z)});
}

FPlane FSceneView::ProjectPoint(const FVector& Point, const FSceneNodeBase& View)
{
    const FPlane P = View.WorldToScreen.TransformPlane(FPlane(Point, 1.0f));
    const float W = P.W == 0.0f ? 1.0f : P.W;
    // The divisor is returned as the fourth component. Under the camera projection it is the
    // depth, so a negative value tells the caller that the point lies behind the eye.
    return FPlane(P.X / W, P.Y / W, P.Z / W, W);
}

bool HHitProxy::IsA(const char16_t* Name) const
{
    return TextEqualsNoCase(Name, u"HHitProxy");
}

bool HActor::IsA(const char16_t* Name) const
{
    // Falls back to the base class, so an HActor answers to both names, in upper or lower case.
    return TextEqualsNoCase(Name, u"HActor") || HHitProxy::IsA(Name);
}

// ---------------------------------------------------------------------------
// Camera and shadow views.

void FViewSceneNode::RenderCamera(FRenderInterface* RenderInterface)
{
    RenderInterface->PushState();
    {
        // The mark covers what the level render takes from this thread's scratch stack. Pop gives
        // it back, so pointers into that memory must not be kept beyond it.
        FMemoryStackMark Mark(FrameScratchStack());
        RenderLevel(RenderInterface, 1);
        Mark.Pop();
    }
    if (Viewport)
        Viewport->EndVisionScene(this);
    FVertexPool::EndFrame();
    // The batch is flushed before PopState, so this happens inside the state pushed above.
    if (UCanvas* Canvas = Viewport ? Cast<UCanvas>(Viewport->Canvas) : nullptr; Canvas && Canvas->Batch)
        Canvas->Batch->Flush();
    RenderInterface->PopState();
}

void FShadowSceneNode::RenderShadowView(FRenderInterface* RenderInterface)
{
    RenderInterface->PushState();
    AActor* Controller = Viewport ? Viewport->Actor : nullptr;
    // The mode belongs to the controller, not to this node, so it is saved and put back. Otherwise
    // later views of the same controller would keep the shadow view's mode.
    const int32_t Saved = World().GetRenderMode(Controller);
    World().SetRenderMode(Controller, 35);
    RenderLevel(RenderInterface, 0);
    World().SetRenderMode(Controller, Saved);
    RenderInterface->PopState();
}
