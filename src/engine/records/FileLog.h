#pragma once
// Script file logs: an info actor that opens a text file by a base name,
// appends lines to it and closes it. Lines are 8-bit text ending in CR LF;
// characters above code 255 are written as byte 127. A line takes at most
// LineChars characters of its text; the rest is cut.
//
// Names: every "\" and "." becomes "_" and ".txt" is appended; "/" inside a
// name makes sub-folders (made when missing), but a name starting with "/"
// would leave the working folder and is refused.

#include "core/String.h"
#include "engine/actor/InfoActors.h"
#include "object/objects/NativeTables.h"

#include <cstdint>

class FSerializer;

class AFileLog : public AInfo
{
    MG_DECLARE_CLASS(AFileLog, AInfo, u"FileLog")

public:
    // Text characters of one line: with CR, LF and a terminator they fill 1,024 bytes.
    static constexpr int32_t LineChars = 1021;

    AFileLog() = default;
    ~AFileLog() override;
    void TearDown() override;

    // False when the name is refused or the file cannot be opened (the
    // writer stays null).
    bool OpenLog(const FString& Name);
    void CloseLog();
    void Logf(const FString& Text);

    // The file name a log name opens, or empty for a refused name.
    static FString LogFileNameFor(const FString& Name);

    FSerializer* LogWriter = nullptr;
    FString LogFileName;
};

const FNativeFunctionRow* GetFileLogNativeRows(int32_t& Count);
