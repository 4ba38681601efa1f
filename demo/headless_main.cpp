// scanblur-headless: the demo through the application framework on the headless backend for a
// number of frames. Prints the frame rate, the process's CPU time per frame, the start-up time to
// the first frame and the peak memory, and saves the last presented frame as PNG when asked.
//
//   scanblur-headless [--frames N] [--png FILE] [--ref] [--radius R] [--pace HZ]
//
// It runs from any folder (the media search finds the models and the effect). SCANBLUR_THREADS
// sets the rasteriser's workers; --ref runs the reference device instead of HAL; --radius starts
// the filter at another radius than 15; --pace presents as a vsync-paced program does: the
// virtual display refreshes HZ times a second and the device presents with interval ONE.
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "demo/DemoProcess.h"
#include "demo/FilterDemoApp.h"
#include "demo/HeadlessOptions.h"
#include "platform/win32/headless.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

using Clock = std::chrono::steady_clock;

// The whole process's CPU time, every thread's, in seconds.
double ProcessCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// The real demo, counting its frames and closing its window after the last one.
class CountedDemo : public FilterDemoApp {
 public:
  CountedDemo(int frames, bool referenceOnly, bool paced)
      : framesWanted(frames), referenceOnly(referenceOnly), paced(paced) {}

  // The settings are chosen by now, the device not yet created: the choice a user makes with
  // Present Interval ONE in the settings dialog.
  HRESULT InitOnce() override {
    if (paced) settings.winPresentInterval = D3DPRESENT_INTERVAL_ONE;
    return FilterDemoApp::InitOnce();
  }

  HRESULT AcceptDeviceCaps(const D3DCAPS9* caps, DWORD behaviorFlags, D3DFORMAT format) override {
    if (referenceOnly && caps->DeviceType != D3DDEVTYPE_REF) return E_FAIL;
    return FilterDemoApp::AcceptDeviceCaps(caps, behaviorFlags, format);
  }

  HRESULT RenderFrame() override {
    HRESULT result = FilterDemoApp::RenderFrame();
    ++framesDrawn;
    if (framesDrawn == 1) {
      firstFrame = Clock::now();
      firstFrameCpu = ProcessCpuSeconds();
    }
    if (framesDrawn == framesWanted) {
      lastFrame = Clock::now();
      lastFrameCpu = ProcessCpuSeconds();
      PostMessageA(window, WM_CLOSE, 0, 0);
    }
    return result;
  }

  int framesWanted;
  bool referenceOnly;
  bool paced;
  int framesDrawn = 0;
  Clock::time_point firstFrame, lastFrame;
  double firstFrameCpu = 0, lastFrameCpu = 0;
};

bool SavePng(const std::string& path) {
  scanblur::headless::Frame frame;
  if (!scanblur::headless::LastFrame(&frame) || frame.width == 0) return false;
  std::string rgb(frame.width * frame.height * 3, '\0');
  for (size_t i = 0; i < (size_t)frame.width * frame.height; ++i) {
    DWORD pixel = frame.pixels[i];
    rgb[i * 3 + 0] = (char)((pixel >> 16) & 0xFF);
    rgb[i * 3 + 1] = (char)((pixel >> 8) & 0xFF);
    rgb[i * 3 + 2] = (char)(pixel & 0xFF);
  }
  return stbi_write_png(path.c_str(), (int)frame.width, (int)frame.height, 3, rgb.data(), (int)frame.width * 3) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  Clock::time_point start = Clock::now();
  HeadlessOptions options;
  if (!ParseHeadlessOptions(argc, argv, &options)) {
    std::fprintf(stderr, "usage: %s [--frames N] [--png FILE] [--ref] [--radius R] [--pace HZ]\n", argv[0]);
    return 2;
  }
  setenv("SCANBLUR_HEADLESS", "1", 1);
  if (options.pace > 0) {
    const UINT hz = static_cast<UINT>(options.pace);
    scanblur::headless::SetDisplayModes({{1024, 768, hz, D3DFMT_X8R8G8B8}, {1920, 1080, hz, D3DFMT_X8R8G8B8}},
                                        {1920, 1080, hz, D3DFMT_X8R8G8B8});
  }

  int exitCode;
  int framesDrawn;
  Clock::time_point firstFrame, lastFrame;
  double cpu;
  {
    CountedDemo app(options.frames, options.reference, options.pace > 0);
    app.filterRadius = options.radius;
    exitCode = RunApplicationProcess(app, GetModuleHandleA(nullptr));
    framesDrawn = app.framesDrawn;
    firstFrame = app.firstFrame;
    lastFrame = app.lastFrame;
    cpu = app.lastFrameCpu - app.firstFrameCpu;
  }

  for (const scanblur::headless::MessageBoxRecord& box : scanblur::headless::MessageBoxes())
    std::fprintf(stderr, "message box \"%s\": %s\n", box.caption.c_str(), box.text.c_str());
  if (framesDrawn < options.frames) {
    std::fprintf(stderr, "scanblur-headless: the demo stopped after %d of %d frames\n", framesDrawn, options.frames);
    return 1;
  }

  using Seconds = std::chrono::duration<double>;
  double startup = Seconds(firstFrame - start).count();
  double running = Seconds(lastFrame - firstFrame).count();
  double fps = framesDrawn > 1 && running > 0 ? (framesDrawn - 1) / running : 0.0;
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  std::printf("frames: %d\n", framesDrawn);
  std::printf("frames per second: %.1f\n", fps);
  std::printf("cpu per frame: %.2f ms\n", framesDrawn > 1 ? cpu * 1000.0 / (framesDrawn - 1) : 0.0);
  std::printf("start-up to first frame: %.0f ms\n", startup * 1000.0);
  std::printf("peak memory: %.1f MB\n", usage.ru_maxrss / 1024.0);
  if (!options.png.empty()) {
    if (!SavePng(options.png)) {
      std::fprintf(stderr, "scanblur-headless: could not save %s\n", options.png.c_str());
      return 1;
    }
    std::printf("last frame: %s\n", options.png.c_str());
  }
  return exitCode;
}
