// Where CreateEnumObject finds the bytes of its source: a file, memory, or a program resource.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/xfile/dxfile.h"

namespace xfile {

// fileBytes receives the contents when they must be read; *bytes and *size point at the source.
HRESULT SourceBytes(LPVOID source, DXFILELOADOPTIONS options, std::vector<uint8_t>* fileBytes,
                    const uint8_t** bytes, size_t* size);

// Reads a whole file; paths may use '\\' or '/'. False when it cannot be opened or read.
bool ReadWholeFile(const char* path, std::vector<uint8_t>* bytes);

}  // namespace xfile
