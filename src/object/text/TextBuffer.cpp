// Text buffers and their factory.

#include "object/text/TextBuffer.h"

#include "core/Serializer.h"
#include "object/objects/Class.h"
#include "object/objects/StreamForms.h"

MG_IMPLEMENT_CLASS(UTextBuffer)
MG_IMPLEMENT_CLASS(UTextBufferFactory)

void UTextBuffer::SerializeContents(FSerializer& Ar)
{
    // The order of these calls is the stored layout, so changing it makes existing data
    // unreadable.
    UObject::SerializeContents(Ar);
    ObjStream::Number(Ar, CaretPosition);
    ObjStream::Number(Ar, TopLine);
    Ar << Text;
}

void UTextBuffer::WriteWithPrefix(const char16_t*, const char16_t*)
{
}

void UTextBuffer::WriteEvent(const char16_t* Written, FName)
{
    // A null text is skipped, leaving what was collected so far unchanged.
    if (Written)
        Text += Written;
}

UTextBufferFactory::UTextBufferFactory()
{
    // Members no property describes: every factory object gets them here.
    ProducedClass = UTextBuffer::StaticClass();
    // Only these two bits change; other flags set by the base constructor stay.
    FactoryFlags = (FactoryFlags & ~FACTORY_CreatesNew) | FACTORY_ReadsText;
}

void UTextBufferFactory::StaticConstructor(UObject* Defaults)
{
    static_cast<UTextBufferFactory*>(Defaults)->Formats.AddItem(FString(u"txt;Text files"));
}

// The requested class is not looked at: a UTextBuffer is made whatever ObjectClass says.
UObject* UTextBufferFactory::CreateObjectFromText(UObject*, UClass*, UObject* InOuter, FName ObjectName, uint32_t Flags,
                                                  UObject*, const char16_t*, const char16_t* Buffer, const char16_t*,
                                                  FFeedbackOutput*)
{
    UTextBuffer* Result =
        static_cast<UTextBuffer*>(UObject::CreateAndConstruct(UTextBuffer::StaticClass(), InOuter, ObjectName, Flags));
    if (!Result)
        return nullptr;
    // A null Buffer still yields an object, with empty text, so a null result means only that
    // creation failed.
    Result->Text = Buffer ? Buffer : u"";
    return Result;
}
