#pragma once
// The operation codes of fuzz_serial's memory reader part (the operation
// byte mod 8), shared with the test that writes its seeds.

#include <cstdint>

enum ESerialFuzzOperation : uint8_t
{
    OP_String = 0,
    OP_CompactIndex = 1,
    OP_ByteArray = 2,
    OP_NameEntry = 3,
    OP_StringArray = 4,
    OP_IntArray = 5,
    OP_Box = 6,
    OP_ClearError = 7,
};
