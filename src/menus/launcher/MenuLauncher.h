#pragma once
// The menu launcher: an actor placed in a front-end level that hands the menu
// manager its configuration when play begins (the cube, the error table, the
// pages, the sign-in line, the label fonts, texts and sounds) and opens its
// page once. Its launcher flags: bit 0 the page is to be opened, bit 1 it
// is open.
//
// Field names: the page it opens is MenuToOpen; its launcher value is
// LaunchSelection; its sign-in line is LaunchElement (the element the
// launcher refreshes). LaunchValueA to C are the launcher's own values,
// read by the menu classes that share its layout.

#include "core/math/Vector.h"
#include "engine/actor/Actor.h"
#include "object/objects/NativeTables.h"

#include <cstdint>

class UFont;
class UMenuCube;
class UMenuElement;
class UMenuErrors;
class UMenuPage;

inline constexpr int32_t MenuLauncher_Armed = 0x1;
inline constexpr int32_t MenuLauncher_Launched = 0x2;

// Refreshes a menu element's state for an object (the element classes'
// refresh); null until the element refresh exists.
using FMenuElementRefresh = void (*)(UObject* Object, UMenuElement* Element);
extern FMenuElementRefresh GRefreshMenuElementState;

class AMenuLauncher : public AActor
{
    MG_DECLARE_CLASS(AMenuLauncher, AActor, u"MenuLauncher")

public:
    // The manager (when there is one) anchors its menus at the launcher.
    AMenuLauncher();
    static void StaticConstructor(UObject* Defaults);
    // The actor's own tick; then, armed and not launched, with a manager and
    // a page: opens the page once.
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    void NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t ElementIndex) override;

    // Hands the configuration to the manager and clears the launched bit.
    void PostBeginPlay();
    // Opens the page in the manager's level and marks it launched.
    virtual void LaunchMenu();
    // Takes the manager's pages down and clears the launched bit.
    virtual void ResetLaunchedMenu();

    int32_t GetLaunchValueA() const { return LaunchValueA; }
    int32_t GetLaunchValueB() const { return LaunchValueB; }
    int32_t GetLaunchValueC() const { return LaunchValueC; }
    void RefreshLaunchElement();
    void SetLaunchSelection(int32_t Value) { LaunchSelection = Value; }
    int32_t GetLaunchSelection() const { return LaunchSelection; }

    UMenuCube* LauncherCube = nullptr;
    UMenuErrors* ErrorTable = nullptr;
    UMenuPage* MenuToOpen = nullptr;
    UMenuPage* SpecialPage = nullptr;
    UMenuPage* GroupEntryPage = nullptr;
    int32_t LaunchSelection = 0;
    UMenuElement* LaunchElement = nullptr;
    UFont* LabelFonts[2] = {};
    UObject* Texts[5] = {};
    UObject* SignInTexts[3] = {};
    UObject* InvitationValues[3] = {};
    UObject* DefaultSounds[3] = {};
    int32_t LauncherFlags = 0;
    UObject* MenuSounds[4] = {};
    int32_t LaunchValueA = 0;
    int32_t LaunchValueB = 0;
    int32_t LaunchValueC = 0;
};

const FNativeFunctionRow* GetMenuLauncherNativeRows(int32_t& Count);
