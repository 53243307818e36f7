#pragma once
// What the process tests read from a client's pictures ("SHOT" bitmaps), and
// the environment a client drawing through OpenGL (EGL on llvmpipe without a
// display) needs under the leak checker.

#include <cstdint>
#include <filesystem>
#include <string>

// The share of lit pixels (any colour byte above 16) in a 24- or 32-bit
// bitmap file, or -1 when the file is no such bitmap of the size.
double BitmapLitShare(const std::filesystem::path& File, int32_t Width, int32_t Height);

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
