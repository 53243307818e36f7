#pragma once
// The menu tests' pieces: a fixture that starts the object system with the
// Core, engine, render base, mesh and menu classes; byte fixtures written
// field by field at any archive version through a table stream (object and
// name references as compact indices into a shared table); loading and
// saving content objects through the same table; and a menu manager that
// records what menu content asks of it.

#include "../engine/TableStreamSupport.h"

#include "core/LogOutput.h"
#include "core/String.h"
#include "menus/manager/MenuManager.h"
#include "object/objects/Class.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

class UMenuModel;
class UMenuPage;

// Takes the log and the warnings while it lives, keeping their lines.
class FMenuCapturingLog : public FFeedbackOutput
{
public:
    FMenuCapturingLog() : SavedLog(GLogOutput), SavedWarning(GWarningOutput)
    {
        GLogOutput = this;
        GWarningOutput = this;
    }
    ~FMenuCapturingLog() override
    {
        GLogOutput = SavedLog;
        GWarningOutput = SavedWarning;
    }
    FMenuCapturingLog(const FMenuCapturingLog&) = delete;
    FMenuCapturingLog& operator=(const FMenuCapturingLog&) = delete;

    void WriteWithPrefix(const char16_t*, const char16_t* Text) override { Lines.push_back(Text); }
    void WriteEvent(const char16_t* Text, FName) override { Lines.push_back(Text); }
    bool Contains(const std::u16string& Part) const;
    std::vector<std::u16string> Lines;

private:
    FLogOutput* SavedLog;
    FFeedbackOutput* SavedWarning;
};

std::u16string Str(const FString& Text);
std::u16string Str(const char16_t* Text);
// The menu variable get's answer (-999 when the id is not known) and the
// test's Found, for a manager.
int32_t GetMenuVariableOf(FMenuManagerBase& Manager, int32_t Id, int32_t Arg = 0);
int32_t TestMenuVariableOf(FMenuManagerBase& Manager, int32_t Id, int32_t Arg, int32_t Expected);

// A byte array of the bytes.
TArray<uint8_t> ToArray(const std::vector<uint8_t>& Bytes);

// Bytes written value by value through a table stream at a version.
class FMenuBytes
{
public:
    FMenuBytes(FObjectTable& Table, int32_t Version);
    FMenuBytes& I(int32_t Value);
    FMenuBytes& F(float Value);
    FMenuBytes& B(uint8_t Value);
    FMenuBytes& C(int32_t Value); // a compact index
    FMenuBytes& R(UObject* Object);
    FMenuBytes& N(const char16_t* Name);
    FMenuBytes& S(const char16_t* Text);
    FMenuBytes& Vec(float X, float Y, float Z);
    FMenuBytes& Rot(int32_t Pitch, int32_t Yaw, int32_t Roll);
    // The object part every content class writes first (no script values).
    FMenuBytes& ObjectPart();
    TArray<uint8_t> Bytes;

private:
    FTableWriter Writer;
};

class MenuTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    template <class T>
    T* Make(const char16_t* Name = nullptr)
    {
        return static_cast<T*>(MakeObjectOf(T::StaticClass(), Name));
    }
    UObject* MakeObjectOf(UClass* Class, const char16_t* Name);

    // The object's stored form at a version.
    TArray<uint8_t> Save(UObject* Object, int32_t Version = 275);
    // Loads bytes into the object; the stream's error; Consumed: the bytes read.
    int32_t Load(UObject* Object, const TArray<uint8_t>& Bytes, int32_t Version = 275, int32_t* Consumed = nullptr);
    // Save, load into a new object of the class, save again: the two byte
    // runs must be equal. The new object.
    UObject* RoundTrip(UObject* Object, int32_t Version = 275);
    FMenuBytes Bytes(int32_t Version = 275) { return FMenuBytes(Table, Version); }

    // A model with slot definitions of the ids (kind 8, focus role 0, event
    // ids 5 and 19 each) and page event ids 0, 1, 2, 7, 8.
    UMenuModel* MakeModel(std::initializer_list<int32_t> SlotIds);

    FObjectTable Table;
    FMenuCapturingLog Log;
};

// A menu manager that records the page system's operations, the glue's
// services and the sounds it is asked to play, as text lines.
class FRecordingMenuManager : public FMenuManager
{
public:
    FRecordingMenuManager() : FMenuManager(nullptr) {}

    void OpenPage(UMenuPage* Page, const FMenuTransitionCurves* Curves) override;
    void SwitchToSiblingPage(UMenuPage* Page) override;
    void GoBack(const FMenuTransitionCurves* Curves) override;
    void OpenPageGroup(UMenuPageGroup* Group, UMenuPage* Page, const FMenuTransitionCurves* Curves) override;
    void CloseToBasePage(const FMenuTransitionCurves* Curves, int32_t Flag) override;
    void CloseToOverlayPage(const FMenuTransitionCurves* Curves) override;
    void RefreshPageAvailability(UMenuPage* Page) override;
    void RebuildItem(FMenuDataElement* Item) override;
    void FocusCurrentPage() override;
    int32_t OpenErrorPage(int32_t Code) override;
    void FocusItemById(int32_t Id, int32_t Index) override;
    void RunMenuAction(FMenuRequest* Request, int32_t Action) override;
    void GetMenuVariable(int32_t Id, FMenuQuery& Query) override;
    void TestMenuVariable(FMenuQuery& Query, int32_t ListIndex) override;
    void ApplyLevelSettings(ULevel* InLevel, const FMenuLevelSettingsCommand& Settings) override;
    void PlayMenuSound(AActor* Actor, int32_t Slot, UObject* Sound) override;
    void HandleEvent(int32_t Kind, FMenuRequest& Record) override;
    int32_t ShowPopup(FMenuRequest* Request) override;
    int32_t RunBackAction(int32_t Code) override;
    int32_t GetSelectedMapIndex() override { return SelectedMapIndex; }
    int32_t GetFocusedBoardRow() override { return FocusedBoardRow; }
    void ClickFocused() override { Calls.push_back("ClickFocused"); }
    void Scroll(float Delta) override;
    int32_t IsActive() override { return ForceActive ? 1 : MenusActive; }

    std::vector<std::string> Calls;
    // The answer of the variable getter: Found and Result (-1: unknown id).
    int32_t VariableAnswer = -1;
    // The variable test's answers by id; ids not listed fail.
    std::vector<std::pair<int32_t, int32_t>> HoldingVariables;
    int32_t SelectedMapIndex = -1;
    int32_t FocusedBoardRow = -1;
    bool ForceActive = false;
    FMenuRequest LastRequest;
};

// A name or "null" for an object, as the recording manager writes it.
std::string NameOf(const UObject* Object);
