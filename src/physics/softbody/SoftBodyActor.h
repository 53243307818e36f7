#pragma once
// The soft-body actors: the placeable side of a soft body. An actor owns the
// settings (gravity, wind, damping, collision shapes, attachments); "BUILD"
// makes a new primitive of its shape (rope, chain, patch, strip door) and
// lays out its particles and sticks; every other command goes to the
// primitive's attach command. The actor ticks the primitive and answers it
// as its collision primitive.

#include "core/Array.h"
#include "core/math/Plane.h"
#include "engine/actor/Actor.h"
#include "physics/softbody/SoftBody.h"

class FString;
class UObject;
struct FNativeClassRow;
struct FNativeFunctionRow;

class AESoftBodyActor : public AActor
{
    MG_DECLARE_CLASS(AESoftBodyActor, AActor, u"ESoftBodyActor")

public:
    AESoftBodyActor();
    static void StaticConstructor(UObject* Defaults);

    void NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t ElementIndex) override;
    void RefreshLinkedState() override;
    // Placing the actor in the level builds its soft body; soft bodies stay
    // out of the collision hash.
    void AddToCollisionHash() override;
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    UPrimitive* GetPrimitive() override;
    void NotifyBulletPassed(const FVector& HitLocation) override;
    void SerializeContents(FSerializer& Ar) override;

    // "BUILD" on a shape actor, else the primitive's attach command. The
    // answer of the attach command (empty for BUILD).
    virtual void ExecSoftBodyCommand(const char16_t* Command, FString* Answer = nullptr);
    virtual void ApplyAttachmentImpulse(AActor* Actor, const FVector& Impulse);
    // Takes the actor's first entry off the settings and off the soft body.
    void RemoveAttach(AActor* Other);
    // The primitive class this actor builds (none for the base class).
    virtual UClass* GetSoftBodyClass() const { return nullptr; }
    // Lays out a fresh primitive's particles and sticks.
    virtual void BuildShape(UESoftBody&) {}
    // Whether the shape's values differ from those of the last build (and
    // records them when they do).
    virtual bool ShapeChanged() { return false; }

    UESoftBody* SoftBody = nullptr;
    TArray<SBAttachment> AttachmentSettings;
    TArray<FPlane> CollisionPlanes;
    TArray<FSBCollisionBox> CollisionBoxes;
    TArray<FSBCollisionSphere> CollisionSpheres;
    FVector Gravity{0.0f, 0.0f, -980.0f};
    FVector WindMin;
    FVector WindMax;
    float WindNoiseScaleU = 1.0f;
    float WindNoiseScaleV = 1.0f;
    float WindNoiseSpeedU = 0.0f;
    float WindNoiseSpeedV = 0.0f;
    float Friction = 0.5f;
    int32_t Iterations = 1;
    int32_t ConstraintIterations = 8;
    uint32_t bSettingA = 0;
    float Damping = 0.02f;
    float AttachImpulseScale = 1.0f;
    float Inertia = 0.0f;
    int32_t BulletHitStrength = 25;
    uint32_t AttachBits = 0; // bit 0 bAttachKeepX, bit 1 bAttachDefaultZIsX, bit 2 bSettingB
    uint32_t ReservedWordA = 0;
    uint32_t ReservedWordB = 0;
    uint32_t bSettingC = 0;

protected:
    void Rebuild();
};

class AESBRopeActor : public AESoftBodyActor
{
    MG_DECLARE_CLASS(AESBRopeActor, AESoftBodyActor, u"ESBRopeActor")

public:
    AESBRopeActor();
    static void StaticConstructor(UObject* Defaults);
    UClass* GetSoftBodyClass() const override;
    void BuildShape(UESoftBody& Body) override;
    bool ShapeChanged() override;

    float TextureScaleU = 1.0f;
    float TextureLengthV = 64.0f;
    int32_t NumSegments = 10;
    float SegmentLength = 16.0f;
    float Radius = 2.0f;
    int32_t LastNumSegments = 0;
    float LastSegmentLength = 0.0f;
    float ForceScaleA = 1.0f;
    float ForceScaleB = 1.0f;
};

class AESBChainActor : public AESBRopeActor
{
    MG_DECLARE_CLASS(AESBChainActor, AESBRopeActor, u"ESBChainActor")

public:
    AESBChainActor() = default;
    UClass* GetSoftBodyClass() const override;

    UObject* LinkMesh = nullptr;
};

// Pin switches of the patch (bits 0-7); bits 8-15 keep them as built.
inline constexpr uint32_t SBPin_TopLeft = 0x1;
inline constexpr uint32_t SBPin_TopRight = 0x2;
inline constexpr uint32_t SBPin_BottomLeft = 0x4;
inline constexpr uint32_t SBPin_BottomRight = 0x8;
inline constexpr uint32_t SBPin_Top = 0x10;
inline constexpr uint32_t SBPin_Bottom = 0x20;
inline constexpr uint32_t SBPin_Left = 0x40;
inline constexpr uint32_t SBPin_Right = 0x80;

class AESBPatchActor : public AESoftBodyActor
{
    MG_DECLARE_CLASS(AESBPatchActor, AESoftBodyActor, u"ESBPatchActor")

public:
    AESBPatchActor();
    static void StaticConstructor(UObject* Defaults);
    UClass* GetSoftBodyClass() const override;
    void BuildShape(UESoftBody& Body) override;
    bool ShapeChanged() override;

    uint32_t PinBits = SBPin_Top;
    float TextureScaleU = 1.0f;
    float TextureScaleV = 1.0f;
    float CellWidth = 16.0f;
    float CellHeight = 16.0f;
    float LastCellWidth = 0.0f;
    float LastCellHeight = 0.0f;
    int32_t NumX = 8;
    int32_t NumY = 8;
    int32_t LastNumX = 0;
    int32_t LastNumY = 0;
};

class AESBStripDoorActor : public AESBPatchActor
{
    MG_DECLARE_CLASS(AESBStripDoorActor, AESBPatchActor, u"ESBStripDoorActor")

public:
    AESBStripDoorActor() = default;
    UClass* GetSoftBodyClass() const override;
    void BuildShape(UESoftBody& Body) override;
};

// The C++ records of the two Engine-package soft-body classes and of the
// eight classes of the SoftBody package.
const FNativeClassRow* GetSoftBodyEngineNativeRecords(int32_t& Count);
const FNativeClassRow* GetSoftBodyPackageNativeRecords(int32_t& Count);
// The script natives of the soft-body actor.
const FNativeFunctionRow* GetSoftBodyNativeBodies(int32_t& Count);
