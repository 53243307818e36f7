#pragma once
// Curves map an input (usually a time in seconds) to a value. They are
// authored as pieces, straight or cubic Bezier, in increasing input order,
// and loaded from content packages (".crv" files are ordinary packages of
// Curve objects). A curve is shared content: evaluation never changes it.
//
// Bezier pieces are evaluated on a polyline of Steps + 1 points whose inputs
// and values are snapped to the curve's precision grid; gaps between pieces
// (or left inside one by the snapping) evaluate to 0.

#include "core/Array.h"
#include "core/math/Vector.h"
#include "object/objects/Object.h"

#include <cstdint>

struct FCurvePoint
{
    float X = 0.0f; // input
    float Y = 0.0f; // value
};

struct FCurveSegment
{
    int32_t Type = 0; // 0 straight, else cubic Bezier
    FCurvePoint Start;
    FCurvePoint End;
    int32_t Steps = 10; // straight pieces that approximate a Bezier piece
    FCurvePoint Control1;
    FCurvePoint Control2;

    // The value at Input, snapped to the grid (GridX, GridY).
    float Evaluate(float Input, float GridX, float GridY) const;
    // The Steps + 1 points of the Bezier piece, snapped to the grid.
    void BuildPolyline(TArray<FVector>& Points, float GridX, float GridY) const;
    // Appends at most MaxCount inputs at which the segment takes Value; the
    // number appended.
    int32_t FindInputs(int32_t MaxCount, TArray<float>& Inputs, float Value, float GridX, float GridY) const;
};

// Bytes of one stored segment.
inline constexpr int32_t CurveSegmentBytes = 40;
// The most straight pieces a loaded Bezier piece may ask for.
inline constexpr int32_t MaxCurveSegmentSteps = 65536;
// The package version from which a curve stores its (unused) name.
inline constexpr int32_t CurveNameVersion = 189;

class UCurve : public UObject
{
    MG_DECLARE_CLASS(UCurve, UObject, u"Curve")

public:
    UCurve() = default;
    // After the object part: the two precisions, the name (from package
    // version 189, read and dropped, written empty), the legacy keys (read
    // and dropped, written as none) and the segments. A count that is
    // negative or larger than the data left, or a step count outside
    // 0..MaxCurveSegmentSteps, refuses the curve: the stream's error is set,
    // a warning names the fault and the curve is left without segments.
    void SerializeContents(FSerializer& Ar) override;

    // The snapping grid: the precisions in units of 1/10,000.
    void GetPrecision(float& GridX, float& GridY) const;
    // Without segments: 0.
    float Evaluate(float Input, float GridX, float GridY) const;
    // The inputs of the first segment's start and the last segment's end; both
    // 0 without segments.
    void GetTimeRange(float& Start, float& End) const;
    // Empties Inputs and fills it with at most MaxCount inputs at which the
    // curve takes Value; their number.
    int32_t FindInputsForValue(int32_t MaxCount, TArray<float>& Inputs, float Value, float GridX, float GridY) const;

    TArray<FCurveSegment> Segments;
    float PrecisionX = 0.0f;
    float PrecisionY = 0.0f;
};

// How the engine's texture transformations sample curves (installed in
// GTransformCurves at start-up).
class FTransformCurves;
FTransformCurves* GetCurveSamplerForTransforms();

// Appends the N points B(i / (N - 1)) of the cubic Bezier P0..P3 (forward
// differencing after the first, which is P0 exactly); only P0 when N is
// below 2. The length of the polyline through the appended points.
float BezierPolyline(const FVector& P0, const FVector& P1, const FVector& P2, const FVector& P3,
                     TArray<FVector>& Points, int32_t N);
// V rounded to the nearest multiple of Step (halves upwards); V when Step is 0.
float SnapToStep(float V, float Step);
float VectorDistance(const FVector& A, const FVector& B);
