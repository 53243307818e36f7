#pragma once
// A class for actor templates to stand for, with a property of each kind a
// path can reach: a number, a struct with members, a string, an array of
// objects and an array of numbers. Shared by the template tests and the
// template fuzz target; MG_IMPLEMENT_CLASS(UTemplateSample) goes in one
// source file of the program that includes it.

#include "core/Array.h"
#include "core/Serializer.h"
#include "core/String.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"

#include <cstddef>
#include <cstdint>

struct FSampleInner
{
    int32_t A = 0;
    float B = 0.0f;
};

class UTemplateSample : public UObject
{
    MG_DECLARE_CLASS(UTemplateSample, UObject, u"TemplateSample")

public:
    static void StaticConstructor(UObject* Defaults)
    {
        UClass* Class = Defaults->GetClass();
        auto Offset = [Defaults](auto Member) { return NativeMemberOffset(Defaults, Member); };
        auto* Inner =
            static_cast<UStruct*>(UObject::MakeObject(UStruct::StaticClass(), Class, FName(u"SampleInner"), OF_Public));
        DeclareProperty<UFloatProperty>(Inner, u"B", int32_t(offsetof(FSampleInner, B)));
        DeclareProperty<UIntProperty>(Inner, u"A", int32_t(offsetof(FSampleInner, A)));
        Inner->ValueBlockSize = int32_t(sizeof(FSampleInner));
        FSerializer Empty;
        Inner->LinkProperties(Empty, 0);
        // Declared last member first: each joins the front of the field list.
        DeclareProperty<UIntProperty>(
            DeclareProperty<UArrayProperty>(Class, u"Numbers", Offset(&UTemplateSample::Numbers)), u"IntProperty0", 0);
        DeclareProperty<UObjectProperty>(
            DeclareProperty<UArrayProperty>(Class, u"Parts", Offset(&UTemplateSample::Parts)), u"ObjectProperty0", 0)
            ->ObjectClass = UObject::StaticClass();
        DeclareProperty<UStrProperty>(Class, u"Label", Offset(&UTemplateSample::Label));
        DeclareProperty<UStructProperty>(Class, u"Inner", Offset(&UTemplateSample::Inner))->StructType = Inner;
        DeclareProperty<UIntProperty>(Class, u"Count", Offset(&UTemplateSample::Count));
    }

    int32_t Count = 3;
    FSampleInner Inner;
    FString Label;
    TArray<UObject*> Parts;
    TArray<int32_t> Numbers;
};
