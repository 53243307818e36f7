// Dialogs from templates, their localized texts, the modal loop that never
// blocks, and the crash box with its bug report.

#include "WindowTestSupport.h"

#include "core/PlatformServices.h"
#include "platform/win32/Clipboard.h"
#include "platform/win32/SystemControls.h"
#include "window/CrashBox.h"
#include "window/Dialog.h"

using namespace plat;

namespace
{

// Runs dialogs built from registered templates, with queued scripts standing in for the user, and
// checks their texts, results and side effects. A script is pushed before the dialog is shown and
// then works on its window while the call is running; without one, the dialog takes a default
// answer and its text is kept for TakeUnansweredDialogs. The crash box tests follow the same path
// on to the clipboard, the shell request and the beep. Text expansion and query escaping are also
// checked on their own, without a window.
constexpr int32_t TestTemplateId = 900;

class WTestDialog : public WDialog
{
public:
    // The ids tie the members to the template's items: 10 is the edit, 1 the OK button. The name
    // also selects the settings section IDDIALOG_TestDialog and the key of the saved position.
    WTestDialog() : WDialog(FName(u"TestDialog", FNAME_Add), TestTemplateId), Name(this, 10), Ok(this, 1) {}
    ~WTestDialog() override { DestroyFromDestructor(); }
    const char16_t* GetFrameworkClassName() const override { return u"WCrashBoxDialog"; }
    void OnCommand(int32_t Command) override
    {
        if (Command == int32_t(MakeWParam(1, BN_CLICKED)))
        {
            // Read while the edit still has its window; Typed keeps the text for the test after
            // the dialog has closed.
            Typed = Str(Name.ReadText());
            // 7 matches no button id, so a result of 7 shows that this handler ended the dialog.
            EndDialog(7);
        }
    }
    WEdit Name;
    WButton Ok;
    std::u16string Typed;
};

void RegisterTestTemplate()
{
    FDialogTemplate Template;
    Template.Id = TestTemplateId;
    Template.Style = WS_POPUP | WS_CAPTION;
    Template.Title = u"IDC_Title";
    Template.Width = 100;
    Template.Height = 50;
    // The captions cover the lookup cases: a key in the settings, a key missing there, the
    // standard IDOK and IDCANCEL, and plain text that is shown as it stands.
    Template.Items = {
        {u"EDIT", u"", 10, 0, 0, 5, 5, 90, 12},
        {u"STATIC", u"idc_Lower", 11, 0, 0, 5, 20, 90, 10},
        {u"STATIC", u"IDC_Missing", 12, 0, 0, 5, 30, 90, 10},
        {u"BUTTON", u"IDOK", 1, BS_DEFPUSHBUTTON, 0, 5, 40, 40, 10},
        {u"BUTTON", u"IDCANCEL", 2, 0, 0, 50, 40, 40, 10},
        {u"BUTTON", u"Cancel", 3, 0, 0, 50, 40, 40, 10},
    };
    RegisterDialogTemplate(Template);
}

std::u16string ItemText(HWND Dialog, int32_t Id)
{
    // Zero-filled, so an item without text gives an empty string; texts over 255 characters are
    // cut.
    char16_t Text[256] = {};
    GetWindowTextW(GetDlgItem(Dialog, Id), Text, 256);
    return Text;
}

} // namespace

TEST_F(WindowTest, ADialogTakesScriptedInputThroughItsControlsAndEndsWithItsResult)
{
    // The \\n reaches the settings as a backslash and an n, not as a line break; expanding it is
    // left to the dialog. The \\b there loses just its backslash, so "\bb" shows as "bb".
    FScopedSettings Settings(u"", u"[IDDIALOG_TestDialog]\r\nIDC_Title=Who\r\nidc_Lower=Line one\\nLine two \\bb\r\n");
    RegisterTestTemplate();
    std::u16string Localized, Missing, OkText, CancelText, PlainCancel;
    // The script captures these locals by reference and runs inside DoModal, so they must live
    // until it returns.
    PushDialogScript(
        [&](HWND Dialog)
        {
            Localized = ItemText(Dialog, 11);
            Missing = ItemText(Dialog, 12);
            OkText = ItemText(Dialog, 1);
            CancelText = ItemText(Dialog, 2);
            PlainCancel = ItemText(Dialog, 3);
            for (char16_t Character : std::u16string(u"Ann"))
                SendMessageW(GetDlgItem(Dialog, 10), WM_CHAR, Character, 0);
            PressDialogButton(Dialog, 1);
        });
    WTestDialog Dialog;
    EXPECT_EQ(Dialog.DoModal(), 7);
    EXPECT_EQ(Dialog.Typed, u"Ann");
    EXPECT_EQ(Localized, u"Line one\nLine two bb");
    EXPECT_EQ(Missing, u"IDC_Missing"); // a missing key shows the key
    EXPECT_EQ(OkText, u"Ok");
    EXPECT_EQ(CancelText, u"Cancel");
    EXPECT_EQ(PlainCancel, u"Cancel");
    EXPECT_EQ(ModalCount, 0);
    EXPECT_EQ(Dialog.Handle, nullptr);
    // A scripted dialog does not count as unanswered.
    EXPECT_TRUE(TakeUnansweredDialogs().empty());
    // Its position was saved under its name.
    EXPECT_NE(Settings.Read(u"WindowPositions", u"TestDialog"), u"<missing>");
}

TEST_F(WindowTest, AnUnansweredDialogTakesItsDefaultAnswerAndAMissingTemplateGivesMinusOne)
{
    RegisterTestTemplate();
    WTestDialog Dialog;
    // The default press goes through OnCommand like a user's click, hence 7 and not the button's
    // id.
    EXPECT_EQ(Dialog.DoModal(), 7); // OK pressed for nobody
    const std::vector<std::u16string> Shown = TakeUnansweredDialogs();
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_NE(Shown[0].find(u"(no one to answer: OK)"), std::u16string::npos);

    class WNoTemplate : public WDialog
    {
    public:
        WNoTemplate() : WDialog(FName(u"Nothing", FNAME_Add), 4242) {}
        const char16_t* GetFrameworkClassName() const override { return u"WCrashBoxDialog"; }
    } Missing;
    // No template has id 4242. The failure shows as -1, and the modal count is still balanced
    // afterwards.
    EXPECT_EQ(Missing.DoModal(), -1);
    EXPECT_EQ(ModalCount, 0);
}

TEST(DialogText, EscapesExpandAsTheDialogsShowThem)
{
    struct FCase
    {
        const char16_t* Text;
        const char16_t* Expanded;
    };
    // A backslash takes the next character with it: n becomes a line break, others stand for
    // themselves, and a lone one at the end is kept. In the fourth case the first backslash
    // consumes the second, so the n stays a letter.
    const FCase Cases[] = {
        {u"a\\nb", u"a\nb"}, {u"\\b", u"b"}, {u"end\\", u"end"}, {u"\\\\n", u"\\n"}, {u"plain", u"plain"},
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(Str(ExpandDialogText(Case.Text)), Case.Expanded);
}

TEST(BugReport, TheTextIsEscapedAsUtf8BytesForTheQuery)
{
    // Escaping works per UTF-8 byte, not per character: U+00E9 becomes two escapes and the euro
    // sign three. A space becomes %20, not a plus.
    EXPECT_EQ(Str(EscapeForQuery(u"a b/\u00e9")), u"a%20b%2F%C3%A9");
    EXPECT_EQ(Str(EscapeForQuery(u"\u20ac1")), u"%E2%82%AC1");
    EXPECT_EQ(Str(EscapeForQuery(u"\r\n")), u"%0D%0A");
}

TEST_F(WindowTest, TheCrashBoxShowsTheMachineAndTheErrorAndSendsTheReport)
{
    FScopedSettings Settings(u"", u"[IDDIALOG_CrashBox]\r\nBugReportURL=https://bugs.example/report\r\n");
    RegisterFrameworkDialogTemplates();
    const FString Expected = BuildCrashText(u"E");
    EXPECT_EQ(Str(Expected), u"No Label\r\n\r\nOS: No OS\r\nCPU: No CPU\r\nVideo: No Video\r\n\r\nE\r\n\r\n");

    std::u16string Shown, Title;
    PushDialogScript(
        [&](HWND Dialog)
        {
            Shown = ItemText(Dialog, 1000);
            char16_t Text[64];
            GetWindowTextW(Dialog, Text, 64);
            Title = Text;
            PressDialogButton(Dialog, 2); // copy
            PressDialogButton(Dialog, 3); // bug report
        });
    // The counter keeps running across calls, so the test compares against its value just before
    // the box.
    const int32_t Beeps = CountMessageBeeps();
    EXPECT_EQ(ShowCrashBox(u"Critical Error", u"E"), 1);
    EXPECT_EQ(Title, u"Critical Error");
    EXPECT_EQ(Shown, Str(Expected));
    EXPECT_EQ(CountMessageBeeps(), Beeps + 1);
    std::u16string Clipboard;
    ASSERT_TRUE(GetClipboardText(Clipboard));
    EXPECT_EQ(Clipboard, Str(Expected));
    const std::vector<ShellRequest> Requests = TakeShellRequests();
    ASSERT_EQ(Requests.size(), 1u);
    EXPECT_EQ(Requests[0].Verb, u"open");
    // rfind with position 0 tests for a prefix. The error text starts with "No Label" and a line
    // break, escaped as No%20Label%0D%0A.
    EXPECT_EQ(Requests[0].File.rfind(u"https://bugs.example/report?version=2110&error=No%20Label%0D%0A", 0), 0u);
}

TEST_F(WindowTest, NobodyAnsweringTheCrashBoxPutsItsTextOnTheErrorStream)
{
    RegisterFrameworkDialogTemplates();
    // With no script queued the box still returns 1, so startup code calling it is not held up.
    EXPECT_EQ(ShowCrashBox(u"Critical Error At Startup", u"Forced failure"), 1);
    const std::vector<std::u16string> Shown = TakeUnansweredDialogs();
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Shown[0].rfind(u"[Critical Error At Startup]\n", 0), 0u);
    EXPECT_NE(Shown[0].find(u"Forced failure"), std::u16string::npos);
}
