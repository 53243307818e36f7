#pragma once
// Core classes whose own parts of the object system come later: the
// exporters and factories of object text, text buffers, the package map,
// the linkers, commandlets, languages, the system object and game strings.
// Each is declared here with its super class only, so the Core package can
// register all its classes with their sizes, flags and native tables; the
// part that builds a class moves it to its own files and gives it its
// members and operations (and the bodies of the static constructors below).

#include "object/Object.h"
#include "object/PackageMap.h"

#include <cstdint>

// A command-line program run inside the engine (abstract, transient, localized).
class UGameString : public UObject
{
    MG_DECLARE_CLASS(UGameString, UObject, u"GameString")

public:
    UGameString() = default;
};
