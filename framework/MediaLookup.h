// Media file lookup: the name as given, the bare name in the current directory, then the media
// folder of the samples setting. Capacities count characters including the terminator.
#pragma once

#include "platform/win32.h"

HRESULT FindMediaFile(char* destination, int capacity, const char* fileName);
HRESULT GetMediaSearchPath(char* destination, int capacity);
// strncpy into a buffer of `capacity` characters, always terminated.
HRESULT CopyTextBounded(char* destination, const char* source, int capacity);
