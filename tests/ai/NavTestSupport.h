#pragma once
// Shared pieces of the navigation tests: memory streams that move names the
// way a package linker does (compact name indices, fuzz/NavMeshStreams.h), a
// writer of hand-built streams, a fixture that starts the name table (and on demand the object
// system with the NavMesh class), and helpers to compare meshes.

#include "../../fuzz/NavMeshStreams.h"
#include "ai/nav/NavMesh.h"
#include "core/Array.h"
#include "core/Serializer.h"
#include "core/String.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// Writes a stream by hand: little-endian numbers, compact indices, strings
// and names in the stream forms.
class FNavStreamWriter
{
public:
    FNavStreamWriter& Int(int32_t Value);
    FNavStreamWriter& Float(float Value);
    FNavStreamWriter& Byte(uint8_t Value);
    FNavStreamWriter& Count(int32_t Value);       // compact index
    FNavStreamWriter& Text(const char* Ascii);    // string form (8-bit characters)
    FNavStreamWriter& Name(const char16_t* Text); // compact name index
    FNavStreamWriter& Vector(const FVector& V) { return Float(V.X).Float(V.Y).Float(V.Z); }

    TArray<uint8_t> Bytes;
};

// A stream of the given version written by hand, field by field from the
// version rules: four vertices, two triangles (flags 0x18 and 0x4, regions 0
// and 1), a pair, and one record in every list the version has (route point
// at (12.4, -7.6, 100) with Param2 77 and the built-in name "NavMesh" as tag; spots B, C and D
// with parameters 11-14, 21-24 and 31-34; two macro nodes linked both ways;
// a zone; one record in each retired array).
TArray<uint8_t> WriteHandBuiltStream(int32_t Version);

// Writes the mesh's navigation data (current version) into bytes.
TArray<uint8_t> SaveNavData(UNavMesh& Mesh);
// Reads navigation data; the problem text (empty on success).
std::u16string LoadNavData(const TArray<uint8_t>& Bytes, UNavMesh& Mesh);

// Field-by-field equality of the stored data of two meshes, labels and
// float bits included (gtest failures name the first difference).
void ExpectSameStoredData(const UNavMesh& Expected, const UNavMesh& Actual);

std::u16string ToText(const FString& Text);

// Starts the name table for the test (level points carry names).
class NavTest : public ::testing::Test
{
protected:
    void SetUp() override;
};
