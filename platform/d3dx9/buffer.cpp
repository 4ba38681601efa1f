/*
 * Implements a reference-counted, fixed-size byte buffer behind the ID3DXBuffer interface, created
 * zero-filled by D3DXCreateBuffer and freed by the last Release.
 */
#include "platform/d3dx9/buffer.h"

#include <atomic>
#include <cstring>
#include <new>

const IID IID_ID3DXBuffer = {0x8ba5fb08, 0x5195, 0x40e2, {0xac, 0x58, 0x0d, 0x98, 0x9c, 0x3a, 0x01, 0x02}};

namespace {

class Buffer final : public ID3DXBuffer {
 public:
  Buffer(BYTE* bytes, DWORD size) : bytes_(bytes), size_(size) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ID3DXBuffer) {
      // The pointer handed out counts as a new reference, which the caller must release.
      AddRef();
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    // The count is kept in a local because members are gone after the delete.
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  void* GetBufferPointer() override { return bytes_; }
  DWORD GetBufferSize() override { return size_; }

 private:
  // Private, so outside code has to go through Release.
  ~Buffer() override { delete[] bytes_; }
  BYTE* bytes_;
  DWORD size_;
  // Starts at one, the reference that the creator receives.
  std::atomic<ULONG> references_{1};
};

}  // namespace

HRESULT D3DXCreateBuffer(DWORD numBytes, LPD3DXBUFFER* buffer) {
  if (!buffer) return E_POINTER;
  *buffer = nullptr;
  // A request for 0 bytes still allocates one, so the pointer is non-null while GetBufferSize
  // reports 0.
  BYTE* bytes = new (std::nothrow) BYTE[numBytes ? numBytes : 1];
  if (!bytes) return E_OUTOFMEMORY;
  std::memset(bytes, 0, numBytes ? numBytes : 1);
  Buffer* created = new (std::nothrow) Buffer(bytes, numBytes);
  // The bytes have no owner until a Buffer exists, so they are freed here.
  if (!created) {
    delete[] bytes;
    return E_OUTOFMEMORY;
  }
  *buffer = created;
  return S_OK;
}
