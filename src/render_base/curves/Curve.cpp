// Curve evaluation, inverse lookup and the stored form.

#include "render_base/curves/Curve.h"
#include "object/objects/Class.h"

#include "engine/TextureTransforms.h"

#include "core/LogOutput.h"
#include "core/SerializeTypes.h"
#include "core/math/MathUtil.h"
#include "object/objects/ObjectLog.h"
#include "render_base/resources/StreamCounts.h"

#include <cmath>

// Evaluates curves built from straight and cubic Bezier segments, finds the inputs that give a
// value, and loads and saves them. UCurve chooses a segment or goes through them in order, and the
// segment works on its own pieces. Evaluate walks the Bezier points one at a time while FindInputs
// stores them through BuildPolyline; both use FBezierWalk and the same snapping, so they see the
// same pieces. On loading, a bad count or a stream error leaves the curve without segments.
MG_IMPLEMENT_CLASS(UCurve)

float SnapToStep(float V, float Step)
{
    if (Step == 0.0f)
        return V;
    // Adding half a step before the floor rounds to the nearest multiple: V 1.3 with Step 0.5
    // gives floor(1.55 / 0.5) = 3, so 1.5.
    return float(FloorToInt((Step * 0.5f + V) / Step)) * Step;
}

float VectorDistance(const FVector& A, const FVector& B)
{
    return (A - B).Length();
}

namespace
{
// The points B(i / (N - 1)) of a cubic Bezier one after another: P0, then
// forward differences. The polyline and the evaluation both walk it, so
// they meet the same points.
struct FBezierWalk
{
    FBezierWalk(const FVector& P0, const FVector& P1, const FVector& P2, const FVector& P3, int32_t N) : Point(P0)
    {
        // B(t) = A t^3 + B t^2 + C t + P0 with the usual cubic coefficients;
        // forward differences of step h = 1 / (N - 1).
        const FVector A = P3 - P0 + (P1 - P2) * 3.0f;
        const FVector B = (P0 - P1 * 2.0f + P2) * 3.0f;
        const FVector C = (P1 - P0) * 3.0f;
        const float H = N >= 2 ? 1.0f / float(N - 1) : 0.0f;
        // D1, D2 and D3 are the first, second and third differences at t = 0; the third is
        // constant for a cubic. With A = 1, B = C = 0 and N = 3 they start at 0.125, 0.75 and
        // 0.75, and two steps give 0.125 and 1, as t^3 does.
        D1 = A * (H * H * H) + B * (H * H) + C * H;
        D2 = A * (6.0f * H * H * H) + B * (2.0f * H * H);
        D3 = A * (6.0f * H * H * H);
    }
    // The next point.
    const FVector& Step()
    {
        // The order matters: each value must be advanced by the difference of this step before
        // that difference moves on. Rounding adds up along the walk, so the last point can miss P3
        // slightly.
        Point = Point + D1;
        D1 += D2;
        D2 += D3;
        return Point;
    }

    FVector Point;
    FVector D1;
    FVector D2;
    FVector D3;
};
} // namespace

float BezierPolyline(const FVector& P0, const FVector& P1, const FVector& P2, const FVector& P3,
                     TArray<FVector>& Points, int32_t N)
{
    Points.AddItem(P0);
    if (N < 2)
        return 0.0f;
    FBezierWalk Walk(P0, P1, P2, P3, N);
    float Length = 0.0f;
    for (int32_t I = 1; I < N; ++I)
    {
        // A copy, because Step overwrites Walk.Point and returns a reference to it.
        const FVector Previous = Walk.Point;
        const FVector& Next = Walk.Step();
        Length += VectorDistance(Previous, Next);
        Points.AddItem(Next);
    }
    return Length;
}

// ---------------------------------------------------------------------------
// Segments.

void FCurveSegment::BuildPolyline(TArray<FVector>& Points, float GridX, float GridY) const
{
    BezierPolyline(FVector(Start.X, Start.Y, 0.0f), FVector(Control1.X, Control1.Y, 0.0f),
                   FVector(Control2.X, Control2.Y, 0.0f), FVector(End.X, End.Y, 0.0f), Points, Steps + 1);
    // Snaps everything in Points, not just what was appended above, so the array should come in
    // empty, as FindInputs passes it.
    for (FVector& Point : Points)
    {
        Point.X = SnapToStep(Point.X, GridX);
        Point.Y = SnapToStep(Point.Y, GridY);
    }
}

namespace
{
float Lerp(float AX, float AY, float BX, float BY, float Input)
{
    return AY + (BY - AY) * (Input - AX) / (BX - AX);
}

// The inputs of one straight piece from A to B at which it takes Value.
int32_t PieceInputs(const FVector& A, const FVector& B, int32_t MaxCount, TArray<float>& Inputs, float Value,
                    float GridX)
{
    if ((Value > A.Y && Value > B.Y) || (Value < A.Y && Value < B.Y))
        return 0;
    if (A.Y == B.Y)
    {
        // Flat at exactly Value: every grid step after A (A itself belongs to
        // the piece before, or is the first key).
        if (GridX == 0.0f)
            return 0;
        // From X 1 to 2 with GridX 0.25 this is 4 steps: 1.25, 1.5, 1.75 and 2. MaxCount also
        // bounds the loop when the grid is very fine.
        const double Steps = std::floor(double(B.X - A.X) / double(GridX));
        int32_t Added = 0;
        for (int32_t K = 1; K <= Steps && Added < MaxCount; ++K)
        {
            Inputs.AddItem(A.X + float(K) * GridX);
            ++Added;
        }
        return Added;
    }
    // A value met exactly at A is left to the piece that ends there, or to the curve's first key;
    // adding it here would list shared points twice.
    if (Value == A.Y || MaxCount <= 0)
        return 0;
    // A (0, 0), B (2, 4) and Value 1 give 0 + 2 * 1 / 4 = 0.5.
    Inputs.AddItem(A.X + (B.X - A.X) * (Value - A.Y) / (B.Y - A.Y));
    return 1;
}
} // namespace

float FCurveSegment::Evaluate(float Input, float GridX, float GridY) const
{
    if (Input <= Start.X)
        return Start.Y;
    if (Input >= End.X)
        return End.Y;
    if (Type == 0)
        return Lerp(Start.X, Start.Y, End.X, End.Y, Input);
    // The polyline's pieces in order, walked without storing them (the
    // values are those of BuildPolyline's points).
    auto Snapped = [&](const FVector& P) { return FVector(SnapToStep(P.X, GridX), SnapToStep(P.Y, GridY), P.Z); };
    const FVector P0(Start.X, Start.Y, 0.0f);
    const int32_t N = Steps + 1;
    FBezierWalk Walk(P0, FVector(Control1.X, Control1.Y, 0.0f), FVector(Control2.X, Control2.Y, 0.0f),
                     FVector(End.X, End.Y, 0.0f), N);
    FVector A = Snapped(P0);
    for (int32_t I = 1; I < N; ++I)
    {
        const FVector B = Snapped(Walk.Step());
        if (Input == A.X)
            return A.Y;
        if (Input == B.X)
            return B.Y;
        // Snapping can give neighbouring points the same X; the strict comparisons pass over such
        // a piece, on which Lerp would divide by zero.
        if (Input > A.X && Input < B.X)
            return Lerp(A.X, A.Y, B.X, B.Y, Input);
        A = B;
    }
    // Reached, for example, when snapping moves the last point below Input: with GridX 0.5 an
    // End.X of 1.2 snaps to 1, so Input 1.1 finds no piece.
    return 0.0f;
}

int32_t FCurveSegment::FindInputs(int32_t MaxCount, TArray<float>& Inputs, float Value, float GridX, float GridY) const
{
    if (Type == 0)
        return PieceInputs(FVector(Start.X, Start.Y, 0), FVector(End.X, End.Y, 0), MaxCount, Inputs, Value, GridX);
    TArray<FVector> Points;
    BuildPolyline(Points, GridX, GridY);
    int32_t Found = 0;
    for (int32_t I = 0; I + 1 < Points.Num() && Found < MaxCount; ++I)
        Found += PieceInputs(Points[I], Points[I + 1], MaxCount - Found, Inputs, Value, GridX);
    return Found;
}

// ---------------------------------------------------------------------------
// The curve.

void UCurve::GetPrecision(float& GridX, float& GridY) const
{
    // A precision of 500 gives a grid of 0.05; 0 turns snapping off on that axis.
    GridX = PrecisionX * 0.0001f;
    GridY = PrecisionY * 0.0001f;
}

void UCurve::GetTimeRange(float& Start, float& End) const
{
    Start = Segments.Num() ? Segments[0].Start.X : 0.0f;
    End = Segments.Num() ? Segments.Last().End.X : 0.0f;
}

namespace
{
class FCurveSampler final : public FTransformCurves
{
public:
    bool GetTimeRange(UObject* Object, float& Start, float& End) override
    {
        const UCurve* Curve = Cast<UCurve>(Object);
        if (!Curve)
            return false;
        Curve->GetTimeRange(Start, End);
        return true;
    }
    float Evaluate(UObject* Object, float Time) override
    {
        const UCurve* Curve = Cast<UCurve>(Object);
        if (!Curve)
            return 0.0f;
        float GridX = 0.0f, GridY = 0.0f;
        Curve->GetPrecision(GridX, GridY);
        return Curve->Evaluate(Time, GridX, GridY);
    }
};
} // namespace

FTransformCurves* GetCurveSamplerForTransforms()
{
    // One shared sampler without state, built on the first call and kept until the program ends;
    // callers must not delete it.
    static FCurveSampler Sampler;
    return &Sampler;
}

float UCurve::Evaluate(float Input, float GridX, float GridY) const
{
    if (Segments.Num() == 0)
        return 0.0f;
    if (Input <= Segments[0].Start.X)
        return Segments[0].Start.Y;
    if (Input >= Segments.Last().End.X)
        return Segments.Last().End.Y;
    // The first match wins: with segments 0..1 and 1..2, Input 1 gets the end value of the first,
    // even if the second starts at another value.
    for (const FCurveSegment& Segment : Segments)
        if (Segment.Start.X <= Input && Input <= Segment.End.X)
            return Segment.Evaluate(Input, GridX, GridY);
    return 0.0f;
}

int32_t UCurve::FindInputsForValue(int32_t MaxCount, TArray<float>& Inputs, float Value, float GridX, float GridY) const
{
    Inputs.Empty();
    if (Segments.Num() == 0)
        return 0;
    int32_t Found = 0;
    // The pieces leave out their own start point, so the curve's very first key has to be added
    // here.
    if (Value == Segments[0].Start.Y && MaxCount > 0)
    {
        Inputs.AddItem(Segments[0].Start.X);
        Found = 1;
        --MaxCount;
    }
    for (const FCurveSegment& Segment : Segments)
    {
        if (MaxCount <= 0)
            break;
        const int32_t Added = Segment.FindInputs(MaxCount, Inputs, Value, GridX, GridY);
        Found += Added;
        MaxCount -= Added;
    }
    return Found;
}

namespace
{
void SerializePoint(FSerializer& Ar, FCurvePoint& Point)
{
    Ar << Point.X << Point.Y;
}

void RefuseCurve(UCurve* Curve, FSerializer& Ar, const char16_t* What, int32_t Count)
{
    ObjectWarning(NAME_Warning, u"Curve %s: bad %s count %i", Curve->GetName(), What, Count);
    Ar.Error = 1;
    Curve->Segments.Empty();
}
} // namespace

void UCurve::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    Ar << PrecisionX << PrecisionY;
    if (Ar.Version >= CurveNameVersion)
    {
        // The local string is empty when saving and dropped after loading, but streaming it keeps
        // the fields that follow in place.
        FString Name;
        Ar << Name;
    }
    int32_t LegacyKeys = 0;
    Ar << LegacyKeys;
    if (Ar.IsLoading())
    {
        if (!StoredCountFits(Ar, LegacyKeys, 8))
            return RefuseCurve(this, Ar, u"key", LegacyKeys);
        for (int32_t I = 0; I < LegacyKeys && !Ar.Error; ++I)
        {
            int32_t Dropped[2] = {};
            Ar << Dropped[0] << Dropped[1];
        }
    }
    int32_t Count = Segments.Num();
    Ar << Count;
    if (Ar.IsLoading())
    {
        if (!StoredCountFits(Ar, Count, CurveSegmentBytes))
            return RefuseCurve(this, Ar, u"segment", Count);
        Segments.Empty();
        for (int32_t I = 0; I < Count; ++I)
            Segments.AddItem(FCurveSegment());
    }
    // The stored order puts Steps last, unlike the struct. Type with 4 bytes, four points of 8 and
    // Steps with 4 make the 40 of CurveSegmentBytes.
    for (FCurveSegment& Segment : Segments)
    {
        Ar << Segment.Type;
        SerializePoint(Ar, Segment.Start);
        SerializePoint(Ar, Segment.End);
        SerializePoint(Ar, Segment.Control1);
        SerializePoint(Ar, Segment.Control2);
        Ar << Segment.Steps;
        // Tested before the step count, so that a failed read is not reported as a bad count.
        if (Ar.Error)
            break;
        // Every evaluation builds Steps + 1 points: a damaged count would
        // ask for more memory than any curve needs.
        if (Ar.IsLoading() && (Segment.Steps < 0 || Segment.Steps > MaxCurveSegmentSteps))
            return RefuseCurve(this, Ar, u"step", Segment.Steps);
    }
    // A read that fails midway leaves later segments at their defaults; dropping them all keeps a
    // partial curve from being evaluated.
    if (Ar.IsLoading() && Ar.Error)
        Segments.Empty();
}
