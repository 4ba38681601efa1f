// A recording device for mesh and scene tests: buffers live in memory, and the calls that drawing
// makes are logged in order. Everything else answers D3DERR_INVALIDCALL.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/direct3d9.h"

namespace fake {

template <class Interface>
class Counted : public Interface {
 public:
  HRESULT QueryInterface(REFIID, void** object) override {
    if (object) *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references; }
  ULONG Release() override {
    // The count is copied first because `references` no longer exists once `delete this` has run.
    // The interface's destructor is virtual, so the delete reaches the derived destructor that
    // lowers the live counter.
    ULONG left = --references;
    if (left == 0) delete this;
    return left;
  }
  // Starts at 1 for the creator. An object that was not made with new, such as a device on the
  // stack, must not lose this last reference, or Release would delete it.
  ULONG references = 1;
};

// One template serves both buffer interfaces, since they differ only in the descriptor type that
// GetDesc takes. The storage starts zeroed and keeps its size for life.
template <class Interface>
class Buffer final : public Counted<Interface> {
 public:
  // `alive` is the creating device's counter, raised here and lowered in the destructor, so it
  // follows object lifetime and not the number of references.
  Buffer(UINT length, DWORD usage, D3DPOOL pool, int* alive) : bytes(length), usage(usage), pool(pool), alive(alive) {
    ++*alive;
  }
  ~Buffer() override { --*alive; }
  HRESULT GetDevice(IDirect3DDevice9**) override { return D3DERR_INVALIDCALL; }
  DWORD SetPriority(DWORD) override { return 0; }
  DWORD GetPriority() override { return 0; }
  void PreLoad() override {}
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  // Gives a pointer straight into the storage, so writes last without any copying in Unlock. The
  // size and the flags are ignored. An offset equal to the length is accepted and yields the end
  // pointer: with 96 bytes, offset 96 succeeds and 97 fails.
  HRESULT Lock(UINT offset, UINT, void** data, DWORD) override {
    if (!data || offset > bytes.size()) return D3DERR_INVALIDCALL;
    *data = bytes.data() + offset;
    ++locks;
    return D3D_OK;
  }
  HRESULT Unlock() override { return D3D_OK; }
  // The parameter type is chosen at compile time so that this one declaration overrides GetDesc of
  // whichever interface the template is built on.
  HRESULT GetDesc(typename std::conditional<std::is_same<Interface, IDirect3DVertexBuffer9>::value,
                                            D3DVERTEXBUFFER_DESC, D3DINDEXBUFFER_DESC>::type*) override {
    return D3DERR_INVALIDCALL;
  }
  std::vector<unsigned char> bytes;
  // Usage and pool are kept just as the creator passed them, for tests to read; they do not change
  // how the buffer behaves.
  DWORD usage;
  D3DPOOL pool;
  int* alive;
  // Successful Lock calls over the buffer's life. Unlock does not lower it, so it says nothing
  // about whether the buffer is locked now.
  int locks = 0;
};
typedef Buffer<IDirect3DVertexBuffer9> VertexBuffer;
typedef Buffer<IDirect3DIndexBuffer9> IndexBuffer;

// Has one fixed block of 64 x 64 texels of 4 bytes, whatever size was asked for; the device
// refuses larger requests so that such texels fit.
class Texture final : public Counted<IDirect3DTexture9> {
 public:
  explicit Texture(int* alive) : alive(alive) { ++*alive; }
  ~Texture() override { --*alive; }
  HRESULT GetDevice(IDirect3DDevice9**) override { return D3DERR_INVALIDCALL; }
  DWORD SetPriority(DWORD) override { return 0; }
  DWORD GetPriority() override { return 0; }
  void PreLoad() override {}
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD SetLOD(DWORD) override { return 0; }
  DWORD GetLOD() override { return 0; }
  DWORD GetLevelCount() override { return 1; }
  HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE) override { return D3DERR_INVALIDCALL; }
  D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return D3DTEXF_NONE; }
  void GenerateMipSubLevels() override {}
  HRESULT GetLevelDesc(UINT, D3DSURFACE_DESC*) override { return D3DERR_INVALIDCALL; }
  HRESULT GetSurfaceLevel(UINT, IDirect3DSurface9**) override { return D3DERR_INVALIDCALL; }
  // Level, rectangle and flags are ignored, so the pointer is always to the first texel of the
  // block. The pitch is 256 bytes even for a narrower texture: row 3 begins at byte 768, and a
  // caller that steps by its own width would land elsewhere.
  HRESULT LockRect(UINT, D3DLOCKED_RECT* locked, const RECT*, DWORD) override {
    if (!locked) return D3DERR_INVALIDCALL;
    locked->pBits = texel;
    locked->Pitch = 4 * 64;
    return D3D_OK;
  }
  HRESULT UnlockRect(UINT) override { return D3D_OK; }
  HRESULT AddDirtyRect(const RECT*) override { return D3D_OK; }
  int* alive;
  unsigned char texel[4 * 64 * 64] = {};
};

class Device final : public Counted<IDirect3DDevice9> {
 public:
  Device() {
    // Sets the identity matrix: i % 5 is 0 for 0, 5, 10 and 15, which are the cells [0][0],
    // [1][1], [2][2] and [3][3]. A draw before any SetTransform therefore records identity.
    for (int i = 0; i < 16; ++i) world.m[i / 4][i % 4] = (i % 5 == 0) ? 1.0f : 0.0f;
  }
  // Buffers created on this device and not yet released.
  int liveBuffers = 0;
  // Counts only textures made here; those that come from `textureSource` are not included.
  int liveTextures = 0;
  // Textures come from this device when set (loaders that fill only their own device's textures).
  IDirect3DDevice9* textureSource = nullptr;
  // While true, both buffer creation methods fail before they touch the output pointer, the
  // counters or `pools`, which lets a test drive the caller's error path.
  bool failBuffers = false;
  // One line for each call that goes through Log. SetIndices and the shader setters succeed
  // without a line, so their place in the order cannot be checked here.
  std::vector<std::string> log;
  std::vector<D3DPOOL> pools;  // of each buffer created, in order
  D3DMATRIX world;
  std::vector<D3DMATRIX> worldAtDraws;  // the world transform in force at each indexed draw
  // The buffers last bound, held without a reference. They do not keep a buffer alive, so they
  // must not be followed after its owner has released it.
  IDirect3DVertexBuffer9* stream = nullptr;
  IDirect3DIndexBuffer9* indices = nullptr;

  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                             HANDLE*) override {
    // A zero length is refused along with a null output pointer, and nothing is recorded then, so
    // `pools` has an entry only for buffers that exist.
    if (failBuffers || !buffer || length == 0) return D3DERR_INVALIDCALL;
    *buffer = new VertexBuffer(length, usage, pool, &liveBuffers);
    pools.push_back(pool);
    return D3D_OK;
  }
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT, D3DPOOL pool, IDirect3DIndexBuffer9** buffer,
                            HANDLE*) override {
    // Shares the conditions, the live counter and the `pools` list with vertex buffers, so a test
    // that reads `pools` must know the order in which the two kinds are created.
    if (failBuffers || !buffer || length == 0) return D3DERR_INVALIDCALL;
    *buffer = new IndexBuffer(length, usage, pool, &liveBuffers);
    pools.push_back(pool);
    return D3D_OK;
  }
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** texture, HANDLE* shared) override {
    // With a source set, the whole request goes to it, including its result code, and the size
    // limit below does not apply.
    if (textureSource)
      return textureSource->CreateTexture(width, height, levels, usage, format, pool, texture, shared);
    // The limit is the size of the block inside Texture. Levels, usage, format and pool are not
    // looked at, so a format wider than 4 bytes a texel would not fit at 64 x 64.
    if (!texture || width == 0 || height == 0 || width > 64 || height > 64) return D3DERR_INVALIDCALL;
    *texture = new Texture(&liveTextures);
    return D3D_OK;
  }
  // The # flag writes a 0x prefix, so 0x112 is logged as "SetFVF 0x112", while zero is logged as
  // plain "SetFVF 0".
  HRESULT SetFVF(DWORD fvf) override { return Log("SetFVF %#x", fvf); }
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* data, UINT offset, UINT stride) override {
    // The parameter hides the member of the same name, hence `this->`. The member takes the latest
    // buffer whatever the stream number; only the log line tells streams apart.
    this->stream = data;
    return Log("SetStreamSource %u +%u stride %u", stream, offset, stride);
  }
  HRESULT SetIndices(IDirect3DIndexBuffer9* data) override {
    indices = data;
    return D3D_OK;
  }
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base, UINT minIndex, UINT vertices, UINT start,
                               UINT count) override {
    // Copied at this moment because the world may change before the next draw. Entry n here
    // matches entry n of Calls("Draw") as long as a test clears both or neither.
    worldAtDraws.push_back(world);
    // A triangle list of 12 triangles from index 36 over 24 vertices reads "Draw 4 base 0 vertices
    // 0+24 indices from 36, 12 triangles". The buffers are not read, so ranges outside them go
    // unnoticed.
    return Log("Draw %d base %d vertices %u+%u indices from %u, %u triangles", type, base, minIndex, vertices,
               start, count);
  }
  HRESULT SetMaterial(const D3DMATERIAL9* material) override {
    // Of the material only the diffuse alpha is logged; a null material shows as -1.
    return Log("SetMaterial diffuse alpha %g", material ? material->Diffuse.a : -1.0f);
  }
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override {
    // Tells only whether a texture was bound, not which one, and takes no reference to it.
    return Log("SetTexture %u %s", stage, texture ? "set" : "null");
  }
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override {
    // Only a world matrix is stored and logged, by its translation, which Direct3D keeps in the
    // fourth row. Other transforms succeed without a trace.
    if (state == D3DTS_WORLD && matrix) {
      world = *matrix;
      return Log("SetWorld translation %g %g %g", matrix->_41, matrix->_42, matrix->_43);
    }
    return D3D_OK;
  }
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override {
    // Only the world can be read back, which is enough for code that saves it, moves a model and
    // restores it.
    if (state != D3DTS_WORLD || !matrix) return D3DERR_INVALIDCALL;
    *matrix = world;
    return D3D_OK;
  }
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
    // State and value are both logged in decimal. They are not stored, and GetRenderState fails,
    // so a caller cannot save and restore a render state here.
    return Log("SetRenderState %d %u", state, value);
  }
  HRESULT GetRenderState(D3DRENDERSTATETYPE, DWORD*) override { return D3DERR_INVALIDCALL; }
  HRESULT SetVertexShader(IDirect3DVertexShader9*) override { return D3D_OK; }
  HRESULT SetPixelShader(IDirect3DPixelShader9*) override { return D3D_OK; }

  // Lines of the log that start with the prefix.
  std::vector<std::string> Calls(const std::string& prefix) const {
    std::vector<std::string> found;
    // A line shorter than the prefix does not match, and an empty prefix returns the whole log.
    // Matching is by characters, not words: "SetTexture 1" would also find stage 10.
    for (const std::string& line : log)
      if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    return found;
  }

  // The methods from here to Log leave their output pointers untouched and add no log line. Code
  // that needs one of them to succeed must have it moved up and given a behaviour.
  HRESULT TestCooperativeLevel() override { return D3DERR_INVALIDCALL; }
  UINT GetAvailableTextureMem() override { return 0; }
  HRESULT EvictManagedResources() override { return D3DERR_INVALIDCALL; }
  HRESULT GetDirect3D(IDirect3D9**) override { return D3DERR_INVALIDCALL; }
  HRESULT GetDeviceCaps(D3DCAPS9*) override { return D3DERR_INVALIDCALL; }
  HRESULT GetDisplayMode(UINT, D3DDISPLAYMODE*) override { return D3DERR_INVALIDCALL; }
  HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS*) override { return D3DERR_INVALIDCALL; }
  HRESULT SetCursorProperties(UINT, UINT, IDirect3DSurface9*) override { return D3DERR_INVALIDCALL; }
  void SetCursorPosition(int, int, DWORD) override {}
  BOOL ShowCursor(BOOL) override { return 0; }
  HRESULT Reset(D3DPRESENT_PARAMETERS*) override { return D3DERR_INVALIDCALL; }
  HRESULT Present(const RECT*, const RECT*, HWND, const RGNDATA*) override { return D3DERR_INVALIDCALL; }
  HRESULT GetBackBuffer(UINT, UINT, D3DBACKBUFFER_TYPE, IDirect3DSurface9**) override { return D3DERR_INVALIDCALL; }
  HRESULT CreateVolumeTexture(UINT, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DVolumeTexture9**, HANDLE*) override { return D3DERR_INVALIDCALL; }
  HRESULT CreateCubeTexture(UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DCubeTexture9**, HANDLE*) override { return D3DERR_INVALIDCALL; }
  HRESULT CreateRenderTarget(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, DWORD, BOOL, IDirect3DSurface9**, HANDLE*) override { return D3DERR_INVALIDCALL; }
  HRESULT CreateDepthStencilSurface(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, DWORD, BOOL, IDirect3DSurface9**, HANDLE*) override { return D3DERR_INVALIDCALL; }
  HRESULT UpdateSurface(IDirect3DSurface9*, const RECT*, IDirect3DSurface9*, const POINT*) override { return D3DERR_INVALIDCALL; }
  HRESULT UpdateTexture(IDirect3DBaseTexture9*, IDirect3DBaseTexture9*) override { return D3DERR_INVALIDCALL; }
  HRESULT GetRenderTargetData(IDirect3DSurface9*, IDirect3DSurface9*) override { return D3DERR_INVALIDCALL; }
  HRESULT GetFrontBufferData(UINT, IDirect3DSurface9*) override { return D3DERR_INVALIDCALL; }
  HRESULT StretchRect(IDirect3DSurface9*, const RECT*, IDirect3DSurface9*, const RECT*, D3DTEXTUREFILTERTYPE) override { return D3DERR_INVALIDCALL; }
  HRESULT ColorFill(IDirect3DSurface9*, const RECT*, D3DCOLOR) override { return D3DERR_INVALIDCALL; }
  HRESULT CreateOffscreenPlainSurface(UINT, UINT, D3DFORMAT, D3DPOOL, IDirect3DSurface9**, HANDLE*) override { return D3DERR_INVALIDCALL; }
  HRESULT SetRenderTarget(DWORD, IDirect3DSurface9*) override { return D3DERR_INVALIDCALL; }
  HRESULT GetRenderTarget(DWORD, IDirect3DSurface9**) override { return D3DERR_INVALIDCALL; }
  HRESULT SetDepthStencilSurface(IDirect3DSurface9*) override { return D3DERR_INVALIDCALL; }
  HRESULT GetDepthStencilSurface(IDirect3DSurface9**) override { return D3DERR_INVALIDCALL; }
  // Scene calls fail too, so code that stops when BeginScene fails will not reach its draws on
  // this device.
  HRESULT BeginScene() override { return D3DERR_INVALIDCALL; }
  HRESULT EndScene() override { return D3DERR_INVALIDCALL; }
  HRESULT Clear(DWORD, const D3DRECT*, DWORD, D3DCOLOR, float, DWORD) override { return D3DERR_INVALIDCALL; }
  HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override { return D3DERR_INVALIDCALL; }
  HRESULT SetViewport(const D3DVIEWPORT9*) override { return D3DERR_INVALIDCALL; }
  HRESULT GetViewport(D3DVIEWPORT9*) override { return D3DERR_INVALIDCALL; }
  HRESULT GetMaterial(D3DMATERIAL9*) override { return D3DERR_INVALIDCALL; }
  HRESULT SetLight(DWORD, const D3DLIGHT9*) override { return D3DERR_INVALIDCALL; }
  HRESULT GetLight(DWORD, D3DLIGHT9*) override { return D3DERR_INVALIDCALL; }
  HRESULT LightEnable(DWORD, BOOL) override { return D3DERR_INVALIDCALL; }
  HRESULT GetLightEnable(DWORD, BOOL*) override { return D3DERR_INVALIDCALL; }
  HRESULT SetClipPlane(DWORD, const float*) override { return D3DERR_INVALIDCALL; }
  HRESULT GetClipPlane(DWORD, float*) override { return D3DERR_INVALIDCALL; }
  HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE, IDirect3DStateBlock9**) override { return D3DERR_INVALIDCALL; }
  HRESULT BeginStateBlock() override { return D3DERR_INVALIDCALL; }
  HRESULT EndStateBlock(IDirect3DStateBlock9**) override { return D3DERR_INVALIDCALL; }
  HRESULT GetTexture(DWORD, IDirect3DBaseTexture9**) override { return D3DERR_INVALIDCALL; }
  HRESULT GetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD*) override { return D3DERR_INVALIDCALL; }
  HRESULT SetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD) override { return D3DERR_INVALIDCALL; }
  HRESULT GetSamplerState(DWORD, D3DSAMPLERSTATETYPE, DWORD*) override { return D3DERR_INVALIDCALL; }
  HRESULT SetSamplerState(DWORD, D3DSAMPLERSTATETYPE, DWORD) override { return D3DERR_INVALIDCALL; }
  HRESULT ValidateDevice(DWORD*) override { return D3DERR_INVALIDCALL; }
  HRESULT SetScissorRect(const RECT*) override { return D3DERR_INVALIDCALL; }
  HRESULT GetScissorRect(RECT*) override { return D3DERR_INVALIDCALL; }
  HRESULT SetSoftwareVertexProcessing(BOOL) override { return D3DERR_INVALIDCALL; }
  BOOL GetSoftwareVertexProcessing() override { return 0; }
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) override { return D3DERR_INVALIDCALL; }
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE, UINT, const void*, UINT) override { return D3DERR_INVALIDCALL; }
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE, UINT, UINT, UINT, const void*, D3DFORMAT, const void*, UINT) override { return D3DERR_INVALIDCALL; }
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9*, IDirect3DVertexDeclaration9**) override { return D3DERR_INVALIDCALL; }
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9*) override { return D3DERR_INVALIDCALL; }
  HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9**) override { return D3DERR_INVALIDCALL; }
  HRESULT GetFVF(DWORD*) override { return D3DERR_INVALIDCALL; }
  HRESULT GetStreamSource(UINT, IDirect3DVertexBuffer9**, UINT*, UINT*) override { return D3DERR_INVALIDCALL; }
  HRESULT GetIndices(IDirect3DIndexBuffer9**) override { return D3DERR_INVALIDCALL; }
  HRESULT CreateVertexShader(const DWORD*, IDirect3DVertexShader9**) override { return D3DERR_INVALIDCALL; }
  HRESULT GetVertexShader(IDirect3DVertexShader9**) override { return D3DERR_INVALIDCALL; }
  HRESULT SetVertexShaderConstantF(UINT, const float*, UINT) override { return D3DERR_INVALIDCALL; }
  HRESULT GetVertexShaderConstantF(UINT, float*, UINT) override { return D3DERR_INVALIDCALL; }
  HRESULT SetVertexShaderConstantI(UINT, const int*, UINT) override { return D3DERR_INVALIDCALL; }
  HRESULT GetVertexShaderConstantI(UINT, int*, UINT) override { return D3DERR_INVALIDCALL; }
  HRESULT SetVertexShaderConstantB(UINT, const BOOL*, UINT) override { return D3DERR_INVALIDCALL; }
  HRESULT GetVertexShaderConstantB(UINT, BOOL*, UINT) override { return D3DERR_INVALIDCALL; }
  HRESULT CreatePixelShader(const DWORD*, IDirect3DPixelShader9**) override { return D3DERR_INVALIDCALL; }
  HRESULT GetPixelShader(IDirect3DPixelShader9**) override { return D3DERR_INVALIDCALL; }
  HRESULT SetPixelShaderConstantF(UINT, const float*, UINT) override { return D3DERR_INVALIDCALL; }
  HRESULT GetPixelShaderConstantF(UINT, float*, UINT) override { return D3DERR_INVALIDCALL; }
  HRESULT SetPixelShaderConstantI(UINT, const int*, UINT) override { return D3DERR_INVALIDCALL; }
  HRESULT GetPixelShaderConstantI(UINT, int*, UINT) override { return D3DERR_INVALIDCALL; }
  HRESULT SetPixelShaderConstantB(UINT, const BOOL*, UINT) override { return D3DERR_INVALIDCALL; }
  HRESULT GetPixelShaderConstantB(UINT, BOOL*, UINT) override { return D3DERR_INVALIDCALL; }

 private:
  // Returns D3D_OK so that a setter can log and answer in one statement. The format reaches
  // snprintf as a variable, so each argument's type must be matched to its specifier by hand.
  template <class... Args>
  HRESULT Log(const char* format, Args... args) {
    char line[256];
    // Text beyond 255 characters is cut off and the line stays terminated.
    std::snprintf(line, sizeof line, format, args...);
    log.push_back(line);
    return D3D_OK;
  }
};

}  // namespace fake
