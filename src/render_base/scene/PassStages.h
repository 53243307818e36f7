#pragma once
// The pass stage range of the per-section static mesh draws: they draw the
// stages from First up to but not including End; stage 0 holds the opaque
// sections, stage 1 the translucent ones. The world render narrows the range
// for a pass and puts it back to (0, 2) afterwards; the mesh emitters read it
// too, so it lives below both.

#include <cstdint>

struct FPassStageRange
{
    int32_t First = 0;
    int32_t End = 2;
};

extern FPassStageRange GPassStages;

// Sets the range for a scope and restores (0, 2) when the scope ends.
class FScopedPassStages
{
public:
    FScopedPassStages(int32_t First, int32_t End) { GPassStages = FPassStageRange{First, End}; }
    ~FScopedPassStages() { GPassStages = FPassStageRange{}; }
    FScopedPassStages(const FScopedPassStages&) = delete;
    FScopedPassStages& operator=(const FScopedPassStages&) = delete;
};
