// ID3DXBuffer: a reference-counted block of bytes (compiler messages, adjacency, materials).
#pragma once

#include "platform/win32/types.h"

struct ID3DXBuffer : IUnknown {
  virtual void* GetBufferPointer() = 0;
  virtual DWORD GetBufferSize() = 0;
};
typedef ID3DXBuffer* LPD3DXBUFFER;

extern const IID IID_ID3DXBuffer;

HRESULT D3DXCreateBuffer(DWORD numBytes, LPD3DXBUFFER* buffer);
