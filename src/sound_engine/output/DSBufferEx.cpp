// Device buffer tools: interfaces, parameter conversion, occlusion.

#include "sound_engine/output/DSBufferEx.h"

#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndTimer.h"
#include "sound_engine/io/SndOptions.h"
#include "sound_engine/output/RDSound3D.h"
#include "sound_engine/output/SndOutputSeams.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace
{
// Turns pan positions 0 to 128 into hundredths of a decibel, with 64 as the centre at 0. The ends
// are set by hand because the logarithm of 0 has no finite value.
std::array<int32_t, 129> BuildPanTable()
{
    std::array<int32_t, 129> Table{};
    Table[0] = -10000;
    Table[128] = 10000;
    for (int I = 1; I <= 64; ++I)
    {
        // Position 32 gives 2000 * log10(0.5) = -602, and its mirror 96 gets 602.
        Table[I] = int32_t(std::lround(2000.0 * std::log10(double(I) / 64.0)));
        Table[128 - I] = -Table[I];
    }
    return Table;
}

// Nulling the pointer lets a failed Attach release everything and the destructor run over the same
// members afterwards.
template <class T>
void ReleaseInterface(T*& Object)
{
    if (Object)
        Object->Release();
    Object = nullptr;
}
} // namespace

int32_t SndPanToMilliBels(uint8_t Pan)
{
    static const std::array<int32_t, 129> Table = BuildPanTable();
    // Values above 128 count as fully to one side instead of reading past the table.
    return Table[std::min<uint32_t>(Pan, 128)];
}

DSBufferEx::~DSBufferEx()
{
    ReleaseInterface(Buffer3D);
    ReleaseInterface(Buffer);
    ReleaseInterface(ReverbBuffer);
    // A timer exists here only when an occlusion fade had not ended yet.
    if (OcclusionTimer)
        SND_fn_vDestroyTimer(OcclusionTimer);
}

// Takes a reference of its own on the buffer and, when asked, gets its 3D and reverb interfaces;
// the caller still has to release its own reference. Call it on a fresh tool, since the stored
// pointers are simply replaced.
int32_t DSBufferEx::Attach(ds8::SoundBuffer* Source, bool Want3D, bool WantReverb)
{
    if (!Source)
        return 0;
    Source->AddRef();
    Buffer = Source;
    if (!Want3D)
    {
        Has3D = Spatial = false;
        return 1;
    }
    // The mode is set only when the 3D interface was obtained, as the && stops at the first
    // failure.
    bool Ok = SND_fn_bCheckDSoundResult(Source->QueryBuffer3D(&Buffer3D),
                                        "pDSBuffer->QueryInterface(IID_IDirectSound3DBuffer8, (LPVOID*)&m_lpDSBuffer3D8)") &&
              SND_fn_bCheckDSoundResult(Buffer3D->SetMode(ds8::DS3DMODE_NORMAL, ds8::DS3D_DEFERRED),
                                        "m_lpDSBuffer3D8->SetMode(DS3DMODE_NORMAL, DS3D_DEFERRED)");
    if (Ok && WantReverb)
        Ok = SND_fn_bCheckDSoundResult(Source->QueryPropertySet(&ReverbBuffer),
                                       "m_lpDSBuffer8->QueryInterface( IID_IKsPropertySet,(void **)&m_lpEAXBuffer)");
    // A tool is attached completely or not at all: a missing reverb interface also gives up the
    // plain buffer, and the caller only has to delete the tool.
    if (!Ok)
    {
        ReleaseInterface(Buffer3D);
        ReleaseInterface(Buffer);
        ReleaseInterface(ReverbBuffer);
        return 0;
    }
    // Has3D stays as set here and tells how the buffer was made; Spatial can be switched later by
    // SetSpatial. SetParam needs both.
    Has3D = Spatial = true;
    return 1;
}

void DSBufferEx::SetSpatial(bool On)
{
    if (On == Spatial || !Buffer3D)
        return;
    Spatial = On;
    // A deferred mode takes effect when the listener's deferred settings are committed, not at
    // this call.
    Buffer3D->SetMode(On ? ds8::DS3DMODE_NORMAL : ds8::DS3DMODE_DISABLE, ds8::DS3D_DEFERRED);
}

ds8::HRESULT DSBufferEx::Play(uint32_t Reserved, uint32_t Priority, uint32_t Flags)
{
    if (!Buffer)
        return ds8::DSERR_INVALIDCALL;
    const ds8::HRESULT Result = Buffer->Play(Reserved, Priority, Flags);
    // DS_NO_VIRTUALIZATION is a success code too: the buffer plays, but without the 3D algorithm
    // it asked for.
    if (Result == ds8::DS_OK || Result == ds8::DS_NO_VIRTUALIZATION)
        PlayingFlag = true;
    return Result;
}

ds8::HRESULT DSBufferEx::Stop()
{
    PlayingFlag = false;
    return Buffer ? Buffer->Stop() : ds8::DSERR_INVALIDCALL;
}

ds8::HRESULT DSBufferEx::SetVolume(int32_t Volume)
{
    return Buffer ? Buffer->SetVolume(Volume) : ds8::DSERR_INVALIDCALL;
}

ds8::HRESULT DSBufferEx::SetPan(int32_t Pan)
{
    return Buffer ? Buffer->SetPan(Pan) : ds8::DSERR_INVALIDCALL;
}

ds8::HRESULT DSBufferEx::SetFrequency(uint32_t NewFrequency)
{
    if (!Buffer)
        return ds8::DSERR_INVALIDCALL;
    const ds8::HRESULT Result = Buffer->SetFrequency(NewFrequency);
    // Frequency holds the last rate the device accepted, so a refused one leaves it as it was.
    if (ds8::Succeeded(Result))
        Frequency = NewFrequency;
    return Result;
}

ds8::HRESULT DSBufferEx::SetCurrentPosition(uint32_t Position)
{
    return Buffer ? Buffer->SetCurrentPosition(Position) : ds8::DSERR_INVALIDCALL;
}

ds8::HRESULT DSBufferEx::AcquireResources(uint32_t Flags)
{
    // The zero and the null say that no effects are to be reported on; only the voice is acquired.
    return Buffer ? Buffer->AcquireResources(Flags, 0, nullptr) : ds8::DSERR_INVALIDCALL;
}

// Answers false when the status cannot be read. A buffer with deferred location has no answer
// until its resources are acquired or it plays.
bool DSBufferEx::IsInHardware() const
{
    uint32_t Status = 0;
    if (!Buffer || !SND_fn_bCheckDSoundResult(Buffer->GetStatus(Status), "m_lpDSBuffer8->GetStatus(&dwStatus)"))
        return false;
    return (Status & ds8::DSBSTATUS_LOCHARDWARE) != 0;
}

bool DSBufferEx::IsPlaying()
{
    uint32_t Status = 0;
    bool Playing = false;
    // A terminated buffer lost its voice to the device's voice management and counts as stopped,
    // whatever the other bits say.
    if (Buffer && SND_fn_bCheckDSoundResult(Buffer->GetStatus(Status), "m_lpDSBuffer8->GetStatus(&dwStatus)"))
        Playing = !(Status & ds8::DSBSTATUS_TERMINATED) &&
                  (Status & (ds8::DSBSTATUS_PLAYING | ds8::DSBSTATUS_LOOPING)) != 0;
    PlayingFlag = Playing;
    return Playing;
}

// Answers DS_OK for a buffer that is not playing as well, with Play at -1 and Write at 0, so the
// caller must test Play and not just the result. IsPlaying is true only with a buffer, which makes
// the access below valid.
ds8::HRESULT DSBufferEx::GetCurrentPosition(uint32_t* Play, uint32_t* Write)
{
    if (IsPlaying())
        return Buffer->GetCurrentPosition(Play, Write);
    if (Play)
        *Play = uint32_t(-1);
    if (Write)
        *Write = 0;
    return ds8::DS_OK;
}

int32_t DSBufferEx::SetRoom()
{
    if (!ReverbBuffer)
        return 1;
    // 0 sends the buffer to the reverb unattenuated, -10000 (-100 dB) sends practically nothing.
    const int32_t Room = ReverbSend ? 0 : -10000;
    return SND_fn_bCheckDSoundResult(
               ReverbBuffer->Set(ds8::EPropertySet::ReverbBuffer, ds8::ReverbBufferRoom, &Room, sizeof(Room)),
               "m_lpEAXBuffer->Set(DSPROPSETID_EAX_BufferProperties, DSPROPERTY_EAXBUFFER_ROOM|DSPROPERTY_EAXBUFFER_IMMEDIATE, NULL,0,&lRoom,sizeof(long))")
               ? 1
               : 0;
}

// Sends both property blocks when something changed, or at any rate with Force, as a buffer that
// has just got its voice needs. Without a reverb interface there is nothing to send and the answer
// is 1.
int32_t DSBufferEx::ApplyObstructionOcclusion(bool Force)
{
    if (!ReverbBuffer || (!Force && !ObstructionChanged && !OcclusionChanged))
        return 1;
    struct
    {
        // The field order is the layout the property set reads; the members are all four bytes
        // wide, so no padding comes between them. An obstruction of 0.5 becomes -3250, in
        // hundredths of a decibel.
        int32_t Obstruction;
        float LFRatio;
    } ObstructionProperties{int32_t(Obstruction * -6500.0f), SndGetObstructionLFRatio()};
    struct
    {
        int32_t Occlusion;
        float LFRatio, RoomRatio, DirectRatio;
    } OcclusionProperties{Occlusion, OcclusionLFRatio, OcclusionRoomRatio, OcclusionDirectRatio};
    const bool A = SND_fn_bCheckDSoundResult(
        ReverbBuffer->Set(ds8::EPropertySet::ReverbBuffer, ds8::ReverbBufferObstruction, &ObstructionProperties,
                          sizeof(ObstructionProperties)),
        "m_lpEAXBuffer->Set(DSPROPSETID_EAX_BufferProperties, DSPROPERTY_EAXBUFFER_OBSTRUCTIONPARAMETERS|DSPROPERTY_EAXBUFFER_IMMEDIATE, NULL,0,&ObstructionPropreties,sizeof(EAXOBSTRUCTIONPROPERTIES))");
    const bool B = SND_fn_bCheckDSoundResult(
        ReverbBuffer->Set(ds8::EPropertySet::ReverbBuffer, ds8::ReverbBufferOcclusion, &OcclusionProperties,
                          sizeof(OcclusionProperties)),
        "m_lpEAXBuffer->Set(DSPROPSETID_EAX_BufferProperties, DSPROPERTY_EAXBUFFER_OCCLUSIONPARAMETERS|DSPROPERTY_EAXBUFFER_IMMEDIATE, NULL,0,&OcclusionPropreties,sizeof(EAXOCCLUSIONPROPERTIES))");
    // Both calls were made even if the first failed; the change marks go only when the device took
    // both.
    if (A && B)
    {
        ObstructionChanged = OcclusionChanged = false;
        return 1;
    }
    return 0;
}

// Sums the materials on each path, weighs the paths together, and takes the result over at once or
// through a fade of a quarter second. It only changes members; ApplyObstructionOcclusion sends
// them to the device.
void DSBufferEx::UpdateOcclusion(const SndOcclusionData* D)
{
    if (!D)
        return;
    // The whole description is checked before any member changes, so a bad one leaves the previous
    // occlusion standing.
    if (D->PathCount < 0 || D->PathCount > 2)
    {
        SND_fn_vDisplayError(SndErrWarning, "Invalid occlusion description.");
        return;
    }
    for (int32_t P = 0; P < D->PathCount; ++P)
        if (D->Paths[P].MaterialCount < 0 || D->Paths[P].MaterialCount > 5)
        {
            SND_fn_vDisplayError(SndErrWarning, "Invalid occlusion description.");
            return;
        }
    int32_t TotalOcclusion = 0;
    float TotalLF = 0.0f, TotalRoom = 0.0f, TotalDirect = 0.0f, TotalWeight = 0.0f;
    int32_t Materials = 0;
    for (int32_t P = 0; P < D->PathCount; ++P)
    {
        const SndOcclusionData::Path& Path = D->Paths[P];
        int32_t PathOcclusion = 0;
        float LF = 0.0f, Room = 0.0f, Direct = 0.0f;
        for (int32_t M = 0; M < Path.MaterialCount; ++M)
        {
            const SndOcclusionData::Material& Pair = Path.Materials[M];
            // An entry with Id 0 adds no weight, but it still counts as a material in the
            // comparison with the last call.
            ++Materials;
            if (Pair.Id == 0)
                continue;
            const SndOcclusionMaterial* Material = SndFindOcclusionMaterial(Pair.Id);
            if (!Material)
            {
                SND_fn_vDisplayError(SndErrWarning, "Invalid occlusion material Id.");
                return;
            }
            TotalWeight += Pair.Thickness;
            // A thickness of 0.5 of a material with occlusion -2000 adds -1000; at a path weight
            // of 0.5 that becomes -500 in the total.
            PathOcclusion += int32_t(Pair.Thickness * float(Material->Occlusion));
            LF += Pair.Thickness * Material->LFRatio;
            Room += Pair.Thickness * Material->RoomRatio;
            Direct += Pair.Thickness * Material->DirectRatio;
        }
        // Each path is limited before weighting, so an extremely thick one cannot outweigh the
        // other beyond its share.
        PathOcclusion = std::clamp(PathOcclusion, -10000, 0);
        LF = std::clamp(LF, 0.0f, 1.0f);
        Room = std::clamp(Room, 0.0f, 10.0f);
        Direct = std::clamp(Direct, 0.0f, 10.0f);
        TotalOcclusion += int32_t(float(PathOcclusion) * Path.Weight);
        TotalLF += LF * Path.Weight;
        TotalRoom += Room * Path.Weight;
        TotalDirect += Direct * Path.Weight;
    }
    TotalOcclusion = std::clamp(TotalOcclusion, -10000, 0);
    TotalLF = std::clamp(TotalLF, 0.0f, 1.0f);
    TotalRoom = std::clamp(TotalRoom, 0.0f, 10.0f);
    TotalDirect = std::clamp(TotalDirect, 0.0f, 10.0f);
    // The comparison is with the values now in force, which during a fade are the intermediate
    // ones.
    OcclusionChanged = TotalOcclusion != Occlusion || TotalLF != OcclusionLFRatio || TotalRoom != OcclusionRoomRatio ||
                       TotalDirect != OcclusionDirectRatio;
    ObstructionChanged = D->Obstruction != Obstruction;
    // Obstruction is taken over directly; the fade below is for occlusion alone.
    if (ObstructionChanged)
        Obstruction = D->Obstruction;
    // The first description has nothing to fade from, so it is applied directly.
    if (OcclusionInitialised)
    {
        // The mean change of thickness per material: from 1.0 to 1.8 over 2 materials is 0.4 and
        // starts a fade, over 4 materials it is 0.2 and does not. The test for zero materials
        // avoids a division by zero.
        const float Spread = Materials ? std::fabs(TotalWeight - LastTotalWeight) / float(Materials)
                                       : std::fabs(TotalWeight - LastTotalWeight);
        if (Materials != LastMaterialCount || Spread > 0.3f)
        {
            if (OcclusionTimer)
                SND_fn_vResetTimer(OcclusionTimer);
            else
                OcclusionTimer = SND_fn_hCreateTimer();
            // The fade starts from the current values, so one interrupted by a new change goes on
            // from where it stands without a jump.
            StartOcclusion = Occlusion;
            StartLFRatio = OcclusionLFRatio;
            StartRoomRatio = OcclusionRoomRatio;
            StartDirectRatio = OcclusionDirectRatio;
        }
    }
    OcclusionInitialised = true;
    // With no fade running, or no valid timer to run one, the new values hold at once.
    if (!OcclusionTimer || OcclusionTimer == SndInvalidTimer())
    {
        if (OcclusionChanged)
        {
            Occlusion = TotalOcclusion;
            OcclusionLFRatio = TotalLF;
            OcclusionRoomRatio = TotalRoom;
            OcclusionDirectRatio = TotalDirect;
        }
    }
    else
    {
        // The factor 4 makes the fade last 0.25 s. After 0.1 s T is 0.4, and a fade from -1000 to
        // -3000 stands at 0.6 * -1000 + 0.4 * -3000 = -1800.
        float T = SND_fn_fGetCurrentTime(OcclusionTimer) * 4.0f;
        if (T > 1.0f)
        {
            SND_fn_vDestroyTimer(OcclusionTimer);
            OcclusionTimer = nullptr;
            // With T at exactly 1 the last step lands on the target values.
            T = 1.0f;
        }
        // The target is the total just computed, so small changes during a fade are followed too.
        Occlusion = int32_t((1.0f - T) * float(StartOcclusion) + T * float(TotalOcclusion));
        OcclusionLFRatio = (1.0f - T) * StartLFRatio + T * TotalLF;
        OcclusionRoomRatio = (1.0f - T) * StartRoomRatio + T * TotalRoom;
        OcclusionDirectRatio = (1.0f - T) * StartDirectRatio + T * TotalDirect;
        // Marks every step of the fade as a change, or ApplyObstructionOcclusion would skip it.
        OcclusionChanged = true;
    }
    // The next call compares itself with this one, not with the start of a fade.
    LastMaterialCount = Materials;
    LastTotalWeight = TotalWeight;
}

void DSBufferEx::SetFrequencyFromPitch(DSBufferEx* B, const _SoundParam* Params, uint32_t BaseRate)
{
    // Pitch is 16.16 fixed point: 98304 is 1.5, which turns a base rate of 22050 into 33075 Hz.
    const double Value = double(Params->Pitch) / 65536.0 * double(BaseRate);
    if (!(Value >= ds8::DSBFREQUENCY_MIN && Value <= ds8::DSBFREQUENCY_MAX))
    {
        // Reported, and the buffer keeps the last frequency it took.
        SndReportFormatted(true, SndErrDynamicParameters, "frequency: %.0f out of range for Direct Sound", Value);
        return;
    }
    SND_fn_bCheckDSoundResult(B->SetFrequency(uint32_t(Value)), "m_lpDSBuffer8->SetFrequency(dwFrequency)");
}

// A spatial buffer gets position, velocity and distances and leaves the placing to the device;
// otherwise the engine's own conversion supplies pan, volume and pitch. Does nothing without a
// buffer tool or parameters.
void DSBufferEx::SetParam(DSBufferEx* B, const _SoundParam* Params, uint32_t BaseRate)
{
    if (!B || !Params)
        return;
    if (B->Spatial)
    {
        SetFrequencyFromPitch(B, Params, BaseRate);
        // From 16.16 decibels to the device's hundredths: -393216 is -6.0 dB and becomes -600.
        int32_t Volume = int32_t(double(Params->Volume) / 65536.0 * 100.0);
        if (Params->Flags & SndParamOwnRollOff)
        {
            const float Min = float(Params->RollOff.DistSatur) / 65536.0f;
            const float Max = Params->RollOff.TransitLinear == SndRollOffNone
                                  ? 1.0e9f
                                  : float(Params->RollOff.DistInaudible) / 65536.0f;
            B->Buffer3D->SetMinDistance(Min, ds8::DS3D_DEFERRED);
            B->Buffer3D->SetMaxDistance(Max, ds8::DS3D_DEFERRED);
        }
        const _SND_tdstVectorFloat& Listener = RDSound3D::ListenerRecord().Position;
        const _SND_tdstVectorFloat Offset{Params->Position.X - Listener.X, Params->Position.Y - Listener.Y,
                                          Params->Position.Z - Listener.Z};
        const float Distance = SND_fn_fPseudoNormeVectorSnd(Offset);
        const SndReal A = SND_fn_rDistanceToVolumeEx(Distance, &Params->RollOff);
        _RollOffParam Near = Params->RollOff;
        // The second curve is the same one without its linear transition and inaudible distance.
        // The device already attenuates by distance itself, so only what the full curve takes away
        // beyond this one is added to the volume.
        Near.TransitLinear = Near.DistInaudible = SndRollOffNone;
        const SndReal Bv = SND_fn_rDistanceToVolumeEx(Distance, &Near);
        // With -20 dB on the full curve and -12 dB on the near one, the volume drops by another
        // 800. A difference upwards is ignored.
        if (A - Bv < 0)
            Volume += int32_t(double(A - Bv) / 65536.0 * 100.0);
        SND_fn_bCheckDSoundResult(B->SetVolume(std::max(Volume, -10000)), "m_lpDSBuffer8->SetVolume(lVolume)");
        // Without a position the buffer keeps its last place and velocity; pitch and volume have
        // been set already.
        if (Params->Flags & SndParamNotPositioned)
        {
            SND_fn_vDisplayErrorEx(SndErrDynamicParameters,
                                   "\nSetParam : No position specified for a 3D buffer.  Position requested for 3D buffers.\n)");
        }
        else
        {
            // The device's Z axis points the other way, so Z is negated here and in the velocity.
            B->Buffer3D->SetPosition(Params->Position.X, Params->Position.Y, -Params->Position.Z, ds8::DS3D_DEFERRED);
            // The stored listener velocity is already in the device's
            // coordinates: it goes as it stands.
            if (Params->Flags & SndParamNoDoppler)
            {
                const ds8::Vector3& V = RDSound3D::ListenerVelocity();
                // A source moving with the listener has no speed relative to it, which leaves no
                // Doppler shift.
                B->Buffer3D->SetVelocity(V.x, V.y, V.z, ds8::DS3D_DEFERRED);
            }
            else
                B->Buffer3D->SetVelocity(Params->Velocity.X, Params->Velocity.Y, -Params->Velocity.Z,
                                         ds8::DS3D_DEFERRED);
        }
        B->UpdateOcclusion(&Params->Occlusion);
        // The property set works on hardware voices; UpdateOcclusion above runs regardless, so its
        // fade keeps time for software buffers too.
        if (RDSound3D::IsEAXAvailable() && B->IsInHardware())
            B->ApplyObstructionOcclusion(false);
        return;
    }
    _PrivateSoundParam Private;
    SND_fn_vSndParToPrivSndPar(Params, &Private, SndPositionPan);
    // Params is constant, so the converted pitch goes to SetFrequencyFromPitch in a copy.
    _SoundParam Pitched = *Params;
    Pitched.Pitch = Private.Pitch;
    SetFrequencyFromPitch(B, &Pitched, BaseRate);
    // A buffer made for 3D has no pan control, even while its spatial mode is off, hence the test
    // of Has3D and not Spatial.
    if (!B->Has3D)
        SND_fn_bCheckDSoundResult(B->SetPan(SndPanToMilliBels(Private.Pan)), "m_lpDSBuffer8->SetPan(lPan)");
    SND_fn_bCheckDSoundResult(B->SetVolume(std::max(int32_t(double(Private.Volume) / 65536.0 * 100.0), -10000)),
                              "m_lpDSBuffer8->SetVolume(lVolume)");
}

// ---- asynchronous write --------------------------------------------------------

SndDSBufferWriteJob* DSBufferEx::BeginAsyncWrite(const void* Source, uint32_t Bytes)
{
    // Nothing is locked or copied yet. The job keeps the source address, so that memory must stay
    // valid until EndAsyncWrite answers something other than 2.
    auto* Job = new SndDSBufferWriteJob(Buffer, Source, Bytes);
    if (!Job)
    {
        SND_fn_vDisplayErrorEx(SndErrMemory, "Problem while Allocating memory.");
        return nullptr;
    }
    return Job;
}

// Advances the job by one step and answers its status: 1 failed, 2 still going, 3 done, and 0 for
// an invalid handle. On 1 and 3 the job is deleted, so the caller must drop its pointer; on 2 it
// calls again.
int32_t DSBufferEx::EndAsyncWrite(SndDSBufferWriteJob* Job)
{
    if (!Job || Job == reinterpret_cast<SndDSBufferWriteJob*>(intptr_t(-1)))
    {
        SND_fn_vDisplayError(SndErrWarning, "Invalid async DirectSound buffer write data handle.");
        return 0;
    }
    Job->Step();
    const int32_t Status = Job->Status();
    if (Status != 2)
        delete Job;
    return Status;
}

SndDSBufferWriteJob::SndDSBufferWriteJob(ds8::SoundBuffer* Buffer, const void* From, uint32_t Count)
    : Source(static_cast<const uint8_t*>(From)), Bytes(Count), Target(Buffer)
{
    // The reference keeps the device buffer alive even if the tool that began the write is
    // destroyed first.
    if (Target)
        Target->AddRef();
}

SndDSBufferWriteJob::~SndDSBufferWriteJob()
{
    if (Target)
    {
        // A job dropped while its buffer is locked gives the lock back.
        if (State == Copying)
            Target->Unlock(Ptr1, Written1, Ptr2, Written2);
        Target->Release();
    }
}

int32_t SndDSBufferWriteJob::Status() const
{
    return State == Failed ? 1 : State == Done ? 3 : 2;
}

// Copies at most PieceBytes per call, first into the part up to the buffer's end and then into the
// wrapped one, and unlocks once both are full. This spreads a long copy over many calls.
void SndDSBufferWriteJob::CopyPiece()
{
    Piece = 0;
    if (Written1 < Bytes1)
    {
        Piece = std::min(PieceBytes, Bytes1 - Written1);
        SND_fn_vMemCopySnd(static_cast<uint8_t*>(Ptr1) + Written1, Source + Written1, int32_t(Piece));
        Written1 += Piece;
    }
    else if (Written2 < Bytes2)
    {
        Piece = std::min(PieceBytes, Bytes2 - Written2);
        // The second part continues the source where the first one ended, at Bytes1.
        SND_fn_vMemCopySnd(static_cast<uint8_t*>(Ptr2) + Written2, Source + Bytes1 + Written2, int32_t(Piece));
        Written2 += Piece;
    }
    if (Written1 >= Bytes1 && Written2 >= Bytes2)
    {
        State = Copied;
        // The unlock follows in the same call as the last piece, so a finished copy does not wait
        // for another step.
        const bool Unlocked = SND_fn_bCheckDSoundResult(Target->Unlock(Ptr1, Bytes1, Ptr2, Bytes2),
                                                        "m_lpDSBuffer8->Unlock(m_lpvPtr1, m_dwBytes1, m_lpvPtr2, m_dwBytes2)");
        State = Unlocked ? Done : Failed;
    }
}

int32_t SndDSBufferWriteJob::Step()
{
    switch (State)
    {
    case NotLocked:
        // The whole range is locked once and stays locked across the steps until the last piece is
        // in.
        if (!Target || !SND_fn_bCheckDSoundResult(Target->Lock(0, Bytes, &Ptr1, &Bytes1, &Ptr2, &Bytes2, 0),
                                                  "m_lpDSBuffer8->Lock(0, m_dwNbBytes, &m_lpvPtr1, &m_dwBytes1, &m_lpvPtr2, &m_dwBytes2, 0)"))
        {
            State = Failed;
            return 0;
        }
        State = Copying;
        CopyPiece();
        return 0;
    case Copying:
        CopyPiece();
        return 0;
    case Copied:
        State = SND_fn_bCheckDSoundResult(Target->Unlock(Ptr1, Bytes1, Ptr2, Bytes2),
                                          "m_lpDSBuffer8->Unlock(m_lpvPtr1, m_dwBytes1, m_lpvPtr2, m_dwBytes2)")
                    ? Done
                    : Failed;
        return 0;
    default:
        return State - 2;
    }
}

// ---- attack and loop buffers ----------------------------------------------------

SndAttackLoopBuilder::SndAttackLoopBuilder(ds8::Device* NewDevice, const SndAttackLoopSource& From)
    : Device(NewDevice), Data(From.Data), Source(From)
{
    // Without data or a device the builder starts out failed, and Step then does no work.
    if (!Data || !Device)
        State = Failed;
}

SndAttackLoopBuilder::~SndAttackLoopBuilder()
{
    // Deleting the job first gives back a lock it may still hold while the buffers exist.
    if (Job)
        delete Job;
    ReleaseBuffers();
}

void SndAttackLoopBuilder::ReleaseBuffers()
{
    delete Attack;
    delete LoopBuffer;
    Attack = LoopBuffer = nullptr;
}

// The same codes as a write job's: 1 failed, 3 done, 2 in between.
int32_t SndAttackLoopBuilder::Status() const
{
    return State == Failed ? 1 : State == Done ? 3 : 2;
}

// Hands the buffers over to the caller, who must delete them; a second call gets nulls. Even when
// done, one may be null: no attack if the loop starts at byte 0, no loop buffer if the sound does
// not loop.
void SndAttackLoopBuilder::GetBuffers(DSBufferEx** OutAttack, DSBufferEx** OutLoop)
{
    if (State != Done)
    {
        *OutAttack = *OutLoop = nullptr;
        return;
    }
    *OutAttack = Attack;
    *OutLoop = LoopBuffer;
    Attack = LoopBuffer = nullptr;
}

void SndAttackLoopBuilder::Abort()
{
    State = Failed;
    delete Job;
    Job = nullptr;
    ReleaseBuffers();
}

// Creates a device buffer from Desc and starts writing its data; the contents are complete only
// when Job has ended. One Job is held at a time, so the previous write must be over before the
// next call.
DSBufferEx* SndAttackLoopBuilder::MakeBuffer(uint32_t BufferBytes, const uint8_t* From, uint32_t Count)
{
    auto* Made = new DSBufferEx;
    if (!Made)
        return nullptr;
    Desc.BufferBytes = BufferBytes;
    ds8::SoundBuffer* Plain = nullptr;
    if (!SND_fn_bCheckDSoundResult(Device->CreateSoundBuffer(Desc, &Plain, nullptr),
                                   "m_lpDSObject8->CreateSoundBuffer(&m_dsBufferDesc, &lpAttackDSBuffer, NULL)"))
    {
        delete Made;
        return nullptr;
    }
    const bool Attached = Made->Attach(Plain, Source.Spatial, RDSound3D::IsEAXAvailable()) != 0;
    // From here on the tool's own reference alone keeps the buffer.
    Plain->Release();
    if (!Attached)
    {
        delete Made;
        return nullptr;
    }
    if (Made->Has3D)
        Made->ReverbSend = Source.ReverbSend;
    Job = Made->BeginAsyncWrite(From, Count);
    if (!Job)
    {
        delete Made;
        return nullptr;
    }
    return Made;
}

// Goes through describing, attack and loop one small piece per call, so the caller repeats it
// until Status is no longer 2. State says where the next call resumes.
void SndAttackLoopBuilder::Step()
{
    switch (State)
    {
    case Describe:
        Wave = ds8::MakePcmFormat(Source.Channels, Source.Rate, Source.Bits);
        Desc = ds8::BufferDesc();
        // Desc keeps the address of the member Wave, which stays valid for the later MakeBuffer
        // calls.
        Desc.Format = &Wave;
        // DirectSound does not allow pan and 3D control on the same buffer, so one of them is
        // chosen.
        Desc.Flags = ds8::DSBCAPS_LOCDEFER | ds8::DSBCAPS_CTRLFREQUENCY | ds8::DSBCAPS_CTRLVOLUME |
                     ds8::DSBCAPS_GLOBALFOCUS | (Source.Spatial ? ds8::DSBCAPS_CTRL3D : ds8::DSBCAPS_CTRLPAN);
        // A loop from 1000 to 5000 in 6000 bytes gives an attack of 1000 and a loop of 4000 bytes;
        // the tail is not used. Invalid bounds make the whole sound a plain attack.
        if (Source.Loop && Source.LoopEnd > Source.LoopStart && Source.LoopEnd <= Source.Size)
        {
            LoopBytes = Source.LoopEnd - Source.LoopStart;
            AttackBytes = Source.LoopStart;
        }
        else
        {
            LoopBytes = 0;
            AttackBytes = Source.Size;
        }
        State = CreateAttack;
        return;
    case CreateAttack:
        // A loop that begins at byte 0 needs no attack buffer; the direct call saves the caller a
        // step.
        if (AttackBytes == 0)
        {
            State = CreateLoop;
            Step();
            return;
        }
        {
            uint32_t BufferBytes = AttackBytes;
            if (LoopBytes)
            {
                // The attack carries the loop's first 0.2 s, so the hand-over
                // to the loop buffer has time to happen.
                BufferBytes = AttackBytes + uint32_t(0.2 * double(Source.BytesPerSecond));
                // A short loop is not read past its end: the attack carries the loop once at most.
                BufferBytes = std::min(BufferBytes, AttackBytes + LoopBytes);
                // Cuts to whole frames: 35282 bytes at 4 bytes a frame become 35280. The maximum
                // with 1 avoids a division by zero.
                BufferBytes -= BufferBytes % std::max<uint32_t>(Wave.BlockAlign, 1);
            }
            // The loop's bytes follow the attack's in Data, so one straight copy covers both.
            Attack = MakeBuffer(BufferBytes, Data, BufferBytes);
            if (!Attack)
            {
                State = Failed;
                break;
            }
        }
        State = FillAttack;
        [[fallthrough]];
    case FillAttack:
    {
        const int32_t Result = DSBufferEx::EndAsyncWrite(Job);
        if (Result == 2)
            return;
        // EndAsyncWrite has deleted the job, so the pointer is only dropped; keeping it would
        // delete it twice.
        Job = nullptr;
        State = Result == 3 ? CreateLoop : Failed;
        break;
    }
    case CreateLoop:
        if (LoopBytes == 0)
        {
            State = Done;
            break;
        }
        // Moves from the attack to the loop's first byte. The state leaves CreateLoop in the same
        // call, so this happens once.
        Data += AttackBytes;
        LoopBuffer = MakeBuffer(LoopBytes, Data, LoopBytes);
        if (!LoopBuffer)
        {
            State = Failed;
            break;
        }
        State = FillLoop;
        [[fallthrough]];
    case FillLoop:
    {
        const int32_t Result = DSBufferEx::EndAsyncWrite(Job);
        if (Result == 2)
            return;
        Job = nullptr;
        State = Result == 3 ? Done : Failed;
        break;
    }
    default:
        break;
    }
    // A failure while making the loop also drops the finished attack, so half a pair is not handed
    // out.
    if (State == Failed)
        ReleaseBuffers();
}
