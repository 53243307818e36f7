#pragma once
// Actor templates: a class, a private image of that class's default values
// and the property paths edited in that image. A package stores only the
// edited values (as tagged values against the class defaults) and the path
// texts; loading rebuilds the image from the class and drops the paths that
// no longer resolve. The property windows lock the rows a template lists.
//
// Path syntax: "Name" names a property of the current struct; "Name.Rest"
// enters the struct property Name; "Object@Rest" continues in the class of
// the object of that name inside the template's outer. Names compare
// without regard to case.
//
// The image holds the property values only: its object header stays zero
// (no object index, class pointer or native header is ever written into it),
// so nothing in it can be taken for a live object.

#include "core/Array.h"
#include "core/String.h"
#include "object/objects/Object.h"

#include <cstdint>

class UProperty;
class UStruct;

struct FEditedProperty
{
    UProperty* Property = nullptr;
    FString Path;
};

class UActorTemplate : public UObject
{
    MG_DECLARE_CLASS(UActorTemplate, UObject, u"ActorTemplate")

public:
    // Archive version from which the stored form carries TemplateFlags.
    static constexpr int32_t FlagsVersion = 190;

    UActorTemplate() = default;
    ~UActorTemplate() override { TearDownOnceInDestructor(); }
    void TearDown() override;
    // Loading throws an FEngineError (the loader's error) on a path count
    // the stream cannot hold.
    void SerializeContents(FSerializer& Ar) override;

    // The property a path names inside Struct, or null.
    UProperty* ResolvePropertyPath(UStruct* Struct, const FString& Path) const;
    // The byte offset of the path's value inside a block shaped like Struct, or -1.
    static int32_t PropertyPathOffset(UStruct* Struct, const FString& Path);
    // Element Index of the dynamic array at Path in the image as a 32-bit
    // value (an object element as its 32-bit object handle); 0 when the path
    // names no array of the image or Index is outside it.
    uint32_t GetArrayElementFromPath(const FString& Path, int32_t Index) const;
    // The object element Index of the object array at Path in the image, or null.
    UObject* GetArrayObject(const FString& Path, int32_t Index) const;

    bool HasEditedPath(const FString& Path) const;
    void AddEditedPath(UProperty* Property, const FString& Path);
    void RemoveEditedPath(const FString& Path);

    // Makes the image an instance-sized block of Class with its default values.
    void BuildDefaultsImage(UClass* Class);
    // The image's value block (null before one is built).
    uint8_t* GetImage() { return DefaultsImage.Num() ? DefaultsImage.GetData() : nullptr; }
    int32_t GetImageSize() const { return DefaultsImage.Num(); }

    int32_t TemplateFlags = 0;
    UClass* TemplateClass = nullptr;
    TArray<FEditedProperty> EditedPaths;

private:
    // The array property at Path with its element block inside the image,
    // when the path and its offset agree on one property.
    const uint8_t* LocateArray(const FString& Path, class UArrayProperty*& Array) const;
    void ReleaseImage();
    void WalkReferences(FSerializer& Ar);

    TArray<uint8_t> DefaultsImage;
    UClass* ImageClass = nullptr; // the class whose values the image holds
    int32_t ImageClassIndex = -1;
};
