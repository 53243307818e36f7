#pragma once
// Starting another program.

namespace plat
{

// Starts Program (an engine path) with Parameters split at blanks (a quoted
// part stays one argument, without its quotation marks), in WorkingFolder
// when one is given. Does not wait for it. False when it could not start.
bool LaunchProgram(const char16_t* Program, const char16_t* Parameters, const char16_t* WorkingFolder);

} // namespace plat
