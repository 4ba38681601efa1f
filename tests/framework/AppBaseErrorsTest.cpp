/*
 * Checks what the application tells the user: the message boxes for error codes and the statistics
 * line with frame rate, size and formats. Message tests pass a code and a severity to
 * ShowErrorMessage and read the recorded boxes. Statistics tests fill in the settings and back
 * buffer description by hand, move a manual clock and call RefreshStatsText once per simulated
 * frame. Both rely on variables outside the application object, fatalErrorShown and lastStatsTime,
 * which must start fresh in a test.
 */
#include <gtest/gtest.h>

#include "framework/AppHarness.h"

namespace {

// The code selects the main text, while the severity selects the icon and the ending: an exit
// notice, the switch to the reference device, or nothing.
TEST(AppBaseErrors, MessageTextsAndSeverities) {
  const std::string fatal = "\n\nThis sample will now exit.";
  const std::string fallback =
      "\n\nSwitching to the reference rasterizer,\na software device that implements the entire\n"
      "Direct3D feature set, but runs very slowly.";
  const std::string generic = "Generic application error. Enable\ndebug output for detailed information.";
  struct Row {
    const char* name;
    HRESULT code;
    MessageSeverity severity;
    std::string text;
    UINT icon;
  } rows[] = {
      {"no device, fatal", NoUsableDevice, Fatal, "Could not find any compatible Direct3D\ndevices." + fatal,
       MB_ICONERROR},
      {"media, warning", MediaMissing, Warning, "Could not load required media.", MB_ICONWARNING},
      {"file not found reads as media", HRESULT_FILE_NOT_FOUND, Warning, "Could not load required media.",
       MB_ICONWARNING},
      {"video memory with the switch text", D3DERR_OUTOFVIDEOMEMORY, FallbackToReference,
       "Not enough video memory." + fallback, MB_ICONWARNING},
      {"memory", E_OUTOFMEMORY, Warning, "Not enough memory.", MB_ICONWARNING},
      {"reset", ResetFailed, Fatal, "Could not reset the Direct3D device." + fatal, MB_ICONERROR},
      {"the unnamed code is generic", (HRESULT)0x82000002, Warning, generic, MB_ICONWARNING},
      {"any other code", E_FAIL, Warning, generic, MB_ICONWARNING},
      {"unknown severity acts as a warning", NoHardwareDevice, (MessageSeverity)7,
       "No hardware-accelerated Direct3D devices\nwere found.", MB_ICONWARNING},
      {"desktop format", DesktopFormatUnusable, Warning,
       "This sample cannot run in a desktop\nwindow with the current display settings.\nPlease change your desktop "
       "settings to a\n16- or 32-bit display mode and re-run this\nsample.",
       MB_ICONWARNING},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // BringUp is not called, so the messages must work before a window or device exists.
    Harness h;
    h.app->windowTitle = "caption";
    TakeMessageBoxes();
    // The code comes back unchanged, which lets a caller report an error and return it in one
    // statement.
    EXPECT_EQ(h.app->ShowErrorMessage(row.code, row.severity), row.code);
    std::vector<RecordedMessageBox> boxes = TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, row.text);
    EXPECT_EQ(boxes[0].caption, "caption");
    // The type also carries button flags; the mask keeps just the icon bits.
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, row.icon);
    // The first row sets this flag and the second expects it clear, so a new Harness has to reset
    // it.
    EXPECT_EQ(fatalErrorShown, row.severity == Fatal);
  }
}

// After one fatal message, later reports are silent, warnings included, but they still return
// their codes. Three calls therefore leave one box.
TEST(AppBaseErrors, TwoFatalErrorsShowOneBox) {
  Harness h;
  ASSERT_EQ(h.BringUp(), S_OK);
  TakeMessageBoxes();
  EXPECT_EQ(h.app->ShowErrorMessage(ResetFailed, Fatal), ResetFailed);
  EXPECT_EQ(h.app->window, nullptr) << "the first closes the window before returning";
  EXPECT_EQ(h.app->ShowErrorMessage(D3DERR_OUTOFVIDEOMEMORY, Fatal), D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(h.app->ShowErrorMessage(MediaMissing, Warning), MediaMissing);
  EXPECT_EQ(TakeMessageBoxes().size(), 1u);
}

// One set of display settings and the line expected from them. The depth format appears only when
// wantDepth is true, so several rows carry D16 without showing it.
struct StatsCase {
  const char* name;
  D3DFORMAT backBuffer, adapter;
  bool wantDepth;
  D3DFORMAT depth;
  D3DMULTISAMPLE_TYPE multisample;
  UINT width, height;
  const char* expected;
};

// Equal back buffer and adapter formats are printed once; different ones are printed separately
// with labels. Unknown formats get a placeholder, and a sample count above 16 adds no text.
TEST(AppBaseErrors, StatisticsLine) {
  const StatsCase rows[] = {
      {"matching formats", D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, false, D3DFMT_D16, D3DMULTISAMPLE_NONE, 512, 512,
       "2.00 fps (512x512), X8R8G8B8"},
      {"everything", D3DFMT_R5G6B5, D3DFMT_X8R8G8B8, true, D3DFMT_D16, D3DMULTISAMPLE_4_SAMPLES, 640, 480,
       "2.00 fps (640x480), backbuf R5G6B5, adapter X8R8G8B8 (D16) (4x Multisample)"},
      {"nonmaskable", D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, false, D3DFMT_D16, D3DMULTISAMPLE_NONMASKABLE, 8, 8,
       "2.00 fps (8x8), X8R8G8B8 (Nonmaskable Multisample)"},
      {"16 samples", D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, false, D3DFMT_D16, D3DMULTISAMPLE_16_SAMPLES, 8, 8,
       "2.00 fps (8x8), X8R8G8B8 (16x Multisample)"},
      {"beyond 16 shows nothing", D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, false, D3DFMT_D16, (D3DMULTISAMPLE_TYPE)17, 8,
       8, "2.00 fps (8x8), X8R8G8B8"},
      {"unknown formats", (D3DFORMAT)99, (D3DFORMAT)98, true, (D3DFORMAT)97, D3DMULTISAMPLE_NONE, 8, 8,
       "2.00 fps (8x8), backbuf Unknown format, adapter Unknown format (Unknown format)"},
  };
  for (const StatsCase& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h;
    AppBase& app = *h.app;
    app.settings.windowed = true;
    app.settings.winMode.Format = row.adapter;
    app.settings.winDepthFormat = row.depth;
    app.settings.winMultisampleType = row.multisample;
    app.enumerator.wantDepthBuffer = row.wantDepth;
    app.backBufferDesc.Format = row.backBuffer;
    app.backBufferDesc.Width = row.width;
    app.backBufferDesc.Height = row.height;
    // First update: one frame over the 1.0 s of absolute time since the counter's origin is
    // not yet more than a second; the second frame at 1.0 s later is.
    lastStatsTime = 1.0f;
    ManualClock::Set(2.0);
    app.RefreshStatsText();
    EXPECT_STREQ(app.statsText, "");
    // The line changes only when more than one second has passed. Here two frames over 1.000001 s
    // give 1.999998, printed as 2.00.
    ManualClock::Set(2.000001);
    app.RefreshStatsText();
    EXPECT_STREQ(app.statsText, row.expected);
  }
}

// With the last update time still at zero, a clock at 400 s makes the first frame refresh the line
// at once instead of leaving it empty.
TEST(AppBaseErrors, FirstStatisticsUpdateOnTheFirstFrame) {
  Harness h;
  AppBase& app = *h.app;
  app.settings.windowed = true;
  app.settings.winMode.Format = D3DFMT_X8R8G8B8;
  // The values are positional: format, type, usage, pool, multisample type and quality, then width
  // and height.
  app.backBufferDesc = {D3DFMT_X8R8G8B8, D3DRTYPE_SURFACE, 0, D3DPOOL_DEFAULT, D3DMULTISAMPLE_NONE, 0, 512, 512};
  ManualClock::Set(400.0);
  app.RefreshStatsText();
  EXPECT_STREQ(app.statsText, "0.00 fps (512x512), X8R8G8B8");
  // One frame over 400 s is 0.0025, which the text rounds to 0.00, so the field itself is
  // compared.
  EXPECT_NEAR(app.framesPerSecond, 1.0 / 400.0, 1e-6);
  // Within the next second the line stays; then it shows the frames of that second.
  for (int i = 1; i <= 59; ++i) {
    ManualClock::Set(400.0 + i / 60.0);
    app.RefreshStatsText();
  }
  EXPECT_STREQ(app.statsText, "0.00 fps (512x512), X8R8G8B8");
  // This is the 60th frame since the last update, and 60 frames over 1.25 s give 48. The first
  // frame is not counted again, because the update cleared the counter.
  ManualClock::Set(401.25);
  app.RefreshStatsText();
  EXPECT_STREQ(app.statsText, "48.00 fps (512x512), X8R8G8B8");
}

// Uncut, this line would have 104 characters. The limit of 89 falls inside the multisample part,
// just after "(1".
TEST(AppBaseErrors, StatisticsLineIsCutAt89Characters) {
  Harness h;
  AppBase& app = *h.app;
  app.settings.windowed = true;
  app.settings.winMode.Format = D3DFMT_A2R10G10B10;
  app.settings.winDepthFormat = D3DFMT_D24X4S4;
  app.settings.winMultisampleType = D3DMULTISAMPLE_16_SAMPLES;
  app.enumerator.wantDepthBuffer = true;
  app.backBufferDesc.Format = D3DFMT_A16B16G16R16F;
  app.backBufferDesc.Width = 1000000000;
  app.backBufferDesc.Height = 1000000000;
  // One frame over 100 s gives the 0.01 at the start of the line.
  ManualClock::Set(100.0);
  app.RefreshStatsText();
  EXPECT_EQ(std::string(app.statsText).size(), 89u);
  // Another prefix test: the beginning must survive intact, since only the end may be cut.
  EXPECT_EQ(std::string(app.statsText).rfind("0.01 fps (1000000000x1000000000), backbuf A16B16G16R16F", 0), 0u);
}

}  // namespace
