#pragma once
// What a stream tool needs to play a sample from its file: the coding its
// format tag names, the decoded format, and the byte range to stream (in
// the streamed file, or in memory for a sample held in a bank). Multitracks
// keep their own description (the demultiplexer reads their tracks).
//
// Format tags: 1 PCM, 2 block ADPCM, 0x11 IMA ADPCM, 0x674F to 0x6751 and
// 0x676F to 0x6771 Ogg Vorbis.

#include "sound_engine/resources/SndResource.h"
#include "sound_engine/streams/SndMultiTrackTools.h"
#include "sound_engine/streams/SndStreamTools.h"

#include <cstdint>

// The coding of a format tag; 0 for one no decoder reads.
int32_t SndCodingOfFormatTag(uint32_t Tag);

// Fills the stream tool's resource and range of a sample: true, or false
// (nothing filled) for another type, a record not loaded, an unknown
// coding, a format without rate or channels, or a streamed sample without
// a file name. The range's rate of bytes is the data's length over its
// duration.
bool SndDescribeStreamedSample(const _tdstBlockResourceMem* Mem, const char* FileName, SndStreamDesc& Desc,
                               SndStreamResource& Stream);

// Fills the multitrack tools' resource and range: true, or false for
// another type, a record not loaded, a track count outside 2..11, a track
// without rate or channels or of an unknown coding, or a streamed
// multitrack without a file name. A track routed anywhere (routing 0 to 2)
// is positioned on its own; routing 3 mixes it into the voice.
bool SndDescribeMultiTrack(const _tdstBlockResourceMem* Mem, SndStreamDesc& Desc, SndMultiTrackResource& Stream);
