#pragma once
// Scene nodes: the description of one view the scene renderer draws (where
// the eye is, its matrices, its zone, the viewport and render target it
// belongs to) and the operation that renders it. The engine's draw builds an
// FViewportSceneNode for the player's view and calls RenderFrame, which
// draws the whole frame; the world render makes backdrop views (the sky zone
// seen through backdrop surfaces) and shadow-depth views of lights.
//
// Nodes are plain classes that live on the stack or in the frame memory
// stack for one frame. Matrices use row vectors: a point is (x, y, z, 1)
// times the matrix.

#include "core/math/Matrix.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"
#include "render_base/scene/PlaneVolume.h"

#include <cstdint>

class AActor;
class FBackdropSceneNode;
class FRenderInterface;
class FTextureResource;
class FViewSceneNode;
class FWorldSceneNode;
class ULevel;
class UObject;
class UViewport;
struct FWorldRenderState;

class FSceneNodeBase
{
public:
    FSceneNodeBase(FTextureResource* InRenderTarget, UViewport* InViewport);
    virtual ~FSceneNodeBase() = default;

    virtual FSceneNodeBase* GetParentNode() { return this; }
    virtual void Render(FRenderInterface* RenderInterface) = 0;
    virtual FWorldSceneNode* AsWorldNode() { return nullptr; }
    virtual FViewSceneNode* AsViewNode() { return nullptr; }
    virtual void* AsReservedNodeA() { return nullptr; }
    virtual FBackdropSceneNode* AsBackdropNode() { return nullptr; }
    virtual void* AsReservedNodeB() { return nullptr; }
    virtual void* AsReservedNodeC() { return nullptr; }

    UViewport* Viewport = nullptr;
    FTextureResource* RenderTarget = nullptr;
    FSceneNodeBase* ParentView = nullptr; // null for a top-level view
    int32_t Recursion = 0;
    FMatrix WorldToCamera = IdentityMatrix;
    FMatrix CameraToWorld = IdentityMatrix;
    FMatrix Projection = IdentityMatrix;
    FMatrix InverseProjection = IdentityMatrix;
    FMatrix WorldToScreen = IdentityMatrix;
    FMatrix ScreenToWorld = IdentityMatrix;
    FVector ViewOrigin;
    FVector ScreenPixelX; // the world size of one pixel step in X
    FVector ScreenPixelY;
    float Determinant = 1.0f; // of WorldToScreen; negative for a mirrored view
};

// A view that renders the level.
class FWorldSceneNode : public FSceneNodeBase
{
public:
    FWorldSceneNode(FTextureResource* InRenderTarget, UViewport* InViewport);
    // The nested view of a backdrop: the parent's matrices moved by Transform.
    static void MakeNested(FWorldSceneNode& Node, FWorldSceneNode& Parent, int32_t InZoneNumber,
                           const FMatrix& Transform);

    void Render(FRenderInterface* RenderInterface) override;
    FWorldSceneNode* AsWorldNode() override { return this; }
    // Five outward planes: four sides through the eye and the far plane.
    virtual void GetViewFrustum(FPlaneVolume& Out);
    virtual bool ShouldDrawActorInNode(AActor*) { return true; }
    virtual bool IsActorVisibleToView(AActor* Actor);

    // The fog of the view and the world render of the level.
    void RenderLevel(FRenderInterface* RenderInterface, int32_t Flag);

    ULevel* Level = nullptr;
    UObject* Model = nullptr; // the level's BSP model
    AActor* ViewActor = nullptr;
    int32_t ZoneNumber = -1;
    int32_t ExcludedZone = -1;
    int32_t ZoneMaskBit = 0;
    float FarDistance = 0.0f;
    FWorldRenderState* RenderState = nullptr;
};

// A camera view.
class FViewSceneNode : public FWorldSceneNode
{
public:
    // An explicit camera.
    FViewSceneNode(FTextureResource* InRenderTarget, UViewport* InViewport, AActor* InViewActor,
                   const FVector& Location, const FRotator& Rotation, float InFieldOfView);
    // The camera of ViewActor (unless the viewport draws without visibility).
    static FViewSceneNode FromActorView(FTextureResource* InRenderTarget, AActor* InViewActor, AActor* ViewTarget,
                                        UViewport* InViewport, float InFieldOfView);

    void Render(FRenderInterface* RenderInterface) override { RenderCamera(RenderInterface); }
    FViewSceneNode* AsViewNode() override { return this; }
    void BuildViewMatrices();
    void RenderCamera(FRenderInterface* RenderInterface);

    FRotator ViewRotation;
    float FieldOfView = 90.0f; // horizontal degrees at a 4:3 aspect

protected:
    FViewSceneNode(FTextureResource* InRenderTarget, UViewport* InViewport)
        : FWorldSceneNode(InRenderTarget, InViewport)
    {
    }
};

// The whole frame of a viewport.
class FViewportSceneNode : public FViewSceneNode
{
public:
    using FViewSceneNode::FViewSceneNode;
    explicit FViewportSceneNode(const FViewSceneNode& View) : FViewSceneNode(View) {}
    void Render(FRenderInterface* RenderInterface) override { RenderFrame(RenderInterface); }
    void RenderFrame(FRenderInterface* RenderInterface);
};

// The view of a backdrop (sky) zone, drawn around the eye.
class FBackdropSceneNode : public FWorldSceneNode
{
public:
    FBackdropSceneNode(FWorldSceneNode& Parent, int32_t InZoneNumber);
    FBackdropSceneNode* AsBackdropNode() override { return this; }
};

// What the light record of a shadow-casting light gives its shadow view.
struct FShadowViewSetup
{
    FMatrix ViewMatrix = IdentityMatrix;
    FMatrix ProjectionMatrix = IdentityMatrix;
    bool bDirectional = false;
    FMatrix OrthoMatrix = IdentityMatrix; // the device's, for directional lights
    FPlane FrustumPlanes[5];
};

// The shadow-depth view of a light.
class FShadowSceneNode : public FWorldSceneNode
{
public:
    FShadowSceneNode(FTextureResource* InRenderTarget, UViewport* InViewport, AActor* InLight,
                     FSceneNodeBase* InParentNode, const FShadowViewSetup& Setup);
    FSceneNodeBase* GetParentNode() override { return ParentNode; }
    void Render(FRenderInterface* RenderInterface) override { RenderShadowView(RenderInterface); }
    void GetViewFrustum(FPlaneVolume& Out) override;
    bool ShouldDrawActorInNode(AActor* Actor) override;
    void RenderShadowView(FRenderInterface* RenderInterface);

    FSceneNodeBase* ParentNode = nullptr;
    AActor* Light = nullptr;
    FPlane FrustumPlanes[5];
};

// The hit proxy of an actor.
class HHitProxy
{
public:
    virtual ~HHitProxy() = default;
    virtual const char16_t* GetName() const { return u"HHitProxy"; }
    virtual bool IsA(const char16_t* Name) const;
    virtual void Click(void* Handler) { (void)Handler; }

    // The record head the viewport and the device fill (FHitRecordHead):
    // the record's size in bytes and the colour of the pixel that was hit.
    int32_t Size = 0;
    uint32_t Colour = 0;
};

class HActor : public HHitProxy
{
public:
    explicit HActor(AActor* InActor) : Actor(InActor) {}
    const char16_t* GetName() const override { return u"HActor"; }
    bool IsA(const char16_t* Name) const override;

    AActor* Actor = nullptr;
};

// The actor filter of the actor passes.
bool IsActorDrawable(AActor* Actor, FWorldSceneNode& Node);
// False as soon as the sphere lies wholly behind one of the box volume's six
// inward planes.
struct FConvexVolume;
bool SphereInsideFrustum(const FConvexVolume& Volume, const FVector& Centre, float Radius);
float MaxAbsComponent(const FVector& V);

// A world point through a view: (x/w, y/w, z/w, w) of (point, 1) times
// WorldToScreen, with a w of 0 taken as 1.
struct FSceneView
{
    static FPlane ProjectPoint(const FVector& Point, const FSceneNodeBase& View);
};

// Bit 0 of the process-wide rendering flags: set while the HUD draws.
inline constexpr uint32_t RenderingFlag_Hud = 0x1;
extern uint32_t GRenderingFlags;
