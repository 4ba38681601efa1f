// Internal: what the desktop backend asks the X server directly (display modes through XRandR,
// frame extents of decorated windows, window-manager state, the keyboard, presenting images).
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

#include "platform/direct3d9/types.h"

namespace scanblur {
namespace desktop {

struct FrameExtents {
  int left = 0, right = 0, top = 0, bottom = 0;
};

// Display modes from XRandR (loaded at run time), or the screen size at 60 Hz without it.
std::vector<D3DDISPLAYMODE> QueryModes(Display* display, D3DDISPLAYMODE* current);
// Frame extents the window manager gives a decorated window (zero without a window manager).
FrameExtents QueryFrameExtents(Display* display);
bool WindowIsMaximized(Display* display, ::Window window);
bool WindowIsHidden(Display* display, ::Window window);
void RequestMaximized(Display* display, ::Window window, bool maximized);
void AddEventMask(Display* display, ::Window window, long mask);

// Holds the server while a new window's properties are set: the window manager reads them when
// it takes the window on, and the toolkit maps a window as it creates it.
class ServerGrab {
 public:
  explicit ServerGrab(Display* display) : display_(display) { XGrabServer(display_); }
  ~ServerGrab() {
    XUngrabServer(display_);
    XFlush(display_);
  }
  ServerGrab(const ServerGrab&) = delete;
  ServerGrab& operator=(const ServerGrab&) = delete;

 private:
  Display* display_;
};
// WM_CLASS: the program's name as both instance and class, which taskbars group and name by.
void SetProgramClass(Display* display, ::Window window, const char* name);
// An unmapped window that leads the group of the program's top-level windows.
::Window CreateGroupLeader(Display* display, const char* name);
void JoinGroup(Display* display, ::Window window, ::Window leader);
// A dialog window: transient for its owner (0: for its whole group), of the dialog type, moved
// and closed only.
void MarkAsDialog(Display* display, ::Window window, ::Window owner);
// The dialog's functions and decorations (_MOTIF_WM_HINTS), again after the toolkit rewrote them.
void LimitToMoveAndClose(Display* display, ::Window window);

// The whole keyboard's state, asked of the server (at most once per millisecond).
bool KeyDown(Display* display, KeySym key);

// Images in the client's visual that frames are converted into and put to a window. With the
// shared-memory extension two images take turns, each busy until the server reports its put
// done, so presenting waits only when the server is two frames behind.
class Presenter {
 public:
  explicit Presenter(Display* display);
  ~Presenter();
  // Copies X8R8G8B8 pixels into an image of the target's size, scaled with nearest neighbours to
  // cover 'picture' of it (the rest black), and puts it.
  void Present(::Window window, const DWORD* pixels, UINT width, UINT height, UINT pitchBytes, int targetWidth,
               int targetHeight, const RECT& picture);
  // Puts the last image again (after exposure).
  void Repaint(::Window window);
  bool HasImage() const { return last_ >= 0; }
  // The server finished a shared-memory put; true when it was one of ours.
  static bool CompletionEvent(Display* display, const XEvent& event);

 private:
  struct Buffer {
    XImage* image = nullptr;
    void* shmInfo = nullptr;  // XShmSegmentInfo
    int busy = 0;             // puts the server has not finished
  };
  bool Ensure(Buffer& buffer, int width, int height);
  void Release(Buffer& buffer);
  void Put(::Window window, Buffer& buffer);
  Display* display_;
  Buffer buffers_[2];
  int last_ = -1;
  GC gc_ = nullptr;
  ::Window gcWindow_ = 0;
  bool shm_ = false;
};

}  // namespace desktop
}  // namespace scanblur
