/*
 * Turns log names into file names and writes lines of text to the opened file through one writer.
 * OpenLog replaces any open log, Logf writes only while a writer exists, and CloseLog deletes it;
 * the script functions at the end forward to these three.
 */
#include "engine/records/FileLog.h"

#include "core/FileService.h"
#include "core/LogOutput.h"
#include "core/Serializer.h"
#include "object/objects/Class.h"
#include "object/script/NativeParams.h"

MG_IMPLEMENT_CLASS(AFileLog)

AFileLog::~AFileLog()
{
    TearDownOnceInDestructor();
    // The log may be closed already; deleting a null writer does nothing.
    CloseLog();
}

void AFileLog::TearDown()
{
    CloseLog();
    AInfo::TearDown();
}

FString AFileLog::LogFileNameFor(const FString& Name)
{
    if (Name.Len() && Name[0] == u'/')
        return FString();
    FString File = Name;
    // Runs before ".txt" is added, whose dot would otherwise be replaced too. "Stats/Game.1"
    // becomes "Stats/Game_1.txt".
    for (int32_t I = 0; I < File.Len(); ++I)
        if (File[I] == u'\\' || File[I] == u'.')
            File[I] = u'_';
    File += u".txt";
    return File;
}

bool AFileLog::OpenLog(const FString& Name)
{
    // The old log is closed even if the new name is then refused.
    CloseLog();
    LogFileName = LogFileNameFor(Name);
    if (LogFileName.IsEmpty())
    {
        FLogOutput::WriteFormatted(GFileErrorOutput, u"Log name '%s' is rooted; logs stay inside the working folder",
                                   *Name);
        return false;
    }
    if (!GFileService)
        return false;
    // "/" inside the name makes sub-folders.
    const int32_t Slash = LogFileName.FindText(u"/", true);
    // A leading slash was refused above, so Slash is -1 or positive. For "Stats/Game.txt" it is 5
    // and the folder is "Stats".
    if (Slash > 0)
        GFileService->CreateFolder(*LogFileName.Prefix(Slash), 1);
    LogWriter =
        GFileService->OpenForWriting(*LogFileName, FILEWRITE_EvenIfReadOnly | FILEWRITE_Append, GFileErrorOutput);
    return LogWriter != nullptr;
}

void AFileLog::CloseLog()
{
    delete LogWriter;
    // Null marks the log as closed, which Logf tests.
    LogWriter = nullptr;
}

void AFileLog::Logf(const FString& Text)
{
    if (!LogWriter)
        return;
    // Room for 1021 characters, CR and LF; a text of 3000 characters gives 1023 bytes.
    uint8_t Line[LineChars + 3];
    int32_t Length = 0;
    for (; Length < Text.Len() && Length < LineChars; ++Length)
    {
        const char16_t C = Text[Length];
        Line[Length] = C > 255 ? uint8_t(127) : uint8_t(C);
    }
    Line[Length++] = '\r';
    Line[Length++] = '\n';
    LogWriter->TransferBytes(Line, Length);
}

namespace
{

void execOpenLog(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    // The result is dropped, so a script is not told about a failed open.
    static_cast<AFileLog*>(Object)->OpenLog(P.GetString());
}

void execCloseLog(UObject* Object, void*, void*, uint32_t*)
{
    static_cast<AFileLog*>(Object)->CloseLog();
}

void execLogf(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    static_cast<AFileLog*>(Object)->Logf(P.GetString());
}

const FNativeFunctionRow Rows[] = {
    {1169, &execOpenLog, u"AFileLog", u"execOpenLog"},
    {1170, &execCloseLog, u"AFileLog", u"execCloseLog"},
    {1171, &execLogf, u"AFileLog", u"execLogf"},
};

} // namespace

const FNativeFunctionRow* GetFileLogNativeRows(int32_t& Count)
{
    // Counted from the array, so a new row needs no other change.
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
