// A device that forwards every call to a real one, so tests can watch or adjust a few calls
// (the DrawPrimitive batches, a smaller MaxTextureWidth) while the real device does the work.
#pragma once

#include <vector>

#include "platform/direct3d9.h"

namespace font_test {

// The arguments of one DrawPrimitive call as the font issued them. A list of these shows how text
// was split into batches: two triangles per glyph make a batch of 50 glyphs appear as a
// primitiveCount of 100.
struct DrawCall {
  D3DPRIMITIVETYPE type;
  UINT startVertex;
  // Counts primitives, not vertices. For a triangle list, 100 here means 300 vertices read from
  // startVertex on.
  UINT primitiveCount;
};

// Implements the whole IDirect3DDevice9 interface by hand. An interface method left without an
// override would keep the class abstract, and the fixture that holds one by value would not
// compile. State lives in the inner device, so wrapper and real device can be used side by side:
// what is set through one is read back through the other. Only the three fields after inner belong
// to the wrapper itself.
class ForwardingDevice : public IDirect3DDevice9 {
 public:
  // Stores the pointer without AddRef, so the wrapper does not keep the real device alive. The
  // owner must outlive it; FontFixture gets this by declaring its real device before the wrapper.
  explicit ForwardingDevice(IDirect3DDevice9* device) : inner(device) {}

  // Dereferenced without a null check by the forwarding methods, so it must be a live device
  // before the first call.
  IDirect3DDevice9* inner;
  DWORD maxTextureWidth = 0;  // non-zero: reported instead of the real limit
  // Tested with FAILED, so another success code such as S_FALSE has the same effect as S_OK: the
  // real caps are returned.
  HRESULT capsFailure = S_OK;  // a failure code: GetDeviceCaps fails with it
  // Grows with each DrawPrimitive call and is not emptied here. A test that counts batches clears
  // it first, or it also sees the batches of earlier drawing.
  std::vector<DrawCall> draws;

  // The inner device decides what is returned, so the pointer need not be this wrapper. Calls made
  // through it would then miss the recording and the adjusted caps.
  HRESULT QueryInterface(REFIID riid, void** object) override { return inner->QueryInterface(riid, object); }
  // The wrapper has no reference count of its own; the number returned is that of the real device.
  ULONG AddRef() override { return inner->AddRef(); }
  // Never deletes the wrapper. Dropping the last reference destroys the real device and leaves
  // inner dangling, so calls to AddRef and Release through the wrapper must balance.
  ULONG Release() override { return inner->Release(); }

  HRESULT GetDeviceCaps(D3DCAPS9* caps) override {
    // Comes before the real call, so a forced failure leaves the caller's structure exactly as it
    // was.
    if (FAILED(capsFailure)) return capsFailure;
    HRESULT hr = inner->GetDeviceCaps(caps);
    // Patches the structure only after the real call has filled it, since otherwise the real
    // limits would overwrite the override. Width and height get the same value: with 1024 set,
    // both limits read 1024. The number is not compared with the real limit, and the other caps
    // stay real.
    if (SUCCEEDED(hr) && maxTextureWidth) caps->MaxTextureWidth = caps->MaxTextureHeight = maxTextureWidth;
    return hr;
  }
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override {
    // Recorded before the call is forwarded, so the list also holds draws that the real device
    // rejects.
    draws.push_back({type, startVertex, primitiveCount});
    // The real result goes back to the caller, so recording does not change how a failed draw is
    // reported.
    return inner->DrawPrimitive(type, startVertex, primitiveCount);
  }

  // Everything else goes straight through.
  HRESULT TestCooperativeLevel() override { return inner->TestCooperativeLevel(); }
  UINT GetAvailableTextureMem() override { return inner->GetAvailableTextureMem(); }
  HRESULT EvictManagedResources() override { return inner->EvictManagedResources(); }
  // Hands out the real device's IDirect3D9 with a reference added, which the caller must release.
  HRESULT GetDirect3D(IDirect3D9** d3d9) override { return inner->GetDirect3D(d3d9); }
  HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override {
    return inner->GetDisplayMode(swapChain, mode);
  }
  HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) override {
    return inner->GetCreationParameters(parameters);
  }
  HRESULT SetCursorProperties(UINT xHotSpot, UINT yHotSpot, IDirect3DSurface9* cursorBitmap) override {
    return inner->SetCursorProperties(xHotSpot, yHotSpot, cursorBitmap);
  }
  // One of the few device methods without an HRESULT, so there is no result to pass back.
  void SetCursorPosition(int x, int y, DWORD flags) override { inner->SetCursorPosition(x, y, flags); }
  BOOL ShowCursor(BOOL show) override { return inner->ShowCursor(show); }
  // Resets the real device in place, so inner stays valid and the same wrapper can be used
  // afterwards. The recorded draws and both overrides survive. Direct3D 9 refuses the reset while
  // default-pool resources are still alive, and that failure comes back unchanged.
  HRESULT Reset(D3DPRESENT_PARAMETERS* presentationParameters) override { return inner->Reset(presentationParameters); }
  HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                  const RGNDATA* dirtyRegion) override {
    return inner->Present(sourceRect, destRect, destWindowOverride, dirtyRegion);
  }
  HRESULT GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type,
                        IDirect3DSurface9** backBufferSurface) override {
    return inner->GetBackBuffer(swapChain, backBuffer, type, backBufferSurface);
  }
  // Does not enforce maxTextureWidth, which only changes what GetDeviceCaps reports. A caller that
  // ignores the reported limit still gets a texture as large as the real device allows.
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** texture, HANDLE* sharedHandle) override {
    return inner->CreateTexture(width, height, levels, usage, format, pool, texture, sharedHandle);
  }
  HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DVolumeTexture9** volumeTexture, HANDLE* sharedHandle) override {
    return inner->CreateVolumeTexture(width, height, depth, levels, usage, format, pool, volumeTexture, sharedHandle);
  }
  HRESULT CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DCubeTexture9** cubeTexture, HANDLE* sharedHandle) override {
    return inner->CreateCubeTexture(edgeLength, levels, usage, format, pool, cubeTexture, sharedHandle);
  }
  // The buffer belongs to the real device, so locking and filling it happens directly between the
  // caller and that buffer and is not seen here.
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** vertexBuffer,
                             HANDLE* sharedHandle) override {
    return inner->CreateVertexBuffer(length, usage, fvf, pool, vertexBuffer, sharedHandle);
  }
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DIndexBuffer9** indexBuffer, HANDLE* sharedHandle) override {
    return inner->CreateIndexBuffer(length, usage, format, pool, indexBuffer, sharedHandle);
  }
  HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                             DWORD multisampleQuality, BOOL lockable, IDirect3DSurface9** surface,
                             HANDLE* sharedHandle) override {
    return inner->CreateRenderTarget(width, height, format, multiSample, multisampleQuality, lockable, surface,
                                     sharedHandle);
  }
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                    DWORD multisampleQuality, BOOL discard, IDirect3DSurface9** surface,
                                    HANDLE* sharedHandle) override {
    return inner->CreateDepthStencilSurface(width, height, format, multiSample, multisampleQuality, discard, surface,
                                            sharedHandle);
  }
  HRESULT UpdateSurface(IDirect3DSurface9* sourceSurface, const RECT* sourceRect, IDirect3DSurface9* destinationSurface,
                        const POINT* destPoint) override {
    return inner->UpdateSurface(sourceSurface, sourceRect, destinationSurface, destPoint);
  }
  HRESULT UpdateTexture(IDirect3DBaseTexture9* sourceTexture, IDirect3DBaseTexture9* destinationTexture) override {
    return inner->UpdateTexture(sourceTexture, destinationTexture);
  }
  HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface) override {
    return inner->GetRenderTargetData(renderTarget, destSurface);
  }
  HRESULT GetFrontBufferData(UINT swapChain, IDirect3DSurface9* destSurface) override {
    return inner->GetFrontBufferData(swapChain, destSurface);
  }
  HRESULT StretchRect(IDirect3DSurface9* sourceSurface, const RECT* sourceRect, IDirect3DSurface9* destSurface,
                      const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override {
    return inner->StretchRect(sourceSurface, sourceRect, destSurface, destRect, filter);
  }
  HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override {
    return inner->ColorFill(surface, rect, color);
  }
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, HANDLE* sharedHandle) override {
    return inner->CreateOffscreenPlainSurface(width, height, format, pool, surface, sharedHandle);
  }
  HRESULT SetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9* renderTarget) override {
    return inner->SetRenderTarget(renderTargetIndex, renderTarget);
  }
  HRESULT GetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9** renderTarget) override {
    return inner->GetRenderTarget(renderTargetIndex, renderTarget);
  }
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* newZStencil) override {
    return inner->SetDepthStencilSurface(newZStencil);
  }
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** zStencilSurface) override {
    return inner->GetDepthStencilSurface(zStencilSurface);
  }
  HRESULT BeginScene() override { return inner->BeginScene(); }
  HRESULT EndScene() override { return inner->EndScene(); }
  // Not recorded, so clearing the target between pictures leaves the batch list as it was.
  // Direct3D limits the clear to the current viewport, which matters to callers that want the
  // whole target cleared.
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override {
    return inner->Clear(count, rects, flags, color, z, stencil);
  }
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override {
    return inner->SetTransform(state, matrix);
  }
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override {
    return inner->GetTransform(state, matrix);
  }
  HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override {
    return inner->MultiplyTransform(state, matrix);
  }
  // The viewport is held by the real device only, so code that draws through the wrapper and code
  // that reads the real device agree on it.
  HRESULT SetViewport(const D3DVIEWPORT9* viewport) override { return inner->SetViewport(viewport); }
  HRESULT GetViewport(D3DVIEWPORT9* viewport) override { return inner->GetViewport(viewport); }
  HRESULT SetMaterial(const D3DMATERIAL9* material) override { return inner->SetMaterial(material); }
  HRESULT GetMaterial(D3DMATERIAL9* material) override { return inner->GetMaterial(material); }
  HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override { return inner->SetLight(index, light); }
  HRESULT GetLight(DWORD index, D3DLIGHT9* light) override { return inner->GetLight(index, light); }
  HRESULT LightEnable(DWORD index, BOOL enable) override { return inner->LightEnable(index, enable); }
  HRESULT GetLightEnable(DWORD index, BOOL* enable) override { return inner->GetLightEnable(index, enable); }
  HRESULT SetClipPlane(DWORD index, const float* plane) override { return inner->SetClipPlane(index, plane); }
  HRESULT GetClipPlane(DWORD index, float* plane) override { return inner->GetClipPlane(index, plane); }
  // State changes are not logged. A test that cares about them reads the value back with
  // GetRenderState after drawing, which shows the net effect but not the steps in between.
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override { return inner->SetRenderState(state, value); }
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override {
    return inner->GetRenderState(state, value);
  }
  // The block is tied to the real device. Its Capture and Apply act there directly and do not come
  // back through the wrapper, so states set by a block cannot be watched here.
  HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** stateBlock) override {
    return inner->CreateStateBlock(type, stateBlock);
  }
  // Recording starts on the real device. It works through the wrapper because the setters called
  // up to EndStateBlock are forwarded to that same device and land in the block.
  HRESULT BeginStateBlock() override { return inner->BeginStateBlock(); }
  // Ends the recording begun by BeginStateBlock and returns the finished block with a reference
  // that the caller must release.
  HRESULT EndStateBlock(IDirect3DStateBlock9** stateBlock) override { return inner->EndStateBlock(stateBlock); }
  // The texture comes back with a reference added, so the caller must release it even if it only
  // wanted to compare pointers.
  HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override {
    return inner->GetTexture(stage, texture);
  }
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override { return inner->SetTexture(stage, texture); }
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override {
    return inner->GetTextureStageState(stage, type, value);
  }
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
    return inner->SetTextureStageState(stage, type, value);
  }
  HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override {
    return inner->GetSamplerState(sampler, type, value);
  }
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override {
    return inner->SetSamplerState(sampler, type, value);
  }
  HRESULT ValidateDevice(DWORD* numPasses) override { return inner->ValidateDevice(numPasses); }
  HRESULT SetScissorRect(const RECT* rect) override { return inner->SetScissorRect(rect); }
  HRESULT GetScissorRect(RECT* rect) override { return inner->GetScissorRect(rect); }
  HRESULT SetSoftwareVertexProcessing(BOOL software) override { return inner->SetSoftwareVertexProcessing(software); }
  BOOL GetSoftwareVertexProcessing() override { return inner->GetSoftwareVertexProcessing(); }
  // Forwarded without an entry in draws; the list covers DrawPrimitive alone.
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE primitiveType, INT baseVertexIndex, UINT minVertexIndex,
                               UINT numVertices, UINT startIndex, UINT primitiveCount) override {
    return inner->DrawIndexedPrimitive(primitiveType, baseVertexIndex, minVertexIndex, numVertices, startIndex,
                                       primitiveCount);
  }
  // Not recorded either, so a test can draw its own reference geometry this way without disturbing
  // the batch count. Direct3D 9 leaves stream 0 unset after this call, so a later DrawPrimitive
  // needs its stream source set again.
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT primitiveCount, const void* vertexStreamZeroData,
                          UINT vertexStreamZeroStride) override {
    return inner->DrawPrimitiveUP(primitiveType, primitiveCount, vertexStreamZeroData, vertexStreamZeroStride);
  }
  // Like DrawPrimitiveUP, this leaves draws unchanged. The vertices and indices come from caller
  // memory, which has to stay valid only for the length of the call.
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT minVertexIndex, UINT numVertices,
                                 UINT primitiveCount, const void* indexData, D3DFORMAT indexDataFormat,
                                 const void* vertexStreamZeroData, UINT vertexStreamZeroStride) override {
    return inner->DrawIndexedPrimitiveUP(primitiveType, minVertexIndex, numVertices, primitiveCount, indexData,
                                         indexDataFormat, vertexStreamZeroData, vertexStreamZeroStride);
  }
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* vertexElements,
                                  IDirect3DVertexDeclaration9** declaration) override {
    return inner->CreateVertexDeclaration(vertexElements, declaration);
  }
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override {
    return inner->SetVertexDeclaration(declaration);
  }
  HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) override {
    return inner->GetVertexDeclaration(declaration);
  }
  // Shares one slot with SetVertexDeclaration in the real device: whichever of the two was called
  // last decides how vertices are read.
  HRESULT SetFVF(DWORD fvf) override { return inner->SetFVF(fvf); }
  HRESULT GetFVF(DWORD* fvf) override { return inner->GetFVF(fvf); }
  // Offset and stride are in bytes and are passed on as they are; a DrawPrimitive startVertex then
  // counts whole strides from that offset.
  HRESULT SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* streamData, UINT offsetInBytes,
                          UINT stride) override {
    return inner->SetStreamSource(streamNumber, streamData, offsetInBytes, stride);
  }
  HRESULT GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9** streamData, UINT* offsetInBytes,
                          UINT* stride) override {
    return inner->GetStreamSource(streamNumber, streamData, offsetInBytes, stride);
  }
  HRESULT SetIndices(IDirect3DIndexBuffer9* indexData) override { return inner->SetIndices(indexData); }
  HRESULT GetIndices(IDirect3DIndexBuffer9** indexData) override { return inner->GetIndices(indexData); }
  HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override {
    return inner->CreateVertexShader(function, shader);
  }
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override { return inner->SetVertexShader(shader); }
  HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override { return inner->GetVertexShader(shader); }
  // The count is in registers of four floats, so a count of 2 reads eight floats from
  // constantData. The integer version counts the same way.
  HRESULT SetVertexShaderConstantF(UINT startRegister, const float* constantData, UINT vector4fCount) override {
    return inner->SetVertexShaderConstantF(startRegister, constantData, vector4fCount);
  }
  HRESULT GetVertexShaderConstantF(UINT startRegister, float* constantData, UINT vector4fCount) override {
    return inner->GetVertexShaderConstantF(startRegister, constantData, vector4fCount);
  }
  HRESULT SetVertexShaderConstantI(UINT startRegister, const int* constantData, UINT vector4iCount) override {
    return inner->SetVertexShaderConstantI(startRegister, constantData, vector4iCount);
  }
  HRESULT GetVertexShaderConstantI(UINT startRegister, int* constantData, UINT vector4iCount) override {
    return inner->GetVertexShaderConstantI(startRegister, constantData, vector4iCount);
  }
  // Boolean registers hold one BOOL each, so here the count equals the number of array elements,
  // unlike the four-component versions.
  HRESULT SetVertexShaderConstantB(UINT startRegister, const BOOL* constantData, UINT boolCount) override {
    return inner->SetVertexShaderConstantB(startRegister, constantData, boolCount);
  }
  HRESULT GetVertexShaderConstantB(UINT startRegister, BOOL* constantData, UINT boolCount) override {
    return inner->GetVertexShaderConstantB(startRegister, constantData, boolCount);
  }
  HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override {
    return inner->CreatePixelShader(function, shader);
  }
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override { return inner->SetPixelShader(shader); }
  HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override { return inner->GetPixelShader(shader); }
  // Counts registers of four floats, as the vertex shader version does, but writes to the separate
  // set of pixel shader registers.
  HRESULT SetPixelShaderConstantF(UINT startRegister, const float* constantData, UINT vector4fCount) override {
    return inner->SetPixelShaderConstantF(startRegister, constantData, vector4fCount);
  }
  HRESULT GetPixelShaderConstantF(UINT startRegister, float* constantData, UINT vector4fCount) override {
    return inner->GetPixelShaderConstantF(startRegister, constantData, vector4fCount);
  }
  HRESULT SetPixelShaderConstantI(UINT startRegister, const int* constantData, UINT vector4iCount) override {
    return inner->SetPixelShaderConstantI(startRegister, constantData, vector4iCount);
  }
  HRESULT GetPixelShaderConstantI(UINT startRegister, int* constantData, UINT vector4iCount) override {
    return inner->GetPixelShaderConstantI(startRegister, constantData, vector4iCount);
  }
  HRESULT SetPixelShaderConstantB(UINT startRegister, const BOOL* constantData, UINT boolCount) override {
    return inner->SetPixelShaderConstantB(startRegister, constantData, boolCount);
  }
  HRESULT GetPixelShaderConstantB(UINT startRegister, BOOL* constantData, UINT boolCount) override {
    return inner->GetPixelShaderConstantB(startRegister, constantData, boolCount);
  }
};

}  // namespace font_test
