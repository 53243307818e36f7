#pragma once
// Saving a package: the package object and every object inside it that has
// one of the keep flags (or that Base leads to) go into a package file.
//
// The file is written under a temporary name beside the target and takes the
// target's name in one atomic move only when everything succeeded: a failed
// save leaves the previous file as it was. With a conform linker (a load
// linker of the previous version), every surviving export keeps its index and
// every name its position, and the package keeps its identity.

#include <cstdint>

class UObject;
class ULinkerLoad;
class FLogOutput;

// 1 on success, 0 on failure (the reason is written to ErrorOutput).
int32_t SavePackageFile(UObject* Root, UObject* Base, uint32_t KeepFlags, const char16_t* Filename,
                        FLogOutput* ErrorOutput, ULinkerLoad* Conform = nullptr);
