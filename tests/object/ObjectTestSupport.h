#pragma once
// Shared pieces of the object system tests: recording output devices, a
// memory stream that moves object references and names the way a package
// linker does (compact indices), and the fixture that starts the object
// system with the Core classes and the test classes.

#include "core/Array.h"
#include "core/LogOutput.h"
#include "core/Names.h"
#include "core/Serializer.h"
#include "core/String.h"
#include "object/objects/StreamForms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

class UObject;

struct FRecordedMessage
{
    std::u16string Text;
    int32_t Event;
};

class FRecordingFeedback : public FFeedbackOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t* Text) override { Messages.push_back({Text, 0}); }
    void WriteEvent(const char16_t* Text, FName Event) override { Messages.push_back({Text, Event.GetIndex()}); }

    bool Contains(const std::u16string& Part) const
    {
        for (const FRecordedMessage& Message : Messages)
            if (Message.Text.find(Part) != std::u16string::npos)
                return true;
        return false;
    }
    std::vector<FRecordedMessage> Messages;
};

class FRecordingErrorOutput : public FErrorOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t* Text) override { Messages.push_back(Text); }
    void WriteEvent(const char16_t* Text, FName) override { Messages.push_back(Text); }
    void HandleFatal() override { ++FatalCount; }

    std::vector<std::u16string> Messages;
    int32_t FatalCount = 0;
};

// A stream over a byte array: object references as compact indices of
// object-array index + 1, names as compact name indices.
class FTestStream : public FSerializer
{
public:
    FTestStream(TArray<uint8_t>& InBytes, bool Load) : Bytes(InBytes)
    {
        Loading = Load ? 1 : 0;
        Saving = Load ? 0 : 1;
        Persistent = 1;
    }
    void TransferBytes(void* Data, int32_t Count) override;
    FSerializer& TransferObjectRef(UObject*& Object) override;
    FSerializer& TransferName(FName& Name) override;
    int32_t IndexOfName(FName Name) override { return Name.GetIndex(); }
    int32_t IndexOfObject(UObject* Object) override;
    int32_t GetPosition() override { return Position; }
    int32_t GetTotalSize() override { return Loading ? Bytes.Num() : -1; }
    void SetPosition(int32_t NewPosition) override
    {
        if (NewPosition < 0 || NewPosition > Bytes.Num())
            Error = 1;
        else
            Position = NewPosition;
    }

    TArray<uint8_t>& Bytes;
    int32_t Position = 0;
};

// A stream that neither loads nor saves and records every object reference.
class FReferenceCollector : public FSerializer
{
public:
    FSerializer& TransferObjectRef(UObject*& Object) override
    {
        if (Object)
            References.push_back(Object);
        return *this;
    }
    std::vector<UObject*> References;
};

// Starts the object system with the Core classes and the test classes, and
// shuts it down again.
class ObjectSystemTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    FRecordingFeedback Feedback;
    FRecordingErrorOutput Errors;
};
