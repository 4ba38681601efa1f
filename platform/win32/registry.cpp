/*
 * Answers open, query and close calls without a stored registry: the address of a static int
 * serves as the key handle, and later calls accept only that address. The path is looked up again
 * on each open and query, so an open key can still report its value missing if the environment
 * changes. Closing only checks the handle, since nothing was allocated.
 */
#include "platform/win32/registry.h"

#include <cstdlib>
#include <cstring>

#include "platform/win32/data_folder.h"
#include "platform/win32/kernel.h"

namespace {

// The one key this platform has: the samples setting, present while its variable is set.
int samplesKey;

// The variable when it is set (set and empty: no setting), else the data folder of this build.
const char* SamplesPath() {
  const char* value = std::getenv("SCANBLUR_SAMPLES_PATH");
  if (!value) value = scanblur::BuildDataFolder();
  return value && *value ? value : nullptr;
}

// A slash equals a backslash and ASCII case is ignored; the last comparison rejects a name that is
// only a prefix.
bool SameKeyName(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a == '/' ? '\\' : *a;
    char y = *b == '/' ? '\\' : *b;
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y) return false;
  }
  return *a == *b;
}

}  // namespace

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (key != HKEY_LOCAL_MACHINE || !subKey || !SameKeyName(subKey, SCANBLUR_SAMPLES_KEY) || !SamplesPath())
    return ERROR_FILE_NOT_FOUND;
  *result = reinterpret_cast<HKEY>(&samplesKey);
  return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  if (key != reinterpret_cast<HKEY>(&samplesKey)) return ERROR_INVALID_HANDLE;
  const char* value = SamplesPath();
  if (!value || !valueName || !SameKeyName(valueName, SCANBLUR_SAMPLES_VALUE)) return ERROR_FILE_NOT_FOUND;
  // Counts the terminating NUL: a 4-character path needs 5 bytes, so a 4-byte buffer gets
  // ERROR_MORE_DATA with 5 stored.
  DWORD needed = (DWORD)std::strlen(value) + 1;
  if (type) *type = REG_SZ;
  if (!dataSize) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  if (!data) {
    *dataSize = needed;
    return ERROR_SUCCESS;
  }
  if (*dataSize < needed) {
    *dataSize = needed;
    return ERROR_MORE_DATA;
  }
  std::memcpy(data, value, needed);
  *dataSize = needed;
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) { return key == reinterpret_cast<HKEY>(&samplesKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE; }
