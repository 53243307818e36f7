#pragma once
// Script frames: FScriptFrame is the execution frame of one running function
// or state; ObjectStateFrame is the state record of an object that runs state
// code and begins with the same fields.

#include "object/objects/Object.h"

#include <cstdint>

class FScriptFrame
{
public:
    FScriptFrame(UStruct* InCodeOwner, UObject* InSelf, uint8_t* InCodePos = nullptr, uint8_t* InLocals = nullptr)
        : CodeOwner(InCodeOwner), Self(InSelf), CodePos(InCodePos), LocalsBlock(InLocals)
    {
    }
    // A frame that runs CodeSize bytes of code from CodeBegin (the start of the
    // owner's bytecode) with a locals block of LocalsBytes bytes.
    FScriptFrame(UStruct* InCodeOwner, UObject* InSelf, uint8_t* CodeBegin, int32_t CodeSize, uint8_t* InLocals,
                 int32_t LocalsBytes)
        : CodeOwner(InCodeOwner), Self(InSelf), CodePos(CodeBegin), LocalsBlock(InLocals), CodeStart(CodeBegin),
          CodeEnd(CodeBegin + CodeSize), LocalsSize(LocalsBytes)
    {
    }
    FScriptFrame(const FScriptFrame&) = delete;
    FScriptFrame& operator=(const FScriptFrame&) = delete;

    // Report operations, in slot order. Severity 0 is a warning, 1 critical.
    // A report writes nothing anywhere: it composes the class-and-path text
    // of the code owner into a scratch buffer, and execution continues.
    virtual void Report(int32_t Severity, const char16_t* Text);
    virtual void ReportFormatted(int32_t Severity, const char16_t* Format, ...);

    UStruct* CodeOwner = nullptr; // the struct whose bytecode runs
    UObject* Self = nullptr;      // the object the code runs on
    uint8_t* CodePos = nullptr;   // next byte inside the owner's bytecode; null = nothing to run
    uint8_t* LocalsBlock = nullptr;

    // Bounds of the code being read: CodeOwner's bytecode, [CodeStart,
    // CodeEnd). Every read of the machine stays inside them; a frame whose
    // code stopped (CodePos null) has them null too. LocalsSize is the size
    // of LocalsBlock (0 without one).
    uint8_t* CodeStart = nullptr;
    uint8_t* CodeEnd = nullptr;
    int32_t LocalsSize = 0;
    // The scratch buffer whose value nobody reads (the statement buffer of
    // the running body); a value too large for it is not written there.
    uint8_t* ScratchResult = nullptr;

    // Takes the bounds from CodeOwner's bytecode; a CodePos outside them
    // becomes null (nothing to run).
    void RefreshCodeBounds();
    // Stops the code: CodePos and the bounds become null.
    void StopCode() { CodePos = CodeStart = CodeEnd = nullptr; }

protected:
    ~FScriptFrame() = default;
};

// Called by every report with the frame, the severity and the text before
// the report returns (diagnostics and tests; null: nobody listens).
using FScriptReportObserver = void (*)(const FScriptFrame& Frame, int32_t Severity, const char16_t* Text);
extern FScriptReportObserver GScriptReportObserver;

struct ObjectStateFrame final : FScriptFrame
{
    // The frame of a new state record (allocation tag "ObjectStateFrame"):
    // code owner and current state the object's class, no code, no locals,
    // every probe let through, no latent action.
    explicit ObjectStateFrame(UObject* Object);
    ~ObjectStateFrame() = default;

    uint32_t Reserved = 0;            // zero at creation; not serialized
    UState* CurrentState = nullptr;   // the state the object is in (its class when none was entered)
    uint64_t ActiveProbeBits = ~0ull; // probe events the current state lets through
    int32_t PendingLatentNative = 0;  // native index of the latent action in progress
};

// Builds the record of a new state frame for Object in Frame's storage.
void InitStateFrame(ObjectStateFrame* Frame, UObject* Object);
