/*
 * Finds a media file by trying a series of places and leaves the path that opened in the caller's
 * buffer. That buffer is also the workspace for each attempt, so its contents change along the
 * way. The last place comes from a registry value with the media folder appended.
 */
#include "framework/MediaLookup.h"

#include <cstring>

namespace {

// The folder below the samples setting that holds the media.
const char kMediaFolder[] = "/media/";

bool OpensForReading(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

// strncpy leaves no terminator when the source fills the buffer, so the last character is set by
// hand. Capacity must be at least 1.
void CopyForcingTerminator(char* destination, const char* source, int capacity) {
  std::strncpy(destination, source, (size_t)capacity);
  destination[capacity - 1] = '\0';
}

}  // namespace

HRESULT FindMediaFile(char* destination, int capacity, const char* fileName) {
  if (!fileName || !destination || capacity < 1) return E_INVALIDARG;
  destination[0] = '\0';
  char bareName[MAX_PATH] = "";

  char* filePart = nullptr;
  DWORD length = GetFullPathNameA(fileName, (DWORD)capacity, destination, &filePart);
  // When the buffer is too small, the call returns the size it needs instead of the length
  // written.
  if (length == 0 || length >= (DWORD)capacity) return E_FAIL;
  // The file part points into destination, so it must be copied before a later step overwrites
  // that buffer.
  if (filePart) lstrcpynA(bareName, filePart, MAX_PATH);

  if (OpensForReading(destination)) return S_OK;

  if (OpensForReading(bareName)) {
    CopyForcingTerminator(destination, bareName, capacity);
    return S_OK;
  }

  HRESULT found = GetMediaSearchPath(destination, capacity);
  if (FAILED(found)) return found;
  // Using >= leaves room for the terminator: 259 characters together fit a capacity of 260.
  if (std::strlen(destination) + std::strlen(bareName) >= (size_t)capacity) return E_INVALIDARG;
  std::strcat(destination, bareName);
  if (OpensForReading(destination)) return S_OK;

  // After a miss the caller gets back the name it asked for, cut to fit if needed.
  CopyForcingTerminator(destination, fileName, capacity);
  return HRESULT_FILE_NOT_FOUND;
}

HRESULT GetMediaSearchPath(char* destination, int capacity) {
  if (!destination || capacity < 1) return E_INVALIDARG;
  destination[0] = '\0';
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SCANBLUR_SAMPLES_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS) return E_FAIL;
  DWORD size = (DWORD)capacity;
  LONG read = RegQueryValueExA(key, SCANBLUR_SAMPLES_VALUE, nullptr, nullptr, (LPBYTE)destination, &size);
  // A string value in the registry may be stored without a terminator, and strlen below needs one.
  destination[capacity - 1] = '\0';
  RegCloseKey(key);
  if (read != ERROR_SUCCESS) return E_FAIL;
  // The folder text has 7 characters, so a capacity of 20 accepts a value of up to 12.
  if (std::strlen(destination) + std::strlen(kMediaFolder) < (size_t)capacity) {
    std::strcat(destination, kMediaFolder);
    return S_OK;
  }
  return E_INVALIDARG;
}

// A source that is too long is cut without notice, and the result is still S_OK. strncpy also
// fills the unused rest with zeros, so destination must really have the stated capacity.
HRESULT CopyTextBounded(char* destination, const char* source, int capacity) {
  if (!destination || !source || capacity < 1) return E_INVALIDARG;
  std::strncpy(destination, source, (size_t)capacity);
  destination[capacity - 1] = '\0';
  return S_OK;
}
