/*
 * Fills the process-wide table of OpenGL entry points by expanding the function list of the header
 * once more, this time into lookups.
 */
#include "platform/d3d9/opengl/GLFunctions.h"

#include <string>

namespace plat::d3d9::gl
{

bool FFunctions::Load(void* (*Loader)(const char* Name), const char** Missing)
{
// Looks up "gl" plus the list name and stops at the first null. Missing may be null; otherwise it
// receives a string literal, which needs no freeing. Entries before the failing one stay set.
#define MG_GL_LOAD(Type, Name)                                                                                         \
    Name = reinterpret_cast<Type>(Loader("gl" #Name));                                                                 \
    if (!Name)                                                                                                         \
    {                                                                                                                  \
        if (Missing)                                                                                                   \
            *Missing = "gl" #Name;                                                                                     \
        return false;                                                                                                  \
    }
    MG_GL_FUNCTIONS(MG_GL_LOAD)
#undef MG_GL_LOAD
    return true;
}

FFunctions& Functions()
{
    static FFunctions Table;
    return Table;
}

} // namespace plat::d3d9::gl
