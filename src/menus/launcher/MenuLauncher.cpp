/*
 * Lets a level-placed actor configure the global menu manager and then open a page from its tick.
 * The static constructor declares the actor's fields as properties by name and offset, so their
 * values can be set from outside this code. When play begins, a native thunk reaches
 * PostBeginPlay, which copies those values into the manager and clears the launched bit. Each
 * later tick tests the armed and launched bits and calls LaunchMenu when a page is due;
 * ResetLaunchedMenu clears the launched bit again. Everything that touches the manager first
 * checks that it exists.
 */
#include "menus/launcher/MenuLauncher.h"

#include "menus/content/pages/MenuModel.h"
#include "menus/manager/MenuManager.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"

MG_IMPLEMENT_CLASS(AMenuLauncher)

FMenuElementRefresh GRefreshMenuElementState = nullptr;

namespace
{
// An object that is not a launcher fails the cast and is ignored; the remaining native-call
// arguments are unused.
void execMenuLauncherPostBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* Launcher = Cast<AMenuLauncher>(Object))
        Launcher->PostBeginPlay();
}

const FNativeFunctionRow Rows[] = {
    {1879, &execMenuLauncherPostBeginPlay, u"AMenuLauncher", u"execPostBeginPlay"},
};

// TMember deduces to a single pointer or to a whole array, so one template serves both. The array
// length is not deduced: Count has to be passed and must match the member's declaration in the
// header.
template <class TMember>
UProperty* DeclareObjects(UClass* Class, UObject* Defaults, const char16_t* Name, TMember AMenuLauncher::*Member,
                          int32_t Count = 1)
{
    UProperty* Property = DeclareProperty<UObjectProperty>(Class, Name, NativeMemberOffset(Defaults, Member));
    if (Property)
        Property->ElementCount = Count;
    return Property;
}

template <class TMember>
void DeclareInt(UClass* Class, UObject* Defaults, const char16_t* Name, TMember AMenuLauncher::*Member)
{
    DeclareProperty<UIntProperty>(Class, Name, NativeMemberOffset(Defaults, Member));
}
} // namespace

const FNativeFunctionRow* GetMenuLauncherNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}

// The anchor is set here and again in PostBeginPlay, which overwrites it with the location the
// actor has by then.
AMenuLauncher::AMenuLauncher()
{
    MenuToOpen = nullptr;
    SpecialPage = nullptr;
    GroupEntryPage = nullptr;
    LaunchSelection = 0;
    if (GMenuManager)
        GMenuManager->LauncherLocation = msPosition.Location;
}

void AMenuLauncher::StaticConstructor(UObject* Defaults)
{
    // The offsets below are taken through AMenuLauncher members, so a defaults object of another
    // class must not get past this point.
    if (!Defaults->IsA(StaticClass()))
        return;
    UClass* Class = Defaults->GetClass();
    // Declared in the class's order.
    DeclareObjects(Class, Defaults, u"LauncherCube", &AMenuLauncher::LauncherCube);
    DeclareObjects(Class, Defaults, u"ErrorTable", &AMenuLauncher::ErrorTable);
    DeclareObjects(Class, Defaults, u"MenuToOpen", &AMenuLauncher::MenuToOpen);
    DeclareObjects(Class, Defaults, u"SpecialPage", &AMenuLauncher::SpecialPage);
    DeclareObjects(Class, Defaults, u"GroupEntryPage", &AMenuLauncher::GroupEntryPage);
    DeclareInt(Class, Defaults, u"LaunchSelection", &AMenuLauncher::LaunchSelection);
    DeclareObjects(Class, Defaults, u"LaunchElement", &AMenuLauncher::LaunchElement);
    DeclareObjects(Class, Defaults, u"LabelFonts", &AMenuLauncher::LabelFonts, 2);
    DeclareObjects(Class, Defaults, u"Texts", &AMenuLauncher::Texts, 5);
    DeclareObjects(Class, Defaults, u"SignInTexts", &AMenuLauncher::SignInTexts, 3);
    DeclareObjects(Class, Defaults, u"InvitationValues", &AMenuLauncher::InvitationValues, 3);
    DeclareObjects(Class, Defaults, u"DefaultSounds", &AMenuLauncher::DefaultSounds, 3);
    DeclareInt(Class, Defaults, u"LauncherFlags", &AMenuLauncher::LauncherFlags);
    DeclareObjects(Class, Defaults, u"MenuSounds", &AMenuLauncher::MenuSounds, 4);
}

void AMenuLauncher::PostBeginPlay()
{
    if (FMenuManager* Manager = GMenuManager)
    {
        Manager->SetScreenMode(0);
        Manager->LauncherLocation = msPosition.Location;
        Manager->MenuCube = LauncherCube;
        Manager->MenuErrors = ErrorTable;
        Manager->SpecialPage = SpecialPage;
        Manager->LauncherPage = GroupEntryPage;
        Manager->OverlayElement = LaunchElement;
        GMenuDefaultFonts[0] = LabelFonts[0];
        GMenuDefaultFonts[1] = LabelFonts[1];
        // The slot order is a contract with whoever fills Texts: slot 1 goes to TextStatusB and
        // slot 2 to TextStatusA, not the other way round.
        Manager->TextWaiting = Texts[0];
        Manager->TextStatusB = Texts[1];
        Manager->TextStatusA = Texts[2];
        Manager->TextStandard = Texts[3];
        Manager->TextRanking = Texts[4];
        Manager->TextNotSignedIn = SignInTexts[0];
        Manager->TextSignedInLocally = SignInTexts[1];
        Manager->TextSignedInOnline = SignInTexts[2];
        Manager->TextInvitationTitle = InvitationValues[0];
        Manager->TextInvitationTitleMatch = InvitationValues[1];
        Manager->SetDefaultSounds(DefaultSounds[0], DefaultSounds[1], DefaultSounds[2]);
        Manager->MenuSound = MenuSounds[0];
        Manager->MenuSoundEnd = MenuSounds[1];
        Manager->LeadSound = MenuSounds[2];
        Manager->VoicePrefixSound = MenuSounds[3];
        Manager->InGame = 0;
    }
    // Outside the manager check, so the bit is cleared even without a manager. The armed bit is
    // left as it was.
    LauncherFlags &= ~MenuLauncher_Launched;
}

int32_t AMenuLauncher::TickActor(float DeltaSeconds, int32_t TickType)
{
    const int32_t Ticked = AActor::TickActor(DeltaSeconds, TickType);
    // With flags 1 (armed) the page opens and the flags become 3, so the next tick skips it.
    // Without a manager or page nothing is marked, and the test repeats on the next tick.
    if ((LauncherFlags & MenuLauncher_Armed) && !(LauncherFlags & MenuLauncher_Launched) && GMenuManager &&
        MenuToOpen && !IsBeingDeleted())
        LaunchMenu();
    return Ticked;
}

void AMenuLauncher::NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t ElementIndex)
{
    AActor::NotifyPropertyChanged(Reserved, Changed, Reserved2, ElementIndex);
}

// Tests neither the armed nor the launched bit, so a direct call opens the page regardless of
// both; only the tick enforces them.
void AMenuLauncher::LaunchMenu()
{
    FMenuManager* Manager = GMenuManager;
    if (!Manager || !MenuToOpen)
        return;
    Manager->OpenPageDirect(OwningLevel, MenuToOpen);
    Manager->FOVPending = 1;
    LauncherFlags |= MenuLauncher_Launched;
}

// The armed bit survives: flags 3 become 1, so an armed launcher opens its page again on its next
// eligible tick.
void AMenuLauncher::ResetLaunchedMenu()
{
    if (GMenuManager)
        GMenuManager->ResetPages();
    LauncherFlags &= ~MenuLauncher_Launched;
}

// Does nothing while no refresh function is installed; LaunchElement is passed on unchecked, even
// when null.
void AMenuLauncher::RefreshLaunchElement()
{
    if (GRefreshMenuElementState)
        GRefreshMenuElementState(this, LaunchElement);
}
