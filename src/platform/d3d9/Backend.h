#pragma once
// Which backend Direct3DCreate9 hands out, and the adapter it describes.
//
// The recording backend keeps every resource in memory, runs clears, copies
// and simple fixed-function triangles on the processor and writes each call
// to a per-frame command log (CommandLog.h). The OpenGL backend draws with
// OpenGL 3.3 core: into the SDL2 window of the device's window when a display
// exists, else into an EGL off-screen context (Mesa's llvmpipe on a machine
// without a GPU). The process starts on the recording backend; the render
// device picks its backend from its setting "GraphicsBackend" and the
// command-line switch "-GRAPHICS=".
//
// The adapter profile is what the Direct3D object reports: identity, video
// memory, display modes, capabilities and the formats each usage supports
// (the vendor formats among them). Both backends take it from here; the
// OpenGL backend fills the defaults from its context once.

#include "platform/d3d9/D3D9Types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat::d3d9
{

enum class EGraphicsBackend
{
    Recording,
    OpenGL,
};

// The backend named by the switch "-GRAPHICS=RECORDING|OPENGL" on the
// command line when it is there, else by the setting's value ("Recording",
// "OpenGL", any case), else Fallback. Unknown names count as absent.
EGraphicsBackend ParseGraphicsBackend(const char16_t* Setting, const char16_t* CommandLine,
                                      EGraphicsBackend Fallback);
void SetGraphicsBackend(EGraphicsBackend Backend);
EGraphicsBackend GetGraphicsBackend();

// Frame pacing. A display shows a new frame only at its refresh, so a
// present whose interval waits for it (DEFAULT or ONE; TWO to FOUR wait for
// as many refreshes) returns at the display's next refresh after it: at the
// full-screen mode's refresh rate, or 60 Hz for a window or a mode that names
// none. IMMEDIATE never waits. The wait is done by the function installed
// here, given the time on the process clock to wait for; with none (the
// default, and what tests and tools keep) a present returns at once.
using FRefreshWait = void (*)(int64_t UntilNanoseconds);
void SetPresentPacing(FRefreshWait Wait);
FRefreshWait GetPresentPacing();
// The wait a program installs: sleeps until the process clock reaches the time.
void SleepUntilClock(int64_t UntilNanoseconds);
// The first refresh strictly after Now of a display that refreshes every
// Period nanoseconds from time 0.
int64_t NextDisplayRefresh(int64_t Now, int64_t Period);
// The nanoseconds between the refreshes a present with these parameters
// waits for; 0 when it does not wait.
int64_t PresentWaitPeriod(const D3DPRESENT_PARAMETERS& Parameters);

// The usages a format supports for each kind of resource.
struct FFormatSupport
{
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    DWORD TextureUsage = 0; // D3DUSAGE_* (and the QUERY_ bits); 0 = no texture of it
    DWORD CubeUsage = 0;
    DWORD SurfaceUsage = 0;
    bool Texture = false; // a texture of the format may be made at all
    bool Cube = false;
    bool Surface = false;
};

struct FAdapterProfile
{
    std::string Description = "Marrowgate Recording Adapter";
    std::string Driver = "recording";
    std::string DeviceName = "\\\\.\\DISPLAY1";
    uint32_t VendorId = 0;
    uint32_t DeviceId = 0;
    uint32_t SubSysId = 0;
    uint32_t Revision = 0;
    uint64_t DriverVersion = 0x0006000E000A0001ull;
    uint64_t VideoMemoryBytes = 256ull << 20;
    D3DDISPLAYMODE DesktopMode{1024, 768, 60, D3DFMT_X8R8G8B8};
    std::vector<D3DDISPLAYMODE> Modes;
    bool FullscreenGamma = true;
    D3DCAPS9 Caps;
    std::vector<FFormatSupport> Formats;

    const FFormatSupport* FindFormat(D3DFORMAT Format) const;
};

// A shader-model-3 adapter with the usual formats, 32-bit display modes from
// 640 x 480 to 1920 x 1200 at 60 Hz, the vendor depth formats "DF16" and
// "DF24" and the colourless "NULL" target (no "NVDB", no "R2VB").
FAdapterProfile MakeDefaultAdapterProfile();
// The profile Direct3DCreate9 reports: the one set, else the backend's
// default (for OpenGL read from a context once).
FAdapterProfile GetAdapterProfile();
void SetAdapterProfile(const FAdapterProfile& Profile);
// Back to the backend's default profile.
void ClearAdapterProfile();

} // namespace plat::d3d9
