#pragma once
// The one place where the subsystems' C++ records and native bodies are
// handed to the registration, right before the launcher's class
// registration and native runs (RegisterAllNativeClasses,
// RegisterAllNativeFunctions call these first).
//
// A subsystem below this library (the engine) cannot call the registration;
// it exposes its rows in the object system's forms instead (FNativeClassRow,
// FNativeFunctionRow, FBytecodeHandlerRow) and these functions offer them:
//
//     int32_t Count = 0;
//     const FNativeClassRow* Rows = GetEngineNativeRecords(Count);
//     RegisterNativeRecordProvider(u"Engine", Rows, Count);
//
// A subsystem above this library may do the same, or offer its rows itself
// before the launcher's registrations run.

// Offers every subsystem's C++ records (NativeRecords.h).
void OfferSubsystemNativeRecords();
// Offers every subsystem's native and iterator bodies (NativeFunctionTable.h).
void OfferSubsystemNativeBodies();
