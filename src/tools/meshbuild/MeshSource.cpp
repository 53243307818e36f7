// Reading the mesh source.

#include "tools/meshbuild/MeshSource.h"

#include "tools/mapbuild/ToolText.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace
{
// Root positions are stored in 1/32 units in 16 bits.
constexpr float MaxRootMotion = 1000.0f;

// Fills Out from the front and stops at the first missing, malformed or non-finite number. On
// false, Out may hold a partial result, so callers must drop the record they were filling.
bool ReadFloats(std::istringstream& Line, std::array<float, 3>& Out)
{
    for (float& Value : Out)
        if (!(Line >> Value) || !std::isfinite(Value))
            return false;
    return true;
}

// Exact, case-sensitive match. Because statements are handled in source order, a hit means the
// bone was declared earlier in the text.
bool HasBone(const FMeshSource& Source, const std::string& Name)
{
    for (const FMeshBoneSource& Bone : Source.Bones)
        if (Bone.Name == Name)
            return true;
    return false;
}

// The pointer leads into Source.Sequences and dangles once that vector grows, so use it before
// another sequence is added. Null means the name is not declared.
FMeshSequenceSource* FindSequence(FMeshSource& Source, const std::string& Name)
{
    for (FMeshSequenceSource& Sequence : Source.Sequences)
        if (Sequence.Name == Name)
            return &Sequence;
    return nullptr;
}

// A bone may own several shapes, and one is enough to give it a body.
bool HasBody(const FMeshSource& Source, const std::string& Bone)
{
    for (const FMeshBodyShapeSource& Shape : Source.BodyShapes)
        if (Shape.Bone == Bone)
            return true;
    return false;
}

// NaN fails both comparisons and is refused with zero, negative and too large angles.
bool IsAngle(float Value)
{
    return Value > 0.0f && Value <= 3.14159265f;
}

// Why must be empty on entry: it doubles as the success flag that decides whether the shape is
// stored.
void ParseBody(std::istringstream& Line, FMeshSource& Out, std::string& Why)
{
    FMeshBodyShapeSource Shape;
    std::string Kind;
    if (!(Line >> Shape.Bone >> Kind))
        Why = "body needs a bone and a shape";
    else if (!HasBone(Out, Shape.Bone))
        Why = "body: bone '" + Shape.Bone + "' is not declared before it";
    else if (Kind == "sphere")
    {
        // The radius comes first and only Size[0] is set: "body Head sphere 4 0 0 2" gives Size
        // {4, 0, 0} and Center {0, 0, 2}.
        if (!(Line >> Shape.Size[0]) || !std::isfinite(Shape.Size[0]) || !ReadFloats(Line, Shape.Center))
            Why = "body sphere needs a radius and a centre";
        else if (!(Shape.Size[0] > 0.0f))
            Why = "body '" + Shape.Bone + "': a sphere needs a radius above 0";
    }
    else if (Kind == "box")
    {
        if (!ReadFloats(Line, Shape.Size) || !ReadFloats(Line, Shape.Center))
            Why = "body box needs three half sizes and a centre";
        else if (!(Shape.Size[0] > 0.0f && Shape.Size[1] > 0.0f && Shape.Size[2] > 0.0f))
            Why = "body '" + Shape.Bone + "': a box needs half sizes above 0";
        // Set even after a refused box, which does no harm because a shape with a reason in Why is
        // dropped below.
        Shape.bBox = true;
    }
    else
        Why = "body: unknown shape '" + Kind + "'";
    // No duplicate check here: a further line for the same bone adds another shape to its body.
    if (Why.empty())
        Out.BodyShapes.push_back(Shape);
}

// Asking for bodies also proves that both bones exist, since ParseBody stores no shape for an
// undeclared bone.
void ParseJoint(std::istringstream& Line, FMeshSource& Out, std::string& Why)
{
    FMeshJointSource Joint;
    if (!(Line >> Joint.Bone >> Joint.Child >> Joint.Swing >> Joint.Twist))
        Why = "joint needs two bones, a swing and a twist";
    else if (Joint.Bone == Joint.Child)
        Why = "joint: bone '" + Joint.Bone + "' cannot be joined to itself";
    else if (!HasBody(Out, Joint.Bone) || !HasBody(Out, Joint.Child))
        Why = "joint " + Joint.Bone + "-" + Joint.Child + ": both bones need a body declared before it";
    else if (!IsAngle(Joint.Swing) || !IsAngle(Joint.Twist))
        Why = "joint " + Joint.Bone + "-" + Joint.Child + ": its angles must lie in (0, pi]";
    else
    {
        // The pair counts as the same in either order: after "joint Spine Head", "joint Head
        // Spine" is refused too.
        for (const FMeshJointSource& Other : Out.Joints)
            if ((Other.Bone == Joint.Bone && Other.Child == Joint.Child) ||
                (Other.Bone == Joint.Child && Other.Child == Joint.Bone))
                Why = "joint " + Joint.Bone + "-" + Joint.Child + " is declared twice";
        if (Why.empty())
            Out.Joints.push_back(Joint);
    }
}

// Each branch records the first reason it finds in Why and appends its record only when every
// check passed. The mesh, capsule and massratio branches write straight into Out, so a repeated
// statement replaces the earlier values, and a refused one may leave them changed.
bool ParseLine(const std::string& Keyword, std::istringstream& Line, FMeshSource& Out, std::string& Why)
{
    if (Keyword == "mesh")
    {
        if (!(Line >> Out.Name))
            Why = "mesh needs a name";
    }
    else if (Keyword == "capsule")
    {
        // The comparisons are negated so that NaN is refused as well. Equality is allowed:
        // "capsule 20 20" passes, "capsule 20 15" does not.
        if (!(Line >> Out.CapsuleRadius >> Out.CapsuleHalfHeight) || !(Out.CapsuleRadius > 0.0f) ||
            !(Out.CapsuleHalfHeight >= Out.CapsuleRadius))
            Why = "capsule needs a radius above 0 and a half height of at least the radius";
    }
    else if (Keyword == "bone")
    {
        FMeshBoneSource Bone;
        std::string Parent;
        // The tests leave one root, at index 0, with every parent stored ahead of its children. A
        // first bone naming a parent fails because no bone exists yet to match it.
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
    else if (Keyword == "alias")
    {
        FMeshAliasSource Alias;
        // The turn is read as integers, so a fraction is refused: in "1.5 0 0" the read takes 1
        // and then fails on ".5".
        if (!(Line >> Alias.Name >> Alias.Bone >> Alias.Turn[0] >> Alias.Turn[1] >> Alias.Turn[2]))
            Why = "alias needs a name, a bone and a turn (pitch yaw roll)";
        else if (!HasBone(Out, Alias.Bone))
            Why = "alias '" + Alias.Name + "': its bone '" + Alias.Bone + "' is not declared before it";
        else if (std::any_of(Out.Aliases.begin(), Out.Aliases.end(),
                             [&](const FMeshAliasSource& A) { return A.Name == Alias.Name; }))
            Why = "alias '" + Alias.Name + "' is declared twice";
        else if (std::any_of(Alias.Turn.begin(), Alias.Turn.end(), [](int32_t T) { return T < -65535 || T > 65535; }))
            Why = "alias '" + Alias.Name + "': a turn lies outside -65535..65535";
        else
            Out.Aliases.push_back(Alias);
    }
    else if (Keyword == "sequence")
    {
        FMeshSequenceSource Sequence;
        // Root motion is limited on each axis separately: 1000 units times 32 is 32000, which
        // still fits a signed 16-bit value.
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
    else if (Keyword == "body")
        ParseBody(Line, Out, Why);
    else if (Keyword == "joint")
        ParseJoint(Line, Out, Why);
    else if (Keyword == "massratio")
    {
        // With at least 1 required, the default 0 can only mean that no ratio was given.
        if (!(Line >> Out.MassRatio) || !std::isfinite(Out.MassRatio) || Out.MassRatio < 1.0f)
            Why = "massratio needs a ratio of at least 1";
    }
    else if (Keyword == "notify")
    {
        std::string Name;
        FMeshNotifySource Notify;
        // Assigned inside the condition chain below, so it is non-null when the last branch stores
        // the notify. Both 0 and 1 are accepted as times, and notifies keep their source order.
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
    // Shared by all statements: a leftover word is an error, as in "mesh Knight Big", which
    // reports 'Big'. It is looked for only without an earlier reason, so the first message
    // survives.
    std::string Rest;
    if (Why.empty() && (Line >> Rest))
        Why = "unexpected '" + Rest + "'";
    return Why.empty();
}
} // namespace

bool ParseMeshSource(const std::string& Text, FMeshSource& Out, std::string& Error)
{
    // Clears what an earlier parse left in Out, which would otherwise count as declared and cause
    // false duplicates.
    Out = FMeshSource();
    const bool Read = tooltext::ForEachSourceStatement(
        Text, Error,
        [&Out](const std::string& Keyword, std::istringstream& Line, std::string& Why)
        {
            if (!ParseLine(Keyword, Line, Out, Why) && Why.empty())
                Why = "'" + Keyword + "' is refused";
        });
    if (!Read)
        return false;
    // Completeness can be judged only after the last statement. A radius still at 0 means no
    // capsule was given, since the capsule branch refuses such a value. Aliases, bodies, joints,
    // notifies and the mass ratio may be absent.
    if (Out.Name.empty() || Out.Bones.empty() || Out.Sequences.empty() || !(Out.CapsuleRadius > 0.0f))
    {
        Error = "a mesh needs a name, a capsule, bones and sequences";
        return false;
    }
    return true;
}
