#pragma once
// Axis-aligned box. There is no validity field: a box is empty exactly when
// Min.X - Max.X == 1.0, and the empty box is Min (1, 0, 0), Max (0, 0, 0).

#include "core/math/Matrix.h"

struct FBox
{
    FVector Min{1.0f, 0.0f, 0.0f};
    FVector Max{0.0f, 0.0f, 0.0f};

    constexpr FBox() = default;
    constexpr FBox(const FVector& InMin, const FVector& InMax) : Min(InMin), Max(InMax) {}

    constexpr bool operator==(const FBox& B) const { return Min == B.Min && Max == B.Max; }

    void MakeEmpty();
    bool IsEmpty() const { return Min.X - Max.X == 1.0f; }

    // An empty box becomes the point; otherwise Min and Max grow to hold it.
    void AddPoint(const FVector& P);
    static FBox FromTwoPoints(const FVector& A, const FVector& B);
    // The empty box with every point added in order (empty for no points).
    static FBox FromPoints(int32_t Count, const FVector* Points);

    // The bounds of the 8 corners after M.TransformPoint; empty stays empty.
    FBox TransformedByCoords(const FMatrix& M) const;
    void CenterAndHalfSize(FVector& Center, FVector& HalfSize) const;

    // The byte stored after the six floats in files: 0 for the empty box, else 1.
    uint8_t StoredValidByte() const { return IsEmpty() ? 0 : 1; }
    // After loading the six floats: a stored valid byte of 0 marks the box
    // empty (Min.X = 1, Max.X = 0; the other four values stay as read).
    void ApplyStoredValidByte(uint8_t Valid);
};
static_assert(sizeof(FBox) == 24);

// Whether both corners of Inner lie within Outer (bounds inclusive); never
// inside an empty Outer.
bool IsBoxInsideBox(const FBox& Inner, const FBox& Outer);
// The box grown by Amount on every side.
FBox GrowBox(const FBox& Box, float Amount);

// Box grows to hold Other; an empty Box becomes a copy of Other, and an empty
// Other leaves Box unchanged.
void ExpandBoxByBox(FBox& Box, const FBox& Other);

// Slab test of the segment Start .. Start + Direction against the box, with
// InverseDirection the component-wise reciprocal of Direction. A hit point
// may lie up to 0.1 outside the box.
bool SegmentIntersectsBox(const FBox& Box, const FVector& Start, const FVector& Direction,
                          const FVector& InverseDirection);
