#pragma once
// The C++ records of the engine classes built so far (package "Engine"), in
// the Engine package's registration order.
//
// The program does not register them on their own: the registration offers
// them for the classes of the Engine class table (RegisterNativeRecordProvider
// with package "Engine"), which gives every class its super class, flags,
// within class and config name. The flags, within classes and config names
// of the rows repeat the table's; they are what a program gets that
// registers the rows by themselves with RegisterNativeClassRows (the engine's
// own tests and benchmarks, which have no registration tables).
//
// Each record's C++ super class is the nearest ancestor in the Engine table
// that has a C++ record of its own (VerifyNativeRecordProviders checks it).

#include <cstdint>

struct FNativeClassRow;

// The engine's class records in registration order, and their number.
const FNativeClassRow* GetEngineNativeRecords(int32_t& Count);

struct FNativeFunctionRow;

// The native bodies of the engine's classes built so far (the interactions,
// the console, the interaction master and the player profile), in the
// object system's row form, and their number.
const FNativeFunctionRow* GetEngineNativeBodies(int32_t& Count);
