/*
 * Decodes an Ogg Vorbis byte stream from the input node into interleaved 16-bit frames. Pull moves
 * bytes into the Ogg sync layer, from which pages go to the stream, packets to the Vorbis decoder
 * and decoded floats through Drain to the caller's buffer. The first reads go through
 * ParseHeaders, which can stop for lack of input and carry on at the next call. InputState is 0
 * while the input may have more, 1 when it has ended but buffered data may remain, and 2 when
 * decoding is over. LastData is 1 while a LastRequested result still has to be passed on to the
 * caller.
 */
#include "sound_engine/streams/SndVorbisReader.h"

#include "sound_engine/base/SndError.h"

#include <algorithm>
#include <cmath>

TOggVorbisReader::~TOggVorbisReader()
{
    Clear();
}

// Frees in the reverse order of setup, because the block refers to the decoder state and that to
// the stream info. Each stage has its own flag, so a header parse that stopped halfway is released
// correctly and a second call does nothing.
void TOggVorbisReader::Clear()
{
    if (DspReady)
    {
        vorbis_block_clear(&Block);
        vorbis_dsp_clear(&Dsp);
        DspReady = false;
    }
    if (InfoReady)
    {
        vorbis_comment_clear(&Comment);
        vorbis_info_clear(&Info);
        InfoReady = false;
    }
    if (StreamReady)
    {
        ogg_stream_clear(&Stream);
        StreamReady = false;
    }
    if (SyncReady)
    {
        ogg_sync_clear(&Sync);
        SyncReady = false;
    }
    Parsed = false;
    HeaderCount = 0;
}

void TOggVorbisReader::Reset()
{
    SndNode::Reset();
    // The input is only let go, not deleted; one must be attached again before the next read.
    Input = nullptr;
    ConnectCount = 0;
    Clear();
    LastData = 0;
    InputState = 0;
    InputBytes = 0;
    Delivered = 0;
}

void TOggVorbisReader::SeekToTime(SndReal)
{
    if (Input)
        Input->SeekToByte(0);
}

// Seconds of audio handed out so far, or -2 once the node has ended: 22050 frames at 44100 Hz give
// 0.5.
float TOggVorbisReader::GetTime() const
{
    if (State == SndNodeEnded)
        return -2.0f;
    return Format.Frequency ? float(Delivered) / float(Format.Frequency) : 0.0f;
}

int32_t TOggVorbisReader::Fail()
{
    State = SndNodeEnded;
    return SndDecode::Error;
}

void TOggVorbisReader::NoteInputResult(int32_t Result)
{
    if (Result == SndDecode::LastRequested)
        LastData = 1;
    else if (Result == SndDecode::EndOfStream)
    {
        // A LastRequested still waiting to be reported (1) is kept; otherwise the end leaves
        // nothing to announce.
        if (LastData == 0)
            LastData = 2;
        // Not 2 yet, since the bytes that came with this result and those already buffered are
        // still to be decoded.
        InputState = 1;
    }
}

int32_t TOggVorbisReader::Pull(uint32_t& Count)
{
    Count = 0;
    char* Target = ogg_sync_buffer(&Sync, SndVorbisPullBytes);
    if (!Target)
        return SndDecode::Error;
    const int32_t Result = Input->ReadBytes(SndVorbisPullBytes, Target, Count, this, true);
    // The count goes to ogg_sync_wrote, which must not be told of more bytes than were reserved
    // above.
    Count = std::min(Count, SndVorbisPullBytes);
    InputBytes += Count;
    if (Result != SndDecode::NotReady)
        NoteInputResult(Result);
    ogg_sync_wrote(&Sync, long(Count));
    return Result;
}

// Can be called again after Pending: SyncReady, StreamReady and HeaderCount record how far it got,
// so finished steps are not repeated.
TOggVorbisReader::EParse TOggVorbisReader::ParseHeaders()
{
    if (!SyncReady)
    {
        ogg_sync_init(&Sync);
        SyncReady = true;
        HeaderCount = 0;
    }
    if (!StreamReady)
    {
        if (ogg_sync_pageout(&Sync, &Page) != 1)
        {
            uint32_t Count = 0;
            const int32_t Result = Pull(Count);
            if (Result == SndDecode::NotReady)
                return EParse::Pending;
            if (Result < 0 || Result == SndDecode::Paused || Result == SndDecode::Finished)
                return EParse::Failed;
            // The first page must be complete after this one pull. A short pull fails without a
            // message, a full one is reported as not being Ogg.
            if (ogg_sync_pageout(&Sync, &Page) != 1)
            {
                if (Count >= SndVorbisPullBytes)
                    SND_fn_vDisplayError(SndErrReadFile, "Input does not appear to be an Ogg bitstream.");
                return EParse::Failed;
            }
        }
        // The stream takes the first page's serial number, and pages carrying another one are
        // refused by ogg_stream_pagein.
        ogg_stream_init(&Stream, ogg_page_serialno(&Page));
        StreamReady = true;
        vorbis_info_init(&Info);
        vorbis_comment_init(&Comment);
        InfoReady = true;
        if (ogg_stream_pagein(&Stream, &Page) < 0)
        {
            SND_fn_vDisplayError(SndErrReadFile, "Error reading first page of Ogg bitstream data.");
            return EParse::Failed;
        }
        if (ogg_stream_packetout(&Stream, &Packet) != 1)
        {
            SND_fn_vDisplayError(SndErrReadFile, "Error reading initial header packet.");
            return EParse::Failed;
        }
        if (vorbis_synthesis_headerin(&Info, &Comment, &Packet) < 0)
        {
            SND_fn_vDisplayError(SndErrReadFile, "This Ogg bitstream does not contain Vorbis audio data.");
            return EParse::Failed;
        }
        HeaderCount = 1;
    }
    // Vorbis has three header packets, in fixed order. One page may complete none, one or both of
    // the remaining two, hence the inner loop over packets.
    while (HeaderCount < 3)
    {
        const int32_t PageResult = ogg_sync_pageout(&Sync, &Page);
        if (PageResult == 1)
        {
            ogg_stream_pagein(&Stream, &Page);
            while (HeaderCount < 3)
            {
                const int32_t PacketResult = ogg_stream_packetout(&Stream, &Packet);
                if (PacketResult == 0)
                    break;
                if (PacketResult < 0 || vorbis_synthesis_headerin(&Info, &Comment, &Packet) < 0)
                {
                    SndReportFormatted(false, SndErrReadFile, "Corrupt secondary header in OggVorbis resource 0x%x.",
                                       Resource.Id);
                    return EParse::Failed;
                }
                ++HeaderCount;
            }
            continue;
        }
        if (PageResult < 0)
            continue; // bytes skipped to the next page
        uint32_t Count = 0;
        const int32_t Result = Pull(Count);
        if (Result == SndDecode::NotReady)
            return EParse::Pending;
        // Only an empty pull counts as the end here, because a last pull may still bring the
        // missing headers. Without this test the loop would never finish on an exhausted input.
        if (Count == 0)
        {
            SND_fn_vDisplayError(SndErrReadFile, "End of file before finding all Vorbis headers!");
            return EParse::Failed;
        }
    }
    // The frames are written as the output format has them: a stream of
    // another channel count or rate would be played wrong or overrun them.
    if (Info.channels != int32_t(Format.Channels))
    {
        SndReportFormatted(false, SndErrReadFile, "OggVorbis resource 0x%x has %d channels, its voice %u.", Resource.Id,
                           Info.channels, Format.Channels);
        return EParse::Failed;
    }
    if (vorbis_synthesis_init(&Dsp, &Info) != 0)
        return EParse::Failed;
    vorbis_block_init(&Dsp, &Block);
    // Set only when both decoder and block exist, as Clear releases the two together.
    DspReady = true;
    State = SndNodeRunning;
    Parsed = true;
    return EParse::Done;
}

// Copies decoded frames until Wanted is reached or the decoder runs dry, and returns whether the
// request is full. OutFrames carries on from its current value, so repeated calls append.
bool TOggVorbisReader::Drain(int16_t* Out, uint32_t Wanted, uint32_t& OutFrames)
{
    const uint32_t ChannelCount = Format.Channels;
    float** Pcm = nullptr;
    int32_t Pending = 0;
    while (OutFrames < Wanted && (Pending = vorbis_synthesis_pcmout(&Dsp, &Pcm)) > 0)
    {
        const uint32_t Take = std::min(uint32_t(Pending), Wanted - OutFrames);
        // Interleaved position: in stereo, frame 3 of channel 1 lands at index 7.
        int16_t* Target = Out + size_t(OutFrames) * ChannelCount;
        // Channel by channel without branches, so the loop vectorises:
        // limited, then truncated toward zero; NaN decodes to 0.
        for (uint32_t Channel = 0; Channel < ChannelCount; ++Channel)
        {
            const float* In = Pcm[Channel];
            int16_t* To = Target + Channel;
            for (uint32_t Frame = 0; Frame < Take; ++Frame)
            {
                float Scaled = In[Frame] * 32767.0f;
                Scaled = Scaled == Scaled ? Scaled : 0.0f;
                // Decoded samples may exceed full scale: 1.5 scales to 49150 and is held at 32767
                // instead of overflowing the 16-bit conversion.
                Scaled = std::min(std::max(Scaled, -32768.0f), 32767.0f);
                To[size_t(Frame) * ChannelCount] = int16_t(int32_t(Scaled));
            }
        }
        // Consumes only what was copied. With 1024 frames pending and 1000 wanted, 24 stay in the
        // decoder for the next read.
        vorbis_synthesis_read(&Dsp, int32_t(Take));
        OutFrames += Take;
        Delivered += Take;
    }
    return OutFrames >= Wanted;
}

int32_t TOggVorbisReader::Read(const SndReadRequest& Request, uint32_t& Produced)
{
    Produced = 0;
    if (const int32_t Blocked = ReadState(); Blocked != Readable)
        return Blocked;
    if (!Parsed)
    {
        const EParse Parse = ParseHeaders();
        if (Parse == EParse::Failed)
            return Fail();
        if (Parse == EParse::Pending)
            return SndDecode::NotReady;
    }
    const uint32_t Wanted = Request.Frames;
    uint32_t OutFrames = 0;
    auto Full = [&]()
    {
        Produced = OutFrames;
        // The input's notice is held back until a request is filled, then given in place of Data
        // and marked as passed on.
        if (LastData == 1)
        {
            LastData = 2;
            return SndDecode::LastRequested;
        }
        return SndDecode::Data;
    };
    // Frames left over from the previous read come first, and may fill the request without
    // touching the input.
    if (Drain(Request.Buffer, Wanted, OutFrames))
        return Full();
    while (InputState != 2)
    {
        int32_t PacketResult;
        while ((PacketResult = ogg_stream_packetout(&Stream, &Packet)) != 0)
        {
            if (PacketResult < 0)
                continue; // a hole in the packets: the next one starts afresh
            // A packet that does not decode as audio is skipped and decoding goes on with the
            // next.
            if (vorbis_synthesis(&Block, &Packet) == 0)
                vorbis_synthesis_blockin(&Dsp, &Block);
            if (Drain(Request.Buffer, Wanted, OutFrames))
                return Full();
        }
        const int32_t PageResult = ogg_sync_pageout(&Sync, &Page);
        if (PageResult > 0)
        {
            ogg_stream_pagein(&Stream, &Page);
            continue;
        }
        if (PageResult < 0)
        {
            // Corrupt data inside the stream: reported once, and the voice
            // ends here instead of playing whatever follows the damage.
            SndReportFormatted(false, SndErrReadFile, "Corrupt or missing data in OggVorbis bitstream (resource 0x%x).",
                               Resource.Id);
            InputState = 2;
            State = SndNodeEnded;
            Produced = OutFrames;
            return SndDecode::Error;
        }
        // Reached only when no buffered packet or page is left, so an ended input now really means
        // the end.
        if (InputState == 1)
        {
            InputState = 2;
            break;
        }
        uint32_t Count = 0;
        const int32_t Result = Pull(Count);
        if (Result == SndDecode::NotReady)
        {
            // Frames already copied have left the decoder, so the partial count must be reported;
            // the next call continues after them.
            Produced = OutFrames;
            return SndDecode::NotReady;
        }
        if (Result < 0 || Result == SndDecode::Paused || Result == SndDecode::Finished)
        {
            State = SndNodeEnded;
            Produced = OutFrames;
            return SndDecode::Error;
        }
    }
    // The last request is usually only partly filled, and the caller learns its length from
    // Produced.
    Produced = OutFrames;
    return SndDecode::EndOfStream;
}
