#include "Launch/WindowsFileService.h"

#include "Launch/Uz2Format.h"
#include "Launch/WindowsFileStreams.h"
#include "core/LogOutput.h"
#include "platform/win32/File.h"
#include "platform/win32/FileSystem.h"
#include "platform/win32/SystemInfo.h"

#include <cerrno>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

constinit FWindowsFileService GWindowsFileService;

namespace
{

constexpr bool IsSeparator(char16_t C)
{
    return C == u'\\' || C == u'/';
}

// Parts of a path that name no folder of their own: the empty text, a drive
// ("C:"), a lone separator, and the network forms "\\", "\\server" and
// "\\server\share".
bool IsRootPath(std::u16string_view Path)
{
    if (Path.empty())
        return true;
    if (Path.size() == 2 && Path[1] == u':' &&
        ((Path[0] >= u'A' && Path[0] <= u'Z') || (Path[0] >= u'a' && Path[0] <= u'z')))
        return true;
    if (Path.size() == 1 && IsSeparator(Path[0]))
        return true;
    if (Path.size() < 2 || !IsSeparator(Path[0]) || !IsSeparator(Path[1]))
        return false;
    // After "\\": at most a server name, one separator and a share name.
    int32_t Separators = 0;
    for (size_t I = 2; I < Path.size(); ++I)
        if (IsSeparator(Path[I]))
        {
            if (I == 2 || IsSeparator(Path[I - 1]))
                return false;
            ++Separators;
        }
    return Separators == 0 || (Separators == 1 && !IsSeparator(Path.back()));
}

// The folder part of a pattern: the text before its last separator.
std::u16string_view FolderOf(std::u16string_view Pattern)
{
    const size_t Slash = Pattern.find_last_of(u"\\/");
    return Slash == std::u16string_view::npos ? std::u16string_view() : Pattern.substr(0, Slash);
}

// Copies report nothing: their result code says what failed.
class FSilentOutput final : public FLogOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t*) override {}
    void WriteEvent(const char16_t*, FName) override {}
};

// A reading stream as the source and a writing stream as the sink of the
// copy loops.
struct FStreamSource
{
    FSerializer& Reader;

    int64_t Remaining() { return int64_t(Reader.GetTotalSize()) - Reader.GetPosition(); }
    bool Read(void* Dest, int32_t Count)
    {
        Reader.TransferBytes(Dest, Count);
        return Reader.Error == 0;
    }
};

struct FStreamSink
{
    FSerializer& Writer;

    bool Write(const void* Source, int32_t Count)
    {
        Writer.TransferBytes(const_cast<void*>(Source), Count);
        return Writer.Error == 0;
    }
};

// Asks the progress callback after each block whenever the whole percentage
// of the source done has changed.
class FProgressPoll
{
public:
    FProgressPoll(FCopyProgress* InProgress, FSerializer& InSource) : Progress(InProgress), Source(InSource) {}

    bool operator()()
    {
        if (!Progress)
            return true;
        const int64_t Total = Source.GetTotalSize();
        const int64_t Done = Source.GetPosition();
        const int64_t Percent = Total > 0 ? Done * 100 / Total : 100;
        if (Percent == LastPercent)
            return true;
        LastPercent = Percent;
        return Progress->Poll(Total > 0 ? float(double(Done) / double(Total)) : 1.0f);
    }

private:
    FCopyProgress* Progress;
    FSerializer& Source;
    int64_t LastPercent = 0;
};

template <class TAfterBlock>
int32_t CopyPlainStream(FStreamSource& Source, FStreamSink& Sink, FUz2Buffers& Buffers, TAfterBlock&& AfterBlock)
{
    while (Source.Remaining() > 0)
    {
        const int32_t Count = Source.Remaining() < Uz2ChunkSize ? int32_t(Source.Remaining()) : Uz2ChunkSize;
        if (!Source.Read(Buffers.Expanded, Count))
            return COPY_ReadFail;
        if (!Sink.Write(Buffers.Expanded, Count))
            return COPY_WriteFail;
        if (!AfterBlock())
            return COPY_Canceled;
    }
    return COPY_OK;
}

// Creates a new file beside Dest for the copy, never touching an existing
// file (one left by an interrupted copy is skipped, not reused).
FSerializer* CreateCopyFile(const FString& Dest, FLogOutput* Errors, FString& OutName)
{
    for (int32_t Attempt = 0; Attempt < 64; ++Attempt)
    {
        OutName = Dest + u".~copy" + FString::FromInt(Attempt);
        plat::File Handle = plat::File::OpenForWriting(*OutName, plat::FileWrite::NoReplaceExisting);
        if (Handle.IsOpen())
        {
            if (FSerializer* Writer = new FWindowsFileWriter(std::move(Handle), Errors, 0))
                return Writer;
            plat::RemoveFile(*OutName, true);
            return nullptr;
        }
        if (Handle.LastError() != EEXIST)
            return nullptr;
    }
    return nullptr;
}

} // namespace

void FWindowsFileService::Startup(int32_t)
{
}

void FWindowsFileService::Shutdown()
{
}

FSerializer* FWindowsFileService::OpenForReading(const char16_t* Path, uint32_t, FLogOutput* ErrorOutput)
{
    plat::File Handle = plat::File::OpenForReading(Path);
    if (!Handle.IsOpen())
        return nullptr;
    const int64_t Size = Handle.Size();
    if (Size < 0 || Size > INT32_MAX)
        return nullptr;
    return new FWindowsFileReader(std::move(Handle), ErrorOutput, int32_t(Size));
}

FSerializer* FWindowsFileService::OpenForWriting(const char16_t* Path, uint32_t Flags, FLogOutput* ErrorOutput)
{
    const uint32_t Known =
        FILEWRITE_NoReplaceExisting | FILEWRITE_EvenIfReadOnly | FILEWRITE_Append | FILEWRITE_AllowRead;
    plat::File Handle = plat::File::OpenForWriting(Path, Flags & Known);
    if (!Handle.IsOpen())
        return nullptr;
    int64_t Start = 0;
    if (Flags & FILEWRITE_Append)
    {
        Start = Handle.Tell();
        if (Start < 0 || Start > INT32_MAX)
            return nullptr;
    }
    return new FWindowsFileWriter(std::move(Handle), ErrorOutput, int32_t(Start));
}

int32_t FWindowsFileService::QueryFileSize(const char16_t* Path)
{
    plat::File Handle = plat::File::OpenForReading(Path);
    if (!Handle.IsOpen())
        return -1;
    const int64_t Size = Handle.Size();
    return Size < 0 || Size > INT32_MAX ? -1 : int32_t(Size);
}

int32_t FWindowsFileService::RemoveFile(const char16_t* Path, int32_t RequireExists, int32_t EvenIfReadOnly)
{
    if (plat::RemoveFile(Path, EvenIfReadOnly != 0))
        return 1;
    return plat::LastSystemError() == ENOENT && !RequireExists ? 1 : 0;
}

int32_t FWindowsFileService::DuplicateFile(const char16_t* Dest, const char16_t* Source, int32_t Replace,
                                           int32_t EvenIfReadOnly, int32_t KeepAttributes, int32_t Compression,
                                           FCopyProgress* Progress)
{
    if (!Dest || !*Dest || !Source || !*Source || Compression < 0 || Compression > 2)
        return COPY_MiscFail;
    // Without compression or progress the copy is all or nothing: any failure is 1.
    const bool Plain = Compression == 0 && !Progress;
    auto Failed = [Plain](int32_t Code) { return Plain ? int32_t(COPY_MiscFail) : Code; };

    FString DestName(Dest), SourceName(Source);
    if (Compression == 1)
        DestName += u".uz2";
    else if (Compression == 2)
        SourceName += u".uz2";

    if (Progress && !Progress->Poll(0.0f))
        return COPY_Canceled;

    // An existing destination stays as it is until the copy is complete;
    // a read-only one that was made writable gets its attribute back when
    // the copy fails.
    bool MadeWritable = false;
    if (plat::FileExists(*DestName))
    {
        if (!Replace)
            return Failed(COPY_WriteFail);
        if (plat::IsReadOnly(*DestName))
        {
            if (!EvenIfReadOnly || !plat::SetReadOnly(*DestName, false))
                return Failed(COPY_WriteFail);
            MadeWritable = true;
        }
    }
    auto Abandon = [&](int32_t Code)
    {
        if (MadeWritable)
            plat::SetReadOnly(*DestName, true);
        return Failed(Code);
    };

    FSilentOutput Silent;
    FSerializer* Reader = OpenForReading(*SourceName, 0, &Silent);
    if (!Reader)
        return Abandon(COPY_ReadFail);
    FString CopyName;
    FSerializer* Writer = CreateCopyFile(DestName, &Silent, CopyName);
    if (!Writer)
    {
        delete Reader;
        return Abandon(COPY_WriteFail);
    }

    int32_t Result = COPY_OK;
    if (FUz2Buffers* Buffers = FUz2Buffers::Create())
    {
        FStreamSource From{*Reader};
        FStreamSink To{*Writer};
        FProgressPoll Poll(Progress, *Reader);
        if (Compression == 1)
            Result = CompressUz2Stream(From, To, *Buffers, Poll);
        else if (Compression == 2)
            Result = ExpandUz2Stream(From, To, *Buffers, Poll);
        else
            Result = CopyPlainStream(From, To, *Buffers, Poll);
        FUz2Buffers::Destroy(Buffers);
    }
    else
        Result = COPY_MiscFail;

    if (!Writer->CloseStream() && Result == COPY_OK)
        Result = COPY_WriteFail;
    delete Writer;
    if (!Reader->CloseStream() && Result == COPY_OK)
        Result = COPY_ReadFail;
    delete Reader;

    if (Result == COPY_OK && !plat::RenameFile(*CopyName, *DestName, Replace != 0))
        Result = COPY_WriteFail;
    if (Result != COPY_OK)
    {
        plat::RemoveFile(*CopyName, true);
        return Abandon(Result);
    }

    // A plain copy takes the source's read-only attribute along when asked;
    // every other destination is a new, writable file.
    if (Plain && KeepAttributes && plat::IsReadOnly(*SourceName))
        plat::SetReadOnly(*DestName, true);
    if (Progress)
        Progress->Poll(1.0f);
    return COPY_OK;
}

int32_t FWindowsFileService::RenameFile(const char16_t* Dest, const char16_t* Source, int32_t Replace,
                                        int32_t EvenIfReadOnly, int32_t)
{
    if (!Dest || !*Dest || !Source || !*Source)
        return 0;
    // A read-only destination is replaced only when asked, and keeps its
    // attribute when the move fails.
    const bool MadeWritable = Replace && EvenIfReadOnly && plat::IsReadOnly(Dest) && plat::SetReadOnly(Dest, false);
    if (plat::RenameFile(Source, Dest, Replace != 0))
        return 1;
    const int Error = plat::LastSystemError();
    if (MadeWritable)
        plat::SetReadOnly(Dest, true);
    errno = Error;
    return 0;
}

int64_t FWindowsFileService::QueryFileTime(const char16_t* Path)
{
    return plat::GetFileModificationTime(Path);
}

int32_t FWindowsFileService::CreateFolder(const char16_t* Path, int32_t WholeTree)
{
    if (!Path)
        return 0;
    if (!WholeTree)
        return plat::MakeDirectory(Path) ? 1 : 0;
    // Each part up to a separator and the whole path, roots excepted. The
    // parts are cut from the path itself, so any length is handled.
    const std::u16string_view Whole(Path);
    bool Any = false;
    for (size_t End = 0; End <= Whole.size(); ++End)
    {
        if (End < Whole.size() ? !IsSeparator(Whole[End]) : End > 0 && IsSeparator(Whole[End - 1]))
            continue; // inside a name, or a final separator already handled
        const std::u16string_view Part = Whole.substr(0, End);
        if (IsRootPath(Part))
            continue;
        if (!plat::MakeDirectory(std::u16string(Part).c_str()))
            return 0;
        Any = true;
    }
    return Any ? 1 : 0;
}

int32_t FWindowsFileService::RemoveFolder(const char16_t* Path, int32_t RequireExists, int32_t WholeTree)
{
    if (!Path || !*Path)
        return 0;
    if (WholeTree)
    {
        std::u16string Folder(Path);
        while (Folder.size() > 1 && IsSeparator(Folder.back()))
            Folder.pop_back();
        // Never empty a whole drive or share.
        if (IsRootPath(Folder))
            return 0;
        const std::u16string Pattern = Folder + u"\\*";
        for (const std::u16string& Name : plat::ListDirectory(Pattern.c_str(), true, false))
            if (!RemoveFile((Folder + u"\\" + Name).c_str(), RequireExists, 1))
                return 0;
        for (const std::u16string& Name : plat::ListDirectory(Pattern.c_str(), false, true))
        {
            const std::u16string Sub = Folder + u"\\" + Name;
            // A link to a folder goes itself; what it points to stays.
            if (plat::RemoveFile(Sub.c_str(), true))
                continue;
            if (!RemoveFolder(Sub.c_str(), RequireExists, 1))
                return 0;
        }
    }
    if (plat::RemoveDirectory(Path))
        return 1;
    return plat::LastSystemError() == ENOENT && !RequireExists ? 1 : 0;
}

void FWindowsFileService::ListFiles(TArray<FString>& Result, const char16_t* Pattern, int32_t Files, int32_t Folders,
                                    int32_t WithFolder)
{
    Result.Empty();
    if (!Pattern)
        return;
    const std::vector<std::u16string> Names = plat::ListDirectory(Pattern, Files != 0, Folders != 0);
    const std::u16string_view Folder = FolderOf(Pattern);
    const std::u16string Prefix = WithFolder && !Folder.empty() ? std::u16string(Folder) + u"\\" : std::u16string();
    if (Names.empty())
        return;
    Result.ResizeExact(int32_t(Names.size()), sizeof(FString), u"TArray", u"TArray::Realloc");
    for (size_t I = 0; I < Names.size(); ++I)
        new (Result.GetData() + I) FString((Prefix + Names[I]).c_str());
}

int32_t FWindowsFileService::SetWorkingFolder(const char16_t* Path)
{
    return plat::SetWorkingDirectory(Path) ? 1 : 0;
}

FString FWindowsFileService::GetWorkingFolder()
{
    return FString(plat::GetWorkingDirectory().c_str());
}

FString FWindowsFileService::GetProgramFolder()
{
    return FString(plat::GetExecutableFolder().c_str());
}
