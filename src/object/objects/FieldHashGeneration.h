#pragma once
// A number that changes whenever the answer of a field lookup by name may
// change: a state's or class's field hash is built or released, or an object
// is renamed. Code that keeps the result of a lookup (the compiled calls by
// name) keeps the number with it and looks again when it differs.

#include <cstdint>

extern uint32_t GFieldHashGeneration;

inline void NoteFieldHashChanged()
{
    ++GFieldHashGeneration;
}
