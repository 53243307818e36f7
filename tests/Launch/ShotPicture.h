#pragma once
// What the process tests read from a client's pictures ("SHOT" bitmaps), and
// the environment a client drawing through OpenGL (EGL on llvmpipe without a
// display) needs under the leak checker.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>

// The share of lit pixels (any colour byte above 16) in a 24- or 32-bit
// bitmap file, or -1 when the file is no such bitmap of the size.
double BitmapLitShare(const std::filesystem::path& File, int32_t Width, int32_t Height);

struct FShotRgb
{
    uint8_t R = 0, G = 0, B = 0;
};

// What a picture is made of: its lit share (as above), the share of its
// most frequent colour, the share of pixels within Tolerance (per channel)
// of any of the given colours, and the share of lit pixels that are a shade
// of one of them (a surface of that colour under near-white light, brighter
// or darker: red and green each within ShadeTolerance of the colour's
// share of the channels' sum). Valid is false when the file is no 24- or
// 32-bit bitmap of the size.
struct FShotSummary
{
    bool Valid = false;
    double LitShare = 0.0;
    double LargestColourShare = 0.0;
    double NearColoursShare = 0.0;
    double ShadesShare = 0.0;
};
inline constexpr double ShadeTolerance = 0.015;
FShotSummary SummarizeBitmap(const std::filesystem::path& File, int32_t Width, int32_t Height,
                             std::initializer_list<FShotRgb> Colours, int32_t Tolerance);

// The mean brightness (the average of the three colour bytes) of the
// pixels in columns Left..Right-1 and rows Top..Bottom-1 counted from the
// picture's top, or -1 when the file is no 24- or 32-bit bitmap of the size
// or the rectangle holds no pixel of it.
double BitmapRegionBrightness(const std::filesystem::path& File, int32_t Width, int32_t Height, int32_t Left,
                              int32_t Top, int32_t Right, int32_t Bottom);

// The graphics drivers keep memory for the life of the process: while it
// lives, children started from this process look past the drivers' blocks
// in their leak check (the suppressions go to a file in Folder).
class FDriverLeakSuppressions
{
public:
    explicit FDriverLeakSuppressions(const std::filesystem::path& Folder);
    ~FDriverLeakSuppressions();
    FDriverLeakSuppressions(const FDriverLeakSuppressions&) = delete;
    FDriverLeakSuppressions& operator=(const FDriverLeakSuppressions&) = delete;

private:
    bool HadOptions = false;
    std::string SavedOptions;
};
