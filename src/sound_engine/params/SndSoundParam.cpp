/*
 * Turns a sound's record into the pitch, decibel level and output position of one channel,
 * measured against the head of a microphone list held in file statics. A caller that wants
 * occlusion applies it to the record first, since it changes the volume the conversion reads. The
 * conversion then combines distance attenuation, direction and Doppler, but only when the record
 * is linked to that head microphone. Microphones join at the tail, so the oldest one left is the
 * listener. SndParamInit and SndParamShutdown both free the whole list, which ends the life of
 * every microphone pointer handed out before.
 */
#include "sound_engine/params/SndSoundParam.h"

#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndMemory.h"
#include "sound_engine/resources/SndResource.h"
#include "sound_engine/resources/SndResourceQueries.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace
{

struct FMicrophoneList
{
    SndMicrophone* First = nullptr;
    SndMicrophone* Last = nullptr;
    int32_t Count = 0;
};
FMicrophoneList GMicrophones;
std::atomic<bool> GWarnedNoMicrophone{false};
int32_t GRoutingRecord[4] = {0xC0000, -1, 0xC0001, 0xC0002};
SndOcclusionMaterialLookup GMaterialLookup = nullptr;

// Speaker angles by index: 0, 30, 45, 90, 120 and 135 degrees.
constexpr float SpeakerAngles[6] = {0, 30, 45, 90, 120, 135};

_SND_tdstVectorFloat Sub(const _SND_tdstVectorFloat& A, const _SND_tdstVectorFloat& B)
{
    return {A.X - B.X, A.Y - B.Y, A.Z - B.Z};
}

// Sets the position fields of all formats at once, so it does not matter which one the output
// reads.
void NeutralPosition(_PrivateSoundParam& Out, uint8_t Pan)
{
    Out.Pan = Pan;
    Out.Dolby = 0;
    Out.Angle = 0;
}

// The source's direction around the microphone, in turns (0 to 1); the
// arctangent is quantised to the whole degree below it.
float AngleTurns(const _SND_tdstVectorFloat& Delta, const SndMicrophone& Mic)
{
    const float F = SND_fn_fScalaireVectorSnd(Delta, Mic.Front);
    const float S = SND_fn_fScalaireVectorSnd(Delta, Mic.Side);
    if (F == 0 && S == 0)
        return 0;
    if (S == 0)
        return F > 0 ? 0.0f : 0.5f;
    // Straight sideways has no quotient to take, so the sign of S alone picks a quarter or three
    // quarters of a turn.
    if (F == 0)
        return S > 0 ? 0.25f : 0.75f;
    const double Degrees = std::trunc(std::atan(double(S) / double(F)) * 180.0 / 3.14159265358979323846);
    float Turns = float(Degrees / 360.0);
    // The arctangent covers only -90 to 90 degrees, so a source behind is moved by half a turn and
    // one in front with negative S by a whole turn. With F = 2 and S = -1, -26.57 degrees is cut
    // to -26, and 1 - 26/360 gives about 0.928 turns.
    if (F < 0)
        Turns += 0.5f;
    else if (S < 0)
        Turns += 1.0f;
    return Turns;
}

} // namespace

// Compares all slots, even those beyond the counts. A difference in an unused slot only costs a
// recomputation in SndApplyOcclusion; it cannot hide a real change.
bool SndOcclusionData::operator==(const SndOcclusionData& Other) const
{
    if (PathCount != Other.PathCount || Obstruction != Other.Obstruction)
        return false;
    for (int32_t Path = 0; Path < 2; ++Path)
    {
        const auto& A = Paths[Path];
        const auto& B = Other.Paths[Path];
        if (A.Weight != B.Weight || A.MaterialCount != B.MaterialCount)
            return false;
        for (int32_t Index = 0; Index < 5; ++Index)
            if (A.Materials[Index].Id != B.Materials[Index].Id ||
                A.Materials[Index].Thickness != B.Materials[Index].Thickness)
                return false;
    }
    return true;
}

void SND_fn_vSndParToPrivSndPar(const _SoundParam* S, _PrivateSoundParam* P, _tdePositionFormat Format)
{
    if (!S || !P)
        return;
    P->Format = Format;
    if (S->Flags & SndParamNotPositioned)
    {
        P->Pitch = S->Pitch;
        P->Volume = S->Volume;
        if (Format == SndPositionPan || Format == SndPositionPanDolby)
            P->Pan = S->Pan, P->Dolby = 0;
        else if (Format == SndPositionAngle)
            P->Angle = 0;
        return;
    }
    const SndMicrophone* Mic = GMicrophones.First;
    if (!Mic)
    {
        // The exchange lets only the first caller report, even with several threads converting;
        // SndParamInit does not rearm it.
        if (!GWarnedNoMicrophone.exchange(true))
            SND_fn_vDisplayError(SndErrWarning, "You should define a microphone to play a 3D Sound");
        P->Volume = 0;
        P->Pitch = SndRealOne;
        if (Format <= SndPositionAngle)
            NeutralPosition(*P, 64);
        return;
    }
    SndReal Attenuation = 0;
    float Doppler = 1.0f;
    uint8_t Pan = 64, Dolby = 0;
    int32_t Angle = 0;
    // Without an enabled link to the listener, or while the listener is a placeholder, the
    // defaults above stand: no attenuation, no Doppler, centred.
    if (!Mic->Placeholder && S->Link.Microphone == Mic && S->Link.Enabled)
    {
        const _SND_tdstVectorFloat Delta = Sub(S->Position, Mic->Position);
        const float Distance = SND_fn_fPseudoNormeVectorSnd(Delta);
        Attenuation = (S->Flags & SndParamOwnRollOff) ? SND_fn_rDistanceToVolumeEx(Distance, &S->RollOff)
                                                       : SND_fn_rDistanceToVolume(Distance);
        if (Format == SndPositionPan || Format == SndPositionPanDolby)
            Pan = SND_fn_ucPositionToPan(S->Position, Mic->Position, Mic->Front, Mic->Side);
        if (Format == SndPositionPanDolby)
            Dolby = SND_fn_ucPositionToDolby(S->Position, Mic->Position, Mic->Front);
        if (Format == SndPositionAngle)
            Angle = int32_t(AngleTurns(Delta, *Mic) * 360.0f);
        if (!(S->Flags & SndParamNoDoppler))
            Doppler = SND_fn_fDopplerPitch(S->Position, S->Velocity, Mic->Position, Mic->Velocity);
    }
    // The Doppler factor becomes 16.16 before the multiplication: 1.5 turns into 98304.
    P->Pitch = SND_fn_rMulRealRealSnd(SndReal(Doppler * 65536.0f), S->Pitch);
    // Both terms are decibels, so they add; the floor keeps a distant, quiet source from going
    // below silence.
    P->Volume = std::max(SndReal(Attenuation + S->Volume), SndSilenceDb);
    if (Format == SndPositionPan || Format == SndPositionPanDolby)
        P->Pan = Pan, P->Dolby = Format == SndPositionPanDolby ? Dolby : 0;
    else if (Format == SndPositionAngle)
        P->Angle = Angle % 360;
}

// Picks the format the resource can use, then converts. Resources with more than one channel are
// forced to plain pan, whatever the caller asked for.
void SND_fn_vBestConvertionForSndParToPrivSndPar(const _SoundParam* S, _PrivateSoundParam* P,
                                                  _tdePositionFormat Format, const _tdstBlockResourceMem* R,
                                                  int32_t Track)
{
    if (!S || !P)
        return;
    bool Centre = false;
    if (R && R->Type == SndResSample && SndResource::GetKind(R) != 1)
        Format = SndPositionPan, Centre = R->Sample.Data.Streamed == 0;
    else if (R && R->Type == SndResMultitrack && Track != -1 && uint32_t(Track) < R->Multitrack.TrackCount &&
             R->Multitrack.Tracks[Track].Channels > 1)
        Format = SndPositionPan, Centre = true;
    // An unpositioned record has a pan but no direction, and the angle format would drop that pan
    // and write 0.
    if (Format == SndPositionAngle && (S->Flags & SndParamNotPositioned))
        Format = SndPositionPan;
    // The centring must follow the conversion, which writes Pan itself. It also replaces the pan
    // of an unpositioned record.
    SND_fn_vSndParToPrivSndPar(S, P, Format);
    if (Centre)
        P->Pan = 64;
}

// Gives the distance attenuation alone, without the record's volume. Null and unpositioned records
// give 0; a positioned one with no usable linked microphone gives silence.
SndReal SND_fn_rGetNormeSxd(const _SoundParam* S)
{
    if (!S || (S->Flags & SndParamNotPositioned))
        return 0;
    if (!GMicrophones.First)
        return SndSilenceDb;
    SndReal Best = SndSilenceDb;
    for (const SndMicrophone* Mic = GMicrophones.First; Mic; Mic = Mic->Next)
    {
        if (Mic->Placeholder || S->Link.Microphone != Mic || !S->Link.Enabled)
            continue;
        const float Distance = SND_fn_fPseudoNormeVectorSnd(Sub(S->Position, Mic->Position));
        const SndReal Level = (S->Flags & SndParamOwnRollOff) ? SND_fn_rDistanceToVolumeEx(Distance, &S->RollOff)
                                                              : SND_fn_rDistanceToVolume(Distance);
        Best = std::max(Best, Level);
    }
    return Best;
}

int32_t SndParamInit()
{
    SndParamShutdown();
    GRoutingRecord[0] = 0xC0000;
    GRoutingRecord[1] = -1;
    GRoutingRecord[2] = 0xC0001;
    GRoutingRecord[3] = 0xC0002;
    return 1;
}

void SndParamShutdown()
{
    while (GMicrophones.First)
    {
        SndMicrophone* Mic = GMicrophones.First;
        // The next pointer is read before the node holding it is freed.
        GMicrophones.First = Mic->Next;
        SND_fn_vFreeSnd(Mic);
    }
    GMicrophones = FMicrophoneList{};
}

// With null Data the microphone is a placeholder: it takes its place in the list, and can be the
// listener, but attenuates nothing until SndUpdateMicrophone fills it. Returns null when the
// allocation fails.
SndMicrophone* SndCreateMicrophone(const SndMicrophoneData* Data)
{
    auto* Mic = static_cast<SndMicrophone*>(SND_fn_pvMallocSnd(sizeof(SndMicrophone)));
    if (!Mic)
        return nullptr;
    *Mic = SndMicrophone{};
    if (Data)
    {
        Mic->Position = Data->Position;
        Mic->Velocity = Data->Velocity;
        Mic->Front = Data->Front;
        Mic->Side = Data->Side;
    }
    else
        Mic->Placeholder = 1;
    Mic->Previous = GMicrophones.Last;
    if (GMicrophones.Last)
        GMicrophones.Last->Next = Mic;
    else
        GMicrophones.First = Mic;
    GMicrophones.Last = Mic;
    ++GMicrophones.Count;
    return Mic;
}

void SndUpdateMicrophone(SndMicrophone* Mic, const SndMicrophoneData* Data)
{
    if (!Mic || !Data)
        return;
    // The pointer is looked up by address before it is written through, so one no longer in the
    // list is ignored.
    for (SndMicrophone* At = GMicrophones.First; At; At = At->Next)
        if (At == Mic)
        {
            Mic->Placeholder = 0;
            Mic->Position = Data->Position;
            Mic->Velocity = Data->Velocity;
            Mic->Front = Data->Front;
            Mic->Side = Data->Side;
            return;
        }
}

// Ignores a pointer that is not in the list. Deleting the head makes the next microphone the
// listener.
void SndDeleteMicrophone(SndMicrophone* Mic)
{
    for (SndMicrophone* At = GMicrophones.First; At; At = At->Next)
        if (At == Mic)
        {
            (Mic->Previous ? Mic->Previous->Next : GMicrophones.First) = Mic->Next;
            (Mic->Next ? Mic->Next->Previous : GMicrophones.Last) = Mic->Previous;
            --GMicrophones.Count;
            SND_fn_vFreeSnd(Mic);
            return;
        }
}

SndMicrophone* SndFirstMicrophone()
{
    return GMicrophones.First;
}

_SND_tdstVectorFloat SndGetListenerPosition()
{
    return GMicrophones.First ? GMicrophones.First->Position : _SND_tdstVectorFloat{};
}

// Places a point around the listener: kinds 1 and 3 turn from Front away from Side, 2 and 4
// towards it, while 0 and 5 ignore the angle. Index 3 (90 degrees) with kind 2 gives very nearly
// Position + 10 * Side. An index out of range counts as 0 degrees; a bad kind or no microphone
// gives the origin.
_SND_tdstVectorFloat SndGetSpeakerPosition(int32_t AngleIndex, int32_t Kind)
{
    const SndMicrophone* Mic = GMicrophones.First;
    if (!Mic || Kind < 0 || Kind > 5)
        return {};
    const float Radians = AngleIndex >= 0 && AngleIndex < 6 ? SpeakerAngles[AngleIndex] * 3.14159265f / 180.0f : 0.0f;
    const float C = std::cos(Radians), S = std::sin(Radians);
    const auto& P = Mic->Position;
    const auto& F = Mic->Front;
    const auto& D = Mic->Side;
    switch (Kind)
    {
    case 0:
        return {P.X + 10 * F.X, P.Y + 10 * F.Y, P.Z + 10 * F.Z};
    case 1:
    case 3:
        return {P.X + 10 * (C * F.X - S * D.X), P.Y + 10 * (C * F.Y - S * D.Y), P.Z + 10 * (C * F.Z - S * D.Z)};
    case 2:
    case 4:
        return {P.X + 10 * (C * F.X + S * D.X), P.Y + 10 * (C * F.Y + S * D.Y), P.Z + 10 * (C * F.Z + S * D.Z)};
    default:
        return {P.X + F.X, P.Y + F.Y, P.Z + F.Z};
    }
}

const int32_t* SndGetRoutingRecord()
{
    return GRoutingRecord;
}

// An attenuation already held in an SndOcclusionCache stays until its occlusion data changes.
void SndSetOcclusionMaterialLookup(SndOcclusionMaterialLookup Lookup)
{
    GMaterialLookup = Lookup;
}

// Adds the weighted material losses to the loss of the obstructed direct path, in decibels. A path
// of weight 0.5 through thickness 2 of a material at -6 adds -6.
float SndComputeOcclusion(const SndOcclusionData& O)
{
    float Loss = 0;
    const int32_t Paths = std::clamp(O.PathCount, 0, 2);
    for (int32_t K = 0; K < Paths; ++K)
    {
        float Q = 0;
        const int32_t Materials = std::clamp(O.Paths[K].MaterialCount, 0, 5);
        for (int32_t I = 0; I < Materials; ++I)
        {
            const auto& Material = O.Paths[K].Materials[I];
            // Id 0 marks an empty slot and needs no lookup.
            if (!Material.Id)
                continue;
            float Attenuation = 0;
            if (!GMaterialLookup || !GMaterialLookup(Material.Id, Attenuation))
            {
                SND_fn_vDisplayError(SndErrWarning, "Invalid occlusion material Id.");
                // One unknown material cancels the whole result, including the obstruction and any
                // paths already summed.
                return 0;
            }
            Q += Material.Thickness * Attenuation;
        }
        Loss += O.Paths[K].Weight * Q;
    }
    const float Open = std::clamp(1.0f - O.Obstruction, 0.0f, 1.0f);
    // A direct path fully open loses nothing (the chords are not exact there).
    const SndReal Direct = Open >= 1.0f ? 0 : std::max(SndAmplitudeToDb(SndReal(Open * 100.0f * 65536.0f)), SndSilenceDb);
    // The upper bound stops positive material values from making the sound louder.
    return std::clamp(float(Direct) / 65536.0f + Loss, -96.0f, 0.0f);
}

// Lowers the record's volume in place, so a second call on the same record applies the loss again.
// A fresh cache is already valid: its empty data has an attenuation of 0.
void SndApplyOcclusion(SndOcclusionCache& Cache, _SoundParam& S)
{
    if (S.Flags & SndParamNotPositioned)
        return;
    if (!(Cache.Data == S.Occlusion))
    {
        Cache.Attenuation = SndReal(SndComputeOcclusion(S.Occlusion) * 65536.0f);
        // Stored even after an unknown material, so the warning is not repeated for each call with
        // the same data.
        Cache.Data = S.Occlusion;
    }
    S.Volume += Cache.Attenuation;
}
