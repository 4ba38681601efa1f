// The program's entry: one FilterDemoApp for the whole run.
#include "demo/FilterDemoApp.h"

int main() {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  int result;
  {
    FilterDemoApp app;
    InitCommonControls();
    if (FAILED(app.Startup(instance)))
      result = 0;
    else
      result = app.RunLoop();
  }
  return result;
}
