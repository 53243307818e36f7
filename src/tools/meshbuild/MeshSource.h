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
//   notify <sequence> <time> <function>      the owner's function called when
//                                            the playing sequence passes time
//                                            (0..1 of its length); the
//                                            sequence is declared before it

#include <array>
#include <string>
#include <vector>

struct FMeshBoneSource
{
    std::string Name;
    std::string Parent; // empty for the root
    std::array<float, 3> Offset{};
};

struct FMeshNotifySource
{
    float Time = 0.0f;
    std::string Function;
};

struct FMeshSequenceSource
{
    std::string Name;
    int Frames = 0;
    float Rate = 30.0f;
    std::array<float, 3> RootMotion{};
    std::vector<FMeshNotifySource> Notifies;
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
// a rate not above 0, a root motion the stored tracks cannot hold, or a
// notify of an undeclared sequence or at a time outside 0..1.
bool ParseMeshSource(const std::string& Text, FMeshSource& Out, std::string& Error);
