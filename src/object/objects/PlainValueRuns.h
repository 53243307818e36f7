#pragma once
// The plain values a new object copies from its template, as runs of
// neighbouring bytes. Every object made walks its class's property chain for
// them; the walk's answer only changes when a property chain is rebuilt, so
// each thread keeps the runs of the classes it made objects of last and
// walks again only after a rebuild.

#include <cstdint>

class UClass;

namespace PlainValueRuns
{
// A struct's property chain was rebuilt (linked, or reset for a new class
// record): every kept set of runs is out of date.
void NoteLayoutChanged();

// Copies the values of ObjectClass's plain properties (no construction, not
// past TemplateSize) from TemplateData to Data, neighbours in one copy.
void CopyPlainValues(UClass* ObjectClass, uint8_t* Data, const uint8_t* TemplateData, int32_t TemplateSize);
} // namespace PlainValueRuns
