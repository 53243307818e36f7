// The floor-plan grid behind point location.

#include "ai/nav/NavPointIndex.h"

#include <algorithm>
#include <cmath>

namespace
{
// Sorts triangles into a uniform grid by padded floor box, so that a point lookup reads one short
// list. Build boxes the triangles, picks a cell size, counts the entries per cell and fills one
// flat array; Candidates turns a point into a cell and returns a view of that cell's slice. Both
// convert coordinates to cells with the same float expression, and they must stay alike or a point
// could land in a cell that its triangle was not listed in. A view holds only until the next
// Build.
struct FFloorBox
{
    float MinX, MinY, MaxX, MaxY;
};

// The triangle's horizontal box, widened enough to cover the rounding of the
// ray test at its edges; false for a triangle with a missing vertex or a
// coordinate that is not finite (no probe can hit it).
bool FloorBoxOf(const FVector* Vertices, int32_t NumVertices, const FNavTriangle& Triangle, FFloorBox& Out)
{
    // The inverted box lets the first vertex set all four sides. After a false return the box is
    // half filled, and Build leaves it unread because Usable stays 0.
    Out = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (int32_t Corner : Triangle.Vertex)
    {
        if (Corner < 0 || Corner >= NumVertices)
            return false;
        const FVector& V = Vertices[Corner];
        if (!std::isfinite(V.X) || !std::isfinite(V.Y))
            return false;
        Out.MinX = std::min(Out.MinX, V.X);
        Out.MinY = std::min(Out.MinY, V.Y);
        Out.MaxX = std::max(Out.MaxX, V.X);
        Out.MaxY = std::max(Out.MaxY, V.Y);
    }
    // The padding grows with the coordinates because float rounding does: a largest coordinate of
    // 20000 gives 1 + 2 = 3 units on each side.
    const float Magnitude =
        std::max(std::max(std::fabs(Out.MinX), std::fabs(Out.MaxX)), std::max(std::fabs(Out.MinY), std::fabs(Out.MaxY)));
    const float Pad = 1.0f + Magnitude * 1e-4f;
    Out.MinX -= Pad;
    Out.MinY -= Pad;
    Out.MaxX += Pad;
    Out.MaxY += Pad;
    return true;
}

constexpr int32_t MaxCellsPerAxis = 4096;
} // namespace

void FNavPointIndex::Build(const FVector* Vertices, int32_t NumVertices, const FNavTriangle* Triangles,
                           int32_t NumTriangles)
{
    // Recorded before the early return below, so an index without a usable triangle still answers
    // BuiltFrom with true. Only addresses and sizes are kept, so coordinates changed in place need
    // a new Build.
    SourceVertices = Vertices;
    SourceNumVertices = NumVertices;
    SourceTriangles = Triangles;
    SourceNumTriangles = NumTriangles;
    CellStart.clear();
    Items.clear();
    NumX = NumY = 0;
    MinX = MinY = 0.0f;
    // A maximum below the minimum makes the range test in Candidates fail for every point, so the
    // empty CellStart is never read.
    MaxX = MaxY = -1.0f;

    std::vector<FFloorBox> Boxes(size_t(std::max(NumTriangles, 0)));
    std::vector<uint8_t> Usable(Boxes.size(), 0);
    double Area = 0.0;
    int32_t Counted = 0;
    FFloorBox Bounds{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (int32_t T = 0; T < NumTriangles; ++T)
    {
        FFloorBox& Box = Boxes[size_t(T)];
        if (!FloorBoxOf(Vertices, NumVertices, Triangles[T], Box))
            continue;
        Usable[size_t(T)] = 1;
        ++Counted;
        Bounds.MinX = std::min(Bounds.MinX, Box.MinX);
        Bounds.MinY = std::min(Bounds.MinY, Box.MinY);
        Bounds.MaxX = std::max(Bounds.MaxX, Box.MaxX);
        Bounds.MaxY = std::max(Bounds.MaxY, Box.MaxY);
        Area += double(Box.MaxX - Box.MinX) * double(Box.MaxY - Box.MinY);
    }
    if (Counted == 0)
        return;
    MinX = Bounds.MinX;
    MinY = Bounds.MinY;
    MaxX = Bounds.MaxX;
    MaxY = Bounds.MaxY;
    const double Width = double(MaxX) - double(MinX), Height = double(MaxY) - double(MinY);

    // Cells about the size of an average triangle's box keep every list
    // short; a cell never gets narrower than the grid's axis limit allows.
    double Cell = std::sqrt(Area / double(Counted));
    // With 100 boxes of 1,000,000 square units in total, Cell starts at 100; a floor plan 819200
    // wide raises it to 819200 / 4096 = 200.
    Cell = std::max({Cell, Width / MaxCellsPerAxis, Height / MaxCellsPerAxis, 1e-3});
    // 1000 usable triangles may fill up to 64000 + 65536 = 129536 entries.
    const size_t ItemLimit = size_t(Counted) * 64 + 65536;
    for (;;)
    {
        NumX = std::max(1, int32_t(std::ceil(Width / Cell)));
        NumY = std::max(1, int32_t(std::ceil(Height / Cell)));
        InverseCell = float(1.0 / Cell);
        size_t Total = 0;
        for (int32_t T = 0; T < NumTriangles; ++T)
            if (Usable[size_t(T)])
            {
                const FFloorBox& Box = Boxes[size_t(T)];
                // The clamp matters at the far edge: with 10 cells of 100 units, an offset of 1000
                // gives index 10, which belongs in cell 9.
                const auto X0 = size_t(std::clamp(int32_t((Box.MinX - MinX) * InverseCell), 0, NumX - 1));
                const auto X1 = size_t(std::clamp(int32_t((Box.MaxX - MinX) * InverseCell), 0, NumX - 1));
                const auto Y0 = size_t(std::clamp(int32_t((Box.MinY - MinY) * InverseCell), 0, NumY - 1));
                const auto Y1 = size_t(std::clamp(int32_t((Box.MaxY - MinY) * InverseCell), 0, NumY - 1));
                Total += (X1 - X0 + 1) * (Y1 - Y0 + 1);
            }
        // Many large overlapping triangles: coarser cells until the lists fit.
        if (Total <= ItemLimit || (NumX == 1 && NumY == 1))
            break;
        // Doubling ends at a single cell at the latest, where each usable triangle has one entry.
        Cell *= 2.0;
    }

    // Two passes over the boxes: count per cell, then fill in triangle order,
    // which leaves every list ascending.
    const size_t NumCells = size_t(NumX) * size_t(NumY);
    CellStart.assign(NumCells + 1, 0);
    auto ForEachCell = [&](const FFloorBox& Box, auto&& Visit)
    {
        const int32_t X0 = std::clamp(int32_t((Box.MinX - MinX) * InverseCell), 0, NumX - 1);
        const int32_t X1 = std::clamp(int32_t((Box.MaxX - MinX) * InverseCell), 0, NumX - 1);
        const int32_t Y0 = std::clamp(int32_t((Box.MinY - MinY) * InverseCell), 0, NumY - 1);
        const int32_t Y1 = std::clamp(int32_t((Box.MaxY - MinY) * InverseCell), 0, NumY - 1);
        for (int32_t Y = Y0; Y <= Y1; ++Y)
            for (int32_t X = X0; X <= X1; ++X)
                Visit(size_t(Y) * size_t(NumX) + size_t(X));
    };
    for (int32_t T = 0; T < NumTriangles; ++T)
        if (Usable[size_t(T)])
            ForEachCell(Boxes[size_t(T)], [&](size_t C) { ++CellStart[C + 1]; });
    // Counts were stored one slot late, so the running sum turns them into start offsets: counts
    // 2, 0, 3 stand as 0, 2, 0, 3 and become 0, 2, 2, 5. Cell 1 then runs from 2 to 2 and is
    // empty.
    for (size_t C = 0; C < NumCells; ++C)
        CellStart[C + 1] += CellStart[C];
    Items.resize(size_t(CellStart[NumCells]));
    // Write cursors are a copy, so CellStart keeps the offsets that Candidates needs.
    std::vector<int32_t> Fill(CellStart.begin(), CellStart.end() - 1);
    for (int32_t T = 0; T < NumTriangles; ++T)
        if (Usable[size_t(T)])
            ForEachCell(Boxes[size_t(T)], [&](size_t C) { Items[size_t(Fill[C]++)] = T; });
}

std::span<const int32_t> FNavPointIndex::Candidates(float X, float Y) const
{
    // The negated form also turns away a NaN, whose comparisons are all false, before it reaches
    // the integer conversion.
    if (!(X >= MinX && X <= MaxX && Y >= MinY && Y <= MaxY))
        return {};
    // Only the upper end needs a limit, since X is at least MinX here.
    const int32_t CX = std::min(int32_t((X - MinX) * InverseCell), NumX - 1);
    const int32_t CY = std::min(int32_t((Y - MinY) * InverseCell), NumY - 1);
    const size_t C = size_t(CY) * size_t(NumX) + size_t(CX);
    return {Items.data() + CellStart[C], Items.data() + CellStart[C + 1]};
}
