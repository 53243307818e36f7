#pragma once
// The COM result codes the sound engine's interface answers with: 0 (or any
// non-negative code) is success, a negative code a failure.

#include <cstdint>

using SndResult = int32_t;

inline constexpr SndResult SndS_OK = 0;
inline constexpr SndResult SndE_NOTIMPL = int32_t(0x80004001);
inline constexpr SndResult SndE_NOINTERFACE = int32_t(0x80004002);
inline constexpr SndResult SndE_FAIL = int32_t(0x80004005);
inline constexpr SndResult SndCLASS_E_NOAGGREGATION = int32_t(0x80040110);
inline constexpr SndResult SndE_ACCESSDENIED = int32_t(0x80070005);
inline constexpr SndResult SndE_OUTOFMEMORY = int32_t(0x8007000E);
inline constexpr SndResult SndE_INVALIDARG = int32_t(0x80070057);

inline constexpr bool SndSucceeded(SndResult Result)
{
    return Result >= 0;
}
