#pragma once
// Interactions: objects that see the player's input before the game does and
// draw over the frame (the console, the menus' input hooks, overlays).
//
// An interaction is global (in the interaction master's SharedInteractions)
// or belongs to one viewport (in its ViewportInteractions). The master offers
// every typed character and every key, button and axis event first to the
// interactions (the script dispatch "Process_KeyEvent" of the master, then
// the global interactions served natively, then each viewport's list); the
// engine's input entry then offers what is left to the menus and the input
// bindings. Each frame the master ticks them, and around the frame's drawing
// lets them draw before and after the level (viewports' lists first, the
// global ones last, so they draw on top).
//
// An interaction with InteractionFlag_NativeHandlers is served by its C++
// operations (KeyType, KeyEvent, Tick, PreRender, PostRender); the script
// dispatch passes it over. The console (UConsole) is such an interaction
// unless a script class of its own says otherwise: it opens with the console
// key, collects a typed line, keeps a history and runs the line as a console
// command when Enter is pressed.

#include "core/Array.h"
#include "core/String.h"
#include "object/objects/Object.h"

#include <cstdint>

class FInteractionCanvas;
class UClient;
class UInteractionMaster;
class UViewport;

// Bits of UInteraction::InteractionFlags.
inline constexpr uint32_t InteractionFlag_AcceptsInput = 0x1; // typed characters and key events
inline constexpr uint32_t InteractionFlag_Drawn = 0x2;        // pre-render and post-render
inline constexpr uint32_t InteractionFlag_Ticked = 0x4;
inline constexpr uint32_t InteractionFlag_NativeHandlers = 0x8; // served by the C++ operations

// The object base of interactions and the master; the key enumeration
// "EInputKey" lives in its class.
class UInteractions : public UObject
{
    MG_DECLARE_CLASS(UInteractions, UObject, u"Interactions")

public:
    UInteractions() = default;
    // Makes the key enumeration when no package gave the class one.
    static void StaticConstructor(UObject* Defaults);
};

class UInteraction : public UInteractions
{
    MG_DECLARE_CLASS(UInteraction, UInteractions, u"Interaction")

public:
    UInteraction() = default;
    void SerializeContents(FSerializer& Ar) override;

    // Virtual operations added, in slot order (defaults: nothing consumed).
    virtual void NotifyMessage(const FString& Text, int32_t Value);
    // A typed character; non-zero when consumed.
    virtual int32_t KeyType(uint8_t& Key, char16_t Character);
    // A key event; non-zero when consumed. Key and Kind may be changed for
    // the later stages of the dispatch.
    virtual int32_t KeyEvent(uint8_t& Key, uint8_t& Kind, float Delta);
    virtual void Tick(float DeltaSeconds);
    virtual void PreRender(UObject* Canvas);
    virtual void PostRender(UObject* Canvas);

    // Initialises the script state, then sends "Initialized".
    void Initialize();
    // Runs a console command through the first viewport of the master's
    // client, when ConsoleCommandAllowed accepts it; false otherwise.
    bool ConsoleCommand(const char16_t* Command);
    // The commands an interaction may run: those beginning with "SHOT",
    // "SAY", "TEAMSAY", "QUIT" or "EXIT".
    static bool ConsoleCommandAllowed(const char16_t* Command);

    uint32_t InteractionFlags = 0;
    UViewport* OwningViewport = nullptr; // none for a global interaction
    UInteractionMaster* OwningMaster = nullptr;
};

// How many typed lines the console remembers.
inline constexpr int32_t ConsoleHistoryCount = 16;
// The longest typed line.
inline constexpr int32_t ConsoleMaxLineLength = 255;

class UConsole : public UInteraction
{
    MG_DECLARE_CLASS(UConsole, UInteraction, u"Console")

public:
    UConsole();
    void SerializeContents(FSerializer& Ar) override;

    int32_t KeyType(uint8_t& Key, char16_t Character) override;
    int32_t KeyEvent(uint8_t& Key, uint8_t& Kind, float Delta) override;
    void PostRender(UObject* Canvas) override;

    // Draws the typing line at the bottom of the canvas.
    void TypingPostRender(FInteractionCanvas& Canvas);
    // Opens (or closes) the typing line.
    void SetTyping(bool Typing);
    // Runs the typed line and remembers it.
    void SubmitTypingLine();

    FString TypingLine;
    int32_t bTyping = 0;
    int32_t ConsoleKey = 192;  // "IK_Tilde"
    TArray<FString> History;   // oldest first
    int32_t HistoryCursor = 0; // History.Num() while not browsing
    UObject* TypingBackground = nullptr;
    UObject* TypingTopLine = nullptr;
};

class UInteractionMaster : public UInteractions
{
    MG_DECLARE_CLASS(UInteractionMaster, UInteractions, u"InteractionMaster")

public:
    UInteractionMaster() = default;
    void SerializeContents(FSerializer& Ar) override;

    // 1 when an interaction consumed the typed character.
    virtual int32_t DispatchKeyType(int32_t Key, int32_t Character);
    // 1 when an interaction consumed the key event.
    virtual int32_t DispatchKeyEvent(int32_t Key, int32_t Kind, float Delta);
    virtual void DispatchTick(float DeltaSeconds);
    virtual void DispatchPreRender(UObject* Canvas);
    virtual void DispatchPostRender(UObject* Canvas);
    // Adds an interaction of the class (a path such as "Engine.Console"):
    // the master's script function "AddInteraction" when it has one, else a
    // new global interaction that belongs to the viewport. The interaction,
    // or null.
    virtual UObject* AddInteraction(const char16_t* ClassPath, UViewport* Viewport);

    UClient* Client = nullptr;
    UObject* Console = nullptr;
    TArray<UObject*> SharedInteractions;
    int32_t bKeepKeyStateOnConsume = 0;
};

// The natives of the interactions, the console and the master, and their
// rows for the registration.
struct FNativeFunctionRow;
const FNativeFunctionRow* GetInteractionNativeRows(int32_t& Count);
