// What every resource shares: its device, priority and reference counts; and the base of the
// three texture kinds, which keeps the view the pipeline samples from.
#pragma once

#include "platform/direct3d9/object.h"
#include "platform/direct3d9/pipeline/pipeline.h"

namespace scanblur {
namespace d3d9 {

template <class Interface, class Base = Lifetime>
class ResourceObject : public Interface, public Base {
 public:
  template <class... Args>
  explicit ResourceObject(Args&&... args) : Base(static_cast<Args&&>(args)...) {}

  ULONG AddRef() override { return this->AddPublic(); }
  ULONG Release() override { return this->ReleasePublic(); }
  HRESULT GetDevice(IDirect3DDevice9** device) override {
    if (!device) return D3DERR_INVALIDCALL;
    HandOut(static_cast<IDirect3DDevice9*>(this->Owner()), device);
    return D3D_OK;
  }
  DWORD SetPriority(DWORD priorityNew) override {
    DWORD old = priority_;
    priority_ = priorityNew;
    return old;
  }
  DWORD GetPriority() override { return priority_; }
  void PreLoad() override {}

 private:
  DWORD priority_ = 0;
};

class TextureBase : public Lifetime {
 public:
  TextureBase(DeviceRoot* device, D3DRESOURCETYPE type, D3DFORMAT format, DWORD usage, D3DPOOL pool, UINT levels);

  const pipeline::TextureView& View() const { return view_; }
  D3DRESOURCETYPE ResourceType() const { return view_.type; }
  D3DFORMAT Format() const { return view_.format; }
  DWORD Usage() const { return usage_; }
  D3DPOOL Pool() const { return pool_; }
  UINT Levels() const { return view_.levelCount; }
  UINT Faces() const { return view_.type == D3DRTYPE_CUBETEXTURE ? 6 : 1; }
  const pipeline::LevelView& Level(UINT face, UINT level) const { return view_.levels[face][level]; }

  // The IDirect3DBaseTexture9 operations the three kinds share.
  DWORD SetLodValue(DWORD lod);
  DWORD LodValue() const { return view_.lod; }
  HRESULT SetAutoGenFilter(D3DTEXTUREFILTERTYPE filter);
  D3DTEXTUREFILTERTYPE AutoGenFilter() const { return autoGenFilter_; }

 protected:
  pipeline::TextureView view_;

 private:
  DWORD usage_;
  D3DPOOL pool_;
  D3DTEXTUREFILTERTYPE autoGenFilter_ = D3DTEXF_LINEAR;
};

// Levels of a full chain for a size (down to 1 in every dimension).
UINT FullChainLevels(UINT width, UINT height, UINT depth = 1);

// Validates a lock rectangle against a surface size.
bool IsValidRect(const RECT& rect, UINT width, UINT height);

}  // namespace d3d9
}  // namespace scanblur

// The IDirect3DBaseTexture9 methods, forwarded to TextureBase.
#define SCANBLUR_D3D9_BASE_TEXTURE_METHODS                                                                \
  DWORD SetLOD(DWORD lodNew) override { return SetLodValue(lodNew); }                                     \
  DWORD GetLOD() override { return LodValue(); }                                                          \
  DWORD GetLevelCount() override { return Levels(); }                                                     \
  HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) override { return SetAutoGenFilter(filter); } \
  D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return AutoGenFilter(); }                        \
  void GenerateMipSubLevels() override {}
