// Script frames and object state records.

#include "object/objects/StateFrame.h"

#include "core/Memory.h"
#include "object/objects/Class.h"
#include "object/objects/Field.h"
#include "platform/win32/TextFormat.h"

#include <cstdarg>

namespace
{
constexpr int32_t ReportTextLength = 512;
constexpr int32_t FormattedReportLength = 32768; // characters
} // namespace

FScriptReportObserver GScriptReportObserver = nullptr;

void FScriptFrame::Report(int32_t Severity, const char16_t* Text)
{
    char16_t Scratch[ReportTextLength];
    UObject::WriteClassAndPath(CodeOwner, Scratch, ReportTextLength);
    // An observer must copy Text to keep it: ReportFormatted frees its buffer as soon as Report
    // returns.
    if (GScriptReportObserver)
        GScriptReportObserver(*this, Severity, Text);
}

void FScriptFrame::RefreshCodeBounds()
{
    if (!CodePos || !CodeOwner || !CodeOwner->Bytecode.Num())
    {
        StopCode();
        return;
    }
    uint8_t* Begin = CodeOwner->Bytecode.GetData();
    uint8_t* End = Begin + CodeOwner->Bytecode.Num();
    const uintptr_t Position = reinterpret_cast<uintptr_t>(CodePos);
    // The end is exclusive: with 10 bytes of code, offsets 0 to 9 pass and 10 stops the frame. The
    // addresses are compared as integers because CodePos may point outside this array.
    if (Position < reinterpret_cast<uintptr_t>(Begin) || Position >= reinterpret_cast<uintptr_t>(End))
    {
        StopCode();
        return;
    }
    CodeStart = Begin;
    CodeEnd = End;
}

void FScriptFrame::ReportFormatted(int32_t Severity, const char16_t* Format, ...)
{
    // 65536 bytes hold exactly the 32768 two-byte characters of FormattedReportLength. Without
    // memory the report is dropped.
    char16_t* Block = static_cast<char16_t*>(AllocateMemory(65536, u"new"));
    if (!Block)
        return;
    va_list Args;
    va_start(Args, Format);
    plat::FormatTextV(Block, FormattedReportLength, Format, Args);
    va_end(Args);
    Report(Severity, Block);
    FreeMemory(Block);
}

// A null Object gives a frame with neither code owner nor state.
ObjectStateFrame::ObjectStateFrame(UObject* Object)
    : FScriptFrame(Object ? Object->GetClass() : nullptr, Object), CurrentState(Object ? Object->GetClass() : nullptr)
{
}

// Constructs in place without destroying anything, so Frame must be suitably aligned raw storage
// of full size.
void InitStateFrame(ObjectStateFrame* Frame, UObject* Object)
{
    ::new (Frame) ObjectStateFrame(Object);
}
