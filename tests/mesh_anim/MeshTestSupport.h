#pragma once
// The mesh tests' fixture: the object system with the Core, engine, render
// base and mesh classes; memory streams whose object and name references go
// through a shared table; and static meshes built from triangles made here.

#include "../engine/TableStreamSupport.h"

#include "core/LogOutput.h"
#include "core/MemoryStream.h"
#include "mesh_anim/static_mesh/StaticMesh.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class FCapturingLog : public FFeedbackOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t* Text) override { Lines.push_back(Text); }
    void WriteEvent(const char16_t* Text, FName) override { Lines.push_back(Text); }
    bool Contains(const std::u16string& Part) const;
    std::vector<std::u16string> Lines;
};

class MeshAnimTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A mesh in the transient package with Materials material slots.
    UStaticMesh* MakeMesh(int32_t Materials = 1);
    UObject* MakeMaterialObject();
    // Saves the mesh at the version; the bytes.
    TArray<uint8_t> Save(UStaticMesh* Mesh, int32_t Version = 275);
    // Loads bytes into a new mesh; the stream's error in Error.
    UStaticMesh* Load(const TArray<uint8_t>& Bytes, int32_t& Error, int32_t Version = 275);

    FCapturingLog Log;
    FObjectTable Table;

private:
    FLogOutput* SavedLog = nullptr;
    FFeedbackOutput* SavedWarning = nullptr;
};

// A source triangle with one texture channel, white corners and the material.
FStaticMeshSourceTriangle MakeTriangle(const FVector& A, const FVector& B, const FVector& C, int32_t Material = 0);
// A height field of Cells x Cells squares (two triangles each) of the size,
// with bumpy heights: 2 * Cells * Cells triangles.
std::vector<FStaticMeshSourceTriangle> MakeTerrain(int32_t Cells, float Size, uint32_t Seed = 1);
// The six faces of an axis-aligned box, two triangles each, facing out.
std::vector<FStaticMeshSourceTriangle> MakeBoxTriangles(const FVector& Min, const FVector& Max);
// The time the segment crosses the triangle (the ray test's own arithmetic),
// or -1 when it does not.
float SegmentCrossing(const FVector& P0, const FVector& P1, const FVector& P2, const FVector& Start,
                      const FVector& End);
void AddTriangles(UStaticMesh* Mesh, const std::vector<FStaticMeshSourceTriangle>& Triangles, bool Collision = false);
std::u16string Str(const FString& Text);
