// Compiled twice: into the platform library with SCANBLUR_CHECKOUT_FOLDER (the source tree), and
// on its own with SCANBLUR_INSTALLED_DATA_FOLDER (the data folder relative to the program's
// folder) for the installed programs, whose copy is linked ahead of the library and so replaces
// the library's. Both copies define the same functions.
#include "platform/win32/data_folder.h"

#include <unistd.h>

#include "platform/win32/kernel.h"

namespace scanblur {

std::string FolderBesideProgram(const std::string& program, const std::string& relative) {
  if (program.empty() || program[0] != '/') return "";
  std::string joined = program.substr(0, program.rfind('/') + 1) + relative;
  char folder[4096];
  DWORD length = GetFullPathNameA(joined.c_str(), sizeof folder, folder, nullptr);
  return length > 0 && length < sizeof folder ? std::string(folder) : std::string();
}

const char* BuildDataFolder() {
#if defined(SCANBLUR_INSTALLED_DATA_FOLDER)
  static const std::string folder = [] {
    char program[4096];
    ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0) return std::string();
    return FolderBesideProgram(std::string(program, (size_t)length), SCANBLUR_INSTALLED_DATA_FOLDER);
  }();
  return folder.empty() ? nullptr : folder.c_str();
#elif defined(SCANBLUR_CHECKOUT_FOLDER)
  return SCANBLUR_CHECKOUT_FOLDER;
#else
  return nullptr;
#endif
}

}  // namespace scanblur
