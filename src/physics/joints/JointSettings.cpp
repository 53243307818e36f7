/*
 * Reads joint limits and drives out of a settings text and overwrites the matching fields of
 * existing records. Parsing has two levels: an outer key is looked up and its value copied into a
 * buffer, then a smaller parser searches that buffer for the inner keys. Limits, drives and flags
 * that the text does not mention stay as they were, so a text may change a single number.
 */
#include "physics/joints/JointSettings.h"

#include "core/CommandParse.h"

#include <cctype>

namespace
{
// Reads into a local first, so Out changes only when the read reports success.
void ReadFloat(const char16_t* Text, const char16_t* Key, float& Out)
{
    float Value = 0.0f;
    if (ReadParamFloat(Key, Text, Value))
        Out = Value;
}

// Case-insensitive ASCII comparison of the first Count characters (Count < 0: the whole texts).
bool SameWord(const char16_t* Text, const char* Word, int32_t Count)
{
    int32_t I = 0;
    for (; Count < 0 || I < Count; ++I)
    {
        const char16_t C = Text[I];
        const char W = Word[I];
        // The end of Word settles the match: with a Count the text may go on, without one it must
        // end here too.
        if (W == 0)
            return Count >= 0 || C == 0;
        // The range test must come before toupper, which is not defined for arbitrary wide values.
        if (C == 0 || C > 0x7F || std::toupper(int(C)) != std::toupper(int(W)))
            return false;
    }
    return true;
}

// NONE must match as a whole word, the others by their first letters, so "pos" and "POSITION" both
// give JDT_Position. An unknown word gives JDT_None.
uint32_t DriveTypeOf(const char16_t* Word)
{
    if (SameWord(Word, "NONE", -1))
        return JDT_None;
    if (SameWord(Word, "POS", 3))
        return JDT_Position;
    if (SameWord(Word, "VEL", 3))
        return JDT_Velocity;
    if (SameWord(Word, "BOTH", 4))
        return JDT_Both;
    return JDT_None;
}
} // namespace

void ParseJointSoftLimit(const char16_t* Text, FJointSoftLimit& Limit)
{
    ReadFloat(Text, u"SPRING=", Limit.Spring);
    ReadFloat(Text, u"RESTITUTION=", Limit.Restitution);
    ReadFloat(Text, u"VALUE=", Limit.Value);
    ReadFloat(Text, u"DAMPING=", Limit.Damping);
}

void ParseJointDrive(const char16_t* Text, FJointDrive& Drive)
{
    ReadFloat(Text, u"SPRING=", Drive.Spring);
    ReadFloat(Text, u"DAMPING=", Drive.Damping);
    ReadFloat(Text, u"FORCELIMIT=", Drive.ForceLimit);
    char16_t Type[32] = {};
    // Without TYPE= the drive keeps its type, but an unknown word overwrites it with JDT_None.
    if (ReadParamString(u"TYPE=", Text, Type, 32))
        Drive.DriveType = DriveTypeOf(Type);
}

FVector ParseVectorText(const char16_t* Text)
{
    FVector Out;
    ReadFloat(Text, u"X=", Out.X);
    ReadFloat(Text, u"Y=", Out.Y);
    ReadFloat(Text, u"Z=", Out.Z);
    return Out;
}

FRotator ParseRotatorText(const char16_t* Text)
{
    FRotator Out;
    int32_t Value = 0;
    if (ReadParamInt(u"Y=", Text, Value))
        Out.Yaw = Value;
    if (ReadParamInt(u"P=", Text, Value))
        Out.Pitch = Value;
    if (ReadParamInt(u"R=", Text, Value))
        Out.Roll = Value;
    return Out;
}

void ParseJointLimitSettings(const char16_t* Text, FJointLimits& Limits)
{
    const struct
    {
        // The targets point into the caller's Limits, so parsing a value changes the record
        // directly.
        const char16_t* Key;
        FJointSoftLimit* Target;
    } Keys[] = {{u"LINEARLIMIT=", &Limits.Linear},
                {u"TWISTLIMITLOW=", &Limits.TwistLow},
                {u"TWISTLIMITHIGH=", &Limits.TwistHigh},
                {u"SWING1LIMIT=", &Limits.Swing1},
                {u"SWING2LIMIT=", &Limits.Swing2}};
    char16_t Value[512];
    for (const auto& Key : Keys)
        if (ReadParamString(Key.Key, Text, Value, 512))
            ParseJointSoftLimit(Value, *Key.Target);
}

void ParseJointDriveSettings(const char16_t* Text, FJointDrives& Drives)
{
    // The flag is rewritten only when SLERP= is read, and the other flag bits survive. SLERPDRIVE=
    // below fills in the slerp drive without switching it on.
    bool bSlerp = (Drives.Flags & JDF_Slerp) != 0;
    if (ReadParamBool(Text, u"SLERP=", bSlerp))
        Drives.Flags = bSlerp ? (Drives.Flags | JDF_Slerp) : (Drives.Flags & ~JDF_Slerp);

    // One buffer serves all four values, because each is parsed before the next is read.
    char16_t Small[128];
    if (ReadParamString(u"LINVEL=", Text, Small, 128))
        Drives.LinearVelocity = ParseVectorText(Small);
    if (ReadParamString(u"ANGVEL=", Text, Small, 128))
        Drives.AngularVelocity = ParseVectorText(Small);
    if (ReadParamString(u"POS=", Text, Small, 128))
        Drives.Position = ParseVectorText(Small);
    if (ReadParamString(u"ROT=", Text, Small, 128))
        Drives.Rotation = ParseRotatorText(Small);

    // The groups of several drives come after the single ones, so they win.
    const struct
    {
        const char16_t* Key;
        // Unused slots are null and skipped below. A group overrides only the fields it names:
        // XDRIVE=(SPRING=5 DAMPING=1) with LINDRIVES=(SPRING=9) leaves the X drive with spring 9
        // and damping 1, whatever their order in the text.
        FJointDrive* Targets[3];
    } Keys[] = {
        {u"XDRIVE=", {&Drives.XDrive, nullptr, nullptr}},
        {u"YDRIVE=", {&Drives.YDrive, nullptr, nullptr}},
        {u"ZDRIVE=", {&Drives.ZDrive, nullptr, nullptr}},
        {u"LINDRIVES=", {&Drives.XDrive, &Drives.YDrive, &Drives.ZDrive}},
        {u"TWISTDRIVE=", {&Drives.TwistDrive, nullptr, nullptr}},
        {u"SWINGDRIVE=", {&Drives.SwingDrive, nullptr, nullptr}},
        {u"ANGDRIVES=", {&Drives.TwistDrive, &Drives.SwingDrive, nullptr}},
        {u"SLERPDRIVE=", {&Drives.SlerpDrive, nullptr, nullptr}},
    };
    char16_t Value[512];
    for (const auto& Key : Keys)
        if (ReadParamString(Key.Key, Text, Value, 512))
            for (FJointDrive* Target : Key.Targets)
                if (Target)
                    ParseJointDrive(Value, *Target);
}
