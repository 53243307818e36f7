#pragma once
// OpenGL 3.3 core contexts: on the SDL2 window of a device's window when the
// window layer shows it on a display, else off-screen through EGL (on a
// machine without a GPU, Mesa's llvmpipe). A device makes one context and,
// for each further thread that calls it, one sharing its objects.

#include <memory>
#include <string>

namespace plat::d3d9::gl
{

class FContext
{
public:
    virtual ~FContext() = default;
    virtual bool MakeCurrent() = 0;
    virtual void ReleaseCurrent() = 0;
    // The window's default framebuffer is shown (SDL); nothing off-screen.
    virtual void Swap() = 0;
    virtual bool HasWindow() const = 0;
    // A context sharing this one's objects, for another thread; null when
    // none can be made (an SDL context can only be made ahead, on the
    // thread that has this one current: one spare is kept).
    virtual std::unique_ptr<FContext> MakeShared() = 0;
};

// SdlWindow: the SDL_Window to draw in, or null for an off-screen context.
std::unique_ptr<FContext> MakeContext(void* SdlWindow, std::string& Error);
// Loads the entry points once, with the loader of the kind of context made.
bool LoadFunctions(bool Sdl, std::string& Error);

} // namespace plat::d3d9::gl
