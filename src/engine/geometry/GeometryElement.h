#pragma once
// Interaction geometry elements: short segments of the level, with at most
// one extra reference point, that mark where a pawn can hang, climb, cross
// or slide. Seven kinds, one bit each, so that queries take a mask of kinds.
// The level's element set (GeometrySet.h) owns them, stores them in the
// level package and indexes them in space.
//
// Point1-Point2 is the element's segment; Point3 is a reference point: the
// side a ledge faces, the facing direction of a ladder or a pipe from
// Point1. CurrentPoint1..3 are working copies that the movement code may
// move; loading copies the authored points into them. Distance and segment
// queries of fences, bars, ledges, ladders and pipes use the working copies,
// those of poles and zip lines the authored points.

#include "core/math/Plane.h"
#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class FLogOutput;
class FSerializer;
class FGeometryElement;

enum EGeometryElementKind : int32_t
{
    GEK_Pole = 1,
    GEK_Fence = 2,
    GEK_HandOverHand = 4,
    GEK_Ledge = 8,
    GEK_Ladder = 16,
    GEK_Pipe = 32,
    GEK_ZipLine = 64,
};
inline constexpr int32_t GEK_All = 0x7F;

// Flag bits of an element. The movement states give the unnamed bits their meaning.
inline constexpr int32_t GEF_Flag02 = 0x2;
inline constexpr int32_t GEF_PipeSideFixed = 0x4; // a pawn hangs on a pipe on the side of Point3
inline constexpr int32_t GEF_Flag08 = 0x8;
inline constexpr int32_t GEF_Flag10 = 0x10;
inline constexpr int32_t GEF_NoSlide = 0x20; // a ladder that refuses the fast slide down it
inline constexpr int32_t GEF_Flag40 = 0x40;
inline constexpr int32_t GEF_LinkedTarget = 0x80; // a zip line follows the curve of its linked actor
inline constexpr int32_t GEF_Excluded = 0x100;    // left out of the ledge search and of excluding searches

// What an element's debug drawing draws with. A colour is four floats.
class FGeometryDrawInterface
{
public:
    virtual void DrawLine(const FGeometryElement* Element, const FVector& Start, const FVector& End,
                          const FPlane& Color) = 0;
    virtual void DrawQuad(const FGeometryElement* Element, const FVector& Corner1, const FVector& Corner2,
                          const FVector& Corner3, const FVector& Corner4, const FPlane& Color) = 0;

protected:
    ~FGeometryDrawInterface() = default;
};

class FGeometryElement
{
public:
    // Flags, AuxWord, ActivationMask and LinkedActor clear, every point zero.
    FGeometryElement() = default;
    // The authored points and their working copies.
    FGeometryElement(const FVector& InPoint1, const FVector& InPoint2, const FVector& InPoint3);
    FGeometryElement(const FGeometryElement&) = delete;
    FGeometryElement& operator=(const FGeometryElement&) = delete;
    virtual ~FGeometryElement() = default;

    void GetCurrentPoints(FVector*& OutPoint1, FVector*& OutPoint2, FVector*& OutPoint3);
    void SetCurrentPoints(const FVector& InPoint1, const FVector& InPoint2, const FVector& InPoint3);
    void GetPoints(FVector*& OutPoint1, FVector*& OutPoint2, FVector*& OutPoint3);
    void GetCurrentSegment(FVector& OutPoint1, FVector& OutPoint2) const;
    // The part of the authored segment inside the box: false when none,
    // else its component-wise bounds.
    bool ClipToBox(FVector& OutMin, FVector& OutMax, const FVector& BoxMin, const FVector& BoxMax) const;
    // Component-wise bounds of Point1 and Point2.
    void GetBounds(FVector& OutMin, FVector& OutMax) const;

    void SetFlag(int32_t Bit) { Flags |= Bit; }
    void ClearFlag(int32_t Bit) { Flags &= ~Bit; }
    int32_t TestFlag(int32_t Bit) const { return Flags & Bit; }
    void SetLinkedActor(AActor* Actor) { LinkedActor = Actor; }

    virtual int32_t GetKind() const = 0;
    // An authored endpoint of the other element lies within 2 units per
    // component of one of this element's.
    virtual bool SharesEndpoint(const FGeometryElement& Other) const;
    // Distance from the point to the element's segment.
    virtual float DistanceToPoint(const FVector& Point) const;
    // The segment DistanceToPoint measures to (the working copies, or the
    // authored points for poles and zip lines).
    virtual void GetDistanceSegment(FVector& OutStart, FVector& OutEnd) const;
    // Same kind and the same points within 0.1 per component.
    virtual bool IsSameAs(const FGeometryElement& Other) const;
    // Writes the element's export line ("    GE ADD ..." and the common tail).
    virtual void ExportText(FLogOutput& Output) const = 0;
    // Draws the element; poles, pipes and ladders first square their
    // authored points up (vertical, whole rungs).
    virtual void DrawDebug(FGeometryDrawInterface& Draw) = 0;
    // The authored points (and their working copies when loading). Version:
    // the package version of the data.
    virtual void SerializeShape(FSerializer& Ar, int32_t Version);
    // The point of the element nearest the query point and the element's
    // direction there.
    virtual void GetClosestPointAndDirection(const FVector& Query, FVector& OutDirection,
                                             FVector& OutClosest) const = 0;

    int32_t ListPosition = 0; // 1-based position in the set's main list
    int32_t Flags = 0;
    int32_t AuxWord = 0;
    int32_t GlobalIndex = -1; // combined index in the set (main list, then second list)
    AActor* LinkedActor = nullptr;
    uint8_t ActivationMask = 0; // 0: always active; else active while it shares a bit with the level's mask
    FVector Point1;
    FVector Point2;
    FVector Point3;
    FVector CurrentPoint1;
    FVector CurrentPoint2;
    FVector CurrentPoint3;

protected:
    // Writes the head text (without line end) then the common tail.
    void WriteExport(FLogOutput& Output, const char16_t* Keyword, bool ThreePoints) const;
};

// A new element of the kind (defaults as above); null for any other value.
FGeometryElement* CreateGeometryElement(int32_t Kind);
// A new element of the kind with its points set (authored and working).
FGeometryElement* CreateGeometryElement(int32_t Kind, const FVector& Point1, const FVector& Point2,
                                        const FVector& Point3);

// One element in its stored form. Loading makes the element (Element must
// be null then; the caller owns the result); a kind that is none of the
// seven bits fails the load (false, the stream's error set, nothing made).
bool SerializeGeometryElement(FSerializer& Ar, FGeometryElement*& Element);
