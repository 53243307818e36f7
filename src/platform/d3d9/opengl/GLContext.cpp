/*
 * Makes the OpenGL 3.3 core contexts the backend draws with, on an SDL window when there is one
 * and off-screen through EGL otherwise. MakeContext creates the context, makes it current and only
 * then loads the process-wide function table, and the context it returns is still current.
 * MakeShared yields a further context sharing objects with the first: EGL makes one on demand,
 * while SDL hands over a spare prepared at creation. The EGL display is set up once and shared by
 * all EGL contexts.
 */
#include "platform/d3d9/opengl/GLContext.h"

#include "platform/d3d9/opengl/GLFunctions.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL.h>

#include <cstring>
#include <mutex>

namespace plat::d3d9::gl
{
namespace
{

// The process's EGL display, made once.
struct FEglDisplay
{
    EGLDisplay Display = EGL_NO_DISPLAY;
    // True when a context can be made current without any surface.
    bool Surfaceless = false;
    bool Robust = false;
    std::string Error;
};

// Matches whole names only: a hit must start the list or follow a space, and end at a space or the
// end of the list. A search for "EGL_KHR_image" thus passes over "EGL_KHR_image_base". A null list
// has no extensions.
bool HasExtension(const char* List, const char* Name)
{
    if (!List)
        return false;
    const size_t Length = std::strlen(Name);
    for (const char* At = List; (At = std::strstr(At, Name)) != nullptr; At += Length)
        if ((At == List || At[-1] == ' ') && (At[Length] == ' ' || At[Length] == 0))
            return true;
    return false;
}

// Runs the setup on the first call, from whichever thread comes first. A failure is final: the
// display stays EGL_NO_DISPLAY and Error tells why, which Create passes on.
FEglDisplay& EglDisplay()
{
    static FEglDisplay Made;
    static std::once_flag Once;
    std::call_once(Once,
                   []
                   {
                       // Client extensions are asked for without a display, as the platform has to
                       // be chosen before one exists. An EGL that does not support this returns
                       // null, which HasExtension takes as an empty list.
                       const char* Client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
                       auto GetPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
                           eglGetProcAddress("eglGetPlatformDisplayEXT"));
                       // Without a display server the surfaceless platform needs no window system at all.
                       if (GetPlatformDisplay && HasExtension(Client, "EGL_MESA_platform_surfaceless"))
                       {
                           Made.Display = GetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
                           Made.Surfaceless = Made.Display != EGL_NO_DISPLAY;
                       }
                       if (Made.Display == EGL_NO_DISPLAY)
                           Made.Display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
                       EGLint Major = 0, Minor = 0;
                       if (Made.Display == EGL_NO_DISPLAY || !eglInitialize(Made.Display, &Major, &Minor))
                       {
                           Made.Error = "EGL has no display";
                           Made.Display = EGL_NO_DISPLAY;
                           return;
                       }
                       if (!eglBindAPI(EGL_OPENGL_API))
                       {
                           Made.Error = "EGL offers no desktop OpenGL";
                           Made.Display = EGL_NO_DISPLAY;
                           return;
                       }
                       const char* Extensions = eglQueryString(Made.Display, EGL_EXTENSIONS);
                       // A display from the default platform may also allow contexts without a
                       // surface, which saves the pbuffer in Create.
                       Made.Surfaceless = Made.Surfaceless || HasExtension(Extensions, "EGL_KHR_surfaceless_context");
                       Made.Robust = HasExtension(Extensions, "EGL_EXT_create_context_robustness");
                   });
    return Made;
}

// An off-screen context with no window, so Swap has nothing to show. Its Surface is either a tiny
// pbuffer or EGL_NO_SURFACE.
class FEglContext final : public FContext
{
public:
    ~FEglContext() override
    {
        FEglDisplay& D = EglDisplay();
        // EGL puts off destroying a context while it is current, so it is released first.
        if (eglGetCurrentContext() == Context)
            eglMakeCurrent(D.Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (Context != EGL_NO_CONTEXT)
            eglDestroyContext(D.Display, Context);
        if (Surface != EGL_NO_SURFACE)
            eglDestroySurface(D.Display, Surface);
    }

    // Share is the context whose objects the new one sees, or EGL_NO_CONTEXT for none. The new
    // context is not made current here.
    bool Create(EGLContext Share, std::string& Error)
    {
        FEglDisplay& D = EglDisplay();
        if (D.Display == EGL_NO_DISPLAY)
        {
            Error = D.Error;
            return false;
        }
        // The API is per thread: a context made for another thread would
        // otherwise be an OpenGL ES one, which refuses the core profile.
        if (!eglBindAPI(EGL_OPENGL_API))
        {
            Error = "EGL offers no desktop OpenGL";
            return false;
        }
        EGLConfig Config = nullptr;
        EGLint Count = 0;
        const EGLint ConfigAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                           EGL_RED_SIZE,        8,              EGL_NONE};
        eglChooseConfig(D.Display, ConfigAttributes, &Config, 1, &Count);
        // Without a matching config the context is still tried with a null one, and no pbuffer is
        // made.
        if (Count == 0)
            Config = nullptr;
        // Attempt 0 asks for robust access and is skipped when the display lacks the extension;
        // attempt 1 puts EGL_NONE in that slot, which ends the list early so that the values
        // behind it are not read.
        for (int Attempt = D.Robust ? 0 : 1; Attempt < 2 && Context == EGL_NO_CONTEXT; ++Attempt)
        {
            // Robust access first: a draw reading past a buffer then reads zeros.
            const EGLint Attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                         3,
                                         EGL_CONTEXT_MINOR_VERSION,
                                         3,
                                         EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                         EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                         Attempt == 0 ? EGL_CONTEXT_OPENGL_ROBUST_ACCESS_EXT : EGL_NONE,
                                         EGL_TRUE,
                                         EGL_NONE};
            Context = eglCreateContext(D.Display, Config, Share, Attributes);
        }
        if (Context == EGL_NO_CONTEXT)
        {
            Error = "EGL could not make an OpenGL 3.3 core context";
            return false;
        }
        // Only a display that insists on a surface gets this one-pixel pbuffer.
        if (!D.Surfaceless && Config)
        {
            const EGLint Size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
            Surface = eglCreatePbufferSurface(D.Display, Config, Size);
        }
        return true;
    }

    bool MakeCurrent() override { return eglMakeCurrent(EglDisplay().Display, Surface, Surface, Context) == EGL_TRUE; }
    void ReleaseCurrent() override
    {
        eglMakeCurrent(EglDisplay().Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    void Swap() override {}
    bool HasWindow() const override { return false; }
    // Each call makes a new context sharing with this one. On failure the result is null and the
    // error text is dropped.
    std::unique_ptr<FContext> MakeShared() override
    {
        auto Made = std::make_unique<FEglContext>();
        std::string Error;
        if (!Made->Create(Context, Error))
            return nullptr;
        return Made;
    }

private:
    EGLContext Context = EGL_NO_CONTEXT;
    EGLSurface Surface = EGL_NO_SURFACE;
};

// A context on an SDL window. It owns the GL context and the spare but not the window, which must
// outlive both.
class FSdlContext final : public FContext
{
public:
    FSdlContext(SDL_Window* InWindow, SDL_GLContext InContext) : Window(InWindow), Context(InContext) {}
    ~FSdlContext() override
    {
        Spare.reset();
        if (SDL_GL_GetCurrentContext() == Context)
            SDL_GL_MakeCurrent(Window, nullptr);
        SDL_GL_DeleteContext(Context);
    }
    bool MakeCurrent() override { return SDL_GL_MakeCurrent(Window, Context) == 0; }
    void ReleaseCurrent() override { SDL_GL_MakeCurrent(Window, nullptr); }
    void Swap() override { SDL_GL_SwapWindow(Window); }
    bool HasWindow() const override { return true; }
    // The spare can be handed out once; later calls, or a spare that could not be made, give null.
    std::unique_ptr<FContext> MakeShared() override { return std::move(Spare); }

    // Made while this context is current, so that it shares its objects.
    void MakeSpare()
    {
        // SDL attributes are global, so sharing is switched on for this one creation and off again
        // below.
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
        if (SDL_GLContext Other = SDL_GL_CreateContext(Window))
        {
            Spare = std::make_unique<FSdlContext>(Window, Other);
            // Creating a context also makes it current, so this one has to be put back.
            SDL_GL_MakeCurrent(Window, Context);
        }
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    }

private:
    SDL_Window* Window;
    SDL_GLContext Context;
    std::unique_ptr<FSdlContext> Spare;
};

void* EglLoader(const char* Name)
{
    return reinterpret_cast<void*>(eglGetProcAddress(Name));
}

void* SdlLoader(const char* Name)
{
    return SDL_GL_GetProcAddress(Name);
}

} // namespace

// The function table is shared by the whole process: the first successful load serves all
// contexts, and later calls return at once whichever loader they name. A failed load is tried
// again on the next call. Call it with a context current, since some platforms only resolve entry
// points then.
bool LoadFunctions(bool Sdl, std::string& Error)
{
    static std::mutex Mutex;
    static bool Loaded = false;
    std::lock_guard<std::mutex> Lock(Mutex);
    if (Loaded)
        return true;
    const char* Missing = nullptr;
    if (!Functions().Load(Sdl ? SdlLoader : EglLoader, &Missing))
    {
        Error = std::string("the OpenGL driver lacks ") + (Missing ? Missing : "an entry point");
        return false;
    }
    Loaded = true;
    return true;
}

// Success is told by the returned pointer, not by Error: when SDL fails and EGL then succeeds,
// Error still holds the SDL message.
std::unique_ptr<FContext> MakeContext(void* SdlWindow, std::string& Error)
{
    if (SdlWindow)
    {
        auto* Window = static_cast<SDL_Window*>(SdlWindow);
        // SDL reads these attributes when it creates a context, so they have to be set before that
        // call.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
        if (SDL_GLContext Context = SDL_GL_CreateContext(Window))
        {
            auto Made = std::make_unique<FSdlContext>(Window, Context);
            Made->MakeCurrent();
            if (!LoadFunctions(true, Error))
                return nullptr;
            // This must happen while Made is current, because SDL shares with the current context.
            Made->MakeSpare();
            return Made;
        }
        Error = std::string("SDL could not make an OpenGL 3.3 core context: ") + SDL_GetError();
        // Fall back to drawing off-screen.
    }
    auto Made = std::make_unique<FEglContext>();
    // The order matters: the context must exist before it can be current, and be current before
    // the functions are loaded.
    if (!Made->Create(EGL_NO_CONTEXT, Error) || !Made->MakeCurrent() || !LoadFunctions(false, Error))
        return nullptr;
    return Made;
}

} // namespace plat::d3d9::gl
