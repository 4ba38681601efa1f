// Dialogs on the headless backend: the modal loop of dialog 144, its controls and their
// messages, keyboard defaults (Esc, Enter) and the close box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32.h"
#include "platform/win32/headless.h"
#include "resources/resource_ids.h"

namespace {

using scanblur::headless::DialogAction;

// What one run of the dialog left behind. Procedure fills it, except for ownerDisabledWhileOpen,
// which a scripted inspection sets. Tests that open the dialog several times assign a fresh one
// before each run.
struct DialogLog {
  HWND dialog = nullptr;
  bool initialised = false;
  bool ownerDisabledWhileOpen = false;
  std::vector<std::pair<int, int>> commands;  // (id, notification)
};
// The dialog callback has no access to the fixture, so it reaches the running test's log through
// this pointer. While it is null, Procedure handles nothing.
DialogLog* current = nullptr;
HWND ownerWindow = nullptr;

// Stands in for a real settings dialog: it fills the adapter list, logs each command and ends the
// dialog on OK or Cancel. Returning TRUE for WM_INITDIALOG leaves the initial focus to the dialog
// manager, which the mnemonic test relies on.
INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (!current) return FALSE;
  if (message == WM_INITDIALOG) {
    current->dialog = dialog;
    current->initialised = true;
    for (const char* text : {"first", "second", "third"}) {
      // The data is attached through the index the list returned, so text and data stay paired:
      // "third" gets index 2 and data 102.
      LRESULT index = SendDlgItemMessageA(dialog, IDC_ADAPTER_COMBO, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
      SendDlgItemMessageA(dialog, IDC_ADAPTER_COMBO, CB_SETITEMDATA, static_cast<WPARAM>(index), 100 + index);
    }
    // A selection made by message sends no CBN_SELCHANGE, so the command log holds only what
    // happens afterwards.
    SendDlgItemMessageA(dialog, IDC_ADAPTER_COMBO, CB_SETCURSEL, 0, 0);
    CheckRadioButton(dialog, IDC_WINDOW, IDC_FULLSCREEN, IDC_WINDOW);
    return TRUE;
  }
  if (message == WM_COMMAND) {
    // The low word of wParam is the control and the high word its notification. Commands are
    // logged before the dialog ends, so the closing one is the last entry.
    current->commands.push_back({LOWORD(wParam), HIWORD(wParam)});
    // The control's id becomes the dialog's result, which is why the tests can compare Run() with
    // IDOK or IDCANCEL.
    if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// Gives each test a visible owner window and a log connected to Procedure. A test first queues its
// actions with ScriptDialog, then calls Run, which returns only once the dialog has ended; nothing
// after Run can influence that dialog.
class Dialog : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal check, so without the headless backend the test body does not run and no dialog
    // opens.
    ASSERT_TRUE(scanblur::headless::IsActive());
    scanblur::headless::Reset();
    WNDCLASSA wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = "Dialog Owner";
    RegisterClassA(&wc);
    ownerWindow = CreateWindowA("Dialog Owner", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                                nullptr, nullptr, nullptr);
    current = &log;
  }
  void TearDown() override {
    // The log is a member of the fixture, so the global pointer must be cleared before the fixture
    // goes away.
    current = nullptr;
    DestroyWindow(ownerWindow);
    ownerWindow = nullptr;
  }
  INT_PTR Run() {
    return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_SELECTDEVICE), ownerWindow, Procedure, 0);
  }
  DialogLog log;
};

TEST_F(Dialog, ModalLoopRunsUntilEndDialogWithTheOwnerDisabled) {
  std::string caption;
  RECT client{};
  scanblur::headless::ScriptDialog({DialogAction::Inspect([&](HWND dialog) {
                                      // Must be read while the modal loop runs; by the time Run
                                      // returns the owner is enabled again.
                                      log.ownerDisabledWhileOpen = !IsWindowEnabled(ownerWindow);
                                      char text[64];
                                      GetWindowTextA(dialog, text, sizeof(text));
                                      caption = text;
                                      GetClientRect(dialog, &client);
                                    }),
                                    DialogAction::ClickButton(IDOK)});
  EXPECT_EQ(Run(), IDOK);
  EXPECT_TRUE(log.initialised);
  EXPECT_TRUE(log.ownerDisabledWhileOpen);
  EXPECT_TRUE(IsWindowEnabled(ownerWindow));
  // The handle saved at WM_INITDIALOG must no longer name a window once the modal call has
  // returned.
  EXPECT_FALSE(IsWindow(log.dialog));
  EXPECT_EQ(caption, "Direct3D Settings");
  // 289 by 302 dialog units at the dialog font's base units.
  EXPECT_GT(client.right, 289);
  EXPECT_GT(client.bottom, 302);
  // Activation has to return to the owner, which therefore must be enabled again by the time the
  // dialog goes.
  EXPECT_EQ(GetActiveWindow(), ownerWindow);
}

TEST_F(Dialog, TemplateHoldsEveryControl) {
  std::vector<std::pair<int, std::string>> found;
  scanblur::headless::ScriptDialog({DialogAction::Inspect([&](HWND dialog) {
    // The order matters: the checks after Run address entries 2, 3, 13 and 14 by position.
    const int ids[] = {IDC_ADAPTER_COMBO, IDC_DEVICE_COMBO, IDC_WINDOW, IDC_FULLSCREEN, IDC_ADAPTERFORMAT_COMBO,
                       IDC_RESOLUTION_COMBO, IDC_REFRESHRATE_COMBO, IDC_BACKBUFFERFORMAT_COMBO,
                       IDC_DEPTHSTENCILBUFFERFORMAT_COMBO, IDC_MULTISAMPLE_COMBO, IDC_MULTISAMPLE_QUALITY_COMBO,
                       IDC_VERTEXPROCESSING_COMBO, IDC_PRESENTINTERVAL_COMBO, IDOK, IDCANCEL};
    for (int id : ids) {
      char text[64] = "";
      if (GetDlgItem(dialog, id)) GetDlgItemTextA(dialog, id, text, sizeof(text));
      // A missing control is recorded as id 0 with an empty text, so the list keeps its length and
      // the later check finds the gap.
      found.push_back({GetDlgItem(dialog, id) ? id : 0, text});
    }
    // Controls sit at their template positions: the OK button is left of Cancel, both at the bottom.
    RECT ok, cancel, dialogClient;
    // Window rectangles are in screen coordinates. The two buttons can be compared directly, but
    // the OK button's corner must be converted to client coordinates before it is held against the
    // dialog's client height.
    GetWindowRect(GetDlgItem(dialog, IDOK), &ok);
    GetWindowRect(GetDlgItem(dialog, IDCANCEL), &cancel);
    GetClientRect(dialog, &dialogClient);
    EXPECT_LT(ok.right, cancel.left);
    EXPECT_EQ(ok.top, cancel.top);
    POINT p{ok.left, ok.top};
    ScreenToClient(dialog, &p);
    // The button must start in the lowest tenth: in a client area 500 high, below 450.
    EXPECT_GT(p.y, dialogClient.bottom * 9 / 10);
  })});
  EXPECT_EQ(Run(), IDCANCEL);  // the script ran out: cancelled
  ASSERT_EQ(found.size(), 15u);
  for (auto& f : found) EXPECT_NE(f.first, 0);
  // The texts keep the ampersand that marks the mnemonic letter.
  EXPECT_EQ(found[2].second, "&Windowed");
  EXPECT_EQ(found[3].second, "&Fullscreen");
  EXPECT_EQ(found[13].second, "OK");
  EXPECT_EQ(found[14].second, "Cancel");
}

TEST_F(Dialog, UserChoicesNotifyTheDialogProcedure) {
  // Start values that none of the expected answers share, so an inspection that never ran cannot
  // pass: -2 is neither an index nor CB_ERR, and 9 is not a button state.
  LRESULT selected = -2, data = -2;
  UINT windowed = 9, fullscreen = 9;
  scanblur::headless::ScriptDialog({DialogAction::SelectComboItem(IDC_ADAPTER_COMBO, 2),
                                    DialogAction::ClickButton(IDC_FULLSCREEN), DialogAction::Inspect([&](HWND dialog) {
                                      selected = SendDlgItemMessageA(dialog, IDC_ADAPTER_COMBO, CB_GETCURSEL, 0, 0);
                                      data = SendDlgItemMessageA(dialog, IDC_ADAPTER_COMBO, CB_GETITEMDATA, static_cast<WPARAM>(selected), 0);
                                      windowed = IsDlgButtonChecked(dialog, IDC_WINDOW);
                                      fullscreen = IsDlgButtonChecked(dialog, IDC_FULLSCREEN);
                                    }),
                                    DialogAction::ClickButton(IDCANCEL)});
  EXPECT_EQ(Run(), IDCANCEL);
  EXPECT_EQ(selected, 2);
  // The item data follows the selection: 100 plus index 2, as set in Procedure.
  EXPECT_EQ(data, 102);
  EXPECT_EQ(windowed, static_cast<UINT>(BST_UNCHECKED));  // auto radio buttons switch each other
  EXPECT_EQ(fullscreen, static_cast<UINT>(BST_CHECKED));
  // The whole log in order: a user's choice in the list reports CBN_SELENDOK before CBN_SELCHANGE,
  // each button reports one click, and the selection made during initialisation is absent.
  std::vector<std::pair<int, int>> expected = {
      {IDC_ADAPTER_COMBO, CBN_SELENDOK}, {IDC_ADAPTER_COMBO, CBN_SELCHANGE}, {IDC_FULLSCREEN, BN_CLICKED}, {IDCANCEL, BN_CLICKED}};
  EXPECT_EQ(log.commands, expected);
}

TEST_F(Dialog, KeysAndTheCloseBoxEndTheDialog) {
  struct Case {
    const char* name;
    // Receives the open dialog; the key cases ignore it because a key goes to whatever has the
    // focus.
    std::function<void(HWND)> act;
    INT_PTR result;
  };
  const Case cases[] = {
      {"Esc", [](HWND) { scanblur::headless::KeyPress(VK_ESCAPE); }, IDCANCEL},
      {"Enter presses the default button", [](HWND) { scanblur::headless::KeyPress(VK_RETURN); }, IDOK},
      {"close box", [](HWND dialog) { scanblur::headless::ClickCloseBox(dialog); }, IDCANCEL},
  };
  for (const Case& c : cases) {
    // Assigning in place keeps the global pointer valid and drops the previous case's commands, so
    // the last entry checked below belongs to this run.
    log = DialogLog{};
    scanblur::headless::ScriptDialog({DialogAction::Inspect(c.act)});
    EXPECT_EQ(Run(), c.result) << c.name;
    ASSERT_FALSE(log.commands.empty()) << c.name;
    // Keys and close box must arrive as WM_COMMAND with the matching id, since Procedure closes
    // the dialog only on that message.
    EXPECT_EQ(log.commands.back().first, c.result) << c.name;
  }
}

TEST_F(Dialog, PostedSelectionNotificationsRunInsideTheModalLoop) {
  // The settings dialog cascades through posted WM_COMMAND messages; they must reach it while it runs.
  int seenPosted = 0;
  static int* counter;
  counter = &seenPosted;
  scanblur::headless::ScriptDialog({DialogAction::Inspect([](HWND dialog) {
                                      HWND list = GetDlgItem(dialog, IDC_ADAPTER_COMBO);
                                      // Built like a combo box's own notification: id in the low
                                      // word, notification in the high word, control handle in
                                      // lParam. Posting only queues it, so the modal loop has to
                                      // fetch and dispatch it before the next inspection can see
                                      // it in the log.
                                      PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_ADAPTER_COMBO, CBN_SELCHANGE),
                                                   reinterpret_cast<LPARAM>(list));
                                    }),
                                    DialogAction::Inspect([&](HWND) {
                                      for (auto& c : log.commands)
                                        if (c.first == IDC_ADAPTER_COMBO && c.second == CBN_SELCHANGE) ++*counter;
                                    }),
                                    DialogAction::ClickButton(IDOK)});
  EXPECT_EQ(Run(), IDOK);
  // Exactly one, because the selection set during initialisation adds no notification of its own.
  EXPECT_EQ(seenPosted, 1);
}

// The dialog's template font lives while the dialog does and goes with it, so repeated openings
// leave no GDI object (and no mapping of the font file) behind.
TEST_F(Dialog, OpeningsLeaveNoGdiObjectsBehind) {
  // Taken after the fixture has created the owner, so only objects from the openings below can
  // change the count.
  const DWORD before = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  // Several openings make a leak add up: one font left behind each time would end at before + 5.
  for (int opening = 0; opening < 5; ++opening) {
    DWORD fontType = 0;
    scanblur::headless::ScriptDialog({DialogAction::Inspect([&](HWND dialog) {
                                        // Asks for the type of the font handle while the dialog is
                                        // open, which shows that a live font object was really in
                                        // use and the count below is not equal merely because none
                                        // was created.
                                        fontType = GetObjectType(reinterpret_cast<HGDIOBJ>(SendMessageA(dialog, WM_GETFONT, 0, 0)));
                                      }),
                                      DialogAction::ClickButton(IDOK)});
    EXPECT_EQ(Run(), IDOK);
    EXPECT_EQ(fontType, static_cast<DWORD>(OBJ_FONT)) << "the open dialog has its font";
    // A message box is opened in each round too and must leave the count unchanged as well.
    MessageBoxA(ownerWindow, "text", "caption", MB_OK);
  }
  EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), before);
  // Shows that the counter reacts at all; with a count that never moved, the comparison above
  // would pass without proving anything.
  HFONT font = CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, VARIABLE_PITCH, "MS Shell Dlg");
  EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), before + 1) << "a live font counts";
  DeleteObject(font);
}

// Uses a suite name of its own because GoogleTest does not allow TEST and TEST_F in one suite.
// Without the fixture there is no owner and no log; a template that cannot be found gives -1,
// which differs from both button results.
TEST(Dialogs, MissingTemplateFails) {
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(9999), nullptr, Procedure, 0), -1);
}

// Combo box messages, on a control outside any dialog.
TEST(ComboBox, AnswersItsMessages) {
  EXPECT_EQ(CreateWindowA("COMBOBOX", "", WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 100, 200, nullptr, nullptr, nullptr, nullptr),
            nullptr);  // a child control needs a parent
  WNDCLASSA wc{};
  wc.lpfnWndProc = OwnerProc;
  wc.lpszClassName = "Combo Parent";
  RegisterClassA(&wc);
  HWND combo = nullptr;
  HWND parent = CreateWindowA("Combo Parent", "", WS_OVERLAPPEDWINDOW, 0, 0, 300, 300, nullptr, nullptr, nullptr, nullptr);
  // Window class names ignore case, so this is the class spelled in capitals above. For a child
  // window the menu argument carries the control id, here 7.
  combo = CreateWindowA("ComboBox", "", WS_CHILD | CBS_DROPDOWNLIST | WS_VISIBLE, 0, 0, 100, 200, parent,
                        reinterpret_cast<HMENU>(7), nullptr, nullptr);
  ASSERT_NE(combo, nullptr);
  auto send = [&](UINT m, WPARAM w, LPARAM l) { return SendMessageA(combo, m, w, l); };
  auto text = [](const char* s) { return reinterpret_cast<LPARAM>(s); };
  struct Case {
    const char* name;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT expected;
  };
  // The cases run in order on one control and build on each other: the three additions give
  // indexes 0 to 2, the searches and selections use those items, deleting one returns the
  // remaining count of 2, and the reset empties the list. Moving or inserting a case changes the
  // expectations after it. A wParam of -1 makes a search start at the first item.
  const Case cases[] = {
      {"add first", CB_ADDSTRING, 0, text("640 by 480"), 0},
      {"add second", CB_ADDSTRING, 0, text("800 by 600"), 1},
      {"add third", CB_ADDSTRING, 0, text("D3DFMT_X8R8G8B8"), 2},
      {"count", CB_GETCOUNT, 0, 0, 3},
      {"nothing selected", CB_GETCURSEL, 0, 0, CB_ERR},
      {"set data", CB_SETITEMDATA, 1, static_cast<LPARAM>(0x02580320), TRUE},
      {"get data", CB_GETITEMDATA, 1, 0, 0x02580320},
      {"data of a missing item", CB_GETITEMDATA, 5, 0, CB_ERR},
      {"find exact ignores case", CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), text("d3dfmt_x8r8g8b8"), 2},
      {"find exact needs the whole text", CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), text("800"), CB_ERR},
      {"find prefix", CB_FINDSTRING, static_cast<WPARAM>(-1), text("800"), 1},
      {"text length", CB_GETLBTEXTLEN, 0, 0, 10},
      {"select", CB_SETCURSEL, 2, 0, 2},
      {"selected", CB_GETCURSEL, 0, 0, 2},
      {"select out of range clears", CB_SETCURSEL, 9, 0, CB_ERR},
      {"cleared", CB_GETCURSEL, 0, 0, CB_ERR},
      {"delete", CB_DELETESTRING, 0, 0, 2},
      {"reset", CB_RESETCONTENT, 0, 0, CB_OKAY},
      {"empty", CB_GETCOUNT, 0, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(send(c.message, c.wParam, c.lParam), c.expected) << c.name;
  send(CB_ADDSTRING, 0, text("Default Rate"));
  char buffer[32] = "";
  // The returned length excludes the terminator: "Default Rate" has 12 characters.
  EXPECT_EQ(send(CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(buffer)), 12);
  EXPECT_STREQ(buffer, "Default Rate");
  DestroyWindow(parent);
  EXPECT_FALSE(IsWindow(combo));  // children go with their parent
}

}  // namespace

namespace {

TEST_F(Dialog, AKeyHeldFromTheDialogDoesNotReachTheOwner) {
  // Esc goes down in the dialog and cancels it; its repeats after the dialog is gone must not
  // become the owner's Esc (which closes the program), until the key has been released.
  scanblur::headless::ScriptDialog({DialogAction::Inspect([](HWND) { scanblur::headless::KeyDown(VK_ESCAPE); })});
  // The script sends only the key going down, so Esc still counts as held when the dialog is gone.
  EXPECT_EQ(Run(), IDCANCEL);
  // Empties the thread's message queue and counts the key messages addressed to the owner. Other
  // messages are dispatched too, so nothing left over can disturb the next count.
  auto ownerKeys = [] {
    int count = 0;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.hwnd == ownerWindow && (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP)) ++count;
      DispatchMessageA(&msg);
    }
    return count;
  };
  // The result is dropped on purpose: this call only clears what opening and closing the windows
  // left in the queue.
  ownerKeys();
  scanblur::headless::KeyDown(VK_ESCAPE);  // the repeat
  EXPECT_EQ(ownerKeys(), 0);
  scanblur::headless::KeyUp(VK_ESCAPE);
  // The release of the held key is swallowed as well, so the owner does not get a key up without
  // its key down.
  EXPECT_EQ(ownerKeys(), 0);
  // Only the messages are withheld; the key state itself must still show Esc as released.
  EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE) & 0x8000, 0);
  scanblur::headless::KeyPress(VK_ESCAPE);  // a new press is the owner's again
  // One key down and one key up.
  EXPECT_EQ(ownerKeys(), 2);
}

}  // namespace

namespace {

// Mnemonics of dialog 144, every one: a label's letter gives the focus to the list after it, a
// radio button's letter checks it, a letter without Alt counts only where the focus takes no
// characters, and a label whose list is disabled leads nowhere.
TEST_F(Dialog, MnemonicsMoveTheFocusOrPressTheButton) {
  // One key stroke and its expected effect. A focus change and a button press are checked
  // separately, because a radio button's letter does both while a label's letter only moves the
  // focus.
  struct Case {
    const char* name;
    int startFocus;  // 0: where the dialog put it (the adapter list)
    bool alt;
    int letter;
    int disabled;  // a control disabled first, or 0
    int focus;     // the control with the focus afterwards
    int pressed;   // the radio button checked and clicked, or 0
  };
  // With Windowed checked from the start, Alt+W changes no check mark and shows only through the
  // focus and the logged click. The last two cases send the same plain R and differ only in where
  // the focus is.
  const Case cases[] = {
      {"Alt+A, Display Adapter", IDC_DEVICE_COMBO, true, 'A', 0, IDC_ADAPTER_COMBO, 0},
      {"Alt+D, Render Device", 0, true, 'D', 0, IDC_DEVICE_COMBO, 0},
      {"Alt+W, Windowed", 0, true, 'W', 0, IDC_WINDOW, IDC_WINDOW},
      {"Alt+F, Fullscreen", 0, true, 'F', 0, IDC_FULLSCREEN, IDC_FULLSCREEN},
      {"Alt+O, Adapter Format", 0, true, 'O', 0, IDC_ADAPTERFORMAT_COMBO, 0},
      {"Alt+R, Resolution", 0, true, 'R', 0, IDC_RESOLUTION_COMBO, 0},
      {"Alt+E, Refresh Rate", 0, true, 'E', 0, IDC_REFRESHRATE_COMBO, 0},
      {"Alt+B, Back Buffer Format", 0, true, 'B', 0, IDC_BACKBUFFERFORMAT_COMBO, 0},
      {"Alt+P, Depth/Stencil Buffer Format", 0, true, 'P', 0, IDC_DEPTHSTENCILBUFFERFORMAT_COMBO, 0},
      {"Alt+M, Multisample Type", 0, true, 'M', 0, IDC_MULTISAMPLE_COMBO, 0},
      {"Alt+Q, Multisample Quality", 0, true, 'Q', 0, IDC_MULTISAMPLE_QUALITY_COMBO, 0},
      {"Alt+V, Vertex Processing", 0, true, 'V', 0, IDC_VERTEXPROCESSING_COMBO, 0},
      {"Alt+I, Present Interval", 0, true, 'I', 0, IDC_PRESENTINTERVAL_COMBO, 0},
      {"Alt+O with its list disabled", 0, true, 'O', IDC_ADAPTERFORMAT_COMBO, IDC_ADAPTER_COMBO, 0},
      {"R alone from a radio button", IDC_WINDOW, false, 'R', 0, IDC_RESOLUTION_COMBO, 0},
      {"R alone from a list, which takes it", 0, false, 'R', 0, IDC_ADAPTER_COMBO, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log = DialogLog{};
    int focus = -1;
    UINT windowedChecked = 9, fullscreenChecked = 9;
    scanblur::headless::ScriptDialog(
        {DialogAction::Inspect([&](HWND dialog) {
           // The control is disabled and the focus placed before the key is sent, since both
           // decide where the letter leads.
           if (c.disabled) EnableWindow(GetDlgItem(dialog, c.disabled), FALSE);
           if (c.startFocus) SetFocus(GetDlgItem(dialog, c.startFocus));
           if (c.alt)
             scanblur::headless::Chord({VK_MENU}, c.letter);
           else
             scanblur::headless::KeyPress(c.letter);
         }),
         DialogAction::Inspect([&](HWND dialog) {
           // Read in a second action, so that the modal loop can process the key first. The focus
           // is compared by control id, because the handles differ with each opening.
           focus = GetDlgCtrlID(GetFocus());
           windowedChecked = IsDlgButtonChecked(dialog, IDC_WINDOW);
           fullscreenChecked = IsDlgButtonChecked(dialog, IDC_FULLSCREEN);
         }),
         DialogAction::ClickButton(IDCANCEL)});
    EXPECT_EQ(Run(), IDCANCEL);
    EXPECT_EQ(focus, c.focus);
    // The dialog starts windowed; only a pressed Fullscreen changes that.
    bool fullscreen = c.pressed == IDC_FULLSCREEN;
    EXPECT_EQ(fullscreenChecked, fullscreen ? static_cast<UINT>(BST_CHECKED) : static_cast<UINT>(BST_UNCHECKED));
    EXPECT_EQ(windowedChecked, fullscreen ? static_cast<UINT>(BST_UNCHECKED) : static_cast<UINT>(BST_CHECKED));
    // Picks the radio button click out of the log, which also holds the closing IDCANCEL and
    // possibly list notifications. It stays 0 when neither radio button was clicked, matching a
    // pressed value of 0.
    int clicked = 0;
    for (auto& command : log.commands)
      if ((command.first == IDC_WINDOW || command.first == IDC_FULLSCREEN) && command.second == BN_CLICKED) clicked = command.first;
    EXPECT_EQ(clicked, c.pressed);
  }
}

}  // namespace

namespace {

// Dialog 144 (DS_CENTER) is centred on its owner while the owner shows, on the work area while it
// is minimised, and kept inside the work area either way.
TEST_F(Dialog, CentredOnItsOwnerInsideTheWorkArea) {
  // An owner placement in screen coordinates and the kind of result expected from it.
  struct Case {
    const char* name;
    RECT owner;
    bool minimised;
    bool clampedLeftTop;  // the centred place would leave the work area at the top left
  };
  // For the 400 by 300 owner in the corner the centre is (200, 150). The dialog is more than 302
  // high, so centring would put its top above 0 and it has to be moved down; the left edge is held
  // at the work area in the same way.
  const Case cases[] = {
      {"owner left of the middle", {200, 100, 900, 700}, false, false},
      {"owner at the top left corner", {0, 0, 400, 300}, false, true},
      {"owner minimised", {0, 0, 400, 300}, true, false},
  };
  RECT work{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restored before it is placed, so each case starts from a normal window whatever the previous
    // one did.
    ShowWindow(ownerWindow, SW_RESTORE);
    // The call takes a size, not a far corner: the first case becomes 700 by 600 at (200, 100).
    SetWindowPos(ownerWindow, nullptr, c.owner.left, c.owner.top, c.owner.right - c.owner.left, c.owner.bottom - c.owner.top,
                 SWP_NOZORDER);
    if (c.minimised) ShowWindow(ownerWindow, SW_MINIMIZE);
    RECT dialogRect{};
    scanblur::headless::ScriptDialog({DialogAction::Inspect([&](HWND dialog) { GetWindowRect(dialog, &dialogRect); })});
    // The script holds only the inspection, so the dialog is cancelled when it runs out.
    EXPECT_EQ(Run(), IDCANCEL);
    RECT area = c.minimised ? work : c.owner;
    LONG width = dialogRect.right - dialogRect.left, height = dialogRect.bottom - dialogRect.top;
    // Stops here if the inspection never filled the rectangle; zeros could otherwise match a work
    // area that starts at the origin.
    ASSERT_GT(width, 0);
    if (c.clampedLeftTop) {
      EXPECT_EQ(dialogRect.left, work.left);
      EXPECT_EQ(dialogRect.top, work.top);
    } else {
      // Compares centres: for the first owner, (200 + 900) / 2 = 550 across and (100 + 700) / 2 =
      // 400 down. The tolerance of 1 absorbs the integer halving of odd sizes.
      EXPECT_NEAR(dialogRect.left + width / 2, (area.left + area.right) / 2, 1);
      EXPECT_NEAR(dialogRect.top + height / 2, (area.top + area.bottom) / 2, 1);
    }
  }
  ShowWindow(ownerWindow, SW_RESTORE);
}

}  // namespace
