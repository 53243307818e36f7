/*
 * Gives the sound engine file access through handles, each pointing to a heap object that owns a
 * plat::File. Paths come in as UTF-8 and are converted for the platform layer. Opening creates the
 * object and SND_fn_vCloseFileSnd deletes it; in between, FileOf turns a handle into its file or
 * null. Failures show in the return values, and many also leave a code for SndLastFileError.
 */
#include "sound_engine/io/SndFile.h"

#include "sound_engine/base/SndError.h"

#include "platform/win32/File.h"
#include "platform/win32/FileSystem.h"
#include "platform/win32/Paths.h"
#include "platform/win32/SystemInfo.h"
#include "platform/win32/TextConvert.h"

#include <cerrno>

// The system's open file behind a handle.
struct SndFileObject
{
    plat::File File;
};

namespace
{

// Kept per thread, so a failure on one thread doesn't overwrite another's code. Only reading
// resets it to 0; after other successful calls it may still hold an older code.
thread_local int32_t GLastFileError = 0;

plat::File* FileOf(SndFileHandle Handle)
{
    return Handle && Handle != SndInvalidFile() ? &Handle->File : nullptr;
}

SndFileHandle Wrap(plat::File&& Opened)
{
    if (!Opened.IsOpen())
    {
        GLastFileError = Opened.LastError();
        return SndInvalidFile();
    }
    return new SndFileObject{std::move(Opened)};
}

} // namespace

SndFileHandle SndInvalidFile()
{
    // Differs from null, but FileOf rejects both, so neither is ever dereferenced.
    return reinterpret_cast<SndFileHandle>(intptr_t(-1));
}

std::u16string SndEnginePath(const char* Path)
{
    return Path ? plat::FromUtf8(Path) : std::u16string();
}

SndFileHandle SND_fn_hOpenFileReadSnd(const char* Path)
{
    if (!Path || !*Path)
    {
        GLastFileError = ENOENT;
        return SndInvalidFile();
    }
    return Wrap(plat::File::OpenForReading(SndEnginePath(Path).c_str()));
}

SndFileHandle SND_fn_hOpenFileWriteSnd(const char* Path)
{
    if (!Path || !*Path)
    {
        GLastFileError = ENOENT;
        return SndInvalidFile();
    }
    return Wrap(plat::File::OpenForWriting(SndEnginePath(Path).c_str(), plat::FileWrite::ReadToo));
}

uint32_t SND_fn_ulReadFileSnd(SndFileHandle Handle, uint32_t Count, void* Buffer)
{
    plat::File* File = FileOf(Handle);
    GLastFileError = 0;
    // A null Buffer is accepted when Count is 0.
    if (!File || (!Buffer && Count))
    {
        GLastFileError = EBADF;
        return 0;
    }
    const int64_t Read = File->Read(Buffer, Count);
    if (Read < 0)
    {
        GLastFileError = File->LastError();
        return 0;
    }
    // May be less than Count. A result of 0 can mean an error or no bytes read; the code, reset
    // above, tells them apart.
    return uint32_t(Read);
}

uint32_t SND_fn_ulWriteFileSnd(SndFileHandle Handle, uint32_t Count, const void* Buffer)
{
    plat::File* File = FileOf(Handle);
    if (!File || (!Buffer && Count))
        return 0;
    if (!File->Write(Buffer, Count))
    {
        GLastFileError = File->LastError();
        return 0;
    }
    // All or nothing: the result is Count or 0, never a part.
    return Count;
}

// Origin 0 is the start, 1 the current position and 2 the end. Another value is reported and then
// treated as the start.
uint32_t SND_fn_ulSeekFileSnd(SndFileHandle Handle, int32_t Distance, int32_t Origin)
{
    plat::SeekOrigin From = plat::SeekOrigin::Begin;
    if (Origin == 1)
        From = plat::SeekOrigin::Current;
    else if (Origin == 2)
        From = plat::SeekOrigin::End;
    else if (Origin != 0)
        SND_fn_vDisplayError(SndErrReadFile, "Bad _eOrigin parameter for SND_fn_lSeekFileSnd.");
    plat::File* File = FileOf(Handle);
    if (!File || !File->Seek(Distance, From))
        return 0xFFFFFFFFu;
    return uint32_t(File->Tell());
}

bool SndSeekFileTo(SndFileHandle Handle, uint64_t Position)
{
    plat::File* File = FileOf(Handle);
    // The limit keeps the cast to int64_t below from turning negative.
    if (!File || Position > uint64_t(INT64_MAX))
        return false;
    if (!File->Seek(int64_t(Position), plat::SeekOrigin::Begin))
    {
        GLastFileError = File->LastError();
        return false;
    }
    return true;
}

void SND_fn_vCloseFileSnd(SndFileHandle Handle)
{
    // Null and the invalid handle are ignored. A closed handle must not be used again, as its
    // object is gone.
    if (FileOf(Handle))
        delete Handle;
}

uint32_t SND_fn_ulGetFileSize(SndFileHandle Handle)
{
    const int64_t Size = SndGetFileSize64(Handle);
    // Keeps the low 32 bits, so 4294967306 bytes give 10; SndGetFileSize64 returns the full size.
    // A failure gives 0, the same as an empty file.
    return Size < 0 ? 0 : uint32_t(uint64_t(Size));
}

int64_t SndGetFileSize64(SndFileHandle Handle)
{
    plat::File* File = FileOf(Handle);
    return File ? File->Size() : -1;
}

bool SND_fn_bTestFileExistSnd(const char* Path)
{
    if (!Path || !*Path)
        return false;
    // Lists the path and looks for at least one entry, so the file isn't opened.
    return !plat::ListDirectory(SndEnginePath(Path).c_str(), true, true).empty();
}

bool SND_fn_bDeleteFile(const char* Path)
{
    return Path && *Path && plat::RemoveFile(SndEnginePath(Path).c_str());
}

char SND_fn_cGetDirectorySeparator()
{
    return '\\';
}

int32_t SndLastFileError()
{
    return GLastFileError;
}
