#pragma once
// Registration of the object system's own rows in the native function
// tables: the intrinsic tokens, the operators, the casts and the indexed
// natives of the Core package.

// Registers every Core row, in this order: the 70 intrinsic tokens, the 104
// operators, the 32 casts, the 74 indexed natives. Run once at start-up,
// before the engine's and the game packages' native registrations.
void RegisterCoreNatives();
