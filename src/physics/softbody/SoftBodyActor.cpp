/*
 * Turns the settings of placed actors into simulated ropes, chains, cloth patches and strip doors.
 * Placement, a property edit, a linked-state refresh or the first tick leads to Rebuild, which
 * sends "BUILD" through ExecSoftBodyCommand; that makes a primitive of the class the actor names,
 * stores it in SoftBody and has BuildShape fill it. SoftBody stays null until then, so the code
 * that uses it tests it first. ShapeChanged compares the current dimensions with recorded ones, so
 * an edit that leaves the shape alone keeps the running body. Registration tables at the end pair
 * the classes with the functions that declare their editable properties.
 */
#include "physics/softbody/SoftBodyActor.h"

#include "core/CommandParse.h"
#include "core/Random.h"
#include "core/String.h"
#include "engine/level/Level.h"
#include "object/objects/Class.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/Property.h"
#include "object/objects/StreamForms.h"
#include "object/script/ScriptEvents.h"
#include "render_base/materials/Material.h"

#include <cmath>
#include <cstddef>

MG_IMPLEMENT_CLASS(AESoftBodyActor)
MG_IMPLEMENT_CLASS(AESBRopeActor)
MG_IMPLEMENT_CLASS(AESBChainActor)
MG_IMPLEMENT_CLASS(AESBPatchActor)
MG_IMPLEMENT_CLASS(AESBStripDoorActor)

namespace
{
// TMember is deduced, so an integer member would compile here too; the caller has to pass a float
// member for the property type to match the memory it describes.
template <class TClass, class TMember>
void DeclareFloat(UClass* Class, UObject* Defaults, const char16_t* Name, TMember TClass::*Member)
{
    DeclareProperty<UFloatProperty>(Class, Name, NativeMemberOffset(Defaults, Member));
}

template <class TClass, class TMember>
void DeclareInt(UClass* Class, UObject* Defaults, const char16_t* Name, TMember TClass::*Member)
{
    DeclareProperty<UIntProperty>(Class, Name, NativeMemberOffset(Defaults, Member));
}

// Several switches share one 32-bit word: the offset finds the word and Mask picks the bit, so
// switches declared on the same member need different masks.
template <class TClass>
void DeclareBool(UClass* Class, UObject* Defaults, const char16_t* Name, uint32_t TClass::*Member, uint32_t Mask)
{
    if (auto* Bool = DeclareProperty<UBoolProperty>(Class, Name, NativeMemberOffset(Defaults, Member)))
        Bool->Mask = Mask;
}
} // namespace

// ---------------------------------------------------------------------------
// The base actor.

AESoftBodyActor::AESoftBodyActor() = default;

void AESoftBodyActor::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    if (auto* Body = DeclareProperty<UObjectProperty>(Class, u"SoftBody",
                                                      NativeMemberOffset(Defaults, &AESoftBodyActor::SoftBody)))
        Body->ObjectClass = UESoftBody::StaticClass();
    // The materials it is drawn with (the first one), so a map can give it one.
    const int32_t SkinsOffset =
        NativeMemberOffset(Defaults, &AActor::msVisual) + int32_t(offsetof(FVisualModule, Skins));
    // The inner property describes one array element and is declared with the array property as
    // its outer, hence offset 0 instead of an offset into the actor.
    if (auto* Skin = DeclareProperty<UObjectProperty>(DeclareProperty<UArrayProperty>(Class, u"Skins", SkinsOffset),
                                                      u"ObjectProperty0", 0))
        Skin->ObjectClass = UMaterial::StaticClass();
    DeclareFloat(Class, Defaults, u"WindNoiseScaleU", &AESoftBodyActor::WindNoiseScaleU);
    DeclareFloat(Class, Defaults, u"WindNoiseScaleV", &AESoftBodyActor::WindNoiseScaleV);
    DeclareFloat(Class, Defaults, u"WindNoiseSpeedU", &AESoftBodyActor::WindNoiseSpeedU);
    DeclareFloat(Class, Defaults, u"WindNoiseSpeedV", &AESoftBodyActor::WindNoiseSpeedV);
    DeclareFloat(Class, Defaults, u"Friction", &AESoftBodyActor::Friction);
    DeclareInt(Class, Defaults, u"Iterations", &AESoftBodyActor::Iterations);
    DeclareInt(Class, Defaults, u"ConstraintIterations", &AESoftBodyActor::ConstraintIterations);
    DeclareFloat(Class, Defaults, u"Damping", &AESoftBodyActor::Damping);
    DeclareFloat(Class, Defaults, u"AttachImpulseScale", &AESoftBodyActor::AttachImpulseScale);
    DeclareFloat(Class, Defaults, u"Inertia", &AESoftBodyActor::Inertia);
    DeclareInt(Class, Defaults, u"BulletHitStrength", &AESoftBodyActor::BulletHitStrength);
    // The two switches are bits 0 and 1 of the same AttachBits word.
    DeclareBool(Class, Defaults, u"bAttachKeepX", &AESoftBodyActor::AttachBits, 0x1);
    DeclareBool(Class, Defaults, u"bAttachDefaultZIsX", &AESoftBodyActor::AttachBits, 0x2);
}

void AESoftBodyActor::SerializeContents(FSerializer& Ar)
{
    AActor::SerializeContents(Ar);
    // The attachment settings are C++-only: the collector still sees their actors.
    if (!Ar.IsLoading() && !Ar.IsSaving())
        for (SBAttachment& Entry : AttachmentSettings)
            ObjStream::TypedRef(Ar, Entry.Actor);
}

// Goes through the virtual command, so an override of ExecSoftBodyCommand also sees internal
// rebuilds. A successful build replaces SoftBody with a new object, and the simulated state of the
// previous one is not carried over.
void AESoftBodyActor::Rebuild()
{
    ExecSoftBodyCommand(u"BUILD");
}

void AESoftBodyActor::NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2,
                                            int32_t ElementIndex)
{
    // ShapeChanged records the new values as a side effect, so it is called last and only when a
    // body exists. Rebuild does not record them itself. The class test comes first because the
    // base actor names no primitive class and has nothing to build.
    if (GetSoftBodyClass() && (!SoftBody || ShapeChanged()))
        Rebuild();
    AActor::NotifyPropertyChanged(Reserved, Changed, Reserved2, ElementIndex);
    // Gives a body that is still missing after the base notification another chance; for an actor
    // without a primitive class this does nothing.
    if (!SoftBody)
        Rebuild();
    // Runs even when the shape was unchanged, so edits to other settings reach the existing body
    // without a rebuild.
    if (SoftBody)
        SoftBody->SyncFromOwner();
}

// Unlike AddToCollisionHash, this keeps a body that already exists and only syncs it, so its
// particles are not laid out again.
void AESoftBodyActor::RefreshLinkedState()
{
    if (!SoftBody)
        Rebuild();
    if (SoftBody)
        SoftBody->SyncFromOwner();
}

// Rebuilds unconditionally, even over an existing body, and does not call the AActor version.
void AESoftBodyActor::AddToCollisionHash()
{
    Rebuild();
    if (SoftBody)
        SoftBody->SyncFromOwner();
}

int32_t AESoftBodyActor::TickActor(float DeltaSeconds, int32_t TickType)
{
    // A placed body whose level entered it into the collision hash without
    // its own step (a map's start) is laid out on its first tick.
    if (!SoftBody)
        Rebuild();
    // A placed body never moves, so nothing else finds the zone it stands
    // in; the renderer draws it by that zone. Looked up once, quietly.
    if (!msPosition.ZoneRegion.Zone)
        SetZone(1, 1);
    // The body advances before the base actor ticks. The test is still needed after Rebuild, which
    // leaves SoftBody null when there is no class to build or the object could not be made.
    if (SoftBody)
        SoftBody->TickSoftBody(DeltaSeconds);
    return AActor::TickActor(DeltaSeconds, TickType);
}

UPrimitive* AESoftBodyActor::GetPrimitive()
{
    if (SoftBody)
        return SoftBody;
    return AActor::GetPrimitive();
}

void AESoftBodyActor::NotifyBulletPassed(const FVector&)
{
    // The trace that went through checked the soft body last: its direction.
    const FVector Direction = SoftBody ? SoftBody->LastTraceDirection : FVector();
    FScriptEventCall(this, FName(u"ScriptBulletWentTru")).Add(Direction).Call();
}

// Without a primitive class, attach commands are dropped as well as BUILD. Answer is written only
// when an attach command succeeds; otherwise the caller's string keeps its contents.
void AESoftBodyActor::ExecSoftBodyCommand(const char16_t* Command, FString* Answer)
{
    UClass* BodyClass = GetSoftBodyClass();
    if (!BodyClass || !Command)
        return;
    // Parsing works on a copy of the pointer, so the attach command below still receives the text
    // from its beginning.
    const char16_t* Stream = Command;
    if (!TryConsumeCommand(u"BUILD", Stream))
    {
        if (SoftBody && SoftBody->ExecAttachCommand(Command) && Answer)
            *Answer = FString(u"attached");
        return;
    }
    // The level is preferred as the outer object, with the actor's own outer as the fallback when
    // it is in no level.
    UObject* Outer = OwningLevel ? static_cast<UObject*>(OwningLevel) : GetOuter();
    auto* Body = Cast<UESoftBody>(UObject::MakeObject(BodyClass, Outer, FName(), 0));
    if (!Body)
        return;
    // Owner is set before BuildShape because the layout code may sync from the owner, as the rope
    // does at once. If creation failed above, the previous SoftBody stays in place.
    Body->Owner = this;
    SoftBody = Body;
    BuildShape(*Body);
}

void AESoftBodyActor::ApplyAttachmentImpulse(AActor* Actor, const FVector& Impulse)
{
    if (SoftBody)
        SoftBody->ApplyAttachmentImpulse(Actor, Impulse);
}

// ---------------------------------------------------------------------------
// Rope and chain.

AESBRopeActor::AESBRopeActor()
{
    // Set in the constructor, so the chain actor, which derives from this class, starts with the
    // same draw type.
    msVisual.DrawType = 13;
}

void AESBRopeActor::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    DeclareFloat(Class, Defaults, u"TextureScaleU", &AESBRopeActor::TextureScaleU);
    DeclareFloat(Class, Defaults, u"TextureLengthV", &AESBRopeActor::TextureLengthV);
    DeclareInt(Class, Defaults, u"NumSegments", &AESBRopeActor::NumSegments);
    DeclareFloat(Class, Defaults, u"SegmentLength", &AESBRopeActor::SegmentLength);
    DeclareFloat(Class, Defaults, u"Radius", &AESBRopeActor::Radius);
    DeclareFloat(Class, Defaults, u"ForceScaleA", &AESBRopeActor::ForceScaleA);
    DeclareFloat(Class, Defaults, u"ForceScaleB", &AESBRopeActor::ForceScaleB);
}

UClass* AESBRopeActor::GetSoftBodyClass() const
{
    return UESBRope::StaticClass();
}

UClass* AESBChainActor::GetSoftBodyClass() const
{
    return UESBChain::StaticClass();
}

// Only the segment count and length decide the particle layout, so a change of Radius or texture
// scale does not count. The recorded values start at 0, so the first call with the default 10
// segments of 16 reports a change.
bool AESBRopeActor::ShapeChanged()
{
    if (NumSegments == LastNumSegments && SegmentLength == LastSegmentLength)
        return false;
    LastNumSegments = NumSegments;
    LastSegmentLength = SegmentLength;
    return true;
}

// Lays a straight vertical line centred on the actor, with only the top particle fixed. With 10
// segments of 16, H is 80: particles run from z = 80 down to z = -80 in steps of 16, and V grows
// by 0.1 each. The chain uses this same layout.
void AESBRopeActor::BuildShape(UESoftBody& Body)
{
    Body.SyncFromOwner();
    // A zero or negative count leaves one fixed particle at the origin and no sticks; the loop
    // that divides by N then never runs.
    const int32_t N = NumSegments > 0 ? NumSegments : 0;
    const float S = SegmentLength;
    const float H = float(N) * S * 0.5f;
    Body.AddParticle(true, FVector(0.0f, 0.0f, H), 0.0f, 0.0f);
    for (int32_t I = 1; I <= N; ++I)
        Body.AddParticle(false, FVector(0.0f, 0.0f, H - float(I) * S), 0.0f, float(I) / float(N));
    for (int32_t I = 0; I < N; ++I)
        Body.AddConstraint(I, I + 1, S);
    Body.LocalBox = FBox(FVector(0.0f, 0.0f, -H), FVector(0.0f, 0.0f, H));
    // The conversion drops the fraction, so 2.9 gives 2.
    Body.ForceCountX = int32_t(ForceScaleA);
    Body.ForceCountY = int32_t(ForceScaleB);
    // The zero-length step and the mesh refresh come last, after the particles, sticks, box and
    // force counts are set.
    Body.Step(0.0f);
    Body.RefreshRenderMesh();
}

// ---------------------------------------------------------------------------
// Patch and strip door.

AESBPatchActor::AESBPatchActor()
{
    msVisual.DrawType = 13;
    // Replaces the base defaults of 1 and 8. The strip door inherits these values through this
    // constructor.
    Iterations = 3;
    ConstraintIterations = 2;
}

void AESBPatchActor::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    static const char16_t* const PinNames[] = {u"bPinTopLeft",     u"bPinTopRight", u"bPinBottomLeft",
                                               u"bPinBottomRight", u"bPinTop",      u"bPinBottom",
                                               u"bPinLeft",        u"bPinRight"};
    for (uint32_t I = 0; I < 8; ++I)
        DeclareBool(Class, Defaults, PinNames[I], &AESBPatchActor::PinBits, 1u << I);
    DeclareFloat(Class, Defaults, u"TextureScaleU", &AESBPatchActor::TextureScaleU);
    DeclareFloat(Class, Defaults, u"TextureScaleV", &AESBPatchActor::TextureScaleV);
    DeclareFloat(Class, Defaults, u"CellWidth", &AESBPatchActor::CellWidth);
    DeclareFloat(Class, Defaults, u"CellHeight", &AESBPatchActor::CellHeight);
    DeclareInt(Class, Defaults, u"NumX", &AESBPatchActor::NumX);
    DeclareInt(Class, Defaults, u"NumY", &AESBPatchActor::NumY);
}

UClass* AESBPatchActor::GetSoftBodyClass() const
{
    return UESBPatch::StaticClass();
}

UClass* AESBStripDoorActor::GetSoftBodyClass() const
{
    return UESBStripDoor::StaticClass();
}

// Bits 8-15 of PinBits hold the pins of the last recorded shape. With the default 0x10 the first
// call finds 0 there, reports a change and stores 0x1010; setting bPinTopLeft then gives 0x1011,
// whose low byte 0x11 differs from 0x10, so the next call reports a change again.
bool AESBPatchActor::ShapeChanged()
{
    if (NumX == LastNumX && NumY == LastNumY && CellWidth == LastCellWidth && CellHeight == LastCellHeight &&
        (PinBits & 0xFFu) == ((PinBits >> 8) & 0xFFu))
        return false;
    LastNumX = NumX;
    LastNumY = NumY;
    LastCellWidth = CellWidth;
    LastCellHeight = CellHeight;
    // The low byte is copied over the recorded one, and bits 16 and up are cleared.
    PinBits = (PinBits & 0xFFu) | ((PinBits & 0xFFu) << 8);
    return true;
}

// Lays a grid of (A + 1) by (B + 1) particles in the XZ plane, row by row from the top left. The
// default 8 by 8 cells of 16 give 81 particles, from (-64, 0, 64) to (64, 0, -64). The particles
// must all exist before the second pass, which reads their fixed state by index and counts on Body
// starting empty.
void AESBPatchActor::BuildShape(UESoftBody& Body)
{
    const int32_t A = NumX > 0 ? NumX : 0;
    const int32_t B = NumY > 0 ? NumY : 0;
    const float W = CellWidth;
    const float C = CellHeight;
    const float HW = float(A) * W * 0.5f;
    const float HH = float(B) * C * 0.5f;
    const uint32_t Pins = PinBits;
    for (int32_t I = 0; I <= B; ++I)
        for (int32_t J = 0; J <= A; ++J)
        {
            // A corner pin needs two of these edges at once, a side pin only one. With A at 0 the
            // single column is both left and right edge; with B at 0 the single row is both top
            // and bottom.
            const bool bTop = I == 0, bBottom = I == B, bLeft = J == 0, bRight = J == A;
            const bool bFixed = ((Pins & SBPin_TopLeft) && bTop && bLeft) ||
                                ((Pins & SBPin_TopRight) && bTop && bRight) ||
                                ((Pins & SBPin_BottomLeft) && bBottom && bLeft) ||
                                ((Pins & SBPin_BottomRight) && bBottom && bRight) || ((Pins & SBPin_Top) && bTop) ||
                                ((Pins & SBPin_Bottom) && bBottom) || ((Pins & SBPin_Left) && bLeft) ||
                                ((Pins & SBPin_Right) && bRight);
            // The divisions are skipped for a zero cell count, which leaves that texture
            // coordinate at 0.
            Body.AddParticle(bFixed, FVector(float(J) * W - HW, 0.0f, HH - float(I) * C),
                             A ? float(J) / float(A) : 0.0f, B ? float(I) / float(B) : 0.0f);
        }
    for (int32_t I = 0; I <= B; ++I)
        for (int32_t J = 0; J <= A; ++J)
        {
            // Must match the order in which particles were added. With A = 8, row 2 column 3 is 3
            // + 2 * 9 = 21; its right neighbour is 22 and the one below is 30.
            const int32_t L = J + I * (A + 1);
            auto Stick = [&](int32_t Other, float Rest) {
                // A stick between two fixed particles could move neither end, so it is left out.
                // With the default top pin this drops the 8 sticks along the top row, leaving 136
                // of 144.
                if (!(Body.Particles[L].IsFixed() && Body.Particles[Other].IsFixed()))
                    Body.AddConstraint(L, Other, Rest);
            };
            // Each particle links only to the right and downward, so a stick is added once and the
            // last column and row do not reach past the grid.
            if (J < A)
                Stick(L + 1, W);
            if (I < B)
                Stick(L + A + 1, C);
        }
    Body.LocalBox = FBox(FVector(-HW, 0.0f, -HH), FVector(HW, 0.0f, HH));
    Body.ForceCountX = A;
    Body.ForceCountY = B;
    Body.Step(0.0f);
    Body.RefreshRenderMesh();
}

// Builds M separate strips, each fixed at its two top corners whatever PinBits says. Neighbouring
// strips meet at the same X but have their own particles and no stick between them, so they can
// swing apart.
void AESBStripDoorActor::BuildShape(UESoftBody& Body)
{
    const int32_t M = NumX > 0 ? NumX : 0;
    const int32_t B = NumY > 0 ? NumY : 0;
    const float W = CellWidth;
    const float C = CellHeight;
    const float HW = float(M) * W * 0.5f;
    const float HH = float(B) * C * 0.5f;
    const float Span = float(B) * C;
    // Works out to I / B; a cell height of 0 makes Span 0, and V is then 0 throughout.
    auto VOf = [&](int32_t I) { return Span != 0.0f ? float(I) * C / Span : 0.0f; };
    for (int32_t K = 0; K < M; ++K)
    {
        // Each strip starts at its own random U, so strips show different parts of the texture,
        // and a rebuild draws new offsets. The width in U is 1 / M, or 0.125 for 8 strips.
        const float R = RandomUnitFloat();
        const float LeftU = R;
        const float RightU = R + 1.0f / float(M);
        // Strips are appended to one particle array, so the stick indices below are relative to
        // the first particle of this strip.
        const int32_t Base = Body.Particles.Num();
        const float LeftX = float(K) * W - HW;
        const float RightX = float(K + 1) * W - HW;
        Body.AddParticle(true, FVector(LeftX, 0.0f, HH), LeftU, 0.0f);
        for (int32_t I = 1; I <= B; ++I)
            Body.AddParticle(false, FVector(LeftX, 0.0f, HH - float(I) * C), LeftU, VOf(I));
        for (int32_t I = B; I >= 1; --I)
            Body.AddParticle(false, FVector(RightX, 0.0f, HH - float(I) * C), RightU, VOf(I));
        Body.AddParticle(true, FVector(RightX, 0.0f, HH), RightU, 0.0f);
        for (int32_t I = 0; I < B; ++I)
        {
            Body.AddConstraint(Base + I, Base + I + 1, C);
            Body.AddConstraint(Base + 2 * B - I + 1, Base + 2 * B - I, C);
        }
        // Cross sticks hold the strip's width. They start at row 1 because both particles of row 0
        // are fixed.
        for (int32_t I = 1; I <= B; ++I)
            Body.AddConstraint(Base + I, Base + 2 * B - I + 1, W);
    }
    Body.LocalBox = FBox(FVector(-HW, 0.0f, -HH), FVector(HW, 0.0f, HH));
    Body.ForceCountX = M;
    Body.ForceCountY = B;
    Body.Step(0.0f);
    Body.RefreshRenderMesh();
}

// ---------------------------------------------------------------------------
// Registration records.

namespace
{
const FNativeClassRow SoftBodyEngineRows[] = {
    NativeClassRow<AESoftBodyActor>(0, &AESoftBodyActor::StaticConstructor),
    NativeClassRow<UESoftBody>(0),
};
// The chain and strip door rows name no StaticConstructor, since those classes define none of
// their own.
const FNativeClassRow SoftBodyPackageRows[] = {
    NativeClassRow<AESBChainActor>(0),
    NativeClassRow<AESBPatchActor>(0, &AESBPatchActor::StaticConstructor),
    NativeClassRow<AESBRopeActor>(0, &AESBRopeActor::StaticConstructor),
    NativeClassRow<AESBStripDoorActor>(0),
    NativeClassRow<UESBChain>(0),
    NativeClassRow<UESBPatch>(0),
    NativeClassRow<UESBRope>(0),
    NativeClassRow<UESBStripDoor>(0),
};
} // namespace

// Count is overwritten with the table's length, computed from the array so that added rows are
// counted. The table has static storage, so the pointer stays valid and the caller must not free
// it.
const FNativeClassRow* GetSoftBodyEngineNativeRecords(int32_t& Count)
{
    Count = int32_t(sizeof(SoftBodyEngineRows) / sizeof(SoftBodyEngineRows[0]));
    return SoftBodyEngineRows;
}

const FNativeClassRow* GetSoftBodyPackageNativeRecords(int32_t& Count)
{
    Count = int32_t(sizeof(SoftBodyPackageRows) / sizeof(SoftBodyPackageRows[0]));
    return SoftBodyPackageRows;
}
