#pragma once
// The request builders through which page and item commands reach the
// front-end glue. Each builds one request, hands it over and drops it. A
// sender's index value travels in the request so that the glue's answer can
// be routed back: an item's ItemIndex, a page's PageIndex, replaced by the
// sender's own handle when it is -1.

#include "core/String.h"

#include <cstdint>

class FMenuDataElement;
class FMenuManager;
class UMenuPage;

// To StoreCommandAndContinue (Mode).
void SendItemCommand(FMenuManager* Manager, FMenuDataElement* Item, int32_t Extra, int32_t Mode, int32_t Kind,
                     int32_t Param1);
void SendOwnerCommand(UMenuPage* Owner, FMenuManager* Manager, int32_t Extra, int32_t Mode, int32_t Kind,
                      int32_t Param1);
// To StoreCommandWithTexts (Title, Body), with Text as the request's text.
void SendItemMessage(FMenuManager* Manager, const FString& Text, FMenuDataElement* Item, int32_t Extra, int32_t Kind,
                     const FString& Title, const FString& Body);
void SendOwnerMessage(UMenuPage* Owner, FMenuManager* Manager, const FString& Text, int32_t Extra, int32_t Kind,
                      const FString& Title, const FString& Body);
// To RunMenuAction (Action); an item's request carries its value text.
void RunItemAction(FMenuManager* Manager, FMenuDataElement* Item, int32_t Action, int32_t Kind, int32_t Param1,
                   int32_t Extra);
void RunOwnerAction(FMenuManager* Manager, UMenuPage* Owner, int32_t Action, int32_t Kind, int32_t Param1,
                    int32_t Extra);

// The menu variable a slider item sets (72: 100, 73 and 86: 103, 79: 123);
// 0 for any other item id.
int32_t MenuSliderVariable(int32_t ItemId);
// Reads the slider's variable, moves it by Delta, clamps it to Minimum and
// Maximum and sets it; a variable the glue does not answer is not written.
void StepSliderValue(FMenuManager* Manager, FMenuDataElement* Item, float Delta, float Minimum, float Maximum);
// A menu variable read for an item (value sent as hundredths); -1 for id 0,
// without asking the glue.
float ReadMenuValue(int32_t Id, FMenuManager* Manager, float Value, int32_t RowValue);
