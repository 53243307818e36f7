/*
 * Grows, transforms and tests axis-aligned boxes whose emptiness is encoded in the corner values
 * themselves. Builders start from the empty box and feed points through AddPoint, where the marker
 * gives way to real bounds. AddPoint, TransformedByCoords and ExpandBoxByBox check IsEmpty first,
 * so that marker corners do not count as geometry.
 */
#include "core/math/Box.h"

#include <algorithm>

void FBox::MakeEmpty()
{
    Min = FVector(1.0f, 0.0f, 0.0f);
    Max = FVector(0.0f, 0.0f, 0.0f);
}

void FBox::AddPoint(const FVector& P)
{
    // Taking min and max against the empty box would keep its marker values: adding (5, 5, 5)
    // would give Min (1, 0, 0) instead of the point.
    if (IsEmpty())
    {
        Min = Max = P;
        return;
    }
    Min = FVector(std::min(Min.X, P.X), std::min(Min.Y, P.Y), std::min(Min.Z, P.Z));
    Max = FVector(std::max(Max.X, P.X), std::max(Max.Y, P.Y), std::max(Max.Z, P.Z));
}

FBox FBox::FromTwoPoints(const FVector& A, const FVector& B)
{
    FBox Box;
    Box.AddPoint(A);
    Box.AddPoint(B);
    return Box;
}

FBox FBox::FromPoints(int32_t Count, const FVector* Points)
{
    FBox Box;
    for (int32_t I = 0; I < Count; ++I)
        Box.AddPoint(Points[I]);
    return Box;
}

FBox FBox::TransformedByCoords(const FMatrix& M) const
{
    FBox Result;
    if (IsEmpty())
        return Result;
    const FVector* Ends[2] = {&Min, &Max};
    for (const FVector* XEnd : Ends)
        for (const FVector* YEnd : Ends)
            for (const FVector* ZEnd : Ends)
                Result.AddPoint(M.TransformPoint(FVector(XEnd->X, YEnd->Y, ZEnd->Z)));
    return Result;
}

void FBox::CenterAndHalfSize(FVector& Center, FVector& HalfSize) const
{
    Center = (Min + Max) * 0.5f;
    HalfSize = (Max - Min) * 0.5f;
}

void FBox::ApplyStoredValidByte(uint8_t Valid)
{
    if (Valid == 0)
    {
        // 1 - 0 is the exact difference IsEmpty looks for, so X alone is enough.
        Max.X = 0.0f;
        Min.X = 1.0f;
    }
}

void ExpandBoxByBox(FBox& Box, const FBox& Other)
{
    if (Other.IsEmpty())
        return;
    if (Box.IsEmpty())
    {
        Box = Other;
        return;
    }
    Box.Min =
        FVector(std::min(Box.Min.X, Other.Min.X), std::min(Box.Min.Y, Other.Min.Y), std::min(Box.Min.Z, Other.Min.Z));
    Box.Max =
        FVector(std::max(Box.Max.X, Other.Max.X), std::max(Box.Max.Y, Other.Max.Y), std::max(Box.Max.Z, Other.Max.Z));
}

bool SegmentIntersectsBox(const FBox& Box, const FVector& Start, const FVector& Direction,
                          const FVector& InverseDirection)
{
    const float S[3] = {Start.X, Start.Y, Start.Z};
    const float D[3] = {Direction.X, Direction.Y, Direction.Z};
    const float I[3] = {InverseDirection.X, InverseDirection.Y, InverseDirection.Z};
    const float Lo[3] = {Box.Min.X, Box.Min.Y, Box.Min.Z};
    const float Hi[3] = {Box.Max.X, Box.Max.Y, Box.Max.Z};

    bool Outside = false;
    float T = 0.0f;
    for (int Axis = 0; Axis < 3; ++Axis)
    {
        float AxisT = 0.0f;
        if (S[Axis] < Lo[Axis])
        {
            // A start below the slab that moves away or parallel can never enter it; this exit
            // also keeps the reciprocal of a zero component unused.
            if (D[Axis] <= 0.0f)
                return false;
            Outside = true;
            AxisT = (Lo[Axis] - S[Axis]) * I[Axis];
        }
        else if (S[Axis] > Hi[Axis])
        {
            if (D[Axis] >= 0.0f)
                return false;
            Outside = true;
            AxisT = (Hi[Axis] - S[Axis]) * I[Axis];
        }
        // The box is entered only once the last slab is entered, hence the largest T. For a box
        // 0..10, start (-5, 5, 5) and direction (20, 0, 0), X gives 5 * 0.05 = 0.25 and the hit
        // lies at X = 0.
        T = std::max(T, AxisT);
    }
    if (!Outside)
        return true;
    if (T < 0.0f || T > 1.0f)
        return false;

    for (int Axis = 0; Axis < 3; ++Axis)
    {
        // The last entry plane may be reached after another slab was left, so the point is checked
        // on every axis.
        const float Hit = S[Axis] + D[Axis] * T;
        if (!(Hit > Lo[Axis] - 0.1f && Hit < Hi[Axis] + 0.1f))
            return false;
    }
    return true;
}

bool IsBoxInsideBox(const FBox& Inner, const FBox& Outer)
{
    if (Outer.IsEmpty())
        return false;
    auto Within = [&](const FVector& P)
    {
        return P.X >= Outer.Min.X && P.X <= Outer.Max.X && P.Y >= Outer.Min.Y && P.Y <= Outer.Max.Y &&
               P.Z >= Outer.Min.Z && P.Z <= Outer.Max.Z;
    };
    // Bounds are per axis, so the other six corners follow from these two.
    return Within(Inner.Min) && Within(Inner.Max);
}

FBox GrowBox(const FBox& Box, float Amount)
{
    const FVector Grow(Amount, Amount, Amount);
    return FBox(Box.Min - Grow, Box.Max + Grow);
}
