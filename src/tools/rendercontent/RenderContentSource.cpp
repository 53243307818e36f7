// Reading the renderer content source.

#include "tools/rendercontent/RenderContentSource.h"

#include "tools/mapbuild/ToolText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace
{
// The error texts in ParseVolume, ParsePiece and ParseTexture spell these limits out as digits, so
// change both together.
constexpr int MaxSegments = 64;
constexpr int MaxTextureSide = 1024;
constexpr int MaxCurveSteps = 1000;

// Fails on a missing number and on an infinite or NaN one. Values read before the failure are
// already stored, so callers drop the whole piece.
bool ReadFinite(std::istringstream& Line, float* Values, int Count)
{
    for (int I = 0; I < Count; ++I)
        if (!(Line >> Values[I]) || !std::isfinite(Values[I]))
            return false;
    return true;
}

// A name the package can hold: letters, digits and underscores, with at most
// one dot between a group and the object.
bool IsObjectPath(const std::string& Path)
{
    int Dots = 0;
    for (size_t I = 0; I < Path.size(); ++I)
    {
        const char C = Path[I];
        if (C == '.')
        {
            // A dot needs a name on both sides: "Fx.Glow" passes, while ".Glow", "Fx." and "A.B.C"
            // do not.
            if (++Dots > 1 || I == 0 || I + 1 == Path.size())
                return false;
        }
        else if (!std::isalnum(static_cast<unsigned char>(C)) && C != '_')
            return false;
    }
    return !Path.empty();
}

// An optional number at the end of a statement: true when there is none or
// a number; false when a word that is not a number stands there.
bool ReadOptional(std::istringstream& Line, float& Value)
{
    std::string Word;
    // Value is left alone here, so the caller's default stands.
    if (!(Line >> Word))
        return true;
    char* End = nullptr;
    const float Read = std::strtof(Word.c_str(), &End);
    // The whole word must be a number: "12x" is refused, and so are inf, nan and numbers too large
    // for a float.
    if (End == Word.c_str() || *End || !std::isfinite(Read))
        return false;
    Value = Read;
    return true;
}

bool IsPowerOfTwo(int Value)
{
    // A power of two has one bit set, which Value - 1 clears: 64 & 63 is 0, while 96 & 95 is 64.
    // The first test keeps out 0, which would pass the second.
    return Value > 0 && (Value & (Value - 1)) == 0;
}

void ParseVolume(std::istringstream& Line, FRenderContentSource& Out, std::string& Why)
{
    FRenderVolumeSource Volume;
    std::string Shape;
    if (!(Line >> Volume.Name >> Shape))
    {
        Why = "volume needs a name and a shape";
        return;
    }
    if (!IsObjectPath(Volume.Name) || Volume.Name.find('.') != std::string::npos)
        Why = "volume: '" + Volume.Name + "' is not a plain object name";
    else if (Shape == "sphere")
        Volume.Shape = ERenderVolumeShape::Sphere;
    else if (Shape == "hemisphere")
        Volume.Shape = ERenderVolumeShape::Hemisphere;
    else if (Shape == "frustum")
        Volume.Shape = ERenderVolumeShape::Frustum;
    else
        Why = "volume: unknown shape '" + Shape + "'";
    if (!Why.empty())
        return;
    // Read as floats to share ReadOptional; the floor tests then refuse a value such as 8.5.
    float Segments = float(Volume.Segments), Rings = float(Volume.Rings);
    if (!ReadOptional(Line, Segments) || !ReadOptional(Line, Rings) || Segments != std::floor(Segments) ||
        Rings != std::floor(Rings))
    {
        Why = "volume '" + Volume.Name + "': segments and rings are whole numbers";
        return;
    }
    // Converting a float beyond the range of int is undefined, so the values are clamped first.
    // Both ends of the clamp lie outside the allowed range: 1e9 becomes 1000 and is still refused
    // below.
    Volume.Segments = int(std::clamp(Segments, -1.0f, 1000.0f));
    Volume.Rings = int(std::clamp(Rings, -1.0f, 1000.0f));
    if (Volume.Segments < 3 || Volume.Segments > MaxSegments || Volume.Rings < 2 || Volume.Rings > MaxSegments ||
        Volume.Rings % 2 != 0)
        Why = "volume '" + Volume.Name + "': segments must be 3 to 64 and rings an even 2 to 64";
    else
        Out.Volumes.push_back(Volume);
}

// The curve added here becomes the last in Out.Curves, and the line and bezier statements after it
// go to that one. Precisions left out count as 0.
void ParseCurve(std::istringstream& Line, FRenderContentSource& Out, std::string& Why)
{
    FRenderCurveSource Curve;
    if (!(Line >> Curve.Path) || !IsObjectPath(Curve.Path))
    {
        Why = "curve needs a name (Group.Name or Name)";
        return;
    }
    float Precision[2] = {};
    if (!ReadOptional(Line, Precision[0]) || !ReadOptional(Line, Precision[1]) || Precision[0] < 0.0f ||
        Precision[1] < 0.0f)
    {
        Why = "curve '" + Curve.Path + "': precisions are two numbers of 0 or more";
        return;
    }
    Curve.PrecisionX = Precision[0];
    Curve.PrecisionY = Precision[1];
    for (const FRenderCurveSource& Other : Out.Curves)
        if (Other.Path == Curve.Path)
            Why = "curve '" + Curve.Path + "' is declared twice";
    if (Why.empty())
        Out.Curves.push_back(Curve);
}

// Adds to the curve declared last, even when a volume or texture statement stands between. A
// bezier has its control points and steps after the end point; a straight line leaves those fields
// at their defaults.
void ParsePiece(std::istringstream& Line, bool Bezier, FRenderContentSource& Out, std::string& Why)
{
    if (Out.Curves.empty())
    {
        Why = "a curve piece comes before any curve";
        return;
    }
    FRenderCurveSource& Curve = Out.Curves.back();
    FRenderCurvePieceSource Piece;
    Piece.Bezier = Bezier;
    if (!ReadFinite(Line, Piece.Start, 2) || !ReadFinite(Line, Piece.End, 2))
    {
        Why = "a curve piece needs its start and end points";
        return;
    }
    if (Bezier && (!ReadFinite(Line, Piece.Control1, 2) || !ReadFinite(Line, Piece.Control2, 2) ||
                   !(Line >> Piece.Steps) || Piece.Steps < 1 || Piece.Steps > MaxCurveSteps))
    {
        Why = "bezier needs two control points and 1 to 1000 steps";
        return;
    }
    // Equal inputs are allowed, which makes an upright step. Comparing with the last piece is
    // enough because no stored piece runs backwards: after one from 0 to 1, a start of 1 or 1.5 is
    // accepted and 0.5 refused.
    if (!(Piece.End[0] >= Piece.Start[0]))
        Why = "curve '" + Curve.Path + "': a piece must not run backwards";
    else if (!Curve.Pieces.empty() && Piece.Start[0] < Curve.Pieces.back().End[0])
        Why = "curve '" + Curve.Path + "': pieces must follow each other in input order";
    else
        Curve.Pieces.push_back(Piece);
}

void ParseTexture(std::istringstream& Line, FRenderContentSource& Out, std::string& Why)
{
    FRenderTextureSource Texture;
    int Color[3] = {};
    if (!(Line >> Texture.Path >> Texture.Size >> Texture.Seed >> Color[0] >> Color[1] >> Color[2]))
        Why = "texture needs a name, a size, a seed and a colour";
    else if (!IsObjectPath(Texture.Path))
        Why = "texture: '" + Texture.Path + "' is not an object name";
    else if (!IsPowerOfTwo(Texture.Size) || Texture.Size < 4 || Texture.Size > MaxTextureSide)
        Why = "texture '" + Texture.Path + "': the size must be a power of two from 4 to 1024";
    else
        for (int I = 0; I < 3; ++I)
        {
            // A bad component is still copied, but Why is then set and keeps the texture out of
            // Out.
            if (Color[I] < 0 || Color[I] > 255)
                Why = "texture '" + Texture.Path + "': colour components are 0 to 255";
            Texture.Color[I] = uint8_t(Color[I]);
        }
    if (Why.empty())
        Out.Textures.push_back(Texture);
}
} // namespace

// Out is cleared first, so nothing from an earlier call survives; after a failure it may hold part
// of the source.
bool ParseRenderContentSource(const std::string& Text, FRenderContentSource& Out, std::string& Error)
{
    Out = FRenderContentSource{};
    const bool Read = tooltext::ForEachSourceStatement(
        Text, Error,
        [&Out](const std::string& Word, std::istringstream& Line, std::string& Why)
        {
            if (Word == "volume")
                ParseVolume(Line, Out, Why);
            else if (Word == "curve")
                ParseCurve(Line, Out, Why);
            else if (Word == "line" || Word == "bezier")
                ParsePiece(Line, Word == "bezier", Out, Why);
            else if (Word == "texture")
                ParseTexture(Line, Out, Why);
            else
                Why = "unknown statement '" + Word + "'";
            // The parsers stop after their last value, so a word left over is reported instead of
            // being silently dropped.
            std::string Rest;
            if (Why.empty() && (Line >> Rest))
                Why = "unexpected '" + Rest + "' after the " + Word + " statement";
        });
    if (!Read)
        return false;
    // A source without any declaration is refused, so no empty package is made from it.
    if (Out.Volumes.empty() && Out.Curves.empty() && Out.Textures.empty())
    {
        Error = "the source declares nothing";
        return false;
    }
    return true;
}
