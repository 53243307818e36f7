// The seven kinds of interaction geometry element and their stored form.

#include "engine/geometry/GeometryElement.h"

#include "core/LogOutput.h"
#include "core/SerializeMath.h"
#include "core/SerializeTypes.h"
#include "core/math/Geometry.h"
#include "engine/LevelRecords.h"
#include "object/objects/StreamForms.h"
#include "object/packages/PackageFormat.h"

#include <cmath>

namespace
{
// The horizontal part of a vector.
FVector Horizontal(const FVector& V)
{
    return FVector(V.X, V.Y, 0.0f);
}

FVector NormalizedIfLong(FVector V)
{
    // V is a copy, so the caller's vector keeps its length.
    V.NormalizeIfLong();
    return V;
}

// The facing direction of a pipe or a ladder as drawn: horizontal, X when it has none.
FVector FacingDirection(const FVector& From, const FVector& Toward)
{
    // When Toward lies straight above, below or at From, the horizontal part is zero and the X
    // axis stands in. Without it DrawWithFacing would put Point3 on top of Point1.
    FVector Facing = NormalizedIfLong(Horizontal(Toward - From));
    if (Facing.Length() < 0.0001f)
        Facing = UnitX;
    return Facing;
}

// Point2 straight above Point1, at least MinHeight up.
void MakeVertical(FVector& Point1, FVector& Point2, float MinHeight)
{
    // X and Y come from Point1, so any slant is dropped. With Point1.Z 100, Point2.Z 180 and
    // MinHeight 150, the rise of 80 becomes 150 and Point2.Z ends at 250. A Point2 below Point1 is
    // also lifted above it.
    Point2 = Point1 + FVector(0.0f, 0.0f, std::fmax(Point2.Z - Point1.Z, MinHeight));
}

// Applies to pipes as well as poles.
constexpr float PoleMinHeight = 150.0f;
// Ladder heights are multiples of this, from 3 rungs (192) to 46 rungs (2944).
constexpr float LadderRungHeight = 64.0f;
// Length of the drawn facing line, and also the distance from Point1 at which drawing a ladder or
// a pipe leaves Point3.
constexpr float FacingLength = 10.0f;

// ---------------------------------------------------------------------------
// Kinds on two points whose distance queries use the working copies.

class FGETwoPointElement : public FGeometryElement
{
public:
    using FGeometryElement::FGeometryElement;
    // Closest point on the working segment; direction along it, horizontal.
    void GetClosestPointAndDirection(const FVector& Query, FVector& OutDirection, FVector& OutClosest) const override
    {
        // Reads the same working copies as the inherited DistanceToPoint, so the nearest point and
        // the distance agree.
        OutClosest = NearestPointOnSegment(CurrentPoint1, CurrentPoint2, Query);
        OutDirection = NormalizedIfLong(Horizontal(CurrentPoint2 - CurrentPoint1));
    }
};

// Kinds whose three points are always stored and compared, and which share
// no endpoints (ladders, pipes).
class FGEThreePointElement : public FGeometryElement
{
public:
    using FGeometryElement::FGeometryElement;
    // Only the kind of the element that is asked matters: a ledge asked about a ladder still
    // compares endpoints through the base version.
    bool SharesEndpoint(const FGeometryElement&) const override { return false; }
    bool IsSameAs(const FGeometryElement& Other) const override
    {
        // The base compares kinds first, so a ladder and a pipe on identical points stay
        // different.
        return FGeometryElement::IsSameAs(Other) && VectorsNearlyEqual(Point3, Other.Point3, 0.1f);
    }
    // The version is ignored because these kinds have Point3 in the stream at every version,
    // whereas the base form has it only from 196 on.
    void SerializeShape(FSerializer& Ar, int32_t) override
    {
        Ar << Point1 << Point2 << Point3;
        // Saving must not touch the working copies, which may have been moved away from the
        // authored points.
        if (Ar.IsLoading())
        {
            CurrentPoint1 = Point1;
            CurrentPoint2 = Point2;
            CurrentPoint3 = Point3;
        }
    }
    // Closest point on the working segment; direction toward the working Point3.
    void GetClosestPointAndDirection(const FVector& Query, FVector& OutDirection, FVector& OutClosest) const override
    {
        OutClosest = NearestPointOnSegment(CurrentPoint1, CurrentPoint2, Query);
        // Unlike the two-point kinds, the vertical part is kept, so a Point3 above or below Point1
        // tilts the direction.
        OutDirection = NormalizedIfLong(CurrentPoint3 - CurrentPoint1);
    }

protected:
    // Rebuilds Point3 at the facing distance and draws the segment and the facing.
    void DrawWithFacing(FGeometryDrawInterface& Draw, const FPlane& Color)
    {
        Draw.DrawLine(this, Point1, Point2, Color);
        // Changes the authored Point3 but not its working copy. From Point1 (0, 0, 0), a Point3 of
        // (30, 40, 20) becomes (6, 8, 0): flattened to Point1's height and brought to length 10.
        Point3 = Point1 + FacingDirection(Point1, Point3) * FacingLength;
        Draw.DrawLine(this, Point1, Point3, Color);
    }
};

// Differs from the other two-point kinds only in its kind bit, export keyword and colour; queries,
// storage and comparison are inherited.
class FGEFence final : public FGETwoPointElement
{
public:
    using FGETwoPointElement::FGETwoPointElement;
    int32_t GetKind() const override { return GEK_Fence; }
    void ExportText(FLogOutput& Output) const override { WriteExport(Output, u"FENCE", false); }
    void DrawDebug(FGeometryDrawInterface& Draw) override
    {
        Draw.DrawLine(this, Point1, Point2, FPlane(0.5f, 0.25f, 0.125f, 0.0f));
    }
};

class FGEHandOverHand final : public FGETwoPointElement
{
public:
    using FGETwoPointElement::FGETwoPointElement;
    int32_t GetKind() const override { return GEK_HandOverHand; }
    void ExportText(FLogOutput& Output) const override { WriteExport(Output, u"HOH", false); }
    void DrawDebug(FGeometryDrawInterface& Draw) override
    {
        Draw.DrawLine(this, Point1, Point2, FPlane(0.5f, 0.5f, 0.0f, 0.0f));
    }
};

class FGELedge final : public FGETwoPointElement
{
public:
    using FGETwoPointElement::FGETwoPointElement;
    int32_t GetKind() const override { return GEK_Ledge; }
    // Exports three points although its queries use two, because Point3 holds the side the ledge
    // faces.
    void ExportText(FLogOutput& Output) const override { WriteExport(Output, u"LG", true); }
    void DrawDebug(FGeometryDrawInterface& Draw) override
    {
        const FPlane Color(0.5f, 0.0f, 0.5f, 0.0f);
        Draw.DrawLine(this, Point1, Point2, Color);
        // There is no fallback axis here: with no horizontal offset between Point1 and Point3 only
        // the segment is drawn, and Point3 is left as it was.
        const FVector Facing = Horizontal(Point3 - Point1).NormalOrZero();
        if (!Facing.IsNullVector())
        {
            // The facing line starts at the middle of the ledge. For a ledge from (0, 0, 0) to
            // (100, 0, 0) with Point3 (0, 50, 0), it runs from (50, 0, 0) to (50, 10, 0).
            const FVector Middle = (Point1 + Point2) * 0.5f;
            Draw.DrawLine(this, Middle, Middle + Facing * FacingLength, Color);
        }
    }
};

class FGEPole final : public FGeometryElement
{
public:
    using FGeometryElement::FGeometryElement;
    int32_t GetKind() const override { return GEK_Pole; }
    // This, GetDistanceSegment and the closest point must all use the same pair of points, here
    // the authored ones, so moving the working copies does not shift a pole.
    float DistanceToPoint(const FVector& Point) const override { return DistanceToSegment(Point1, Point, Point2); }
    void GetDistanceSegment(FVector& OutStart, FVector& OutEnd) const override
    {
        OutStart = Point1;
        OutEnd = Point2;
    }
    void ExportText(FLogOutput& Output) const override { WriteExport(Output, u"POLE", false); }
    void DrawDebug(FGeometryDrawInterface& Draw) override
    {
        // Edits the authored points, which the pole's queries read, so drawing a pole can change
        // their answers.
        MakeVertical(Point1, Point2, PoleMinHeight);
        Draw.DrawLine(this, Point1, Point2, FPlane(0.375f, 0.36f, 0.48f, 0.0f));
    }
    void GetClosestPointAndDirection(const FVector& Query, FVector& OutDirection, FVector& OutClosest) const override
    {
        OutClosest = NearestPointOnSegment(Point1, Point2, Query);
        // Straight up regardless of the order or slant of the two points.
        OutDirection = UnitZ;
    }
};

class FGEZipLine final : public FGeometryElement
{
public:
    using FGeometryElement::FGeometryElement;
    int32_t GetKind() const override { return GEK_ZipLine; }
    float DistanceToPoint(const FVector& Point) const override { return DistanceToSegment(Point1, Point, Point2); }
    void GetDistanceSegment(FVector& OutStart, FVector& OutEnd) const override
    {
        OutStart = Point1;
        OutEnd = Point2;
    }
    void ExportText(FLogOutput& Output) const override { WriteExport(Output, u"ZL", false); }
    void DrawDebug(FGeometryDrawInterface& Draw) override
    {
        Draw.DrawLine(this, Point1, Point2, FPlane(0.375f, 0.375f, 0.375f, 0.0f));
    }
    // Down the line: from the higher end toward the lower one.
    void GetClosestPointAndDirection(const FVector& Query, FVector& OutDirection, FVector& OutClosest) const override
    {
        OutClosest = NearestPointOnSegment(Point1, Point2, Query);
        // The vertical part is kept, so the result slopes with the line. With Point1.Z 100 and
        // Point2.Z 300 it is Point1 - Point2; a level line runs from Point1 to Point2.
        OutDirection = NormalizedIfLong(Point2.Z > Point1.Z ? Point1 - Point2 : Point2 - Point1);
    }
};

class FGEPipe final : public FGEThreePointElement
{
public:
    using FGEThreePointElement::FGEThreePointElement;
    int32_t GetKind() const override { return GEK_Pipe; }
    void ExportText(FLogOutput& Output) const override { WriteExport(Output, u"PIPE", true); }
    void DrawDebug(FGeometryDrawInterface& Draw) override
    {
        // Must come before DrawWithFacing, which draws to Point2 as it then stands.
        MakeVertical(Point1, Point2, PoleMinHeight);
        DrawWithFacing(Draw, FPlane(0.0f, 0.5f, 0.0f, 0.0f));
    }
};

class FGELadder final : public FGEThreePointElement
{
public:
    using FGEThreePointElement::FGEThreePointElement;
    int32_t GetKind() const override { return GEK_Ladder; }
    void ExportText(FLogOutput& Output) const override { WriteExport(Output, u"LADDER", true); }
    // The height snaps to whole rungs, 3 to 46 of them.
    void DrawDebug(FGeometryDrawInterface& Draw) override
    {
        const float Height = Point2.Z - Point1.Z;
        // Rounds to the nearest count, then a remainder beyond 0.1 moves it one rung the
        // remainder's way. A height of 330 gives 5, leaves 10 and ends at 6 rungs (384); 300 gives
        // 5, leaves -20 and ends at 4 (256). An already snapped height leaves no remainder, so
        // drawing again does not change it.
        int32_t Rungs = int32_t(std::floor(Height / LadderRungHeight + 0.5f));
        if (Rungs < 3)
            Rungs = 3;
        const float Rest = Height - LadderRungHeight * float(Rungs);
        if (Rest > 0.1f)
            ++Rungs;
        else if (Rest < -0.1f)
            --Rungs;
        // The lower limit is needed again because the step down can undo the first one: a height
        // of 150 is raised to 3 rungs, leaves -42, drops to 2 and is put back to 3.
        Rungs = Rungs < 3 ? 3 : Rungs > 46 ? 46 : Rungs;
        Point2 = Point1 + FVector(0.0f, 0.0f, LadderRungHeight * float(Rungs));
        DrawWithFacing(Draw, FPlane(0.0f, 0.5f, 0.5f, 0.0f));
    }
};

} // namespace

// ---------------------------------------------------------------------------
// The common element.

FGeometryElement::FGeometryElement(const FVector& InPoint1, const FVector& InPoint2, const FVector& InPoint3)
    : Point1(InPoint1), Point2(InPoint2), Point3(InPoint3), CurrentPoint1(InPoint1), CurrentPoint2(InPoint2),
      CurrentPoint3(InPoint3)
{
}

// Hands out addresses inside the element, so writes through them move the working copies directly,
// and they are valid only while the element lives.
void FGeometryElement::GetCurrentPoints(FVector*& OutPoint1, FVector*& OutPoint2, FVector*& OutPoint3)
{
    OutPoint1 = &CurrentPoint1;
    OutPoint2 = &CurrentPoint2;
    OutPoint3 = &CurrentPoint3;
}

void FGeometryElement::SetCurrentPoints(const FVector& InPoint1, const FVector& InPoint2, const FVector& InPoint3)
{
    CurrentPoint1 = InPoint1;
    CurrentPoint2 = InPoint2;
    CurrentPoint3 = InPoint3;
}

// Writing through these changes the authored points alone; the working copies keep their values
// until SetCurrentPoints or a write of their own.
void FGeometryElement::GetPoints(FVector*& OutPoint1, FVector*& OutPoint2, FVector*& OutPoint3)
{
    OutPoint1 = &Point1;
    OutPoint2 = &Point2;
    OutPoint3 = &Point3;
}

void FGeometryElement::GetCurrentSegment(FVector& OutPoint1, FVector& OutPoint2) const
{
    OutPoint1 = CurrentPoint1;
    OutPoint2 = CurrentPoint2;
}

bool FGeometryElement::ClipToBox(FVector& OutMin, FVector& OutMax, const FVector& BoxMin, const FVector& BoxMax) const
{
    // Clipping moves these copies, never the element's own points.
    FVector Ends[2] = {Point1, Point2};
    auto Component = [](FVector& V, int32_t Axis) -> float& {
        return Axis == 0 ? V.X : Axis == 1 ? V.Y : V.Z;
    };
    auto Bound = [](const FVector& V, int32_t Axis) { return Axis == 0 ? V.X : Axis == 1 ? V.Y : V.Z; };
    // Face by face; the distance beyond a face is positive outside it.
    for (int32_t Face = 0; Face < 6; ++Face)
    {
        // Faces 0 and 1 are the X minimum and maximum, 2 and 3 those of Y, 4 and 5 those of Z.
        const int32_t Axis = Face / 2;
        const bool MaxFace = Face & 1;
        float Beyond[2];
        for (int32_t E = 0; E < 2; ++E)
            Beyond[E] = MaxFace ? Component(Ends[E], Axis) - Bound(BoxMax, Axis)
                                : Bound(BoxMin, Axis) - Component(Ends[E], Axis);
        // Ends already cut by earlier faces are tested here, so a segment that passes a corner
        // without entering the box is rejected too. An end exactly on a face counts as inside. The
        // outputs are not written on this path.
        if (Beyond[0] > 0.0f && Beyond[1] > 0.0f)
            return false;
        for (int32_t E = 0; E < 2; ++E)
            if (Beyond[E] > 0.0f)
            {
                // At most one end is outside at this point, so the divisor is positive. With a
                // maximum of 100 and ends at 160 and 60, Beyond is 60 and -40, the fraction 0.6,
                // and the outer end moves to 100.
                const float Fraction = Beyond[E] / (Beyond[E] - Beyond[1 - E]);
                Ends[E] = Ends[E] + (Ends[1 - E] - Ends[E]) * Fraction;
            }
    }
    OutMin = FVector(std::fmin(Ends[0].X, Ends[1].X), std::fmin(Ends[0].Y, Ends[1].Y), std::fmin(Ends[0].Z, Ends[1].Z));
    OutMax = FVector(std::fmax(Ends[0].X, Ends[1].X), std::fmax(Ends[0].Y, Ends[1].Y), std::fmax(Ends[0].Z, Ends[1].Z));
    return true;
}

void FGeometryElement::GetBounds(FVector& OutMin, FVector& OutMax) const
{
    OutMin = FVector(std::fmin(Point1.X, Point2.X), std::fmin(Point1.Y, Point2.Y), std::fmin(Point1.Z, Point2.Z));
    OutMax = FVector(std::fmax(Point1.X, Point2.X), std::fmax(Point1.Y, Point2.Y), std::fmax(Point1.Z, Point2.Z));
}

bool FGeometryElement::SharesEndpoint(const FGeometryElement& Other) const
{
    constexpr float Reach = 2.0f;
    // All four pairings are tried, so it does not matter in which direction either segment was
    // authored.
    return VectorsNearlyEqual(Other.Point1, Point1, Reach) || VectorsNearlyEqual(Other.Point2, Point1, Reach) ||
           VectorsNearlyEqual(Other.Point1, Point2, Reach) || VectorsNearlyEqual(Other.Point2, Point2, Reach);
}

float FGeometryElement::DistanceToPoint(const FVector& Point) const
{
    // The queried point is the middle argument here, while NearestPointOnSegment takes it last.
    return DistanceToSegment(CurrentPoint1, Point, CurrentPoint2);
}

// A kind that overrides DistanceToPoint with other points has to override this as well, as poles
// and zip lines do.
void FGeometryElement::GetDistanceSegment(FVector& OutStart, FVector& OutEnd) const
{
    OutStart = CurrentPoint1;
    OutEnd = CurrentPoint2;
}

bool FGeometryElement::IsSameAs(const FGeometryElement& Other) const
{
    // Flags, linked actor and Point3 play no part; ladders and pipes add Point3 in their override.
    return GetKind() == Other.GetKind() && VectorsNearlyEqual(Point1, Other.Point1, 0.1f) &&
           VectorsNearlyEqual(Point2, Other.Point2, 0.1f);
}

void FGeometryElement::SerializeShape(FSerializer& Ar, int32_t Version)
{
    Ar << Point1 << Point2;
    if (Ar.IsLoading())
    {
        CurrentPoint1 = Point1;
        CurrentPoint2 = Point2;
    }
    // Older data ends after two points, so reading a third would consume bytes of whatever
    // follows; Point3 is zeroed instead.
    if (Version >= 196)
        Ar << Point3;
    else if (Ar.IsLoading())
        Point3 = FVector();
    // Has to wait until Point3 has been read or zeroed above.
    if (Ar.IsLoading())
        CurrentPoint3 = Point3;
}

void FGeometryElement::WriteExport(FLogOutput& Output, const char16_t* Keyword, bool ThreePoints) const
{
    if (ThreePoints)
        FLogOutput::WriteFormatted(&Output, u"    GE ADD %s X1=%f Y1=%f Z1=%f X2=%f Y2=%f Z2=%f X3=%f Y3=%f Z3=%f",
                                   Keyword, double(Point1.X), double(Point1.Y), double(Point1.Z), double(Point2.X),
                                   double(Point2.Y), double(Point2.Z), double(Point3.X), double(Point3.Y),
                                   double(Point3.Z));
    else
        FLogOutput::WriteFormatted(&Output, u"    GE ADD %s X1=%f Y1=%f Z1=%f X2=%f Y2=%f Z2=%f", Keyword,
                                   double(Point1.X), double(Point1.Y), double(Point1.Z), double(Point2.X),
                                   double(Point2.Y), double(Point2.Z));
    // Without a linked actor the text of a default name is written, so the field is present on
    // every line.
    const FString Linked =
        FString::FromFormat(u"LINKEDACTOR=%s", LinkedActor ? LinkedActor->GetName() : FName().GetText());
    const FString Flagged = FString::FromFormat(u"FLAGS=%i", Flags);
    // Completes the line begun above. The first three fields and SUBMAP are fixed text whatever
    // the element's state; the flag bits appear only as the number after FLAGS.
    FLogOutput::WriteFormatted(&Output, u" %s %s %s %s %s %s \r\n", u"NOSLIDE=UNUSED", u"NOHOIST=UNUSED",
                               u"NOGETOUT=UNUSED", *Linked, u"SUBMAP=V", *Flagged);
}

// ---------------------------------------------------------------------------

FGeometryElement* CreateGeometryElement(int32_t Kind)
{
    return CreateGeometryElement(Kind, FVector(), FVector(), FVector());
}

FGeometryElement* CreateGeometryElement(int32_t Kind, const FVector& Point1, const FVector& Point2,
                                        const FVector& Point3)
{
    // Kind must be exactly one of the bits: a mask of several, such as 3 or GEK_All, gives null.
    // The caller owns the new element.
    switch (Kind)
    {
    case GEK_Pole: return new FGEPole(Point1, Point2, Point3);
    case GEK_Fence: return new FGEFence(Point1, Point2, Point3);
    case GEK_HandOverHand: return new FGEHandOverHand(Point1, Point2, Point3);
    case GEK_Ledge: return new FGELedge(Point1, Point2, Point3);
    case GEK_Ladder: return new FGELadder(Point1, Point2, Point3);
    case GEK_Pipe: return new FGEPipe(Point1, Point2, Point3);
    case GEK_ZipLine: return new FGEZipLine(Point1, Point2, Point3);
    default: return nullptr;
    }
}

bool SerializeGeometryElement(FSerializer& Ar, FGeometryElement*& Element)
{
    // A saved element carries every field of the current format.
    const int32_t Version = Ar.IsLoading() ? Ar.Version : PackageFileVersion;
    int32_t Kind = Element ? Element->GetKind() : 0;
    // The kind comes first because loading needs it to choose the class before any field can be
    // read.
    Ar << Kind;
    FGeometryElement* Target = Element;
    if (Ar.IsLoading())
    {
        Target = Ar.Error ? nullptr : CreateGeometryElement(Kind);
        if (!Target)
        {
            // The kind decides the element's size in the stream: nothing after it can be read.
            Ar.Error = 1;
            return false;
        }
    }
    // Only a save of a null element gets here without a target: its kind 0 is already written, and
    // false reports that no fields follow.
    if (!Target)
        return false;
    // Which fields are present depends on the version alone. Data of version 190 has the global
    // index and the linked actor, but neither these three bytes nor the string, and no Point3 for
    // kinds using the base shape.
    if (Version >= 194)
    {
        uint8_t Unused[3] = {1, 1, 1};
        Ar.TransferBytes(Unused, 3);
    }
    if (Version > 210)
    {
        FString Unused(u"Unknown");
        Ar << Unused;
    }
    Ar << Target->Flags << Target->AuxWord << Target->ActivationMask;
    // Older data leaves the index at its default of -1.
    if (Version > 174)
        Ar << Target->GlobalIndex;
    if (Version > 187)
        ObjStream::TypedRef(Ar, Target->LinkedActor);
    else if (Ar.IsLoading())
        Target->LinkedActor = nullptr;
    Target->SerializeShape(Ar, Version);
    if (Ar.IsLoading())
    {
        // A failure partway through discards the partly read element, and Element is assigned only
        // after everything was read, so the caller never receives an incomplete one.
        if (Ar.Error)
        {
            delete Target;
            return false;
        }
        Element = Target;
    }
    return true;
}
