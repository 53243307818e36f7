#pragma once
// Stand-in for the triangle strip generator the renderer feeds its 16-bit
// index lists to: one call turns a triangle list into primitive groups,
// either triangle strips (stitched into one strip with degenerate triangles
// by default) or a triangle list reordered so that neighbouring triangles
// follow each other (kinder to the vertex cache).
//
// Winding is kept: every triangle of the input appears in the output with the
// same orientation. Triangles that repeat a vertex draw nothing and are
// dropped.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tristrip
{

enum class EPrimitiveType
{
    List,
    Strip,
};

struct FPrimitiveGroup
{
    EPrimitiveType Type = EPrimitiveType::List;
    std::vector<uint16_t> Indices;
};

struct FOptions
{
    bool ListsOnly = false;   // one reordered triangle list instead of strips
    bool StitchStrips = true; // strips joined into one
};

// Groups for the triangle list Indices (Count / 3 triangles; a trailing
// partial triangle is ignored). No groups for an empty list.
std::vector<FPrimitiveGroup> GenerateStrips(const uint16_t* Indices, size_t Count, const FOptions& Options = {});

} // namespace tristrip
