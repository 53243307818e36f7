#pragma once
// The message box feedback device: the global warning output after core
// start-up. Of everything written to it, only UserPrompt messages are shown,
// in a task-modal box titled "Warning", and only on a client; questions are
// asked in a "Question" box on a client and answered no on a server.
//
// The slow-task operations keep the nesting count and SlowTaskActive; no
// progress window exists in this program, so progress is not shown.

#include "core/LogOutput.h"

#include <cstdarg>
#include <cstdint>

class FMessageBoxFeedback final : public FFeedbackOutput
{
public:
    static constexpr int32_t QuestionChars = 4096;

    FMessageBoxFeedback() = default;

    void WriteWithPrefix(const char16_t*, const char16_t*) override {}
    void WriteEvent(const char16_t* Text, FName Event) override;
    int32_t AskYesNoV(const char16_t* Format, va_list Args) override;
    int32_t BeginSlowTask(const char16_t* Text) override;
    // A close without an open task is ignored.
    void EndSlowTask() override;
    int32_t ShowProgressV(int32_t Numerator, int32_t Denominator, const char16_t* Format, va_list Args) override;

    int32_t GetSlowTaskDepth() const { return SlowTaskDepth; }

private:
    int32_t SlowTaskDepth = 0;
};

// The process's feedback device (never destroyed).
FMessageBoxFeedback& MessageBoxFeedbackDevice();
