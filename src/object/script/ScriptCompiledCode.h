#pragma once
// The precompiled form of function bodies: the bytecode of a function is
// split into its statements once, and the common statements (assignments of
// four-byte values, conditional and plain jumps, returns, increments) are
// turned into threaded statements over typed expression nodes whose
// variable references and operators are resolved in advance. Every other
// statement, and every expression the nodes do not cover, runs through the
// machine's ordinary handlers at its code offset, so the two forms mix
// freely and behave alike.
//
// The compiled form of a struct is found through its ReservedWord (an index
// into the machine's table) and is checked against the struct, its code and
// its locals size before each use. Code that replaces a struct's bytecode
// in place calls InvalidateCompiledScriptCode.
//
// Not for use outside the script machine.

#include <cstdint>

class FScriptFrame;
class UObject;
class UStruct;
class UFunction;

namespace ScriptVM
{
// Runs the body of Frame's function (the frame at the start of its code)
// with its compiled form: the statements up to the return marker, then the
// return expression into Result. False, with nothing run, when the body has
// no compiled form; the caller then runs it the ordinary way.
bool RunCompiledBody(FScriptFrame& Frame, UObject* Object, void* Result);
// The argument binding of a call that compiled code makes: when Caller is
// the frame of such a call of Function, at its arguments, binds them into
// Locals, moves Caller's code position past them and answers true.
bool BindPreboundArguments(FScriptFrame& Caller, UFunction* Function, uint8_t* Locals);

} // namespace ScriptVM

// Drops the compiled form of Struct's code (its bytecode was replaced).
void InvalidateCompiledScriptCode(UStruct* Struct);
// Whether the precompiled form is used (on by default; off runs every body
// through the ordinary handlers).
extern bool GScriptCompiledCodeEnabled;
