#pragma once
// Objects as text, and objects made from files.
//
// Exporters turn an object into text in a named format; the Core exporter
// writes "T3D": a "Begin Object Class=... Name=..." line, the property lines
// of the values that differ from the class defaults (owned sub-objects in
// nested blocks before the line that names them) and an "End Object" line.
// ImportObjectText reads such a block back into a new object.
//
// Factories make objects from files: ImportObjectFromFile tries every factory
// that can produce the wanted class, lowest priority first, and returns the
// first object one of them creates.

#include "core/Array.h"
#include "core/String.h"
#include "object/objects/Object.h"
#include "object/text/Factory.h"

#include <cstdint>

class FLogOutput;
class FFeedbackOutput;
class FSerializer;

class UExporter : public UObject
{
    MG_DECLARE_CLASS(UExporter, UObject, u"Exporter")

public:
    UExporter() = default;

    void SerializeContents(FSerializer& Ar) override;
    // Writes Object as text in Format to Out (problems to Warn); 1 when written.
    virtual int32_t ExportText(UObject* Object, const char16_t* Format, FLogOutput& Out, FFeedbackOutput* Warn);

    // Declares "Formats" on the class.
    static void StaticConstructor(UObject* Defaults);
    // Takes the settings no property describes (exported class, text bit)
    // from the class defaults.
    void TakeSettingsFromDefaults();
    // Format equals one of Formats ignoring case, or one of them is "*".
    bool WritesFormat(const char16_t* Format) const;
    bool IsTextExporter() const { return (ExporterBits & 1) != 0; }

    UClass* ExportedClass = nullptr; // objects of this class and its subclasses
    TArray<FString> Formats;         // format names; "*" matches every format
    int32_t IndentCount = 0;         // spaces before "Begin Object" and "End Object"
    uint32_t ExporterBits = 0;       // bit 0: text exporter
};

class UObjectExporterT3D : public UExporter
{
    MG_DECLARE_CLASS(UObjectExporterT3D, UExporter, u"ObjectExporterT3D")

public:
    UObjectExporterT3D() = default;
    int32_t ExportText(UObject* Object, const char16_t* Format, FLogOutput& Out, FFeedbackOutput* Warn) override;
    // Exports every object, as "T3D".
    static void StaticConstructor(UObject* Defaults);
};

// The stream form of a string list: count, then each string.
void SerializeStringArray(FSerializer& Ar, TArray<FString>& Array);

// A new exporter (in the transient package) for Object's class or its
// nearest super class that has one writing Format; null when none. The
// caller deletes it.
UExporter* LookupExporterClass(UObject* Object, const char16_t* Format);

// Clears the sub-object marks of every object, then exports Object in
// Format through its exporter; 0 when there is no exporter.
int32_t ExportObjectAsText(UObject* Object, const char16_t* Format, FLogOutput& Out, FFeedbackOutput* Warn);

// The property lines of a value block: " Name=value" (" Name(i)=value" for
// elements of arrays and multi-element properties) after Indent blanks, with
// the values that equal the defaults left out when DefaultsStruct derives from
// Struct. Owned sub-objects are exported once, in nested blocks, before the
// line that names them.
void ExportObjectPropertyText(FLogOutput& Out, UStruct* Struct, uint8_t* Block, int32_t Indent, UStruct* DefaultsStruct,
                              uint8_t* DefaultsBlock, int32_t EditableOnly);

// Reads one "Begin Object" block from Text: creates the object (class and
// name from the first line) inside InOuter with Flags, creates the objects of
// nested blocks inside InOuter too, and reads the property lines. Lines with
// unknown properties or bad values are reported to Warn and skipped. Returns
// the position after the "End Object" line and the object in Created, or
// null when the block is malformed or the object cannot be made (Created is
// then the object when it was made, with the lines read so far).
const char16_t* ImportObjectText(const char16_t* Text, UObject* InOuter, uint32_t Flags, FFeedbackOutput* Warn,
                                 UObject*& Created);

// Makes an object from a file through the factories (see above). Factory,
// when given, is the only candidate (and is not destroyed); Params are
// property assignments applied to each factory before it is used. With an
// empty file name only factories that create new objects apply.
UObject* ImportObjectFromFile(UObject* Context, UClass* ObjectClass, UObject* InOuter, FName ObjectName, uint32_t Flags,
                              const char16_t* FileName, UFactory* Factory, const char16_t* Params,
                              FFeedbackOutput* Warn);
