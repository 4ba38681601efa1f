// AppBase: failure messages and the statistics line.
#include <cstdio>
#include <cstring>

#include "enumeration/ValueNames.h"
#include "framework/AppBase.h"
#include "framework/FrameTimer.h"

// These two hold the running measurement between calls of RefreshStatsText: the absolute time of
// the last refresh in seconds, and the frames counted since then. They are reset together, because
// the rate is one divided by the span of the other.
float lastStatsTime = 0.0f;
int32_t framesSinceStats = 0;

namespace {

// Maps a status code to the body of its message box. The texts are string literals, so the caller
// may keep the pointer but must not write through it. System codes such as E_OUTOFMEMORY are
// handled beside the framework's own.
const char* MessageTextOf(HRESULT code) {
  switch (code) {
    case Direct3DUnavailable:
      return "Could not initialize Direct3D. You may\nwant to check that the latest version of\n"
             "DirectX is correctly installed on your\nsystem.  Also make sure that this program\n"
             "was compiled with header files that match\nthe installed DirectX DLLs.";
    case NoUsableDevice:
      return "Could not find any compatible Direct3D\ndevices.";
    case DesktopFormatUnusable:
      return "This sample cannot run in a desktop\nwindow with the current display settings.\n"
             "Please change your desktop settings to a\n16- or 32-bit display mode and re-run this\nsample.";
    case NoHardwareDevice:
      return "No hardware-accelerated Direct3D devices\nwere found.";
    case HardwareTooWeak:
      return "This sample requires functionality that is\nnot available on your Direct3D hardware\naccelerator.";
    case NoWindowedRendering:
      return "Your Direct3D hardware accelerator cannot\nrender into a window.\n"
             "Press F2 while the app is running to see a\nlist of available devices and modes.";
    case NoWindowedRenderingInDesktopFormat:
      return "Your Direct3D hardware accelerator cannot\nrender into a window with the current\n"
             "desktop display settings.\nPress F2 while the app is running to see a\n"
             "list of available devices and modes.";
    case HardwareTooWeakInDesktopFormat:
      return "This sample requires functionality that is\nnot available on your Direct3D hardware\n"
             "accelerator with the current desktop display\nsettings.\n"
             "Press F2 while the app is running to see a\nlist of available devices and modes.";
    case LeakedReferences:
      return "A D3D object has a non-zero reference\ncount (meaning things were not properly\ncleaned up).";
    // FindMediaFile reports a miss as HRESULT_FILE_NOT_FOUND, so it shares the text of the
    // framework's own code.
    case MediaMissing:
    case HRESULT_FILE_NOT_FOUND:
      return "Could not load required media.";
    case ResetFailed:
      return "Could not reset the Direct3D device.";
    case ReferenceDeviceIncomplete:
      return "Warning: Nothing will be rendered.\nThe reference rendering device was selected, but your\n"
             "computer only has a reduced-functionality reference device\ninstalled.  Install the "
             "development kit to get the full\nreference device.\n";
    case E_OUTOFMEMORY:
      return "Not enough memory.";
    case D3DERR_OUTOFVIDEOMEMORY:
      return "Not enough video memory.";
    // A code without a case still gets a text, so the result is never null.
    default:
      return "Generic application error. Enable\ndebug output for detailed information.";
  }
}

const char kFatalText[] = "\n\nThis sample will now exit.";
const char kFallbackText[] =
    "\n\nSwitching to the reference rasterizer,\na software device that implements the entire\n"
    "Direct3D feature set, but runs very slowly.";

}  // namespace

// Shows the text for a code, with a suffix chosen by severity, and hands the same code back so
// that a caller can report and return in one statement. A fatal message also closes the window
// through WM_CLOSE, which HandleMessage has finished processing by the time this returns.
HRESULT AppBase::ShowErrorMessage(HRESULT code, MessageSeverity severity) {
  // Once a fatal message has been raised, later failures, including those met while closing, pass
  // through without another box.
  if (fatalErrorShown) return code;

  char text[512];
  std::snprintf(text, sizeof text, "%s", MessageTextOf(code));

  if (severity == Fatal) {
    // The flag must be set before the box opens. MessageBoxA runs its own message loop, so window
    // messages are still handled meanwhile, and a failure in one of them would otherwise open a
    // second box.
    fatalErrorShown = true;
    // The limit for strncat excludes the terminator it adds itself, hence the extra 1. With 300
    // characters in the buffer, at most 211 more are appended.
    std::strncat(text, kFatalText, sizeof text - 1 - std::strlen(text));
    MessageBoxA(nullptr, text, windowTitle, MB_ICONERROR | MB_OK);
    // The window pointer is null once WM_CLOSE has been handled, and then there is nothing left to
    // close.
    if (window) SendMessageA(window, WM_CLOSE, 0, 0);
  } else {
    if (severity == FallbackToReference) std::strncat(text, kFallbackText, sizeof text - 1 - std::strlen(text));
    MessageBoxA(nullptr, text, windowTitle, MB_ICONWARNING | MB_OK);
  }
  return code;
}

// Counts one frame per call and rebuilds the statistics line when more than a second has passed.
// It has to be called exactly once per rendered frame for the rate to be right.
void AppBase::RefreshStatsText() {
  // Absolute time keeps running while the run time is halted, so a pause does not stop the
  // measurement.
  const float now = FrameTimer(ReadAbsoluteTime);
  ++framesSinceStats;
  // Besides limiting the refresh rate, this keeps the divisor below greater than one second and so
  // never zero.
  if (now - lastStatsTime <= 1.0f) return;

  // For example, 90 frames over 1.5 seconds give 60 frames per second.
  framesPerSecond = framesSinceStats / (now - lastStatsTime);
  lastStatsTime = now;
  framesSinceStats = 0;

  const D3DFORMAT adapterFormat = settings.CurrentMode().Format;
  char formatText[100];
  // One format name is enough when the back buffer matches the adapter; otherwise both are named.
  if (backBufferDesc.Format == adapterFormat)
    std::snprintf(formatText, sizeof formatText, "%s", FormatText(backBufferDesc.Format, false));
  else
    std::snprintf(formatText, sizeof formatText, "backbuf %s, adapter %s", FormatText(backBufferDesc.Format, false),
                  FormatText(adapterFormat, false));

  // The optional parts start empty and carry their own leading space, so the final format string
  // needs no cases for them.
  char depthText[100] = "";
  if (enumerator.wantDepthBuffer)
    std::snprintf(depthText, sizeof depthText, " (%s)", FormatText(settings.CurrentDepthFormat(), false));

  char multisampleText[32] = "";
  const D3DMULTISAMPLE_TYPE multisample = settings.CurrentMultisampleType();
  // The nonmaskable type has no sample count in its value. From 2 to 16 samples the enumeration
  // value equals the count, so type 4 prints as "4x". No multisampling leaves the text empty.
  if (multisample == D3DMULTISAMPLE_NONMASKABLE)
    std::snprintf(multisampleText, sizeof multisampleText, " (Nonmaskable Multisample)");
  else if (multisample >= D3DMULTISAMPLE_2_SAMPLES && multisample <= D3DMULTISAMPLE_16_SAMPLES)
    std::snprintf(multisampleText, sizeof multisampleText, " (%dx Multisample)", (int)multisample);

  // The line is cut at the buffer's end.
  if (std::snprintf(statsText, sizeof statsText, "%.02f fps (%dx%d), %s%s%s", framesPerSecond,
                    (int)backBufferDesc.Width, (int)backBufferDesc.Height, formatText, depthText,
                    multisampleText) < 0)
    statsText[0] = '\0';
  statsText[sizeof statsText - 1] = '\0';
}
