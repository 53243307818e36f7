#pragma once
// Soft bodies: particle-and-stick objects that the engine simulates itself
// (hanging ropes, chains, cloth patches, strip doors), without the physics
// simulation layer. A soft-body primitive holds the particles, sticks,
// collision shapes and attachments in its owner actor's local space, steps
// them by Verlet integration with relaxation (SoftBodyStep.cpp) and draws
// them through its render arrays (SoftBodyRender.cpp). The actors that own
// the settings and build the primitives are in SoftBodyActor.h.

#include "core/Array.h"
#include "core/math/Box.h"
#include "core/math/Plane.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"
#include "engine/collision/Primitive.h"

#include <cstdint>

class AActor;
class AESoftBodyActor;
class FRenderInterface;
class FSerializer;
class UMaterial;
struct FSBRenderArrays;
class FSoftBodyDrawPasses;

// An actor carried on a particle (Hook), oriented towards two other
// particles (signed indices; 0 for none, negative to flip the axis).
struct SBAttachment
{
    AActor* Actor = nullptr;
    int32_t Hook = 0;
    int32_t TargetX = 0;
    int32_t TargetZ = 0;
};

struct FSBParticle
{
    uint32_t Flags = 0; // bit 0: fixed, never moved by the simulation
    FVector Position;
    FVector OldPosition;
    FVector Acceleration;
    FVector Wind;
    FVector Force; // accumulated since the last step
    float U = 0.0f;
    float V = 0.0f;

    bool IsFixed() const { return (Flags & 1u) != 0; }
};

struct FSBConstraint
{
    int32_t A = 0;
    int32_t B = 0;
    float RestLength = 0.0f;
};

// A collision box of the actor's settings: MinX, MaxX, MinY, MaxY, MinZ, MaxZ.
struct FSBCollisionBox
{
    float MinX = 0.0f;
    float MaxX = 0.0f;
    float MinY = 0.0f;
    float MaxY = 0.0f;
    float MinZ = 0.0f;
    float MaxZ = 0.0f;
};

struct FSBCollisionSphere
{
    FVector Center;
    float Radius = 0.0f;
};

// An actor touching the soft body this step, in the soft body's local space.
struct FSBTouching
{
    AActor* Actor = nullptr;
    FVector Location;
    FVector Velocity;
};

// A vertex of the soft bodies' render arrays (32 bytes).
struct FSBRenderVertex
{
    FVector Position;
    FVector Normal;
    float U = 0.0f;
    float V = 0.0f;
};
static_assert(sizeof(FSBRenderVertex) == 32);

class UESoftBody : public UPrimitive
{
    MG_DECLARE_CLASS(UESoftBody, UPrimitive, u"ESoftBody")

public:
    static constexpr int32_t CurrentVersion = 5;
    // Every particle coordinate stays within [-Reach, Reach].
    static constexpr float Reach = 1000.0f;
    // A soft body not drawn for this long (seconds of level time) freezes.
    static constexpr float FreezeDelay = 5.0f;

    UESoftBody();
    void SerializeContents(FSerializer& Ar) override;
    FBox GetRenderBoundingBox(const AActor* Owner) override;
    FSphere GetRenderBoundingSphere(const AActor* Owner) override;
    FBox GetCollisionBoundingBox(const AActor* Owner) override;

    // Copies the owner's settings, collision shapes and attachments.
    virtual void SyncFromOwner();
    // The shape's render arrays for memory accounting (neither load nor save).
    virtual void SerializeRenderData(FSerializer&) {}
    // Rebuilds the render vertices from the particles (the shapes do).
    virtual void UpdateRenderMesh() {}
    // Rebuilds the render mesh only when a step has moved the particles
    // since it was last built: a body nobody draws never builds it.
    void RefreshRenderMesh()
    {
        if (!bRenderMeshStale)
            return;
        bRenderMeshStale = false;
        UpdateRenderMesh();
    }
    bool bRenderMeshStale = true;

    // --- The simulation (SoftBodyStep.cpp) ---
    // Steps when the owner exists and the body was drawn within FreezeDelay.
    virtual void TickSoftBody(float DeltaTime);
    virtual void Step(float DeltaTime);
    virtual void ComputeWind();
    virtual void AccumulateForces();
    virtual void Integrate();
    virtual void Relax();
    virtual void CollideParticles();
    virtual int32_t CollideCylinder(FSBParticle& Particle, int32_t TouchingIndex, float HalfHeight, float Radius);
    virtual int32_t CollideSegment(FSBParticle& Particle, const FVector& Start, const FVector& End, float Radius);
    virtual void SatisfyConstraints();
    virtual void MoveAttachments();
    virtual void UpdateBounds();
    virtual void AddImpulse(int32_t ParticleIndex, const FVector& Impulse);
    // Whether the body steps on its owner's ticks (drawn within FreezeDelay).
    bool IsStepping() const;
    // A steady push from outside (a blower's wind, world units) on every
    // free particle for the next step. A frozen body takes none, so pushes
    // do not pile up while nobody draws it.
    void AddOutsideForce(const FVector& WorldForce);
    virtual void ApplyAttachmentImpulse(AActor* Actor, const FVector& Impulse);
    virtual void FollowOwner();

    // --- Render mesh, line check and dump (SoftBodyRender.cpp) ---
    int32_t LineCheck(FCheckHit& Hit, AActor* InOwner, const FVector& End, const FVector& Start, const FVector& Extent,
                      uint32_t ExtraNodeFlags, uint32_t TraceFlags) override;
    // The shape's test of a local segment; true on a hit (Hit's location in
    // local space, Distance along the segment).
    virtual bool LineCheckLocal(const FVector&, const FVector&, float, float&, FVector&) { return false; }
    virtual void DumpTriangles() {}
    // Marks the body drawn now (a body not drawn for a while freezes).
    virtual void Render();
    // Marks it drawn and draws its mesh under the owner's placement with the
    // material (its sticks as lines without one), with the scene's passes
    // when given.
    virtual void RenderTo(FRenderInterface& RI, UMaterial* Material, FSoftBodyDrawPasses* Passes);
    // The shape's render arrays (none for the base class).
    virtual const FSBRenderArrays* GetRenderArrays() const { return nullptr; }

    // --- Hits and the attach command (SoftBodyHits.cpp) ---
    virtual void BulletHit(const FVector& Direction);
    virtual void ExplosionHit(const FVector& Location, const FVector& Unused);
    // "ATTACH NAME= HOOK= TARGETX= TARGETZ=": true when an actor was attached.
    virtual bool ExecAttachCommand(const char16_t* Command);
    // World to the owner's local space (a direction: no translation).
    FVector DirectionToLocal(const FVector& World) const;
    FVector PointToLocal(const FVector& World) const;

    // --- Builders ---
    int32_t AddParticle(bool bFixed, const FVector& Position, float U, float V);
    // The index of the stick (A, B): the existing one, else a new one.
    int32_t AddConstraint(int32_t A, int32_t B, float RestLength);
    // Attaches Actor (once) and bases it on the owner. False, with nothing
    // changed, when Hook is not a particle index.
    bool AddAttachment(AActor* Actor, int32_t Hook, int32_t TargetX, int32_t TargetZ);
    void RemoveAttachment(AActor* Actor);

    // The level's gradient noise at (X, Y), in [-1, 1] (0 without a level).
    float GradientNoise(float X, float Y) const;
    // Clamps each coordinate into [-Reach, Reach].
    static void ClampToReach(FVector& V);

    int32_t Version = CurrentVersion;
    AESoftBodyActor* Owner = nullptr;
    FBox LocalBox;
    TArray<FSBParticle> Particles;
    TArray<FSBConstraint> Constraints;
    TArray<SBAttachment> Attachments;
    TArray<FPlane> Planes;
    TArray<FBox> Boxes;
    TArray<FSBCollisionSphere> Spheres;
    FVector Gravity;
    FVector WindMin;
    FVector WindMax;
    float WindNoiseScaleU = 0.0f;
    float WindNoiseScaleV = 0.0f;
    float WindNoiseSpeedU = 0.0f;
    float WindNoiseSpeedV = 0.0f;
    int32_t bSettingA = 0;
    int32_t bAttachKeepX = 0;
    int32_t bAttachDefaultZIsX = 0;
    int32_t bSettingC = 0;
    float Friction = 0.0f;
    int32_t Iterations = 1;
    int32_t ConstraintIterations = 1;
    int32_t ForceCountX = 1;
    int32_t ForceCountY = 1;
    float Damping = 0.0f;
    float WindPhaseU = 0.0f;
    float WindPhaseV = 0.0f;
    TArray<FSBTouching> Touching;
    float LastRenderTime = -10.0f;
    float DeltaTime = 0.03333f;
    float SmoothedDeltaTime = 0.03333f;
    float AttachImpulseScale = 1.0f;
    float Inertia = 0.0f;
    FVector LastOwnerLocation;
    FRotator LastOwnerRotation;
    int32_t BulletHitStrength = 25;
    int32_t bSettingB = 1;
    // The unit direction of the last line check, for the bullet event.
    FVector LastTraceDirection;
    // Whether the log has told of the first draw of the mesh (once a run).
    bool bReportedMeshDraw = false;

protected:
    // One relaxation pass split; the chain overrides it.
    virtual void RelaxStick(FSBConstraint& Stick, int32_t Pass);
    void ApplyFriction(FSBParticle& Particle) const;
};

// The render arrays of the rope and patch primitives: 32-byte vertices and
// 16-bit indices, with the revisions the renderer uploads by.
struct FSBRenderArrays
{
    FSBRenderArrays();
    // 16-bit indices: a mesh of more vertices is not made.
    static constexpr int32_t MaxVertices = 65535;
    uint64_t VertexCacheId = 0;
    uint64_t IndexCacheId = 0;
    TArray<FSBRenderVertex> Vertices;
    int32_t VertexRevision = 0;
    TArray<uint16_t> Indices;
    int32_t IndexRevision = 0;

    void Serialize(FSerializer& Ar);
    // Binds the vertices and indices as dynamic streams and draws the
    // triangle list with the material; the mesh's current placement must be
    // set. The scene's passes (optional) light it and add its projectors.
    void Draw(FRenderInterface& RI, UMaterial* Material, FSoftBodyDrawPasses* Passes);
};

class UESBRope : public UESoftBody
{
    MG_DECLARE_CLASS(UESBRope, UESoftBody, u"ESBRope")

public:
    UESBRope();
    void SerializeRenderData(FSerializer& Ar) override { Mesh.Serialize(Ar); }
    void UpdateRenderMesh() override;
    bool LineCheckLocal(const FVector& Start, const FVector& End, float Reach, float& Distance,
                        FVector& Location) override;
    void DumpTriangles() override;
    void BulletHit(const FVector& Direction) override;
    void RenderTo(FRenderInterface& RI, UMaterial* Material, FSoftBodyDrawPasses* Passes) override;
    const FSBRenderArrays* GetRenderArrays() const override { return &Mesh; }

    int32_t HitParticleA = -1;
    int32_t HitParticleB = -1;
    FSBRenderArrays Mesh;
};

class UESBChain : public UESBRope
{
    MG_DECLARE_CLASS(UESBChain, UESBRope, u"ESBChain")

public:
    UESBChain() = default;
    void DumpTriangles() override {}
    // The frame of link I (particles I and I + 1) in the owner's local
    // space: origin and unit axes.
    void GetLinkFrame(int32_t I, FVector& Origin, FVector& X, FVector& Y, FVector& Z) const;

    void SatisfyConstraints() override;

protected:
    void RelaxStick(FSBConstraint& Stick, int32_t Pass) override;
};

class UESBPatch : public UESoftBody
{
    MG_DECLARE_CLASS(UESBPatch, UESoftBody, u"ESBPatch")

public:
    UESBPatch();
    void SerializeRenderData(FSerializer& Ar) override { Mesh.Serialize(Ar); }
    void UpdateRenderMesh() override;
    bool LineCheckLocal(const FVector& Start, const FVector& End, float Reach, float& Distance,
                        FVector& Location) override;
    void DumpTriangles() override;
    void BulletHit(const FVector& Direction) override;
    void RenderTo(FRenderInterface& RI, UMaterial* Material, FSoftBodyDrawPasses* Passes) override;
    const FSBRenderArrays* GetRenderArrays() const override { return &Mesh; }
    // The cells: corner particles (top-left, bottom-left, top-right,
    // bottom-right) of each cell, columns outer and rows inner.
    virtual void GetCells(TArray<int32_t>& Corners) const;

    int32_t HitParticles[4] = {-1, -1, -1, -1};
    FSBRenderArrays Mesh;
};

class UESBStripDoor : public UESBPatch
{
    MG_DECLARE_CLASS(UESBStripDoor, UESBPatch, u"ESBStripDoor")

public:
    UESBStripDoor() = default;
    void UpdateRenderMesh() override;
    void GetCells(TArray<int32_t>& Corners) const override;
};

// The scene's draw of a soft-body actor: its body draws itself with the
// material (see UESoftBody::RenderTo); the first draw of its mesh is logged
// with its vertex and triangle counts. False when the actor has no body.
bool DrawSoftBodyActor(AActor* Actor, FRenderInterface& RI, UMaterial* Material, FSoftBodyDrawPasses* Passes);
