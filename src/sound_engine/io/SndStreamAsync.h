#pragma once
// The asynchronous stream reader: streamed sound is read by a fixed number
// of reader threads into a ring per stream, from which the mixer and the
// streaming tools take it out. Nothing here knows sound formats.
//
// A stream is driven by one thread at a time; the reader threads and any
// number of streams may run at once.

#include <cstdint>

struct SndAsyncStream;
using SndStreamHandle = SndAsyncStream*;

// The "no stream" handle (all bits set).
SndStreamHandle SndInvalidStream();

// Answers of SND_fn_eSynchStreamAsyncSnd.
enum ESndStreamStatus : int32_t
{
    SndStreamDelivered = 0,   // the wanted bytes, more to come (also for 0 wanted)
    SndStreamLastDelivered = 1, // the wanted bytes, the last of the stream
    SndStreamRingTooSmall = 2, // more wanted than the ring holds: all it had
    SndStreamEnded = 3,        // the rest (fewer than wanted), or a read error (count 0)
    SndStreamNotReady = 4,     // not enough in the ring yet: nothing
    SndStreamInvalid = 5,      // null or the "no stream" handle
};

// Starts Count reader threads (Count is also a factor of every ring size);
// a prefetch of Count times the prefetch length above MaxSeconds is
// reported (code 8) and accepted. False when Count is 0 or a reader cannot
// start (then nothing of the start-up is left).
bool SND_fn_bInitStreamAsyncSnd(uint32_t Count, float MaxSeconds);
// Stops the readers; requests still queued are released, and streams still
// open answer "ended" until they are destroyed.
void SND_fn_vDesInitStreamAsyncSnd();
bool SndIsStreamModuleRunning();
// Prefetch 0.01 s instead of 0.7 s (for the editor); before streams are made.
void SND_fn_vEnableSmallPrefetchForDaduvIzozuv();
// The prefetch length in seconds, and its reset to the start value (tests).
float SndGetStreamPrefetchLength();
void SndResetStreamPrefetchLength();

// A stream of the file at BytesPerSecond (-2: 102400), or the invalid
// handle; the file opens at the first read. Its ring is the prefetch times
// the reader count times the rate, at least 16000 bytes, a multiple of 32.
SndStreamHandle SND_fn_hCreateStreamAsyncSnd(const char* FileName, int32_t BytesPerSecond);
// Starts reading Length bytes from Offset (ignored for an invalid handle, a
// zero length or a stream already reading).
void SND_fn_vStartStreamAsyncSnd(SndStreamHandle Stream, uint32_t Offset, uint32_t Length);
// Takes up to Wanted bytes out of the ring into Destination and keeps the
// reader busy; the count delivered goes to OutCount (may be null).
int32_t SND_fn_eSynchStreamAsyncSnd(SndStreamHandle Stream, uint32_t Wanted, void* Destination, uint32_t* OutCount);
// Every byte of the range has arrived.
bool SND_fn_bIsLastStreamAsyncDoneSnd(SndStreamHandle Stream);
// Back to idle; a read under way is left to finish and its bytes dropped.
void SND_fn_vAbortLastStreamAsyncSnd(SndStreamHandle Stream);
void SND_fn_vDestroyStreamAsyncSnd(SndStreamHandle Stream);

// The ring's size and the stream's state (0 idle, 1 reading, 2 done).
uint32_t SndGetStreamRingSize(SndStreamHandle Stream);
int32_t SndGetStreamState(SndStreamHandle Stream);
