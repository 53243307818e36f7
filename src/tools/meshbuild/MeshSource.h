#pragma once
// The readable source of a skeletal figure that the mesh compiler reads: one
// statement a line, '#' starts a comment.
//
//   mesh <name>                              the mesh's object name
//   capsule <radius> <half height>           the figure's collision capsule
//   bone <name> <parent | -> <x y z>         a bone at an offset from its parent
//                                            (the first bone is the root, parent -)
//   sequence <name> <frames> <rate> <x y z>  a sequence whose root moves by
//                                            (x y z) over its frames

#include <array>
#include <string>
#include <vector>

struct FMeshBoneSource
{
    std::string Name;
    std::string Parent; // empty for the root
    std::array<float, 3> Offset{};
};

struct FMeshSequenceSource
{
    std::string Name;
    int Frames = 0;
    float Rate = 30.0f;
    std::array<float, 3> RootMotion{};
};

struct FMeshSource
{
    std::string Name;
    float CapsuleRadius = 0.0f;
    float CapsuleHalfHeight = 0.0f;
    std::vector<FMeshBoneSource> Bones;
    std::vector<FMeshSequenceSource> Sequences;
};

// False with Error ("line N: why") on an unknown statement, a missing or
// malformed field, a bone whose parent is not declared before it, a second
// root, a repeated name, a sequence of fewer than 2 frames or more than 1000,
// a rate not above 0, or a root motion the stored tracks cannot hold.
bool ParseMeshSource(const std::string& Text, FMeshSource& Out, std::string& Error);
