// The GPU drivers and the windowing libraries keep memory for the life of
// the process; the leak checker is told to look past them.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libEGL\nleak:libEGL_mesa\nleak:libGLX\nleak:libGLdispatch\nleak:swrast_dri\nleak:libgallium\n"
           "leak:libLLVM\nleak:libSDL2\nleak:libX11\nleak:libxcb\nleak:libdbus\nleak:libglapi\nleak:libdrm\n";
}
