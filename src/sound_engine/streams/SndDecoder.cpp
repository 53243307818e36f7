/*
 * Holds the input handling that the decoders share, the plain PCM reader, and the factory that
 * picks a decoder by coding. A decoder borrows one byte input at a time through Connect and never
 * deletes it. Reads first ask ReadState whether they may run, then pull bytes from the input and
 * answer in whole frames. Once the end of the stream has been delivered the state becomes ended,
 * and later reads answer Finished.
 */
#include "sound_engine/streams/SndDecoder.h"

#include "sound_engine/base/SndError.h"
#include "sound_engine/streams/SndBlockAdpcmDecoder.h"
#include "sound_engine/streams/SndImaAdpcmDecoder.h"
#include "sound_engine/streams/SndVorbisReader.h"

int32_t TSndDecoder::Connect(SndByteInput* NewInput)
{
    // A refusal leaves the present connection as it is.
    if (!NewInput || ConnectCount != 0 || NewInput->FormatTag() != SndDecode::EncodedTag)
        return -1;
    Input = NewInput;
    ConnectCount = 1;
    return 0;
}

void TSndDecoder::Disconnect()
{
    if (ConnectCount)
        --ConnectCount;
    Input = nullptr;
}

int32_t TSndDecoder::Reconnect(SndByteInput* NewInput)
{
    // The old input is dropped first, so if the new one is refused the decoder is left with none.
    Disconnect();
    return Connect(NewInput);
}

int32_t TSndDecoder::ReadState() const
{
    // The ended state is tested first, so a finished decoder answers Finished even when its input
    // has gone.
    if (State == SndNodeEnded)
        return SndDecode::Finished;
    if (State == SndNodePaused)
        return SndDecode::Paused;
    return Input ? Readable : SndDecode::Error;
}

int32_t TPcmReader::SetFormat(const SndFormat& NewFormat)
{
    return NewFormat.Bits == 16 ? SndNode::SetFormat(NewFormat) : 0;
}

int32_t TPcmReader::Read(const SndReadRequest& Request, uint32_t& Produced)
{
    Produced = 0;
    if (const int32_t Blocked = ReadState(); Blocked != Readable)
        return Blocked;
    const uint32_t FrameBytes = BytesPerFrame();
    uint32_t Count = 0;
    const int32_t Result = Input->ReadBytes(Request.Frames * FrameBytes, Request.Buffer, Count, this, true);
    // Counts whole frames only: with 4-byte frames, 250 bytes at the end of a stream give 62
    // frames.
    Produced = Count / FrameBytes;
    // The last read can still carry frames; only the next one is answered Finished.
    if (Result == SndDecode::EndOfStream)
        State = SndNodeEnded;
    return Result;
}

void TPcmReader::SeekToTime(SndReal Time)
{
    if (!Input)
        return;
    // The product needs 64 bits: 1.5 seconds is 98304, and times 44100 that exceeds 32 bits before
    // the shift brings it to 66150 frames. Seeking by whole frames keeps the channels aligned.
    const int64_t Frames = (int64_t(Time) * int64_t(Format.Frequency)) >> 16;
    Input->SeekToByte(uint32_t(Frames * BytesPerFrame()));
}

float TPcmReader::GetTime() const
{
    if (State == SndNodeEnded)
        return -2.0f;
    if (!Input || !Format.Frequency)
        return 0.0f;
    const int32_t Position = Input->GetBytePositionFor(static_cast<const TSndDecoder*>(this));
    // A negative position is a 16.16 state value, so -131072 becomes -2.0.
    if (Position < 0)
        return float(Position) / 65536.0f;
    return float(uint32_t(Position) / BytesPerFrame()) / float(Format.Frequency);
}

namespace
{
template <class TDecoder>
int32_t CreateWith(TSndDecoder** Out, const SndDecoderResource& Resource, const SndFormat& OutputFormat)
{
    TDecoder* Decoder = new TDecoder(Resource);
    if (!Decoder)
        return -1;
    // The caller's pointer is set only after the format is accepted, so a failure leaves it null.
    if (!Decoder->SetFormat(OutputFormat))
    {
        delete Decoder;
        return -1;
    }
    *Out = Decoder;
    return 0;
}
} // namespace

int32_t SndCreateDecoder(TSndDecoder** Out, int32_t Coding, const SndDecoderResource& Resource,
                         const SndFormat& OutputFormat)
{
    *Out = nullptr;
    switch (Coding)
    {
    case SndCodingPcm: return CreateWith<TPcmReader>(Out, Resource, OutputFormat);
    case SndCodingBlockAdpcm: return CreateWith<TAdpcm>(Out, Resource, OutputFormat);
    case SndCodingImaAdpcm: return CreateWith<TImaAdpcm>(Out, Resource, OutputFormat);
    case SndCodingVorbis: return CreateWith<TOggVorbisReader>(Out, Resource, OutputFormat);
    default: SND_fn_vDisplayError(SndErrInvalidResourceType, ""); return -1;
    }
}
