/*
 * Turns a load request into one pointer and length, whether the source is a file, memory or a
 * resource. Only a file is copied, into a vector the caller supplies; memory and resource bytes
 * are used where they lie. The result therefore lasts no longer than that unchanged vector or that
 * memory. On failure the two outputs are left untouched.
 */
#include "platform/xfile/source_bytes.h"

#include <cstdio>
#include <string>

#include "platform/win32/kernel.h"

namespace xfile {

bool ReadWholeFile(const char* path, std::vector<uint8_t>* bytes) {
  std::string native(path);
  for (char& c : native)
    if (c == '\\') c = '/';
  std::FILE* file = std::fopen(native.c_str(), "rb");
  if (!file) return false;
  bytes->clear();
  uint8_t chunk[65536];
  // A file of 150000 bytes arrives as 65536, 65536 and 18928 bytes, then 0 ends the loop.
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes->insert(bytes->end(), chunk, chunk + got);
  // fread returns 0 both at the end and on an error, so the stream must be asked before it is
  // closed. An empty file counts as read and gives no bytes.
  bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

HRESULT SourceBytes(LPVOID source, DXFILELOADOPTIONS options, std::vector<uint8_t>* fileBytes,
                    const uint8_t** bytes, size_t* size) {
  switch (options) {
    case DXFILELOAD_FROMFILE:
      if (!ReadWholeFile(static_cast<const char*>(source), fileBytes)) return DXFILEERR_FILENOTFOUND;
      *bytes = fileBytes->data();
      *size = fileBytes->size();
      return DXFILE_OK;
    case DXFILELOAD_FROMMEMORY: {
      const DXFILELOADMEMORY* memory = static_cast<const DXFILELOADMEMORY*>(source);
      if (!memory->lpMemory) return DXFILEERR_BADVALUE;
      *bytes = static_cast<const uint8_t*>(memory->lpMemory);
      *size = memory->dSize;
      return DXFILE_OK;
    }
    case DXFILELOAD_FROMRESOURCE: {
      // Resources compiled into the program live as long as it does; no copy needed.
      const DXFILELOADRESOURCE* resource = static_cast<const DXFILELOADRESOURCE*>(source);
      if (!resource->lpName || !resource->lpType) return DXFILEERR_BADVALUE;
      HRSRC found = FindResourceA(resource->hModule, resource->lpName, resource->lpType);
      if (!found) return DXFILEERR_RESOURCENOTFOUND;
      HGLOBAL loaded = LoadResource(resource->hModule, found);
      const void* data = loaded ? LockResource(loaded) : nullptr;
      if (!data) return DXFILEERR_BADRESOURCE;
      *bytes = static_cast<const uint8_t*>(data);
      *size = SizeofResource(resource->hModule, found);
      return DXFILE_OK;
    }
    default:
      return DXFILEERR_BADVALUE;
  }
}

}  // namespace xfile
