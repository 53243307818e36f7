/*
 * Runs the console command that retunes or dumps the joints of a ragdoll. For a retune,
 * ExecJointTuning picks a setup by bone name and hands it, with the live joint of the same index,
 * to one of the two Apply functions. These parse the text into the setup, save the joint into a
 * descriptor, replace the part concerned and load the result back. For a dump, WriteJointDump
 * saves each live joint in the same way and prints its descriptor as XML, so the numbers in the
 * document are in the simulation's units.
 */
#include "physics/joints/JointTuning.h"

#include "core/CommandParse.h"
#include "core/FileService.h"
#include "core/LogOutput.h"
#include "core/Serializer.h"
#include "core/String.h"

#include <cfloat>
#include <cstdarg>
#include <memory>

physdk::D6JointDesc DefaultD6JointDesc()
{
    physdk::D6JointDesc Desc;
    for (int32_t I = 0; I < 2; ++I)
    {
        // Normal and axis must be perpendicular, as X and Z are here; both sides get the same
        // pair.
        Desc.LocalNormal[I] = physdk::Vec3(1, 0, 0);
        Desc.LocalAxis[I] = physdk::Vec3(0, 0, 1);
    }
    // The largest finite float, so in effect no load breaks the joint.
    Desc.MaxForce = Desc.MaxTorque = FLT_MAX;
    Desc.JointFlags = physdk::JF_Visualization;
    Desc.ProjectionMode = 0;
    Desc.ProjectionDistance = 0.1f;
    Desc.ProjectionAngle = 0.0872f;
    Desc.GearRatio = 1.0f;
    Desc.Flags = 0;
    return Desc;
}

void ApplyJointDriveText(FConstraintSetup& Setup, physdk::Joint* Joint, const char16_t* Text)
{
    ParseJointDriveSettings(Text, Setup.Drives);
    // Without a live joint the work ends here, with the setup already changed.
    if (!Joint)
        return;
    // The joint is loaded from a whole descriptor, so its present state is read first. Only the
    // drive fields are then replaced, and frames, limits and motions go back as they were saved.
    physdk::D6JointDesc Desc = DefaultD6JointDesc();
    Joint->SaveToDesc(Desc);
    JointDrivesToDesc(Setup.Drives, Desc);
    if (Desc.IsValid())
        Joint->LoadFromDesc(Desc);
}

void ApplyJointLimitText(FConstraintSetup& Setup, physdk::Joint* Joint, const char16_t* Text)
{
    ParseJointLimitSettings(Text, Setup.Limits);
    if (!Joint)
        return;
    // The same round trip as for drives, with only the five limits replaced. The motions are not
    // touched, so a new limit value does not turn a free or locked axis into a limited one.
    physdk::D6JointDesc Desc = DefaultD6JointDesc();
    Joint->SaveToDesc(Desc);
    JointLimitsToDesc(Setup.Limits, Desc);
    Joint->LoadFromDesc(Desc);
}

bool ExecJointTuning(const char16_t* Text, FJointTuningTarget& Target)
{
    const char16_t* Stream = Text;
    // The only exit that returns false. Every later one claims the line, even when nothing was
    // changed.
    if (!Text || !TryConsumeCommand(u"NX_JOINT", Stream))
        return false;
    char16_t Command[128] = {};
    if (!ReadParamString(u"CMD=", Stream, Command, 128))
        return true;
    // Handled before the Setups test, because a dump needs only the live joints and the bodies.
    if (TextEqualsNoCase(Command, u"PMLDUMP"))
    {
        WriteJointDump(Target.Joints, Target.Bodies, Target.DumpPath);
        return true;
    }
    if (!Target.Setups)
        return true;
    char16_t At[128] = {};
    ReadParamString(u"AT=", Stream, At, 128);
    FName Bone = At[0] ? FName(At, FNAME_Find) : FName();
    // A missing or empty AT= leaves the name equal to FName(), which selects the first bone.
    if (Bone == FName())
        Bone = Target.FirstBone;
    std::vector<FConstraintSetup>& Setups = *Target.Setups;
    size_t Index = 0;
    // A joint is addressed by the second bone of its setup, and the first match wins. Reaching the
    // end of the list means that no setup has this bone.
    while (Index < Setups.size() && !(Setups[Index].SecondBone == Bone))
        ++Index;
    if (Index == Setups.size())
        return true;
    // The list of live joints may be shorter than the list of setups; then only the setup is
    // changed.
    physdk::Joint* Joint = Index < Target.Joints.size() ? Target.Joints[Index] : nullptr;
    const bool bDrive = TextEqualsNoCase(Command, u"DRIVE");
    const bool bLimit = TextEqualsNoCase(Command, u"LIMIT");
    if (!bDrive && !bLimit)
        return true;
    // make_unique zero-fills the array, so it starts out as an empty text.
    auto Config = std::make_unique<char16_t[]>(1024);
    ReadParamString(u"CFG=", Stream, Config.get(), 1024);
    if (bDrive)
        ApplyJointDriveText(Setups[Index], Joint, Config.get());
    else
        ApplyJointLimitText(Setups[Index], Joint, Config.get());
    return true;
}

namespace
{
// Stands in for the name of a joint side that no listed body matches, such as the world.
constexpr const char16_t* Unknown = u"UNKNOWN";

// Adds the line ending itself, so formats must not carry one. Arguments must match the format
// exactly, since the compiler does not convert variable arguments to the type a format expects.
void Line(FSerializer& Out, const char16_t* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    WriteFormattedTextV(Out, Format, Args);
    va_end(Args);
    WriteFormattedText(Out, u"\r\n");
}

// Name becomes both the opening and the closing tag, so it has to be a valid XML element name.
void SoftLimit(FSerializer& Out, const char16_t* Name, const physdk::JointLimitSoftDesc& L)
{
    Line(Out, u"\t\t\t<%s>", Name);
    Line(Out, u"\t\t\t\t<value>%f</value>", double(L.Value));
    Line(Out, u"\t\t\t\t<spring>%f</spring>", double(L.Spring));
    Line(Out, u"\t\t\t\t<damping>%f</damping>", double(L.Damping));
    Line(Out, u"\t\t\t\t<restitution>%f</restitution>", double(L.Restitution));
    Line(Out, u"\t\t\t</%s>", Name);
}

void Drive(FSerializer& Out, const char16_t* Name, const physdk::JointDriveDesc& D)
{
    Line(Out, u"\t\t\t<%s>", Name);
    Line(Out, u"\t\t\t\t<spring>%f</spring>", double(D.Spring));
    Line(Out, u"\t\t\t\t<damping>%f</damping>", double(D.Damping));
    Line(Out, u"\t\t\t\t<forcelimit>%f</forcelimit>", double(D.ForceLimit));
    Line(Out, u"\t\t\t\t<drivetype>%d</drivetype>", int32_t(D.DriveType));
    Line(Out, u"\t\t\t</%s>", Name);
}

void Triple(FSerializer& Out, const char16_t* Format, int32_t I, const physdk::Vec3& V)
{
    Line(Out, Format, I, double(V.x), double(V.y), double(V.z), I);
}

void JointBlock(FSerializer& Out, const physdk::D6JointDesc& D, const FString& A0, const FString& A1)
{
    // The block's id is built from the second actor's name alone.
    Line(Out, u"\t\t<nxd6jointdesc id=\"Joint_%s\">", *A1);
    Line(Out, u"\t\t\t<actordesc0>0 %s</actordesc0>", *A0);
    Line(Out, u"\t\t\t<actordesc1>1 %s</actordesc1>", *A1);
    for (int32_t I = 0; I < 2; ++I)
    {
        Triple(Out, u"\t\t\t<localanchor%d>%f %f %f</localanchor%d>", I, D.LocalAnchor[I]);
        Triple(Out, u"\t\t\t<localaxis%d>%f %f %f</localaxis%d>", I, D.LocalAxis[I]);
        Triple(Out, u"\t\t\t<localnormal%d>%f %f %f</localnormal%d>", I, D.LocalNormal[I]);
    }
    SoftLimit(Out, u"swing1limit", D.Swing1Limit);
    Line(Out, u"\t\t\t<swing1Motion>%d</swing1Motion>", D.Swing1Motion);
    SoftLimit(Out, u"swing2limit", D.Swing2Limit);
    Line(Out, u"\t\t\t<swing2Motion>%d</swing2Motion>", D.Swing2Motion);
    SoftLimit(Out, u"twistlimit_high", D.TwistLimitHigh);
    SoftLimit(Out, u"twistlimit_low", D.TwistLimitLow);
    Line(Out, u"\t\t\t<twistmotion>%d</twistmotion>", D.TwistMotion);
    SoftLimit(Out, u"linearlimit", D.LinearLimit);
    Line(Out, u"\t\t\t<xMotion>%d</xMotion>", D.XMotion);
    Line(Out, u"\t\t\t<yMotion>%d</yMotion>", D.YMotion);
    Line(Out, u"\t\t\t<zMotion>%d</zMotion>", D.ZMotion);
    Line(Out, u"\t\t\t<drivePosition>%f %f %f</drivePosition>", double(D.DrivePosition.x), double(D.DrivePosition.y),
         double(D.DrivePosition.z));
    Line(Out, u"\t\t\t<driveOrientation>%f %f %f %f</driveOrientation>", double(D.DriveOrientation.x),
         double(D.DriveOrientation.y), double(D.DriveOrientation.z), double(D.DriveOrientation.w));
    Line(Out, u"\t\t\t<driveLinearVelocity>%f %f %f</driveLinearVelocity>", double(D.DriveLinearVelocity.x),
         double(D.DriveLinearVelocity.y), double(D.DriveLinearVelocity.z));
    Line(Out, u"\t\t\t<driveAngularVelocity>%f %f %f</driveAngularVelocity>", double(D.DriveAngularVelocity.x),
         double(D.DriveAngularVelocity.y), double(D.DriveAngularVelocity.z));
    Drive(Out, u"xDrive", D.XDrive);
    Drive(Out, u"yDrive", D.YDrive);
    Drive(Out, u"zDrive", D.ZDrive);
    Drive(Out, u"swingDrive", D.SwingDrive);
    Drive(Out, u"twistDrive", D.TwistDrive);
    Drive(Out, u"slerpDrive", D.SlerpDrive);
    Line(Out, u"\t\t\t<gearRatio>%f</gearRatio>", double(D.GearRatio));
    Line(Out, u"\t\t\t<projectionMode>%d</projectionMode>", D.ProjectionMode);
    Line(Out, u"\t\t\t<projectionAngle>%f</projectionAngle>", double(D.ProjectionAngle));
    Line(Out, u"\t\t\t<projectionDistance>%f</projectionDistance>", double(D.ProjectionDistance));
    // Written as 0 or 1, not as the value of the flag bit.
    Line(Out, u"\t\t\t<slerp>%d</slerp>", (D.Flags & physdk::D6F_SlerpDrive) ? 1 : 0);
    Line(Out, u"\t\t\t<gear>%d</gear>", (D.Flags & physdk::D6F_GearEnabled) ? 1 : 0);
    Line(Out, u"\t\t</nxd6jointdesc>");
}
} // namespace

void WriteJointDump(const std::vector<physdk::Joint*>& Joints, const std::vector<FJointDumpBody>& Bodies,
                    const char16_t* Path)
{
    if (!GFileService)
        return;
    // The unique_ptr owns the serializer, so it is destroyed on every way out.
    std::unique_ptr<FSerializer> Out(GFileService->OpenForWriting(Path, 0, nullptr));
    if (!Out)
        return;
    // The byte-order mark has to be the first thing in the file, ahead of any text.
    uint8_t Mark[2] = {0xFF, 0xFE};
    Out->TransferBytes(Mark, 2);
    Line(*Out, u"<?xml version=\"1.0\"?>");
    Line(*Out, u"<novodex id=\"MGX_JointDump\" type=\"physics\">");
    Line(*Out, u"\t<extra profile=\"novodex\">");
    // Gravity and the up direction are fixed text, not read from a scene.
    Line(*Out, u"\t\t<gravity>0.0 0.0 -10.0</gravity>");
    Line(*Out, u"\t\t<up>0.0 0.0 1.0</up>");
    Line(*Out, u"\t</extra>");
    Line(*Out, u"\t<physicsmodel id=\"main\">");
    for (physdk::Joint* Joint : Joints)
    {
        // A record without a joint has nothing to dump.
        if (!Joint)
            continue;
        // A fresh descriptor for each joint, so nothing carries over from the previous one.
        physdk::D6JointDesc Desc = DefaultD6JointDesc();
        Joint->SaveToDesc(Desc);
        FString Names[2] = {FString(Unknown), FString(Unknown)};
        for (const FJointDumpBody& Body : Bodies)
            for (int32_t Side = 0; Side < 2; ++Side)
                if (Body.Actor && Body.Actor == Desc.Actors[Side])
                    Names[Side] = Body.BoneName.ToString();
        JointBlock(*Out, Desc, Names[0], Names[1]);
    }
    Line(*Out, u"\t</physicsmodel>");
    Line(*Out, u"</novodex>");
    // Flushed while the serializer still exists; it is destroyed when the function returns.
    Out->FlushOutput();
}
