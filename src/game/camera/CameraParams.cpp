/*
 * Reads the camera parameter set of each mode from a settings file, one section per mode, with
 * inheritance between sections. Loading a mode first loads the parent its section names, copies
 * the parent's whole set and then reads its own keys over it. Two flag arrays shared by all
 * callers make each mode load once and stop circular parents. The mode name table ties it
 * together, serving both as section names and for parsing parent names.
 */
#include "game/camera/CameraParams.h"

#include "core/CommandParse.h"
#include "core/PlatformServices.h"
#include "core/SettingsStore.h"
#include "core/String.h"

#include <cstring>

namespace
{
// The position in this table is the mode number in both directions of lookup, so the order must
// match the mode values. The names are also the section names in the file; renaming one cuts its
// mode off from its settings.
const char16_t* const ModeNames[CameraModeCount] = {
    u"ECM_Walking",        u"ECM_WalkingCr",      u"ECM_SecondPerson",
    u"ECM_SecondPersonCr", u"ECM_OnPipeH",        u"ECM_OnPipeH4P",
    u"ECM_OnPipeH4PFire",  u"ECM_OnPipeHFire",    u"ECM_OnLedge",
    u"ECM_OnLadder",       u"ECM_OnPipeV",        u"ECM_OnFence",
    u"ECM_NoTargetCol",    u"ECM_SmoothTransitionCentered", u"ECM_HSphere",
    u"ECM_FSphere",        u"ECM_HyperCrouch",    u"ECM_NoMoveTargetPawn",
    u"ECM_GhostMode",      u"ECM_NoMoveTargetPawnCut", u"ECM_Grab",
    u"ECM_TopLedgeRail",   u"ECM_RailToLedge",    u"ECM_HCEscape",
    u"ECM_HCOut",          u"ECM_RailEscape",     u"ECM_HighEscape",
    u"ECM_LowEscape",      u"ECM_Dead",
};

// Shared by every camera (the file is one for all), indexed by mode; sized
// past the modes as the loader always was.
constexpr int32_t FlagSlots = 40;
// Set while a mode's section is being read, so that meeting it again through a chain of parents
// can be recognised.
bool Loading[FlagSlots] = {};
// Set once a mode has been read, even when its section was not found, so the file is consulted
// once per mode until the flags are reset.
bool Loaded[FlagSlots] = {};

// Folds only the letters a to z and leaves other characters alone, which is enough for the names
// in the table.
char16_t FoldCase(char16_t C)
{
    return C >= u'a' && C <= u'z' ? char16_t(C - (u'a' - u'A')) : C;
}

bool IsBlank(char16_t C)
{
    return C == u' ' || C == u'\t';
}

// A null Text means that the key is absent, and Out then keeps its value. This is how a setting
// copied from the parent survives in a section that does not mention it.
void ReadFloat(const char16_t* Text, const char16_t* SubKey, float& Out)
{
    if (Text)
        ReadParamFloat(SubKey, Text, Out);
}

void ReadInt(const char16_t* Text, const char16_t* SubKey, int32_t& Out)
{
    if (Text)
        ReadParamInt(SubKey, Text, Out);
}

const char16_t* Value(FSettingsSection& Section, const char16_t* Key)
{
    const FString* Found = Section.FindValue(Key);
    return Found ? Found->CharsOrEmpty() : nullptr;
}

// Reads only over what Set already holds, so it must run after the parent's set has been copied
// in. An offset entry of "nx=10 nz=50" puts 10 in OffsetN.X and 50 in OffsetN.Z.
void ReadSet(FSettingsSection& Section, ECamParam& Set)
{
    if (const char16_t* Offset = Value(Section, u"offset"))
    {
        FVector* const Vectors[4] = {&Set.OffsetN, &Set.OffsetS, &Set.OffsetT, &Set.OffsetM};
        const char16_t* const Keys[4][3] = {{u"nx=", u"ny=", u"nz="},
                                            {u"sx=", u"sy=", u"sz="},
                                            {u"tx=", u"ty=", u"tz="},
                                            {u"mx=", u"my=", u"mz="}};
        for (int32_t V = 0; V < 4; ++V)
        {
            ReadFloat(Offset, Keys[V][0], Vectors[V]->X);
            ReadFloat(Offset, Keys[V][1], Vectors[V]->Y);
            ReadFloat(Offset, Keys[V][2], Vectors[V]->Z);
        }
    }
    const char16_t* Distance = Value(Section, u"Distance");
    // The letters follow the order of the offset vectors, so n, s, t and m fill Distance[0] to
    // Distance[3].
    ReadFloat(Distance, u"n=", Set.Distance[0]);
    ReadFloat(Distance, u"s=", Set.Distance[1]);
    ReadFloat(Distance, u"t=", Set.Distance[2]);
    ReadFloat(Distance, u"m=", Set.Distance[3]);
    const struct
    {
        const char16_t* Key;
        int32_t ECamParam::*Member;
    } Ints[] = {{u"minYaw", &ECamParam::minYaw},
                {u"maxYaw", &ECamParam::maxYaw},
                {u"minPitch", &ECamParam::minPitch},
                {u"maxPitch", &ECamParam::maxPitch},
                {u"MaxPitchNotUsed", &ECamParam::MaxPitchNotUsed}};
    for (const auto& Row : Ints)
        ReadInt(Value(Section, Row.Key), u"v=", Set.*Row.Member);
    const struct
    {
        const char16_t* Key;
        float ECamParam::*Member;
    } Floats[] = {{u"interSpeed", &ECamParam::interSpeed},
                  {u"targetZSpeed", &ECamParam::targetZSpeed},
                  {u"offsetSpeed", &ECamParam::offsetSpeed},
                  {u"targetZSmoothUpSpeed", &ECamParam::targetZSmoothUpSpeed},
                  {u"targetZSmoothDownSpeed", &ECamParam::targetZSmoothDownSpeed},
                  {u"SpeedForAddPitch", &ECamParam::SpeedForAddPitch},
                  {u"MaxTimeNotSeen", &ECamParam::MaxTimeNotSeen},
                  {u"SpeedLimit", &ECamParam::SpeedLimit},
                  {u"LimitRadialSpeed", &ECamParam::LimitRadialSpeed},
                  {u"closeUpHeight", &ECamParam::closeUpHeight}};
    for (const auto& Row : Floats)
        ReadFloat(Value(Section, Row.Key), u"v=", Set.*Row.Member);
    const struct
    {
        const char16_t* Key;
        int32_t ECamParam::*Member;
    } Switches[] = {{u"useSpeedLimit", &ECamParam::useSpeedLimit},
                    {u"usePitchCurve", &ECamParam::usePitchCurve},
                    {u"useAutoAngleOffset", &ECamParam::useAutoAngleOffset}};
    for (const auto& Row : Switches)
        ReadInt(Value(Section, Row.Key), u"v=", Set.*Row.Member);
}

// The value of the section's first "parent" key, or null.
const char16_t* FirstParent(const FSettingsSection& Section)
{
    // Later "parent" keys are ignored, so a section inherits from one mode at most. An empty value
    // gives empty text, not null.
    for (const auto& Pair : Section)
        if (Pair.Key.MatchesTextNoCase(u"parent"))
            return Pair.Value.CharsOrEmpty();
    return nullptr;
}
} // namespace

const char16_t* CameraModeName(int32_t Mode)
{
    return Mode >= 0 && Mode < CameraModeCount ? ModeNames[Mode] : u"";
}

int32_t CameraModeFromName(const char16_t* Text)
{
    // The name goes through a buffer of 256 characters, as it always did.
    char16_t Buffer[256] = {};
    // Stopping at 255 characters leaves the last place of the zeroed buffer as the terminator that
    // the scans below depend on.
    int32_t Length = 0;
    if (Text)
        while (Text[Length] && Length < 255)
        {
            Buffer[Length] = Text[Length];
            ++Length;
        }
    const char16_t* Start = Buffer;
    while (IsBlank(*Start))
        ++Start;
    // Only the first word counts: "  ecm_dead extra" gives a length of 8 and matches ECM_Dead.
    int32_t WordLength = 0;
    while (Start[WordLength] && !IsBlank(Start[WordLength]))
        ++WordLength;
    for (int32_t Mode = 0; Mode < CameraModeCount; ++Mode)
    {
        const char16_t* Name = ModeNames[Mode];
        int32_t I = 0;
        while (I < WordLength && Name[I] && FoldCase(Name[I]) == FoldCase(Start[I]))
            ++I;
        // Both ends must meet. "ECM_Walk" stops inside ECM_Walking and is no match, and
        // "ECM_WalkingCr" has 13 characters while ECM_Walking ends at 11.
        if (I == WordLength && !Name[I])
            return Mode;
    }
    return CameraModeUnknown;
}

// Makes the next load of each mode read the file again; the sets already filled are not touched.
void ResetCameraParameterFlags()
{
    std::memset(Loading, 0, sizeof(Loading));
    std::memset(Loaded, 0, sizeof(Loaded));
}

int32_t LoadCameraParameters(ECamParam* Sets, int32_t Mode)
{
    // The flags do not record which array was filled. A caller that wants another Sets array
    // filled must reset the flags first, because a loaded mode returns 1 without writing anything.
    if (Mode >= 0 && Mode < FlagSlots && Loaded[Mode])
        return 1;
    if (!Sets || Mode < 0 || Mode >= CameraModeCount)
        return 0;
    // If A names B as parent and B names A, loading A reaches A again here. The 0 makes B skip the
    // copy and read only its own keys, after which A inherits from B as usual.
    if (Loading[Mode])
    {
        ShowFormattedMessageBox(0, u"WARNING!\nRecursive loading of camera parameters: %s", CameraModeName(Mode));
        return 0;
    }
    Loading[Mode] = true;
    FSettingsSection* Section =
        GSettingsStore ? GSettingsStore->ReadSectionAlt(CameraModeName(Mode), false, true, CameraParameterFile)
                       : nullptr;
    if (Section)
    {
        if (const char16_t* Parent = FirstParent(*Section))
        {
            const int32_t ParentMode = CameraModeFromName(Parent);
            // The whole set is replaced, so this has to come before the mode's own keys are read.
            // With a parent distance of n=300 and a child that sets only minPitch, the child ends
            // with 300 and its own minPitch.
            if (LoadCameraParameters(Sets, ParentMode) == 1)
                Sets[Mode] = Sets[ParentMode];
        }
        ReadSet(*Section, Sets[Mode]);
    }
    Loading[Mode] = false;
    // A missing section or store also ends here with 1, leaving the set as the caller supplied it,
    // and a child mode can still inherit from it.
    Loaded[Mode] = true;
    return 1;
}
