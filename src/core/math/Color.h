#pragma once
// A colour of four bytes, stored in the order B, G, R, A.

#include <cstdint>

struct FColor
{
    uint8_t B = 0;
    uint8_t G = 0;
    uint8_t R = 0;
    uint8_t A = 0;

    constexpr FColor() = default;
    constexpr FColor(uint8_t InR, uint8_t InG, uint8_t InB, uint8_t InA = 255) : B(InB), G(InG), R(InR), A(InA) {}

    constexpr bool operator==(const FColor& C) const = default;

    // The 32-bit value whose little-endian bytes are B, G, R, A (0xAARRGGBB).
    constexpr uint32_t ToPacked() const
    {
        return uint32_t(B) | uint32_t(G) << 8 | uint32_t(R) << 16 | uint32_t(A) << 24;
    }

    // Each channel floor(v * 255) clamped to 0..255 (NaN gives 0).
    static FColor FromLinear(float InR, float InG, float InB, float InA);
};
static_assert(sizeof(FColor) == 4);

// Channel by channel A + B, each channel capped at 255.
FColor AddColorsSaturated(const FColor& A, const FColor& B);
