#pragma once
// The readable source of a skeletal figure that the mesh compiler reads: one
// statement a line, '#' starts a comment.
//
//   mesh <name>                              the mesh's object name
//   capsule <radius> <half height>           the figure's collision capsule
//   bone <name> <parent | -> <x y z>         a bone at an offset from its parent
//                                            (the first bone is the root, parent -)
//   alias <name> <bone> <pitch yaw roll>     a second name of a declared bone:
//                                            what is attached at it hangs from
//                                            the bone turned by the rotator
//   sequence <name> <frames> <rate> <x y z>  a sequence whose root moves by
//                                            (x y z) over its frames
//   body <bone> sphere <radius> <x y z>      a rag-doll shape of the bone's body,
//   body <bone> box <hx hy hz> <x y z>       centred at (x y z) in the bone's frame
//                                            (a bone's lines make one body; a body
//                                            on the root bone takes the capsule's place)
//   joint <bone> <child> <swing> <twist>     a joint between two bodies at the
//                                            child's bone: positions locked,
//                                            both swings within +-swing and the
//                                            twist within +-twist (radians)
//   massratio <ratio>                        the largest mass ratio a rag-doll
//                                            of the figure keeps between bodies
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

// A second name for a bone with a turn of its own: what is attached at the
// name hangs from the bone turned by it (pitch, yaw, roll in rotator units).
struct FMeshAliasSource
{
    std::string Name;
    std::string Bone;
    std::array<int32_t, 3> Turn{};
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

struct FMeshBodyShapeSource
{
    std::string Bone;
    bool bBox = false;
    std::array<float, 3> Size{}; // a sphere's radius in [0]; a box's half sizes
    std::array<float, 3> Center{};
};

struct FMeshJointSource
{
    std::string Bone;  // the first body's bone
    std::string Child; // the second body's bone, where the joint sits
    float Swing = 0.0f;
    float Twist = 0.0f;
};

struct FMeshSource
{
    std::string Name;
    float CapsuleRadius = 0.0f;
    float CapsuleHalfHeight = 0.0f;
    std::vector<FMeshBoneSource> Bones;
    std::vector<FMeshAliasSource> Aliases;
    std::vector<FMeshSequenceSource> Sequences;
    std::vector<FMeshBodyShapeSource> BodyShapes;
    std::vector<FMeshJointSource> Joints;
    float MassRatio = 0.0f; // 0: none
};

// False with Error ("line N: why") on an unknown statement, a missing or
// malformed field, a bone whose parent is not declared before it, a second
// root, a repeated name, a sequence of fewer than 2 frames or more than 1000,
// a rate not above 0, or a root motion the stored tracks cannot hold; a body
// of an undeclared bone or of no positive size, a joint whose bones have no
// body, join a bone to itself or are joined twice, an angle outside (0, pi],
// a mass ratio below 1; a notify of an undeclared sequence or at a time
// outside 0..1; an alias of an undeclared bone, named twice or with a turn
// outside -65535..65535.
bool ParseMeshSource(const std::string& Text, FMeshSource& Out, std::string& Error);
