/*
 * Derives pseudo-random numbers from two globals, the last value and a counter, so restoring both
 * replays the same sequence.
 */
#include "core/Random.h"

#include <bit>

namespace
{
constexpr uint32_t kFnvOffsetBasis = 0x811C9DC5u;
constexpr uint32_t kFnvPrime = 16777619u;
} // namespace

uint32_t GRandomValue = kFnvOffsetBasis;
uint32_t GRandomStep = 0;

uint32_t NextPseudoRandom()
{
    uint32_t Hash = GRandomValue;
    const uint32_t Counter = GRandomStep;
    // Mixes in the counter's four bytes, lowest first, xor before multiply.
    for (int Shift = 0; Shift < 32; Shift += 8)
        Hash = (Hash ^ ((Counter >> Shift) & 0xFFu)) * kFnvPrime;
    GRandomStep = Counter + 1;
    GRandomValue = Hash;
    return Hash;
}

float RandomUnitFloat()
{
    // The low 23 bits as the mantissa of a number in [1, 2).
    return std::bit_cast<float>(0x3F800000u | (NextPseudoRandom() & 0x007FFFFFu)) - 1.0f;
}
