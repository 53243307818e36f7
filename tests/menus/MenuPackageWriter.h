#pragma once
// Writes menu content as a package file of any archive version, so the real
// package loader can be tried on old data: the header, the name table, an
// import of each class's package and class, and one export per object given,
// whose data its own stored form writes at that version. Every object a
// datum names must be given too (a reference to any other object is stored
// as none). Used by the menu tests, the menu fuzz seeds and the menu
// package benchmark.

#include "core/Array.h"
#include "core/Names.h"

#include <cstdint>
#include <vector>

class UObject;

class FMenuPackageWriter
{
public:
    explicit FMenuPackageWriter(int32_t InVersion) : Version(InVersion) {}

    // The object becomes the next export (its outer in the file: the package).
    void Add(UObject* Object);
    // Replaces the data an object's export gets by raw bytes (a crafted export).
    void SetRawData(UObject* Object, std::vector<uint8_t> Bytes);
    std::vector<uint8_t> Write();

private:
    struct FExport
    {
        UObject* Object = nullptr;
        bool Raw = false;
        std::vector<uint8_t> Data;
    };
    int32_t Version;
    std::vector<FExport> Exports;
};

// Writes the bytes to a file; false when it cannot be written.
bool WriteFileBytes(const char* Path, const std::vector<uint8_t>& Bytes);
