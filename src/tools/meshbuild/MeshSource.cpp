// Reading the mesh source.

#include "tools/meshbuild/MeshSource.h"

#include <cmath>
#include <sstream>

namespace
{
// Root positions are stored in 1/32 units in 16 bits.
constexpr float MaxRootMotion = 1000.0f;

bool ReadFloats(std::istringstream& Line, std::array<float, 3>& Out)
{
    for (float& Value : Out)
        if (!(Line >> Value) || !std::isfinite(Value))
            return false;
    return true;
}

bool HasBone(const FMeshSource& Source, const std::string& Name)
{
    for (const FMeshBoneSource& Bone : Source.Bones)
        if (Bone.Name == Name)
            return true;
    return false;
}

FMeshSequenceSource* FindSequence(FMeshSource& Source, const std::string& Name)
{
    for (FMeshSequenceSource& Sequence : Source.Sequences)
        if (Sequence.Name == Name)
            return &Sequence;
    return nullptr;
}

bool ParseLine(const std::string& Keyword, std::istringstream& Line, FMeshSource& Out, std::string& Why)
{
    if (Keyword == "mesh")
    {
        if (!(Line >> Out.Name))
            Why = "mesh needs a name";
    }
    else if (Keyword == "capsule")
    {
        if (!(Line >> Out.CapsuleRadius >> Out.CapsuleHalfHeight) || !(Out.CapsuleRadius > 0.0f) ||
            !(Out.CapsuleHalfHeight >= Out.CapsuleRadius))
            Why = "capsule needs a radius above 0 and a half height of at least the radius";
    }
    else if (Keyword == "bone")
    {
        FMeshBoneSource Bone;
        std::string Parent;
        if (!(Line >> Bone.Name >> Parent) || !ReadFloats(Line, Bone.Offset))
            Why = "bone needs a name, a parent and an offset";
        else if (HasBone(Out, Bone.Name))
            Why = "bone '" + Bone.Name + "' is declared twice";
        else if (Parent == "-" && !Out.Bones.empty())
            Why = "bone '" + Bone.Name + "': only the first bone is the root";
        else if (Parent != "-" && !HasBone(Out, Parent))
            Why = "bone '" + Bone.Name + "': its parent '" + Parent + "' is not declared before it";
        else
        {
            Bone.Parent = Parent == "-" ? std::string() : Parent;
            Out.Bones.push_back(Bone);
        }
    }
    else if (Keyword == "sequence")
    {
        FMeshSequenceSource Sequence;
        if (!(Line >> Sequence.Name >> Sequence.Frames >> Sequence.Rate) || !ReadFloats(Line, Sequence.RootMotion))
            Why = "sequence needs a name, a frame count, a rate and a root motion";
        else if (FindSequence(Out, Sequence.Name))
            Why = "sequence '" + Sequence.Name + "' is declared twice";
        else if (Sequence.Frames < 2 || Sequence.Frames > 1000)
            Why = "sequence '" + Sequence.Name + "' needs 2 to 1000 frames";
        else if (!(Sequence.Rate > 0.0f))
            Why = "sequence '" + Sequence.Name + "' needs a rate above 0";
        else if (std::fabs(Sequence.RootMotion[0]) > MaxRootMotion ||
                 std::fabs(Sequence.RootMotion[1]) > MaxRootMotion || std::fabs(Sequence.RootMotion[2]) > MaxRootMotion)
            Why = "sequence '" + Sequence.Name + "' moves its root too far";
        else
            Out.Sequences.push_back(Sequence);
    }
    else if (Keyword == "notify")
    {
        std::string Name;
        FMeshNotifySource Notify;
        FMeshSequenceSource* Sequence = nullptr;
        if (!(Line >> Name >> Notify.Time >> Notify.Function))
            Why = "notify needs a sequence, a time and a function";
        else if (!(Sequence = FindSequence(Out, Name)))
            Why = "notify: sequence '" + Name + "' is not declared before it";
        else if (!(Notify.Time >= 0.0f && Notify.Time <= 1.0f))
            Why = "notify of '" + Name + "' needs a time from 0 to 1";
        else
            Sequence->Notifies.push_back(Notify);
    }
    else
        Why = "unknown statement '" + Keyword + "'";
    std::string Rest;
    if (Why.empty() && (Line >> Rest))
        Why = "unexpected '" + Rest + "'";
    return Why.empty();
}
} // namespace

bool ParseMeshSource(const std::string& Text, FMeshSource& Out, std::string& Error)
{
    Out = FMeshSource();
    std::istringstream Lines(Text);
    std::string Raw;
    int Number = 0;
    while (std::getline(Lines, Raw))
    {
        ++Number;
        const size_t Hash = Raw.find('#');
        std::istringstream Line(Hash == std::string::npos ? Raw : Raw.substr(0, Hash));
        std::string Keyword;
        if (!(Line >> Keyword))
            continue;
        std::string Why;
        if (!ParseLine(Keyword, Line, Out, Why))
        {
            Error = "line " + std::to_string(Number) + ": " + Why;
            return false;
        }
    }
    if (Out.Name.empty() || Out.Bones.empty() || Out.Sequences.empty() || !(Out.CapsuleRadius > 0.0f))
    {
        Error = "a mesh needs a name, a capsule, bones and sequences";
        return false;
    }
    return true;
}
