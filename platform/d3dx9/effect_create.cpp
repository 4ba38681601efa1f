// D3DXCreateEffectFromFileA and D3DXCreateEffect: read the source, compile it, build the effect.
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <sys/stat.h>

#include "platform/d3dx9/effect.h"
#include "platform/d3dx9/effect_object.h"
#include "platform/shader/compiler.h"

namespace {

// Works on its own copy, so the caller's string keeps its backslashes: "fx\sky.fx" comes back as
// "fx/sky.fx".
std::string Slashes(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// The stat check turns away directories, which some systems let a stream open. *content is written
// only on success, and an empty file succeeds with empty text.
bool ReadFile(const std::string& path, std::string* content) {
  struct stat info;
  if (stat(Slashes(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::ifstream file(Slashes(path), std::ios::binary);
  if (!file) return false;
  std::ostringstream text;
  text << file.rdbuf();
  *content = text.str();
  return true;
}

// Includes through the caller's ID3DXInclude, or from files next to the including file.
class Includes final : public scanblur::shader::IncludeHandler {
 public:
  Includes(ID3DXInclude* include, const void* mainData) : include_(include) { data_[""] = mainData; }

  bool Open(bool systemInclude, const std::string& name, const std::string& includingFile, std::string* resolvedName,
            std::string* content) override {
    // A caller's handler has the only say: if it fails, the disk is not tried.
    if (include_) {
      LPCVOID data = nullptr;
      UINT bytes = 0;
      auto parent = data_.find(includingFile);
      LPCVOID parentData = parent != data_.end() ? parent->second : nullptr;
      if (FAILED(include_->Open(systemInclude ? D3DXINC_SYSTEM : D3DXINC_LOCAL, name.c_str(), parentData, &data, &bytes)) || !data)
        return false;
      // The copy must come before Close, after which the handler may free the bytes.
      content->assign(static_cast<const char*>(data), bytes);
      include_->Close(data);
      *resolvedName = name;
      // These bytes have gone back to the handler, so the name is recorded with null, and files it
      // includes in turn get a null parentData.
      data_[name] = nullptr;
      return true;
    }
    // Resolves against the including file's folder: "fx/water/main.fx" including "..\common.fxh"
    // gives "fx/water/../common.fxh". Without a slash the folder is empty and the path is relative
    // to the working directory. System and local includes are handled alike here.
    std::string dir = Slashes(includingFile);
    size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
    std::string path = Slashes(name);
    if (!path.empty() && path[0] != '/') path = dir + path;
    if (!ReadFile(path, content)) return false;
    *resolvedName = path;
    return true;
  }

 private:
  // Borrowed from the caller and never released here; null selects reading from disk.
  ID3DXInclude* include_;
  std::map<std::string, const void*> data_;
};

// Empty text leaves *buffer null, so callers can test the pointer for messages. The extra byte
// holds the terminating zero: 12 characters take 13 bytes.
HRESULT ErrorBuffer(const std::string& text, LPD3DXBUFFER* buffer) {
  if (!buffer) return S_OK;
  *buffer = nullptr;
  if (text.empty()) return S_OK;
  HRESULT hr = D3DXCreateBuffer(static_cast<DWORD>(text.size() + 1), buffer);
  if (FAILED(hr)) return hr;
  std::memcpy((*buffer)->GetBufferPointer(), text.c_str(), text.size() + 1);
  return S_OK;
}

HRESULT Create(LPDIRECT3DDEVICE9 device, const std::string& source, const std::string& name, const D3DXMACRO* defines,
               LPD3DXINCLUDE include, DWORD flags, LPD3DXEFFECT* effect, LPD3DXBUFFER* errors) {
  std::vector<scanblur::shader::MacroDefinition> macros;
  for (const D3DXMACRO* m = defines; m && m->Name; ++m) macros.push_back({m->Name, m->Definition ? m->Definition : ""});
  Includes includes(include, source.data());
  scanblur::shader::CompiledEffect compiled = scanblur::shader::CompileEffect(source, name, macros, &includes, flags);
  std::string messages = compiled.messages;
  if (!compiled.ok) {
    ErrorBuffer(messages, errors);
    return E_FAIL;
  }
  // `messages` goes in already holding the compiler's text and the effect object appends to it, so
  // warnings reach the caller even when creation succeeds.
  HRESULT hr = scanblur::effect::CreateEffect(device, compiled, effect, &messages);
  ErrorBuffer(messages, errors);
  return hr;
}

}  // namespace

HRESULT D3DXCreateEffectFromFileA(LPDIRECT3DDEVICE9 device, LPCSTR srcFile, const D3DXMACRO* defines,
                                  LPD3DXINCLUDE include, DWORD flags, LPD3DXEFFECTPOOL, LPD3DXEFFECT* effect,
                                  LPD3DXBUFFER* compilationErrors) {
  // Cleared before the argument check, so even a rejected call leaves no stale pointer for the
  // caller to release.
  if (compilationErrors) *compilationErrors = nullptr;
  if (!device || !srcFile || !effect) return D3DERR_INVALIDCALL;
  *effect = nullptr;
  std::string source;
  if (!ReadFile(srcFile, &source)) return HRESULT_FILE_NOT_FOUND;
  return Create(device, source, srcFile, defines, include, flags, effect, compilationErrors);
}

HRESULT D3DXCreateEffect(LPDIRECT3DDEVICE9 device, LPCVOID srcData, UINT srcDataLen, const D3DXMACRO* defines,
                         LPD3DXINCLUDE include, DWORD flags, LPD3DXEFFECTPOOL, LPD3DXEFFECT* effect,
                         LPD3DXBUFFER* compilationErrors) {
  if (compilationErrors) *compilationErrors = nullptr;
  if (!device || !srcData || !effect) return D3DERR_INVALIDCALL;
  *effect = nullptr;
  std::string source(static_cast<const char*>(srcData), srcDataLen);
  return Create(device, source, "memory", defines, include, flags, effect, compilationErrors);
}
