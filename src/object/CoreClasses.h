#pragma once
// Registration of the Core package's native classes.

// Registers every Core class built so far through UClass::InitNativeClass, in
// the Core registration order, before the object system starts. Run once per
// start of the object system (tests run it again after each shut-down).
void RegisterCorePackage();
