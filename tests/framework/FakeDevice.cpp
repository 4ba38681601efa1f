/*
 * Implements a device that writes its main calls to a log, counts them and replays answers set by
 * the test, together with surfaces that are plain memory. The device owns each surface it hands
 * out, and releasing one only lowers a count, so tests can check the counts later. Once the last
 * device reference is gone, further calls to the methods implemented here are reported as test
 * failures.
 */
#include "framework/FakeDevice.h"

#include <gtest/gtest.h>

#include <cstring>

// The fill is not zero, so pixels that were never written cannot pass for transparent ones.
FakeSurface::FakeSurface(const D3DSURFACE_DESC& d) : desc(d), pixels((size_t)d.Width * d.Height, 0xDEADBEEF) {}

HRESULT FakeSurface::QueryInterface(REFIID, void** object) {
  if (object) *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT FakeSurface::GetDesc(D3DSURFACE_DESC* out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = desc;
  return S_OK;
}

HRESULT FakeSurface::LockRect(D3DLOCKED_RECT* locked, const RECT*, DWORD) {
  if (lockFails || !locked) return D3DERR_INVALIDCALL;
  // The lock covers the whole surface whatever rectangle is asked for, with four bytes per pixel
  // in any format: a width of 32 gives a pitch of 128.
  locked->Pitch = (INT)(desc.Width * sizeof(DWORD));
  locked->pBits = pixels.data();
  return S_OK;
}

FakeDevice::FakeDevice(const D3DPRESENT_PARAMETERS& p, std::vector<std::string>* l) : params(p), log(l) {}

void FakeDevice::Note(const std::string& event) {
  if (log) log->push_back(event);
}

void FakeDevice::CheckAlive(const char* method) {
  if (released) ADD_FAILURE() << method << " called on a released device";
}

HRESULT FakeDevice::QueryInterface(REFIID, void** object) {
  if (object) *object = nullptr;
  return E_NOINTERFACE;
}

ULONG FakeDevice::AddRef() {
  CheckAlive("AddRef");
  return ++references;
}

ULONG FakeDevice::Release() {
  CheckAlive("Release");
  Note("device released");
  if (references) --references;
  if (references == 0) released = true;
  // The leak exists only in the returned number. With one reference and one leak the count drops
  // to 0, the device is marked released, and the caller is told 1.
  return references + leakedReferences;
}

HRESULT FakeDevice::TestCooperativeLevel() {
  CheckAlive("TestCooperativeLevel");
  Note("cooperative level");
  if (cooperativeLevels.empty()) return S_OK;
  HRESULT hr = cooperativeLevels.front();
  cooperativeLevels.erase(cooperativeLevels.begin());
  return hr;
}

HRESULT FakeDevice::GetDeviceCaps(D3DCAPS9* caps) {
  CheckAlive("GetDeviceCaps");
  if (!caps) return D3DERR_INVALIDCALL;
  // All other fields stay zero, so the caller sees a HAL device that reports no capabilities.
  std::memset(caps, 0, sizeof *caps);
  caps->DeviceType = D3DDEVTYPE_HAL;
  return S_OK;
}

HRESULT FakeDevice::SetCursorProperties(UINT xHotSpot, UINT yHotSpot, IDirect3DSurface9* bitmap) {
  CheckAlive("SetCursorProperties");
  if (!bitmap) return D3DERR_INVALIDCALL;
  // The cast is valid only for surfaces made by this fake.
  FakeSurface* surface = static_cast<FakeSurface*>(bitmap);
  cursorSet = true;
  cursorHotX = xHotSpot;
  cursorHotY = yHotSpot;
  cursorDesc = surface->desc;
  // A copy, so the caller may release the surface straight afterwards.
  cursorPixels = surface->pixels;
  return S_OK;
}

void FakeDevice::SetCursorPosition(int x, int y, DWORD) {
  CheckAlive("SetCursorPosition");
  cursorPosition = {x, y};
  ++cursorMoves;
}

BOOL FakeDevice::ShowCursor(BOOL show) {
  CheckAlive("ShowCursor");
  if (show) ++cursorShows;
  return FALSE;
}

HRESULT FakeDevice::Reset(D3DPRESENT_PARAMETERS* presentationParameters) {
  CheckAlive("Reset");
  Note("reset");
  ++resets;
  // A failed reset is still logged and counted, but the parameters of the last good one remain.
  if (FAILED(resetResult)) return resetResult;
  params = *presentationParameters;
  return S_OK;
}

HRESULT FakeDevice::Present(const RECT*, const RECT*, HWND, const RGNDATA*) {
  CheckAlive("Present");
  Note("present");
  ++presents;
  // Runs before the result is read, so the callback can still change what this same Present
  // returns.
  if (onPresent) onPresent();
  return presentResult;
}

HRESULT FakeDevice::GetBackBuffer(UINT, UINT, D3DBACKBUFFER_TYPE, IDirect3DSurface9** out) {
  CheckAlive("GetBackBuffer");
  if (!out) return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC desc = {};
  desc.Format = params.BackBufferFormat;
  desc.Type = D3DRTYPE_SURFACE;
  desc.Usage = D3DUSAGE_RENDERTARGET;
  desc.Pool = D3DPOOL_DEFAULT;
  desc.Width = params.BackBufferWidth;
  desc.Height = params.BackBufferHeight;
  // Each call makes a new surface with one reference, which the caller must release, even for the
  // same back buffer.
  surfaces.push_back(std::make_unique<FakeSurface>(desc));
  *out = surfaces.back().get();
  return S_OK;
}

HRESULT FakeDevice::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DSurface9** surface, HANDLE*) {
  CheckAlive("CreateOffscreenPlainSurface");
  if (!surface || width == 0 || height == 0) return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC desc = {};
  desc.Format = format;
  desc.Type = D3DRTYPE_SURFACE;
  desc.Pool = pool;
  desc.Width = width;
  desc.Height = height;
  surfaces.push_back(std::make_unique<FakeSurface>(desc));
  // Copied at creation, so changing the device's flag later affects only new surfaces.
  surfaces.back()->lockFails = surfaceLockFails;
  *surface = surfaces.back().get();
  return S_OK;
}
