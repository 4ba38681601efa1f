// A scriptable IDirect3DDevice9 for framework tests: it records what the framework asks of it
// and answers resets, presents and cooperative-level tests as the test sets up.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/direct3d9.h"

// Every method fails with E_NOTIMPL or returns zero; the fake below overrides what it needs.
struct NullDevice9 : IDirect3DDevice9 {
  // E_NOTIMPL is a failure code, so a call that the fake does not handle shows up as an error
  // instead of passing for success. The three IUnknown methods are not defined here, which leaves
  // the struct abstract until a derived class supplies them.
  HRESULT TestCooperativeLevel() override { return E_NOTIMPL; }
  // Returns an amount, not a result code, so this default reads as no memory available and not as
  // an error.
  UINT GetAvailableTextureMem() override { return 0; }
  HRESULT EvictManagedResources() override { return E_NOTIMPL; }
  HRESULT GetDirect3D(IDirect3D9**) override { return E_NOTIMPL; }
  // Like the other getters here, it leaves the output untouched. A caller that ignores the result
  // would read whatever its variable held before.
  HRESULT GetDeviceCaps(D3DCAPS9*) override { return E_NOTIMPL; }
  HRESULT GetDisplayMode(UINT, D3DDISPLAYMODE*) override { return E_NOTIMPL; }
  HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS*) override { return E_NOTIMPL; }
  HRESULT SetCursorProperties(UINT, UINT, IDirect3DSurface9*) override { return E_NOTIMPL; }
  // Without a return value there is no way to report a missing implementation, so the call simply
  // has no effect unless it is overridden.
  void SetCursorPosition(int, int, DWORD) override {}
  BOOL ShowCursor(BOOL) override { return 0; }
  HRESULT Reset(D3DPRESENT_PARAMETERS*) override { return E_NOTIMPL; }
  HRESULT Present(const RECT*, const RECT*, HWND, const RGNDATA*) override { return E_NOTIMPL; }
  HRESULT GetBackBuffer(UINT, UINT, D3DBACKBUFFER_TYPE, IDirect3DSurface9**) override { return E_NOTIMPL; }
  // None of the resource creators here write to the output pointer or the shared handle. Callers
  // have to test the result code, because the pointer is not set to null for them.
  HRESULT CreateTexture(UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DTexture9**, HANDLE*) override { return E_NOTIMPL; }
  HRESULT CreateVolumeTexture(UINT, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DVolumeTexture9**, HANDLE*) override { return E_NOTIMPL; }
  HRESULT CreateCubeTexture(UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DCubeTexture9**, HANDLE*) override { return E_NOTIMPL; }
  HRESULT CreateVertexBuffer(UINT, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer9**, HANDLE*) override { return E_NOTIMPL; }
  HRESULT CreateIndexBuffer(UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DIndexBuffer9**, HANDLE*) override { return E_NOTIMPL; }
  HRESULT CreateRenderTarget(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, DWORD, BOOL, IDirect3DSurface9**, HANDLE*) override { return E_NOTIMPL; }
  HRESULT CreateDepthStencilSurface(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, DWORD, BOOL, IDirect3DSurface9**, HANDLE*) override { return E_NOTIMPL; }
  // The copy and fill calls move no pixels. Surface contents change only when code writes through
  // a locked surface.
  HRESULT UpdateSurface(IDirect3DSurface9*, const RECT*, IDirect3DSurface9*, const POINT*) override { return E_NOTIMPL; }
  HRESULT UpdateTexture(IDirect3DBaseTexture9*, IDirect3DBaseTexture9*) override { return E_NOTIMPL; }
  HRESULT GetRenderTargetData(IDirect3DSurface9*, IDirect3DSurface9*) override { return E_NOTIMPL; }
  HRESULT GetFrontBufferData(UINT, IDirect3DSurface9*) override { return E_NOTIMPL; }
  HRESULT StretchRect(IDirect3DSurface9*, const RECT*, IDirect3DSurface9*, const RECT*, D3DTEXTUREFILTERTYPE) override { return E_NOTIMPL; }
  HRESULT ColorFill(IDirect3DSurface9*, const RECT*, D3DCOLOR) override { return E_NOTIMPL; }
  HRESULT CreateOffscreenPlainSurface(UINT, UINT, D3DFORMAT, D3DPOOL, IDirect3DSurface9**, HANDLE*) override { return E_NOTIMPL; }
  // Targets are not remembered, so a getter cannot return what was set before. Code that saves and
  // restores the render target needs overrides for both directions.
  HRESULT SetRenderTarget(DWORD, IDirect3DSurface9*) override { return E_NOTIMPL; }
  HRESULT GetRenderTarget(DWORD, IDirect3DSurface9**) override { return E_NOTIMPL; }
  HRESULT SetDepthStencilSurface(IDirect3DSurface9*) override { return E_NOTIMPL; }
  HRESULT GetDepthStencilSurface(IDirect3DSurface9**) override { return E_NOTIMPL; }
  // Scene and clear calls fail as well. The recording application can do without them because its
  // RenderFrame only notes the call and never touches the device. A hook that really draws would
  // need these overridden first.
  HRESULT BeginScene() override { return E_NOTIMPL; }
  HRESULT EndScene() override { return E_NOTIMPL; }
  HRESULT Clear(DWORD, const D3DRECT*, DWORD, D3DCOLOR, float, DWORD) override { return E_NOTIMPL; }
  // Transforms, viewport, material and lights follow the same rule: nothing is stored and the
  // setter reports failure.
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override { return E_NOTIMPL; }
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) override { return E_NOTIMPL; }
  HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override { return E_NOTIMPL; }
  HRESULT SetViewport(const D3DVIEWPORT9*) override { return E_NOTIMPL; }
  HRESULT GetViewport(D3DVIEWPORT9*) override { return E_NOTIMPL; }
  HRESULT SetMaterial(const D3DMATERIAL9*) override { return E_NOTIMPL; }
  HRESULT GetMaterial(D3DMATERIAL9*) override { return E_NOTIMPL; }
  HRESULT SetLight(DWORD, const D3DLIGHT9*) override { return E_NOTIMPL; }
  HRESULT GetLight(DWORD, D3DLIGHT9*) override { return E_NOTIMPL; }
  HRESULT LightEnable(DWORD, BOOL) override { return E_NOTIMPL; }
  HRESULT GetLightEnable(DWORD, BOOL*) override { return E_NOTIMPL; }
  HRESULT SetClipPlane(DWORD, const float*) override { return E_NOTIMPL; }
  HRESULT GetClipPlane(DWORD, float*) override { return E_NOTIMPL; }
  // Render states are dropped, so a test cannot check them by reading them back. An override would
  // have to record the values.
  HRESULT SetRenderState(D3DRENDERSTATETYPE, DWORD) override { return E_NOTIMPL; }
  HRESULT GetRenderState(D3DRENDERSTATETYPE, DWORD*) override { return E_NOTIMPL; }
  HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE, IDirect3DStateBlock9**) override { return E_NOTIMPL; }
  HRESULT BeginStateBlock() override { return E_NOTIMPL; }
  HRESULT EndStateBlock(IDirect3DStateBlock9**) override { return E_NOTIMPL; }
  HRESULT GetTexture(DWORD, IDirect3DBaseTexture9**) override { return E_NOTIMPL; }
  HRESULT SetTexture(DWORD, IDirect3DBaseTexture9*) override { return E_NOTIMPL; }
  HRESULT GetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD*) override { return E_NOTIMPL; }
  HRESULT SetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD) override { return E_NOTIMPL; }
  HRESULT GetSamplerState(DWORD, D3DSAMPLERSTATETYPE, DWORD*) override { return E_NOTIMPL; }
  HRESULT SetSamplerState(DWORD, D3DSAMPLERSTATETYPE, DWORD) override { return E_NOTIMPL; }
  HRESULT ValidateDevice(DWORD*) override { return E_NOTIMPL; }
  HRESULT SetScissorRect(const RECT*) override { return E_NOTIMPL; }
  HRESULT GetScissorRect(RECT*) override { return E_NOTIMPL; }
  HRESULT SetSoftwareVertexProcessing(BOOL) override { return E_NOTIMPL; }
  // Zero is FALSE here, meaning hardware vertex processing. It does not change after a call to the
  // setter above, which fails.
  BOOL GetSoftwareVertexProcessing() override { return 0; }
  // Draw calls fail without looking at their arguments, so a wrong primitive count or a null
  // vertex pointer is not noticed here.
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) override { return E_NOTIMPL; }
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE, INT, UINT, UINT, UINT, UINT) override { return E_NOTIMPL; }
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE, UINT, const void*, UINT) override { return E_NOTIMPL; }
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE, UINT, UINT, UINT, const void*, D3DFORMAT, const void*, UINT) override { return E_NOTIMPL; }
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9*, IDirect3DVertexDeclaration9**) override { return E_NOTIMPL; }
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9*) override { return E_NOTIMPL; }
  HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9**) override { return E_NOTIMPL; }
  HRESULT SetFVF(DWORD) override { return E_NOTIMPL; }
  HRESULT GetFVF(DWORD*) override { return E_NOTIMPL; }
  HRESULT SetStreamSource(UINT, IDirect3DVertexBuffer9*, UINT, UINT) override { return E_NOTIMPL; }
  HRESULT GetStreamSource(UINT, IDirect3DVertexBuffer9**, UINT*, UINT*) override { return E_NOTIMPL; }
  HRESULT SetIndices(IDirect3DIndexBuffer9*) override { return E_NOTIMPL; }
  HRESULT GetIndices(IDirect3DIndexBuffer9**) override { return E_NOTIMPL; }
  // No shader objects can be made, so code that creates its shaders in a device hook gets a
  // failure from this base.
  HRESULT CreateVertexShader(const DWORD*, IDirect3DVertexShader9**) override { return E_NOTIMPL; }
  HRESULT SetVertexShader(IDirect3DVertexShader9*) override { return E_NOTIMPL; }
  HRESULT GetVertexShader(IDirect3DVertexShader9**) override { return E_NOTIMPL; }
  HRESULT SetVertexShaderConstantF(UINT, const float*, UINT) override { return E_NOTIMPL; }
  HRESULT GetVertexShaderConstantF(UINT, float*, UINT) override { return E_NOTIMPL; }
  HRESULT SetVertexShaderConstantI(UINT, const int*, UINT) override { return E_NOTIMPL; }
  HRESULT GetVertexShaderConstantI(UINT, int*, UINT) override { return E_NOTIMPL; }
  HRESULT SetVertexShaderConstantB(UINT, const BOOL*, UINT) override { return E_NOTIMPL; }
  HRESULT GetVertexShaderConstantB(UINT, BOOL*, UINT) override { return E_NOTIMPL; }
  HRESULT CreatePixelShader(const DWORD*, IDirect3DPixelShader9**) override { return E_NOTIMPL; }
  HRESULT SetPixelShader(IDirect3DPixelShader9*) override { return E_NOTIMPL; }
  HRESULT GetPixelShader(IDirect3DPixelShader9**) override { return E_NOTIMPL; }
  HRESULT SetPixelShaderConstantF(UINT, const float*, UINT) override { return E_NOTIMPL; }
  HRESULT GetPixelShaderConstantF(UINT, float*, UINT) override { return E_NOTIMPL; }
  HRESULT SetPixelShaderConstantI(UINT, const int*, UINT) override { return E_NOTIMPL; }
  HRESULT GetPixelShaderConstantI(UINT, int*, UINT) override { return E_NOTIMPL; }
  HRESULT SetPixelShaderConstantB(UINT, const BOOL*, UINT) override { return E_NOTIMPL; }
  HRESULT GetPixelShaderConstantB(UINT, BOOL*, UINT) override { return E_NOTIMPL; }
};

// A memory surface: lockable, with the description it was made with.
class FakeSurface : public IDirect3DSurface9 {
 public:
  // Allocates width times height pixels at once, so the description must hold its final size when
  // it is passed in.
  explicit FakeSurface(const D3DSURFACE_DESC& desc);
  D3DSURFACE_DESC desc;
  // One DWORD per pixel, row after row: in a surface 32 wide, pixel (3, 2) is at 2 * 32 + 3 = 67.
  std::vector<DWORD> pixels;
  // Starts with the reference that belongs to whoever asked for the surface. Reaching zero does
  // not delete the object, so a test can read the final count.
  ULONG references = 1;
  // Makes each LockRect fail while it is set. Back buffer surfaces keep the default, as only the
  // offscreen ones take over the device's setting.
  bool lockFails = false;

  HRESULT QueryInterface(REFIID, void** object) override;
  ULONG AddRef() override { return ++references; }
  // Stops at zero instead of wrapping round to a huge unsigned count.
  ULONG Release() override { return references ? --references : 0; }
  HRESULT GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
  DWORD SetPriority(DWORD) override { return 0; }
  DWORD GetPriority() override { return 0; }
  void PreLoad() override {}
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
  HRESULT GetContainer(REFIID, void**) override { return E_NOTIMPL; }
  HRESULT GetDesc(D3DSURFACE_DESC* out) override;
  // The rectangle and flags are ignored, so the returned pointer is always the top left pixel of
  // the surface.
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  // Succeeds without checking for a lock, since locks are not tracked.
  HRESULT UnlockRect() override { return S_OK; }
};

// Holds three kinds of state: answers that the test sets, counters and copies that the device
// fills in, and the surfaces it has handed out. Tests set the answers before the framework makes
// the call and read the rest afterwards. Methods that are not overridden here keep the failing
// defaults of the base.
class FakeDevice : public NullDevice9 {
 public:
  FakeDevice(const D3DPRESENT_PARAMETERS& params, std::vector<std::string>* log);

  D3DPRESENT_PARAMETERS params;  // from creation, then from the last successful reset
  // Borrowed, so it must outlive the device. Null turns the recording off, which suits tests that
  // look only at counters or cursor data.
  std::vector<std::string>* log;
  // The initial reference is the one that device creation hands to the framework.
  ULONG references = 1;
  ULONG leakedReferences = 0;  // Release reports this many references left over
  bool released = false;       // the framework's reference is gone

  // Answers the test scripts. Cooperative levels are taken from the front; when none is left
  // the answer is S_OK.
  std::vector<HRESULT> cooperativeLevels;
  // Stays in force for each later reset until the test changes it, unlike the cooperative levels,
  // which are used up one by one.
  HRESULT resetResult = S_OK;
  // Also stays in force, so a test that simulates a loss has to set it back before drawing can
  // succeed again.
  HRESULT presentResult = S_OK;
  bool surfaceLockFails = false;

  std::function<void()> onPresent;  // runs inside each Present, after it is counted
  // Counts failed calls too, because the count goes up before the result is returned.
  int presents = 0;
  int resets = 0;
  // Counts only requests to show the cursor. Hiding it leaves the number unchanged.
  int cursorShows = 0;
  // Starts outside the screen's usual origin, so a move to (0, 0) can be told from no move at all.
  POINT cursorPosition = {-1, -1};
  int cursorMoves = 0;
  // The installed device cursor.
  bool cursorSet = false;
  UINT cursorHotX = 0, cursorHotY = 0;
  D3DSURFACE_DESC cursorDesc = {};
  // The image at the time of installation. Later writes to the source surface do not reach it.
  std::vector<DWORD> cursorPixels;

  HRESULT QueryInterface(REFIID, void** object) override;
  ULONG AddRef() override;
  // Logs an event for each call, not just the last one, so a single "device released" entry also
  // shows that Release was called once.
  ULONG Release() override;
  HRESULT TestCooperativeLevel() override;
  HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
  HRESULT SetCursorProperties(UINT xHotSpot, UINT yHotSpot, IDirect3DSurface9* bitmap) override;
  void SetCursorPosition(int x, int y, DWORD flags) override;
  BOOL ShowCursor(BOOL show) override;
  HRESULT Reset(D3DPRESENT_PARAMETERS* presentationParameters) override;
  // The rectangles, window and dirty region are ignored. What counts is that the call happened and
  // where it stands in the log.
  HRESULT Present(const RECT*, const RECT*, HWND, const RGNDATA*) override;
  // The swap chain, index and type do not matter. The size and format come from the current
  // parameters, so after a successful reset new back buffers have the new size.
  HRESULT GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** out) override;
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, HANDLE* sharedHandle) override;

  // Surfaces handed out; each must have been released by the framework.
  std::vector<std::unique_ptr<FakeSurface>> surfaces;

 private:
  void Note(const std::string& event);
  // Adds a failure that does not stop the test, so the call still goes on. That works because the
  // object stays in memory for as long as its owner keeps it, even when its references are gone.
  void CheckAlive(const char* method);
};
