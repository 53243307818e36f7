#pragma once
// UPackage: the outermost object of a package file (or of objects that belong
// to no file, like the transient package).

#include "object/objects/Object.h"

#include <cstdint>

class UPackage : public UObject
{
    MG_DECLARE_CLASS(UPackage, UObject, u"Package")

public:
    UPackage() = default;

    uint32_t PackageFlags = 0; // PKG_ flags
    int32_t PackageReserved = 0;
};

// Load phase of the loaders (0, 1 or 2); packages made in phase 2 are marked as preloaded content.
extern int32_t LoadPhase;

// The package of that name directly inside InOuter, found or created (with
// OF_Public, and the content flags while LoadPhase is 2); packages named as
// native-only get PKG_NativeOnly. With ANY_PACKAGE it is found in any
// package and made at the top level.
UPackage* FindOrMakePackage(UObject* InOuter, FName PackageName);
