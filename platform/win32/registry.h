// The registry. On this platform the one value the system reads, the media folder of the samples
// setting, comes from the environment variable SCANBLUR_SAMPLES_PATH; unset, it holds the data
// folder of this build (platform/win32/data_folder.h), as an installed kit's setting would. Set
// and empty, or unset in a build without a data folder, the key does not exist.
#pragma once

#include "platform/win32/types.h"

typedef DWORD REGSAM;
typedef HKEY* PHKEY;

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002)

#define KEY_QUERY_VALUE 0x0001
#define KEY_READ 0x20019
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_DWORD 4

// Key and value of the samples setting.
#define SCANBLUR_SAMPLES_KEY "Software\\ScanBlur\\Samples"
#define SCANBLUR_SAMPLES_VALUE "SamplesPath"

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
LONG RegCloseKey(HKEY key);
