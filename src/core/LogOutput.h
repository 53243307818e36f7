#pragma once
// Output devices: every message of the system (log lines, warnings, errors,
// questions to the user, collected command output) goes through one.

#include <cstdint>

#include "core/Names.h"
#include "platform/win32/Sync.h"

class FLogOutput
{
public:
    FLogOutput() = default;
    FLogOutput(const FLogOutput&) = delete;
    FLogOutput& operator=(const FLogOutput&) = delete;
    virtual ~FLogOutput() = default;

    // Slot order is part of the interface.
    virtual void WriteWithPrefix(const char16_t* Prefix, const char16_t* Text) = 0;
    virtual void WriteEvent(const char16_t* Text, FName Event) = 0;
    virtual void Flush() {}

    // Taken by the log helpers around suppression test, formatting and write.
    plat::CriticalSection Lock;
};

// Error devices add the fatal-error handler; feedback devices add questions and progress.
class FErrorOutput : public FLogOutput
{
public:
    virtual void HandleFatalError() = 0;
};

class FFeedbackOutput : public FLogOutput
{
public:
    virtual int32_t AskYesNo(const char16_t* Format, ...) = 0;
    virtual int32_t ShowProgress(int32_t Numerator, int32_t Denominator, const char16_t* Format, ...) = 0;
};

extern FLogOutput* GLogOutput;
extern FErrorOutput* GErrorOutput;
extern FFeedbackOutput* GWarningOutput;
extern FFeedbackOutput* GFileErrorOutput;
extern FLogOutput* GThrowingOutput;
