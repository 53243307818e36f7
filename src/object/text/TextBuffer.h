#pragma once
// UTextBuffer: an object that is also an output device and collects every
// text written to it (script sources, command output captured for later).
// UTextBufferFactory makes one from a text file.

#include "core/LogOutput.h"
#include "core/String.h"
#include "object/objects/Object.h"
#include "object/text/Factory.h"

#include <cstdint>

class UTextBuffer : public UObject, public FLogOutput
{
    MG_DECLARE_CLASS(UTextBuffer, UObject, u"TextBuffer")

public:
    UTextBuffer() = default;
    explicit UTextBuffer(const char16_t* InText) : Text(InText ? InText : u"") {}

    // The object part, the two integers (4 bytes each), then the text.
    void SerializeContents(FSerializer& Ar) override;

    // As an output device: each written text is appended as it stands (no
    // line end between texts, the event is ignored); the prefixed form and
    // flushing do nothing.
    void WriteWithPrefix(const char16_t* Prefix, const char16_t* Written) override;
    void WriteEvent(const char16_t* Written, FName Event) override;
    void Flush() override {}

    // Two integers kept for the users of the class (an editor's caret and
    // first visible line); streamed, never interpreted here.
    int32_t CaretPosition = 0;
    int32_t TopLine = 0;
    FString Text;
};

class UTextBufferFactory : public UFactory
{
    MG_DECLARE_CLASS(UTextBufferFactory, UFactory, u"TextBufferFactory")

public:
    // Makes text buffers from text files: produced class TextBuffer, reads
    // text, does not create from nothing.
    UTextBufferFactory();
    // Adds the format "txt;Text files" to the defaults.
    static void StaticConstructor(UObject* Defaults);

    // A TextBuffer object (outer, name and flags as given) holding the text
    // from Buffer to its terminator; null when the object cannot be made.
    UObject* CreateObjectFromText(UObject* Context, UClass* ObjectClass, UObject* InOuter, FName ObjectName,
                                  uint32_t Flags, UObject* Reserved, const char16_t* FileType, const char16_t* Buffer,
                                  const char16_t* End, FFeedbackOutput* Warn) override;
};
