#pragma once
// The renderer's own content, read from a plain text source: the default
// light volume meshes, the designer curves of the EMP screen effect and the
// textures the frame effects sample. One source becomes one package.
//
// Statements, one a line ('#' starts a comment):
//   volume <Name> sphere|hemisphere|frustum [<segments> [<rings>]]
//   curve <Group.Name> [<precision x> <precision y>]
//   line <x0> <y0> <x1> <y1>                       (a piece of the last curve)
//   bezier <x0> <y0> <x1> <y1> <cx1> <cy1> <cx2> <cy2> <steps>
//   texture <Group.Name> <size> <seed> <r> <g> <b>  (a power-of-two square)

#include <cstdint>
#include <string>
#include <vector>

enum class ERenderVolumeShape
{
    Sphere,
    Hemisphere,
    Frustum,
};

struct FRenderVolumeSource
{
    std::string Name;
    ERenderVolumeShape Shape = ERenderVolumeShape::Sphere;
    int Segments = 12; // around the axis
    int Rings = 6;     // from pole to pole (a hemisphere uses half)
};

struct FRenderCurvePieceSource
{
    bool Bezier = false;
    float Start[2] = {};
    float End[2] = {};
    float Control1[2] = {};
    float Control2[2] = {};
    int Steps = 10;
};

struct FRenderCurveSource
{
    std::string Path; // Group.Name, or Name
    float PrecisionX = 0.0f;
    float PrecisionY = 0.0f;
    std::vector<FRenderCurvePieceSource> Pieces;
};

struct FRenderTextureSource
{
    std::string Path;
    int Size = 64;
    uint32_t Seed = 1;
    uint8_t Color[3] = {255, 255, 255};
};

struct FRenderContentSource
{
    std::vector<FRenderVolumeSource> Volumes;
    std::vector<FRenderCurveSource> Curves;
    std::vector<FRenderTextureSource> Textures;
};

// False with Error ("line N: why") on the first bad statement.
bool ParseRenderContentSource(const std::string& Text, FRenderContentSource& Out, std::string& Error);
