#pragma once
// A 128-bit identity (packages carry one) as four 32-bit words.

#include <cstdint>

struct FGuid
{
    uint32_t A = 0;
    uint32_t B = 0;
    uint32_t C = 0;
    uint32_t D = 0;

    constexpr FGuid() = default;
    constexpr FGuid(uint32_t InA, uint32_t InB, uint32_t InC, uint32_t InD) : A(InA), B(InB), C(InC), D(InD) {}

    constexpr bool IsValid() const { return (A | B | C | D) != 0; }
    constexpr bool operator==(const FGuid&) const = default;
};
