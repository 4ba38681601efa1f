// A small program on the windowing layer for end-to-end tests: a 512 by 512 window with menu 141,
// icon 101 and accelerators 113; F2 opens dialog 144, M shows a message box, Alt+Enter toggles
// fullscreen, Esc / Alt+X / File > Exit close it. It presents a moving pattern while idle and logs
// the messages that matter, one line each, on standard output.
#include <cstdio>
#include <vector>

#include "platform/direct3d9.h"
#include "platform/direct3d9/display_host.h"
#include "platform/win32.h"
#include "resources/resource_ids.h"

namespace {

// Null until CreateWindowA returns and again once WM_CLOSE has run. WindowProc works on its own
// window parameter, so messages sent during creation do not depend on this.
HWND mainWindow = nullptr;
HMENU mainMenu = nullptr;
// Used to size and create the window, then overwritten with the live style on each switch to
// fullscreen so that the way back restores it.
DWORD windowedStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
RECT windowedRect{};
bool fullscreen = false;
// A depth and not a flag, so that overlapping menu, sizing and dialog loops each undo only their
// own step. While it is above zero, main blocks in GetMessageA and presents no frame.
int pauseDepth = 0;
bool loading = true;

// Up to three int arguments; printf ignores those the format does not use. The flush lets a test
// reading through a pipe see each line at once.
void Log(const char* format, int a = 0, int b = 0, int c = 0) {
  printf(format, a, b, c);
  printf("\n");
  fflush(stdout);
}

// Returns TRUE for the messages it handles and FALSE for the rest, which leaves those to the
// dialog manager. TRUE from WM_INITDIALOG also lets the manager set the default focus.
INT_PTR CALLBACK SettingsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      // Parallel to the array of texts below: entry i there fills list i here, and the loop takes
      // its count from this one, so both must grow together.
      const int lists[] = {IDC_ADAPTER_COMBO, IDC_DEVICE_COMBO, IDC_ADAPTERFORMAT_COMBO, IDC_RESOLUTION_COMBO,
                           IDC_REFRESHRATE_COMBO, IDC_BACKBUFFERFORMAT_COMBO, IDC_DEPTHSTENCILBUFFERFORMAT_COMBO,
                           IDC_MULTISAMPLE_COMBO, IDC_MULTISAMPLE_QUALITY_COMBO, IDC_VERTEXPROCESSING_COMBO,
                           IDC_PRESENTINTERVAL_COMBO};
      const char* first[] = {"scanblur display (X11)", "HAL", "D3DFMT_X8R8G8B8", "1280 by 1024", "60 Hz",
                             "D3DFMT_X8R8G8B8", "D3DFMT_D16", "D3DMULTISAMPLE_NONE", "0", "Pure hardware vertex processing",
                             "D3DPRESENT_INTERVAL_IMMEDIATE"};
      for (size_t i = 0; i < sizeof(lists) / sizeof(lists[0]); ++i) {
        SendDlgItemMessageA(dialog, lists[i], CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(first[i]));
        SendDlgItemMessageA(dialog, lists[i], CB_SETCURSEL, 0, 0);
      }
      SendDlgItemMessageA(dialog, IDC_DEVICE_COMBO, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("REF"));
      SendDlgItemMessageA(dialog, IDC_RESOLUTION_COMBO, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("1024 by 768"));
      SendDlgItemMessageA(dialog, IDC_RESOLUTION_COMBO, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("800 by 600"));
      CheckRadioButton(dialog, IDC_WINDOW, IDC_FULLSCREEN, IDC_WINDOW);
      // Where the controls are, for tests that click them (the centre, in screen coordinates).
      for (int id : {IDC_RESOLUTION_COMBO, IDC_FULLSCREEN, IDOK}) {
        RECT r;
        GetWindowRect(GetDlgItem(dialog, id), &r);
        // x is the middle of the control, y a point 8 pixels below its top edge. Nothing flushes
        // here; the Log call after the loop flushes these lines along with its own.
        printf("control %d at %ld %ld\n", id, static_cast<long>((r.left + r.right) / 2), static_cast<long>(r.top + 8));
      }
      Log("dialog open");
      return TRUE;
    }
    case WM_COMMAND: {
      // The low word is the control, the high word its notification code. The id passed to
      // EndDialog becomes the result of DialogBoxParamA, so it appears again in the "dialog
      // result" line.
      int id = LOWORD(wParam), code = HIWORD(wParam);
      if (id == IDOK || id == IDCANCEL) {
        Log("dialog end %d", id);
        EndDialog(dialog, id);
      } else if (code == CBN_SELCHANGE) {
        Log("dialog list %d item %d", id, static_cast<int>(SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0)));
      } else if (id == IDC_WINDOW || id == IDC_FULLSCREEN) {
        Log("dialog radio %d checked %d", id, static_cast<int>(IsDlgButtonChecked(dialog, id)));
      }
      return TRUE;
    }
  }
  return FALSE;
}

void ToggleFullscreen() {
  scanblur::DisplayHost* host = scanblur::GetDisplayHost();
  if (!fullscreen) {
    // Rectangle and style must be saved before anything changes, as afterwards they would describe
    // the fullscreen window.
    GetWindowRect(mainWindow, &windowedRect);
    windowedStyle = static_cast<DWORD>(GetWindowLongA(mainWindow, GWL_STYLE));
    SetWindowLongA(mainWindow, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_SYSMENU | WS_VISIBLE));
    // SetMenu only detaches the menu. mainMenu keeps the handle, so the same menu can be attached
    // again on the way back.
    SetMenu(mainWindow, nullptr);
    host->SetFullscreen(mainWindow, true);
    fullscreen = true;
  } else {
    SetWindowLongA(mainWindow, GWL_STYLE, static_cast<LONG>(windowedStyle));
    SetMenu(mainWindow, mainMenu);
    host->SetFullscreen(mainWindow, false);
    // Runs after style and menu are back, so the saved outer rectangle is applied to a window with
    // its old frame. SetWindowPos takes a size, hence right minus left: edges 100 and 628 give
    // 528.
    SetWindowPos(mainWindow, HWND_NOTOPMOST, windowedRect.left, windowedRect.top, windowedRect.right - windowedRect.left,
                 windowedRect.bottom - windowedRect.top, SWP_SHOWWINDOW);
    fullscreen = false;
  }
  RECT client;
  GetClientRect(mainWindow, &client);
  Log("fullscreen %d client %d %d", fullscreen ? 1 : 0, client.right, client.bottom);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      if (loading) {
        // GetDC does not validate the update region. The break leads on to DefWindowProcA, which
        // does; returning here instead would make WM_PAINT come again and again.
        HDC dc = GetDC(window);
        RECT client;
        GetClientRect(window, &client);
        DrawTextA(dc, "Loading... Please wait", -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        ReleaseDC(window, dc);
      }
      break;
    case WM_GETMINMAXINFO:
      reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = POINT{100, 100};
      break;
    case WM_ACTIVATEAPP:
      Log("WM_ACTIVATEAPP %d", wParam ? 1 : 0);
      break;
    case WM_ENTERMENULOOP:
      ++pauseDepth;
      Log("WM_ENTERMENULOOP");
      break;
    case WM_EXITMENULOOP:
      --pauseDepth;
      Log("WM_EXITMENULOOP");
      break;
    case WM_ENTERSIZEMOVE:
      ++pauseDepth;
      Log("WM_ENTERSIZEMOVE");
      break;
    case WM_EXITSIZEMOVE: {
      --pauseDepth;
      RECT client;
      GetClientRect(window, &client);
      Log("WM_EXITSIZEMOVE client %d %d", client.right, client.bottom);
      break;
    }
    case WM_SIZE: {
      // Minimised, maximised, and the restore that follows either.
      static WPARAM last = SIZE_RESTORED;
      // Dragging a border gives SIZE_RESTORED after SIZE_RESTORED and stays silent. Maximising (2)
      // and then restoring (0) logs both lines, the second because last is still 2.
      if (wParam != SIZE_RESTORED || last != SIZE_RESTORED)
        Log("WM_SIZE %d %d %d", static_cast<int>(wParam), LOWORD(lParam), HIWORD(lParam));
      last = wParam;
      break;
    }
    case WM_KEYDOWN:
      if (wParam == 'M') {
        // For letters the virtual key code is the capital, so this matches with or without Shift.
        // MessageBoxA runs its own loop and returns only when answered, which holds up main's loop
        // without touching pauseDepth.
        int answer = MessageBoxA(window, "This is a test message.\nThe program will go on.", "main", MB_ICONERROR | MB_OK);
        Log("message box answered %d", answer);
      }
      break;
    case WM_COMMAND:
      Log("command %d %d", LOWORD(wParam), HIWORD(wParam));
      switch (LOWORD(wParam)) {
        case IDM_CONFIG_DISPLAY: {
          // Raised before the modal call and lowered after it returns, so the count balances even
          // if the dialog cannot be created and the result is -1.
          ++pauseDepth;
          INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_SELECTDEVICE), window, SettingsProc, 0);
          Log("dialog result %d", static_cast<int>(result));
          --pauseDepth;
          return 0;
        }
        case IDM_TOGGLE_FULLSCREEN: ToggleFullscreen(); return 0;
        case IDM_EXIT: SendMessageA(window, WM_CLOSE, 0, 0); return 0;
      }
      break;
    case WM_CLOSE:
      Log("WM_CLOSE");
      // The menu has to go while the window still exists, because GetMenu needs a live window.
      if (GetMenu(window)) DestroyMenu(GetMenu(window));
      DestroyWindow(window);
      // WM_QUIT ends main's loop with exit code 0. Clearing mainWindow below stops accelerators
      // and frames from using the destroyed window in the meantime.
      PostQuitMessage(0);
      mainWindow = nullptr;
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void PresentPattern(unsigned frame) {
  UINT width = 512, height = 512;
  static std::vector<DWORD> pixels(static_cast<size_t>(width) * height);
  for (UINT y = 0; y < height; ++y)
    for (UINT x = 0; x < width; ++x) {
      // Red moves left by one pixel a frame and wraps at 256: x 254 in frame 3 gives 257 & 0xFF =
      // 1. Green runs from 0 at the top to 254 in row 511. Blue is 0 to 127 here and 64 to 191
      // once stored, so no channel spills into its neighbour.
      DWORD r = (x + frame) & 0xFF, g = (y * 255) / height, b = ((x ^ y) >> 1) & 0x7F;
      pixels[y * width + x] = (r << 16) | (g << 8) | (b + 64);
    }
  scanblur::GetDisplayHost()->PresentFrame(mainWindow, pixels.data(), width, height, width * 4);
}

}  // namespace

int main() {
  InitCommonControls();
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA wc{};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_MAIN_ICON));
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = "D3D Window";
  RegisterClassA(&wc);
  RECT rect{0, 0, 512, 512};
  // Grows the rectangle by frame, caption and menu bar so that the client area is 512 by 512. It
  // must get the same style as CreateWindowA, and TRUE because a menu is attached.
  AdjustWindowRect(&rect, windowedStyle, TRUE);
  mainMenu = LoadMenuA(instance, MAKEINTRESOURCEA(IDR_MAIN_MENU));
  mainWindow = CreateWindowA("D3D Window", "main", windowedStyle, CW_USEDEFAULT, CW_USEDEFAULT, rect.right - rect.left,
                             rect.bottom - rect.top, nullptr, mainMenu, instance, nullptr);
  if (!mainWindow) return 1;
  // Sent directly, so the loading text is drawn before the loop starts.
  SendMessageA(mainWindow, WM_PAINT, 0, 0);
  RECT client;
  GetClientRect(mainWindow, &client);
  Log("window client %d %d", client.right, client.bottom);
  scanblur::DisplayHost* host = scanblur::GetDisplayHost();
  D3DDISPLAYMODE desktop = host->CurrentMode();
  Log("display %d %d at %d Hz", static_cast<int>(desktop.Width), static_cast<int>(desktop.Height),
      static_cast<int>(desktop.RefreshRate));
  Log("display format %d, %d modes", static_cast<int>(desktop.Format), static_cast<int>(host->Modes().size()));
  HACCEL accelerators = LoadAcceleratorsA(instance, MAKEINTRESOURCEA(IDR_MAIN_ACCEL));
  MSG msg{};
  unsigned frame = 0;
  // The age is taken as an unsigned difference, which survives the wrap of the tick count: from
  // 0xFFFFFF00 to 0x100 is 512 ms.
  DWORD start = GetTickCount();
  for (;;) {
    BOOL got = pauseDepth ? GetMessageA(&msg, nullptr, 0, 0) : PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    // PeekMessageA returns nonzero for WM_QUIT, so it must be recognised by its message.
    // GetMessageA returns 0 for it, which the next line catches.
    if (got && msg.message == WM_QUIT) break;
    if (pauseDepth && !got) break;
    if (got) {
      // A translated accelerator has already been delivered as a command; dispatching the key as
      // well would handle it twice.
      if (!(accelerators && mainWindow && TranslateAcceleratorA(mainWindow, accelerators, &msg))) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
      // Goes back for the next message, so the queue is drained before another frame is presented.
      continue;
    }
    // The loading text stays for a second; then frames come.
    if (loading && GetTickCount() - start < 1000) {
      Sleep(10);
      continue;
    }
    if (loading) Log("frames start");
    loading = false;
    if (mainWindow) PresentPattern(frame++);
    Sleep(15);
  }
  DestroyAcceleratorTable(accelerators);
  Log("exit %d", static_cast<int>(msg.wParam));
  return static_cast<int>(msg.wParam);
}
