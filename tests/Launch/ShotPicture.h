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
// most frequent colour, and the share of pixels within Tolerance (per
// channel) of any of the given colours. Valid is false when the file is no
// 24- or 32-bit bitmap of the size.
struct FShotSummary
{
    bool Valid = false;
    double LitShare = 0.0;
    double LargestColourShare = 0.0;
    double NearColoursShare = 0.0;
};
FShotSummary SummarizeBitmap(const std::filesystem::path& File, int32_t Width, int32_t Height,
                             std::initializer_list<FShotRgb> Colours, int32_t Tolerance);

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
