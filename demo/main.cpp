// The program's entry: one FilterDemoApp for the whole run.
#include "demo/DemoProcess.h"
#include "demo/FilterDemoApp.h"

int main() {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  int result;
  {
    FilterDemoApp app;
    result = RunApplicationProcess(app, instance);
  }
  return result;
}
