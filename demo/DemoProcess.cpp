#include "demo/DemoProcess.h"

int RunApplicationProcess(AppBase& app, HINSTANCE instance) {
  InitCommonControls();
  if (FAILED(app.Startup(instance))) return 1;
  const int result = app.RunLoop();
  // A fatal message closes the window, and the loop then ends as if the user had quit.
  return fatalErrorShown ? 1 : result;
}
