// IDirect3DDevice9 over the CPU pipeline. The implementation is split by concern:
// device.cpp (life, reset, loss, creation of resources), device_state_setters.cpp (state and its
// getters), device_draw.cpp (scenes, clears and draws), device_copy.cpp (surface copies),
// presenter.cpp (Present) and cursor.cpp (the device cursor).
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "platform/direct3d9/cursor.h"
#include "platform/direct3d9/device_state.h"
#include "platform/direct3d9/display_host.h"
#include "platform/direct3d9/pipeline/pipeline.h"
#include "platform/direct3d9/refresh_grid.h"
#include "platform/direct3d9/surface.h"

namespace scanblur {
namespace d3d9 {

// Gives an application the Direct3D 9 device interface while the drawing itself is done by a
// pipeline object the device owns. Two copies of the drawing state live side by side: state_ holds
// what the application has set, and draw_ is the description the pipeline reads, partly by
// pointing into state_. dirty_ records which parts of draw_ lag behind, and a draw brings those
// parts up to date before it adds its own numbers and calls the pipeline. While a state block is
// recording, setters write to that block instead of state_. Draws need an open scene and render
// target 0, and a lost device accepts valid clears and draws without running them.
class StateBlock;

// The constructor and destructor are private, so outside code cannot put a Device on the stack or
// construct one itself. It comes from Create and then lives by its reference count.
class Device final : public DeviceRoot {
 public:
  // Validates and completes the present parameters (written back), then builds the device.
  static HRESULT Create(IDirect3D9* direct3d, DisplayHost* host, D3DDEVTYPE deviceType, HWND focusWindow,
                        DWORD behaviorFlags, D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device);

  // IUnknown
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // Device life.
  HRESULT TestCooperativeLevel() override;
  UINT GetAvailableTextureMem() override;
  HRESULT EvictManagedResources() override;
  HRESULT GetDirect3D(IDirect3D9** d3d9) override;
  HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
  HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
  HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) override;
  HRESULT SetCursorProperties(UINT xHotSpot, UINT yHotSpot, IDirect3DSurface9* cursorBitmap) override;
  void SetCursorPosition(int x, int y, DWORD flags) override;
  // The cursor calls are kept apart from the drawing state: their data sits in cursor_, not in
  // state_, so a state block does not carry it.
  BOOL ShowCursor(BOOL show) override;
  HRESULT Reset(D3DPRESENT_PARAMETERS* presentationParameters) override;
  HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                  const RGNDATA* dirtyRegion) override;
  HRESULT GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type,
                        IDirect3DSurface9** backBufferSurface) override;

  // Resources.
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** texture, HANDLE* sharedHandle) override;
  HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DVolumeTexture9** volumeTexture, HANDLE* sharedHandle) override;
  HRESULT CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DCubeTexture9** cubeTexture, HANDLE* sharedHandle) override;
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** vertexBuffer,
                             HANDLE* sharedHandle) override;
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DIndexBuffer9** indexBuffer, HANDLE* sharedHandle) override;
  HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                             DWORD multisampleQuality, BOOL lockable, IDirect3DSurface9** surface,
                             HANDLE* sharedHandle) override;
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                    DWORD multisampleQuality, BOOL discard, IDirect3DSurface9** surface,
                                    HANDLE* sharedHandle) override;
  HRESULT UpdateSurface(IDirect3DSurface9* sourceSurface, const RECT* sourceRect, IDirect3DSurface9* destinationSurface,
                        const POINT* destPoint) override;
  HRESULT UpdateTexture(IDirect3DBaseTexture9* sourceTexture, IDirect3DBaseTexture9* destinationTexture) override;
  HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface) override;
  HRESULT GetFrontBufferData(UINT swapChain, IDirect3DSurface9* destSurface) override;
  HRESULT StretchRect(IDirect3DSurface9* sourceSurface, const RECT* sourceRect, IDirect3DSurface9* destSurface,
                      const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override;
  HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override;
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, HANDLE* sharedHandle) override;

  // Targets and scenes.
  HRESULT SetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9* renderTarget) override;
  HRESULT GetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9** renderTarget) override;
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* newZStencil) override;
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** zStencilSurface) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  // Unlike a draw, this does not look at inScene_, so it works outside a BeginScene and EndScene
  // pair. It needs render target 0 only when the colour flag is given, and a depth-stencil surface
  // only for the depth or stencil flags.
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;

  // Fixed-function state.
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
  HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
  HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
  HRESULT SetMaterial(const D3DMATERIAL9* material) override;
  HRESULT GetMaterial(D3DMATERIAL9* material) override;
  HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
  HRESULT GetLight(DWORD index, D3DLIGHT9* light) override;
  HRESULT LightEnable(DWORD index, BOOL enable) override;
  HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
  HRESULT SetClipPlane(DWORD index, const float* plane) override;
  HRESULT GetClipPlane(DWORD index, float* plane) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;

  // State blocks.
  HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** stateBlock) override;
  HRESULT BeginStateBlock() override;
  HRESULT EndStateBlock(IDirect3DStateBlock9** stateBlock) override;

  // Textures and samplers.
  HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
  HRESULT ValidateDevice(DWORD* numPasses) override;
  HRESULT SetScissorRect(const RECT* rect) override;
  HRESULT GetScissorRect(RECT* rect) override;
  HRESULT SetSoftwareVertexProcessing(BOOL software) override;
  BOOL GetSoftwareVertexProcessing() override;

  // Drawing.
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE primitiveType, UINT startVertex, UINT primitiveCount) override;
  // Needs an index buffer bound with SetIndices as well as the streams the vertex input reads.
  // numVertices comes from the caller here, while DrawPrimitive derives it from the primitive
  // count.
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE primitiveType, INT baseVertexIndex, UINT minVertexIndex,
                               UINT numVertices, UINT startIndex, UINT primitiveCount) override;
  // Has a lasting side effect: a call that passes validation unbinds stream 0, even when the
  // device is lost or primitiveCount is 0. The application has to call SetStreamSource again
  // before a draw that reads stream 0 from a buffer.
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT primitiveCount, const void* vertexStreamZeroData,
                          UINT vertexStreamZeroStride) override;
  // Unbinds the index buffer as well as stream 0, under the same conditions as DrawPrimitiveUP.
  // The index format comes with the call because no index buffer is there to supply it.
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT minVertexIndex, UINT numVertices,
                                 UINT primitiveCount, const void* indexData, D3DFORMAT indexDataFormat,
                                 const void* vertexStreamZeroData, UINT vertexStreamZeroStride) override;

  // Vertex input.
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* vertexElements,
                                  IDirect3DVertexDeclaration9** declaration) override;
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
  HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) override;
  HRESULT SetFVF(DWORD fvf) override;
  HRESULT GetFVF(DWORD* fvf) override;
  HRESULT SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* streamData, UINT offsetInBytes,
                          UINT stride) override;
  HRESULT GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9** streamData, UINT* offsetInBytes,
                          UINT* stride) override;
  HRESULT SetIndices(IDirect3DIndexBuffer9* indexData) override;
  HRESULT GetIndices(IDirect3DIndexBuffer9** indexData) override;

  // Shaders.
  HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override;
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
  HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override;
  HRESULT SetVertexShaderConstantF(UINT startRegister, const float* constantData, UINT vector4fCount) override;
  HRESULT GetVertexShaderConstantF(UINT startRegister, float* constantData, UINT vector4fCount) override;
  HRESULT SetVertexShaderConstantI(UINT startRegister, const int* constantData, UINT vector4iCount) override;
  HRESULT GetVertexShaderConstantI(UINT startRegister, int* constantData, UINT vector4iCount) override;
  HRESULT SetVertexShaderConstantB(UINT startRegister, const BOOL* constantData, UINT boolCount) override;
  HRESULT GetVertexShaderConstantB(UINT startRegister, BOOL* constantData, UINT boolCount) override;
  HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override;
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
  HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override;
  HRESULT SetPixelShaderConstantF(UINT startRegister, const float* constantData, UINT vector4fCount) override;
  HRESULT GetPixelShaderConstantF(UINT startRegister, float* constantData, UINT vector4fCount) override;
  HRESULT SetPixelShaderConstantI(UINT startRegister, const int* constantData, UINT vector4iCount) override;
  HRESULT GetPixelShaderConstantI(UINT startRegister, int* constantData, UINT vector4iCount) override;
  HRESULT SetPixelShaderConstantB(UINT startRegister, const BOOL* constantData, UINT boolCount) override;
  HRESULT GetPixelShaderConstantB(UINT startRegister, BOOL* constantData, UINT boolCount) override;

  // Draws the one-line draws the pipeline holds back.
  void CompleteDeferredDraws() override { pipeline_->Flush(); }

  // For state blocks.
  const DeviceState& State() const { return state_; }
  // There is no separate flag for recording: the pointer is the whole answer. Whoever ends a
  // recording has to set recording_ back to null, or this goes on returning true.
  bool IsRecording() const { return recording_ != nullptr; }
  void ApplyStateBlock(const DeviceState& values, const StateMask& mask);

 private:
  // Takes no present parameters. Those go to CreateSwapChain, which can report a failure through
  // its HRESULT where a constructor has no return value to do so.
  Device(IDirect3D9* direct3d, DisplayHost* host, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags);
  ~Device() override;

  // Builds the back buffer and the automatic depth-stencil surface for the parameters.
  HRESULT CreateSwapChain(const D3DPRESENT_PARAMETERS& parameters);
  void ReleaseSwapChain();
  // The default viewport and scissor cover the target, and the default of D3DRS_ZENABLE depends on
  // whether there is an automatic depth-stencil surface. The present parameters therefore have to
  // be settled before this runs.
  void ResetStateToDefaults();
  HWND DeviceWindow() const;
  // Whether a fullscreen device's window is away (unfocused or minimised): loses the device.
  bool WindowIsAway() const;

  // Where setters write: the recording block's values, or the device's own state.
  DeviceState& Target();
  StateMask* RecordMask();

  // Draw helpers (device_draw.cpp).
  HRESULT CheckDrawable(D3DPRIMITIVETYPE primitiveType, UINT primitiveCount) const;
  // Has to run before a draw writes its own fields. It can rewrite stream 0 and the index source,
  // so running it afterwards would replace a user-pointer draw's memory with the state's buffers.
  void RefreshDrawDescription();
  // Rebuilds one stream view from state_ and leaves dirty_ alone; clearing the bits is left to
  // RefreshDrawDescription.
  void RefreshStream(UINT index);
  // The last step of each draw method. It expects draw_ to hold both the refreshed state and the
  // current call's numbers, and checks neither.
  HRESULT RunDraw();

  // Pixel copies between surfaces (device_copy.cpp).
  HRESULT CopyRect(Surface* source, const RECT& sourceRect, Surface* dest, const RECT& destRect,
                   D3DTEXTUREFILTERTYPE filter);

  // Each bit names a group of fields in draw_ that must be copied again from the device. Render
  // states, stage states, sampler states, transforms, material, clip planes and shader constants
  // have no bit, because draw_ points at those arrays and so reaches new values without a copy. A
  // new field that is copied by value needs a bit here and a branch in RefreshDrawDescription.
  enum DirtyBits : unsigned {
    kDirtyTargets = 1u << 0,  // render targets, depth-stencil, viewport, scissor
    kDirtyTextures = 1u << 1,
    kDirtyLights = 1u << 2,
    kDirtyStreams = 1u << 3,
    kDirtyInput = 1u << 4,  // FVF or declaration
    kDirtyShaders = 1u << 5,
    kDirtyIndices = 1u << 6,
    kDirtyStreamZero = 1u << 7,  // stream 0 only: a user-pointer draw set it and unset it
    // Wider than the eight named bits, which together make 0xFF. Without the stream and index bits
    // (0xC8) it still leaves 0xFFFFFF37, so a refresh that starts from it also calls StateChanged.
    kDirtyAll = 0xFFFFFFFFu,
  };

  // Starts at 1, so whoever receives the new device already owns a reference and does not call
  // AddRef for it.
  ULONG references_ = 1;
  IDirect3D9* direct3d_;
  DisplayHost* host_;
  D3DDEVICE_CREATION_PARAMETERS creation_;
  D3DPRESENT_PARAMETERS present_ = {};
  D3DDISPLAYMODE fullscreenMode_ = {};
  bool softwareVertexProcessing_ = false;
  // While this is set, clears and draws still validate their arguments and then return D3D_OK
  // without reaching the pipeline. Wrong calls thus fail in the same way on a lost device as on a
  // working one.
  bool lost_ = false;
  bool inScene_ = false;
  bool fullscreenApplied_ = false;

  // A member by value, so its arrays keep their addresses for the whole life of the device. draw_
  // depends on that, since it stores raw pointers to them.
  DeviceState state_;
  // Held outside state_, so applying a state block cannot change the targets. Draws require slot
  // 0, while the other slots may be empty.
  Bound<Surface> renderTargets_[kMaxRenderTargets];
  // The surface in use now, which may be null. Draws run without one, but Clear refuses the depth
  // and stencil flags then.
  Bound<Surface> depthStencil_;
  // These are raw pointers, so emptying the vector gives no reference back; each surface has to be
  // released before its pointer is dropped.
  std::vector<Surface*> backBuffers_;  // the device holds an internal reference on each
  // The surface made with the swap chain, kept apart from depthStencil_ because the application
  // can bind a different one. Null when there is none.
  Surface* autoDepthStencil_ = nullptr;
  StateBlock* recording_ = nullptr;

  // CompleteDeferredDraws calls through this without a null check, so the pipeline has to exist
  // before anything can ask for held-back draws.
  std::unique_ptr<pipeline::Pipeline> pipeline_;
  pipeline::DrawDescription draw_ = pipeline::DrawDescription();  // value-initialised: the pipeline compares it bytewise
  // Starts with everything marked because a new draw_ has no pointers into state_ yet; the first
  // draw that gets past validation fills them all in.
  unsigned dirty_ = kDirtyAll;

  DeviceCursor cursor_;
  std::vector<DWORD> frame_;  // the last presented picture, X8R8G8B8
  // Width and height of frame_ in pixels, one DWORD each. Both start at 0 to match the empty
  // vector, and they have to change together with it.
  UINT frameWidth_ = 0;
  UINT frameHeight_ = 0;
  RefreshGrid refreshes_;  // when paced presents show
  // HAL's workers (null for REF), and when the last Present returned: a paced frame's work runs
  // from then to the next Present, which chooses the threads for the next frame by it.
  pipeline::WorkerPool* pool_ = nullptr;
  // Comes from the steady clock, which never runs backwards, so an interval measured from it is
  // not upset when the system time is changed. Its initial value is the clock's epoch and means
  // nothing until presentEnded_ is true.
  std::chrono::steady_clock::time_point lastPresentEnd_;
  // Tells a real time in lastPresentEnd_ from the initial one. Without it the first frame's work
  // would seem to have lasted since the clock's epoch.
  bool presentEnded_ = false;
  void UseThreadsForPace(bool paced, std::chrono::steady_clock::time_point now, std::chrono::nanoseconds period);
};

}  // namespace d3d9
}  // namespace scanblur
