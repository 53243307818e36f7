// The wizard dialog and its pages, the safe-mode wizard driven through its
// buttons, the splash window, and the bitmap files they show.

#include "WindowTestSupport.h"

#include "core/FileService.h"
#include "core/PosixTestFileService.h"
#include "platform/win32/SystemControls.h"
#include "window/Bitmap.h"
#include "window/CrashBox.h"
#include "window/Wizard.h"

#include <fstream>

using namespace plat;

namespace
{

bool IsShown(HWND Dialog, int32_t Id)
{
    return IsWindowVisible(GetDlgItem(Dialog, Id));
}

std::u16string ItemText(HWND Dialog, int32_t Id)
{
    // Holds 255 characters and the terminator; longer texts are cut.
    char16_t Text[256] = {};
    GetWindowTextW(GetDlgItem(Dialog, Id), Text, 256);
    return Text;
}

// The safe-mode page's or the options page's window inside the wizard.
HWND CurrentPage(WWizardDialog& Wizard)
{
    // The last page is the one on show. Ask again after each page change, because going back
    // removes a page and its handle.
    return Wizard.Pages.Num() ? Wizard.Pages.Last()->Handle : nullptr;
}

class WizardTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Comes after the base set-up, so the templates are registered in the window system that
        // the test uses.
        RegisterFrameworkDialogTemplates();
    }
};

} // namespace

TEST_F(WizardTest, ContinuingFromTheSafeModePageEndsWithOne)
{
    bool NextShown = true, BackShown = true;
    std::u16string Cancel;
    // The script is queued first because the wizard call below does not return until the dialog
    // ends. The script runs while the dialog is open and saves what it sees in locals for the
    // checks afterwards.
    PushDialogScript(
        [&](HWND Dialog)
        {
            NextShown = IsShown(Dialog, 1004);
            BackShown = IsShown(Dialog, 3);
            Cancel = ItemText(Dialog, 2);
            HWND Page = nullptr;
            // RunSafeModeWizard creates its own wizard object, so the page has to be found by its
            // type among the live windows.
            for (WWindow* Window : GetLiveWindows())
                if (dynamic_cast<WConfigPageSafeMode*>(Window))
                    Page = Window->Handle;
            // A failed ASSERT leaves only this lambda; the test function itself goes on.
            ASSERT_NE(Page, nullptr);
            PressDialogButton(Page, 1108);
        });
    // In these tests 1 comes from this button alone; restarting, opening the versions page and
    // closing all give 0.
    EXPECT_EQ(RunSafeModeWizard(u"/games/Marrowgate"), 1);
    EXPECT_FALSE(NextShown); // the page has no Next text
    EXPECT_FALSE(BackShown); // one page: no Back
    EXPECT_EQ(Cancel, u"Cancel");
    EXPECT_TRUE(TakeShellRequests().empty());
}

TEST_F(WizardTest, TheOptionsPageRestartsWithTheChosenSwitchesAndBackReturns)
{
    WConfigWizard Wizard(u"/games/Marrowgate.icd");
    Wizard.Title = u"Ostrel Engine Safe Mode";
    // The first page is added before DoModal. The wizard owns pages made with new, and the test
    // never deletes them.
    Wizard.Advance(new WConfigPageSafeMode(&Wizard));
    std::u16string NextText, Title;
    bool BackShownOnOptions = false;
    int32_t PagesAfterBack = 0;
    bool SafePageShownAgain = false;
    PushDialogScript(
        [&](HWND Dialog)
        {
            char16_t Text[64];
            GetWindowTextW(Dialog, Text, 64);
            Title = Text;
            // Adds the options page on top of the safe-mode page, which stays in the list so that
            // Back can return to it.
            PressDialogButton(CurrentPage(Wizard), 1109); // options
            ASSERT_EQ(Wizard.Pages.Num(), 2);
            NextText = ItemText(Dialog, 1004);
            BackShownOnOptions = IsShown(Dialog, 3);
            PressDialogButton(Dialog, 3); // back: the options page goes
            PagesAfterBack = Wizard.Pages.Num();
            SafePageShownAgain = IsWindowVisible(CurrentPage(Wizard));
            // The first options page was removed by Back, so this makes a new one with its initial
            // choices.
            PressDialogButton(CurrentPage(Wizard), 1109); // options again
            PressDialogButton(Dialog, 1004);              // "Run!"
        });
    // The result is 0 although "Run!" was pressed: the program is started again through the shell
    // instead of continuing here.
    EXPECT_EQ(Wizard.DoModal(), 0);
    EXPECT_EQ(Title, u"Ostrel Engine Safe Mode");
    EXPECT_EQ(NextText, u"Run!");
    EXPECT_TRUE(BackShownOnOptions);
    EXPECT_EQ(PagesAfterBack, 1);
    EXPECT_TRUE(SafePageShownAgain);
    EXPECT_EQ(Wizard.Pages.Num(), 0); // the pages went with the window
    const std::vector<ShellRequest> Requests = TakeShellRequests();
    ASSERT_EQ(Requests.size(), 1u);
    // The extension ".icd" is replaced by ".EXE" and the folder is kept.
    EXPECT_EQ(Requests[0].File, u"/games/Marrowgate.EXE");
    // The script touches no check box, so these are the switches the page selects at first, each
    // with a space before it.
    EXPECT_EQ(Requests[0].Parameters, u" -nosound -defaultres -nommx -nokni -nok6 -nojoy");
}

TEST_F(WizardTest, VersionsOrClosingEndTheWizardWithZero)
{
    PushDialogScript(
        [&](HWND)
        {
            for (WWindow* Window : GetLiveWindows())
                if (dynamic_cast<WConfigPageSafeMode*>(Window))
                {
                    PressDialogButton(Window->Handle, 1058);
                    // The button ends the wizard and its windows, so the loop must not go on
                    // through the list of live windows.
                    return;
                }
        });
    EXPECT_EQ(RunSafeModeWizard(u"Marrowgate"), 0);
    const std::vector<ShellRequest> Requests = TakeShellRequests();
    ASSERT_EQ(Requests.size(), 1u);
    // This button opens an address through the shell; the program is not restarted.
    EXPECT_EQ(Requests[0].File, VersionsPageAddress);

    // A script serves one dialog. The third run below has none, which is why exactly one dialog is
    // counted as unanswered.
    PushDialogScript([](HWND Dialog) { SendMessageW(Dialog, WM_CLOSE, 0, 0); });
    EXPECT_EQ(RunSafeModeWizard(u"Marrowgate"), 0);
    // Nobody answering closes it too.
    EXPECT_EQ(RunSafeModeWizard(u"Marrowgate"), 0);
    EXPECT_EQ(TakeUnansweredDialogs().size(), 1u);
}

TEST_F(WizardTest, APageThatCannotShowIsSkipped)
{
    // Answers 0 to CanShow, so Advance goes on to the page that GetNext supplies.
    class WHiddenPage : public WWizardPage
    {
    public:
        explicit WHiddenPage(WWizardDialog* Wizard) : WWizardPage(u"ConfigPageSafeOptions", 2021, Wizard) {}
        int32_t CanShow() override { return 0; }
        WWizardPage* GetNext() override { return new WConfigPageSafeMode(OwnerWizard); }
    };
    WConfigWizard Wizard(u"Marrowgate");
    Wizard.Advance(new WHiddenPage(&Wizard));
    // The skipped page stays in the list beneath the one shown, hence two pages and not one.
    ASSERT_EQ(Wizard.Pages.Num(), 2);
    EXPECT_NE(dynamic_cast<WConfigPageSafeMode*>(Wizard.Pages.Last()), nullptr);
}

// Puts a test file service in place of the global one and builds small bitmap files byte by byte.
// The old service is put back before the base tear-down and before the member Files is destroyed.
class BitmapTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        SavedFiles = GFileService;
        GFileService = &Files;
    }
    void TearDown() override
    {
        GFileService = SavedFiles;
        WindowTest::TearDown();
    }
    // A bitmap of the size and depth, with a full palette for 8 bits.
    static std::vector<uint8_t> MakeBitmap(int32_t Width, int32_t Height, int32_t Bits)
    {
        // Four bytes per colour: 8 bits give 256 * 4 = 1,024 bytes, 24 bits give no palette.
        const uint32_t Palette = Bits <= 8 ? (1u << Bits) * 4 : 0;
        // Rows are padded to a multiple of four bytes. Three pixels of 24 bits use 9 bytes, and
        // (72 + 31) / 32 = 3 words make a row of 12.
        const uint32_t Row = ((uint32_t(Width) * Bits + 31) / 32) * 4;
        // The file header of 14 bytes and the info header of 40 come before the palette.
        const uint32_t Offset = 54 + Palette;
        std::vector<uint8_t> Bytes(Offset + Row * uint32_t(Height), 0);
        auto Put32 = [&](size_t At, uint32_t V)
        {
            // Bitmap fields are little-endian, so the lowest byte goes first.
            for (int I = 0; I < 4; ++I)
                Bytes[At + I] = uint8_t(V >> (8 * I));
        };
        Bytes[0] = 'B';
        Bytes[1] = 'M';
        Put32(2, uint32_t(Bytes.size()));
        Put32(10, Offset);
        Put32(14, 40);
        Put32(18, uint32_t(Width));
        Put32(22, uint32_t(Height));
        Bytes[26] = 1;
        // Fields not set here stay zero, which means no compression and, for the number of
        // colours, the full palette of the depth.
        Bytes[28] = uint8_t(Bits);
        return Bytes;
    }
    void WriteFile(const std::vector<uint8_t>& Bytes)
    {
        // The stream is a temporary that closes at the end of the statement, so the data is in the
        // file before it is loaded. Opening also truncates, and a shorter file keeps no bytes of
        // the one before.
        std::ofstream(Folder.GetPath() / "Splash.bmp", std::ios::binary)
            .write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
    }

    FScopedTempFolder Folder{"mg_bmp_"};
    FPosixTestFileService Files;
    FFileService* SavedFiles = nullptr;
};

TEST_F(BitmapTest, GoodBitmapsLoadAndTheSplashShowsThemCentred)
{
    WriteFile(MakeBitmap(100, 40, 8));
    int32_t Width = 0, Height = 0;
    const uintptr_t Bitmap = LoadBitmapFile(u"Splash.bmp", Width, Height);
    ASSERT_NE(Bitmap, 0u);
    EXPECT_EQ(Width, 100);
    EXPECT_EQ(Height, 40);
    // The caller owns the loaded bitmap and has to delete it.
    DeleteObject(Bitmap);

    const HWND Splash = ShowSplashWindow(u"Splash.bmp");
    ASSERT_TRUE(IsWindow(Splash));
    RECT Rect;
    GetWindowRect(Splash, Rect);
    // The splash is as wide as its picture, so half of the remaining screen width lies to its
    // left.
    EXPECT_EQ(Rect.left, (GetSystemMetrics(SM_CXSCREEN) - 100) / 2);
    EXPECT_EQ(Rect.right - Rect.left, 100);
    EXPECT_TRUE(IsWindowVisible(Splash));
    BITMAP Info;
    // Asks the splash's picture control for its bitmap, which proves that the file's picture is
    // shown and not just a window of the right size.
    ASSERT_TRUE(GetBitmapInfo(uintptr_t(SendMessageW(GetDlgItem(Splash, 1024), STM_GETIMAGE, 0, 0)), Info));
    EXPECT_EQ(Info.bmHeight, 40);
    DestroyWindow(Splash);
    // Without a picture the splash still opens.
    const HWND Empty = ShowSplashWindow(nullptr);
    EXPECT_TRUE(IsWindow(Empty));
    DestroyWindow(Empty);
}

TEST_F(BitmapTest, BitmapsThatLieAboutTheirSizesAreRefused)
{
    struct FCase
    {
        const char* Name;
        // The lambdas capture nothing and so convert to plain function pointers.
        void (*Spoil)(std::vector<uint8_t>&);
    };
    // Each case spoils one property of a 16 x 16 bitmap with 8 bits: pixels start at 54 + 1,024 =
    // 1,078 and the file has 1,078 + 256 = 1,334 bytes. One byte less already cuts the last row.
    // Setting byte 47 to 2 claims 512 colours where 8 bits allow 256.
    const FCase Cases[] = {
        {"short file", [](std::vector<uint8_t>& B) { B.resize(30); }},
        {"not a bitmap", [](std::vector<uint8_t>& B) { B[0] = 'X'; }},
        {"pixels past the end", [](std::vector<uint8_t>& B) { B.resize(B.size() - 1); }},
        {"pixel offset past the end", [](std::vector<uint8_t>& B) { B[13] = 0x7F; }},
        {"pixel offset inside the palette",
         [](std::vector<uint8_t>& B)
         {
             // The right offset 1,078 is 0x0436, so both low bytes change to make 60, which lies
             // behind the headers but inside the palette.
             B[10] = 60;
             B[11] = 0;
         }},
        {"huge width", [](std::vector<uint8_t>& B) { B[21] = 0x40; }},
        {"zero height", [](std::vector<uint8_t>& B) { B[22] = B[23] = B[24] = B[25] = 0; }},
        {"header size too big", [](std::vector<uint8_t>& B) { B[17] = 0x10; }},
        {"compressed", [](std::vector<uint8_t>& B) { B[30] = 1; }},
        {"odd depth", [](std::vector<uint8_t>& B) { B[28] = 7; }},
        {"palette larger than the depth", [](std::vector<uint8_t>& B) { B[47] = 2; }},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        // Built anew for each case, so the faults do not add up.
        std::vector<uint8_t> Bytes = MakeBitmap(16, 16, 8);
        Case.Spoil(Bytes);
        FBitmapFileInfo Info;
        EXPECT_FALSE(ParseBitmapFile(Bytes.data(), Bytes.size(), Info));
        WriteFile(Bytes);
        // Starts at -1 to show that a failed load sets both sizes to 0 and does not leave them as
        // they were.
        int32_t Width = -1, Height = -1;
        EXPECT_EQ(LoadBitmapFile(u"Splash.bmp", Width, Height), 0u);
        EXPECT_EQ(Width, 0);
        EXPECT_EQ(Height, 0);
    }
    // A missing file gives no bitmap.
    int32_t Width = 0, Height = 0;
    EXPECT_EQ(LoadBitmapFile(u"NoSuch.bmp", Width, Height), 0u);
    // Top-down rows (negative height) and 24 bits are fine.
    std::vector<uint8_t> TopDown = MakeBitmap(3, 2, 24);
    // The four bytes become 0xFFFFFFFE, which is -2. The parser reports the height as 2, without
    // the sign.
    TopDown[22] = 0xFE;
    TopDown[23] = TopDown[24] = TopDown[25] = 0xFF;
    FBitmapFileInfo Info;
    ASSERT_TRUE(ParseBitmapFile(TopDown.data(), TopDown.size(), Info));
    EXPECT_EQ(Info.Height, 2);
}
