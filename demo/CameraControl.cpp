// The per-frame camera step: eight keys turn the scene, move the eye and change the filter radius,
// all as rates per second of frame time.
#include "demo/FilterDemoApp.h"

namespace {

bool KeyHeld(int virtualKey) { return (GetAsyncKeyState(virtualKey) & 0x8000) != 0; }

// value + (first ? rate : -rate) when exactly one key of the pair is held, in double precision.
float Step(float value, BOOL first, BOOL second, double rate) {
  if (first && !second) return (float)((double)value + rate);
  if (second && !first) return (float)((double)value - rate);
  return value;
}

}  // namespace

KeyState& FilterDemoApp::PollKeys(KeyState& state) {
  state.keyUp = running && KeyHeld(VK_UP);
  state.keyDown = running && KeyHeld(VK_DOWN);
  state.keyLeft = running && KeyHeld(VK_LEFT);
  state.keyRight = running && KeyHeld(VK_RIGHT);
  state.keyZ = running && KeyHeld('Z');
  state.keyX = running && KeyHeld('X');
  state.keyQ = running && KeyHeld('Q');
  state.keyW = running && KeyHeld('W');
  return state;
}

HRESULT FilterDemoApp::UpdateFrame() {
  PollKeys(keys);
  yaw = Step(yaw, keys.keyLeft, keys.keyRight, frameDelta);
  pitch = Step(pitch, keys.keyUp, keys.keyDown, frameDelta);

  D3DXMATRIX turnY, turnX;
  D3DXMatrixRotationY(&turnY, yaw);
  D3DXMatrixRotationX(&turnX, pitch);
  D3DXMatrixMultiply(&world, &turnY, &turnX);

  cameraDistance = Step(cameraDistance, keys.keyZ, keys.keyX, frameDelta);
  D3DXVECTOR3 eye(0.0f, 0.0f, -cameraDistance), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);

  filterRadius = Step(filterRadius, keys.keyQ, keys.keyW, 10.0 * (double)frameDelta);
  UpdateFilterSizeParams();
  return S_OK;
}
