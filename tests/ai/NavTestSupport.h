#pragma once
// Shared pieces of the navigation tests: a byte stream that moves names the
// way a package linker does (compact name indices), a writer of hand-built
// streams, a fixture that starts the name table (and on demand the object
// system with the NavMesh class), and helpers to compare meshes.

#include "ai/nav/NavMesh.h"
#include "core/Array.h"
#include "core/Serializer.h"
#include "core/String.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// A stream over a byte array; names as compact indices of the name table.
class FNavTestStream : public FSerializer
{
public:
    FNavTestStream(TArray<uint8_t>& InBytes, bool Load);
    void TransferBytes(void* Data, int32_t Count) override;
    FSerializer& TransferName(FName& Name) override;
    int32_t GetPosition() override { return Position; }
    int32_t GetTotalSize() override { return Loading ? Bytes.Num() : -1; }

    TArray<uint8_t>& Bytes;
    int32_t Position = 0;
};

// Writes a stream by hand: little-endian numbers, compact indices, strings
// and names in the stream forms.
class FNavStreamWriter
{
public:
    FNavStreamWriter& Int(int32_t Value);
    FNavStreamWriter& Float(float Value);
    FNavStreamWriter& Byte(uint8_t Value);
    FNavStreamWriter& Count(int32_t Value); // compact index
    FNavStreamWriter& Text(const char* Ascii); // string form (8-bit characters)
    FNavStreamWriter& Name(const char16_t* Text); // compact name index
    FNavStreamWriter& Vector(const FVector& V) { return Float(V.X).Float(V.Y).Float(V.Z); }

    TArray<uint8_t> Bytes;
};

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
