#include "sound_engine/voice/SndStreamVoiceAllocator.h"

#include <algorithm>

SndStreamVoiceAllocator::SndStreamVoiceAllocator(uint32_t Limit) : Limit(Limit) {}

SndStreamVoiceAllocator::~SndStreamVoiceAllocator()
{
    for (FVoice& Voice : Voices)
        if (Voice.Instance && Routines && Routines->StopAndRelease)
            Routines->StopAndRelease(Context, Voice.Instance);
}

void SndStreamVoiceAllocator::SetRoutines(const SndInstanceRoutines* Table, void* NewContext, int32_t NewChannel)
{
    Routines = Table;
    Context = NewContext;
    Channel = NewChannel;
}

SndStreamVoiceAllocator::FVoice* SndStreamVoiceAllocator::Find(int32_t Id)
{
    const auto At = std::find_if(Voices.begin(), Voices.end(), [Id](const FVoice& Each) { return Each.Id == Id; });
    return At == Voices.end() ? nullptr : &*At;
}

const SndStreamVoiceAllocator::FVoice* SndStreamVoiceAllocator::Find(int32_t Id) const
{
    return const_cast<SndStreamVoiceAllocator*>(this)->Find(Id);
}

void SndStreamVoiceAllocator::Drop(int32_t Id)
{
    std::erase_if(Voices, [Id](const FVoice& Each) { return Each.Id == Id; });
}

int32_t SndStreamVoiceAllocator::Create(const void* Runtime, const _SoundParam& Params, uint32_t Priority)
{
    if (!Runtime || !Routines || !Routines->Create)
        return -1;
    FVoice Voice;
    Voice.Id = NextId++;
    if (NextId <= 0)
        NextId = 1;
    Voice.Runtime = Runtime;
    Voice.Params = Params;
    Voice.Priority = Priority;
    Voices.push_back(Voice);
    return Voice.Id;
}

int32_t SndStreamVoiceAllocator::SetParams(int32_t Id, const _SoundParam& Params)
{
    FVoice* Voice = Find(Id);
    if (!Voice)
        return 0;
    if (Voice->Ended)
    {
        Drop(Id);
        return 0;
    }
    Voice->Params = Params;
    if (Voice->Instance && !Routines->SetParams(Context, Voice->Instance, Params))
    {
        Drop(Id);
        return 0;
    }
    return 1;
}

int32_t SndStreamVoiceAllocator::ReleaseIfFinished(int32_t Id)
{
    FVoice* Voice = Find(Id);
    if (!Voice)
        return 0;
    if (!Voice->Ended && (!Voice->Instance || Routines->ReleaseIfFinished(Context, Voice->Instance)))
        return 1; // playing, or waiting for room
    Drop(Id);
    return 0;
}

void SndStreamVoiceAllocator::StopAndRelease(int32_t Id)
{
    FVoice* Voice = Find(Id);
    if (!Voice)
        return;
    if (Voice->Instance)
        Routines->StopAndRelease(Context, Voice->Instance);
    Drop(Id);
}

void SndStreamVoiceAllocator::Pause(int32_t Id)
{
    FVoice* Voice = Find(Id);
    if (!Voice || Voice->Paused)
        return;
    Voice->Paused = true;
    if (Voice->Instance)
        Routines->Pause(Context, Voice->Instance);
}

void SndStreamVoiceAllocator::Resume(int32_t Id)
{
    FVoice* Voice = Find(Id);
    if (!Voice || !Voice->Paused)
        return;
    Voice->Paused = false;
    if (Voice->Instance)
        Routines->Resume(Context, Voice->Instance);
}

float SndStreamVoiceAllocator::GetPosition(int32_t Id) const
{
    const FVoice* Voice = Find(Id);
    if (!Voice)
        return -1.0f;
    return Voice->Instance ? Routines->GetPosition(Context, Voice->Instance) : Voice->Position;
}

void SndStreamVoiceAllocator::Silence(FVoice& Voice)
{
    if (Voice.Instance)
    {
        Voice.Position = Routines->GetPosition(Context, Voice.Instance);
        Routines->StopAndRelease(Context, Voice.Instance);
        Voice.Instance = nullptr;
    }
    // A one-shot sound that loses its place is over; a loop waits.
    if (!Routines->HasLoop || !Routines->HasLoop(Voice.Runtime))
        Voice.Ended = true;
}

void SndStreamVoiceAllocator::Allocate()
{
    if (!Routines)
        return;
    // A paused voice keeps what it has and takes no place in the ranking.
    std::vector<FVoice*> Ranked;
    for (FVoice& Voice : Voices)
        if (!Voice.Ended && !Voice.Paused)
            Ranked.push_back(&Voice);
    std::stable_sort(Ranked.begin(), Ranked.end(), [](const FVoice* A, const FVoice* B) {
        if (A->Params.Volume != B->Params.Volume)
            return A->Params.Volume > B->Params.Volume;
        if (A->Priority != B->Priority)
            return A->Priority > B->Priority;
        return A->Id < B->Id;
    });
    uint32_t Audible = 0;
    // Silence first, so that the instances given up make room for the others.
    std::vector<FVoice*> Keep;
    for (FVoice* Voice : Ranked)
        if (Voice->Params.Volume >= CullLevel && Audible < Limit)
        {
            Keep.push_back(Voice);
            ++Audible;
        }
        else
            Silence(*Voice);
    for (FVoice* Voice : Keep)
        if (!Voice->Instance)
        {
            Voice->Instance = Routines->Create(Context, Voice->Runtime, Voice->Params, Voice->Priority);
            if (!Voice->Instance)
                Voice->Ended = true;
        }
}

uint32_t SndStreamVoiceAllocator::AudibleCount() const
{
    return uint32_t(std::count_if(Voices.begin(), Voices.end(), [](const FVoice& Each) { return Each.Instance; }));
}

bool SndStreamVoiceAllocator::IsAudible(int32_t Id) const
{
    const FVoice* Voice = Find(Id);
    return Voice && Voice->Instance;
}
