// Header-only helpers of the mesh and scene tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "platform/d3dx9.h"
#include "platform/xfile.h"

namespace mesh_test {

// Parses the text (FROMMEMORY) with the standard templates registered.
inline HRESULT OpenText(const std::string& text, IDirectXFileEnumObject** enumObject) {
  IDirectXFile* file = nullptr;
  HRESULT hr = DirectXFileCreate(&file);
  if (FAILED(hr)) return hr;
  // Templates go in before the enumeration object is made, since the parser needs them to
  // recognise the text's data objects.
  hr = file->RegisterTemplates(const_cast<unsigned char*>(D3DRM_XTEMPLATES), D3DRM_XTEMPLATE_BYTES);
  // The descriptor points into text without copying it, and its size leaves out the terminating
  // null.
  DXFILELOADMEMORY memory = {const_cast<char*>(text.data()), static_cast<DWORD>(text.size())};
  if (SUCCEEDED(hr)) hr = file->CreateEnumObject(&memory, DXFILELOAD_FROMMEMORY, enumObject);
  file->Release();
  return hr;
}

// Binary mode keeps line endings as stored; a file that cannot be opened yields an empty string.
inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

inline std::string SharedFile(const char* name) { return std::string(SCANBLUR_SHARED_DIR) + "/xfiles/" + name; }
inline bool HaveSharedFiles() { return SCANBLUR_SHARED_DIR[0] != '\0'; }

}  // namespace mesh_test
