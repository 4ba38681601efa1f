// AppBase: the main window's messages.
#include "framework/AppBase.h"

// Turns window messages into pausing, resizing, mode switching and shutdown of the application.
// Menus, border drags and the two device commands pause on entry and resume on exit, and size
// changes end in CheckClientSizeChange, which resets the device if the client size differs. Cases
// that break out of the switch go on to DefWindowProcA, while those that return have answered the
// message themselves.
LRESULT AppBase::HandleMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      // Draws here only while the application is not running. The break matters too:
      // DefWindowProcA validates the window, without which WM_PAINT would keep arriving.
      if (device && !running && windowedMode && resourcesCreated && resourcesAcquired) {
        RenderFrame();
        device->Present(nullptr, nullptr, nullptr, nullptr);
      }
      break;

    case WM_GETMINMAXINFO:
      ((MINMAXINFO*)lParam)->ptMinTrackSize.x = 100;
      ((MINMAXINFO*)lParam)->ptMinTrackSize.y = 100;
      break;

    case WM_SIZE:
      // Without WS_DISABLED: a modal dialog may have the window disabled while it is sized, and
      // the way back from fullscreen must not restore that.
      if (windowedMode && window) windowedStyle = (DWORD)GetWindowLongA(window, GWL_STYLE) & ~(DWORD)WS_DISABLED;
      if (wParam == SIZE_MINIMIZED) {
        if (confineCursorInFullscreen && !windowedMode) ClipCursor(nullptr);
        SetPaused(true);
        iconic = true;
        zoomed = false;
      } else if (wParam == SIZE_MAXIMIZED) {
        if (iconic) SetPaused(false);
        iconic = false;
        zoomed = true;
        CheckClientSizeChange();
      } else if (wParam == SIZE_RESTORED) {
        // A restored size that follows neither maximising nor minimising, as during a border drag,
        // is left to WM_EXITSIZEMOVE, so the device is not reset at each step of the drag.
        if (zoomed) {
          zoomed = false;
          CheckClientSizeChange();
        } else if (iconic) {
          SetPaused(false);
          iconic = false;
          CheckClientSizeChange();
        }
      }
      break;

    case WM_SETCURSOR:
      if (running && !windowedMode) {
        // Removes the window's own cursor so that it does not appear beside the device's;
        // returning TRUE ends further cursor handling.
        SetCursor(nullptr);
        if (showCursorInFullscreen && device) device->ShowCursor(TRUE);
        return TRUE;
      }
      break;

    case WM_MOUSEMOVE:
      if (running && device) {
        POINT cursor;
        GetCursorPos(&cursor);
        // Direct3D takes screen coordinates in a window but back buffer coordinates in fullscreen.
        if (!windowedMode) ScreenToClient(window, &cursor);
        device->SetCursorPosition(cursor.x, cursor.y, 0);
      }
      break;

    case WM_ENTERSIZEMOVE:
      SetPaused(true);
      break;

    case WM_EXITSIZEMOVE:
      SetPaused(false);
      CheckClientSizeChange();
      break;

    case WM_ENTERMENULOOP:
      SetPaused(true);
      break;

    case WM_EXITMENULOOP:
      SetPaused(false);
      break;

    case WM_NCHITTEST:
      // Reporting client area everywhere keeps the mouse from starting a move or resize in
      // fullscreen.
      if (!windowedMode) return HTCLIENT;
      break;

    case WM_POWERBROADCAST:
      if (wParam == PBT_APMQUERYSUSPEND || wParam == PBT_APMRESUMESUSPEND) return TRUE;
      break;

    case WM_SYSCOMMAND:
      // The whole wParam is compared, so only these exact commands are refused.
      if (!windowedMode && (wParam == SC_MOVE || wParam == SC_SIZE || wParam == SC_MAXIMIZE ||
                            wParam == SC_KEYMENU || wParam == SC_MONITORPOWER))
        return 1;
      break;

    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case CommandSettingsDialog:
          SetPaused(true);
          RunSettingsDialog();
          SetPaused(false);
          return 0;
        case CommandToggleFullscreen:
          SetPaused(true);
          if (FAILED(SwitchFullscreen())) ShowErrorMessage(ResetFailed, Fatal);
          SetPaused(false);
          return 0;
        case CommandExit:
          SendMessageA(hWnd, WM_CLOSE, 0, 0);
          return 0;
      }
      break;

    case WM_CLOSE: {
      // Kept for comparison, since a nested WM_CLOSE during the shutdown sets window to null.
      const HWND openWindow = window;
      ShutdownDevice();
      // A fatal message during the shutdown (a leaked device) has closed everything already.
      if (openWindow && !window) return 0;
      // The Direct3D object is released after the device made from it, and CleanupOnce runs after
      // both.
      if (direct3D) {
        direct3D->Release();
        direct3D = nullptr;
      }
      CleanupOnce();
      HMENU menu = GetMenu(hWnd);
      if (menu) DestroyMenu(menu);
      DestroyWindow(hWnd);
      PostQuitMessage(0);
      window = nullptr;
      return 0;
    }
  }
  return DefWindowProcA(hWnd, message, wParam, lParam);
}
