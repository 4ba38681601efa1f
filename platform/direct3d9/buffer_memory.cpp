/*
 * Backs a buffer with one zeroed block and allows a single lock at a time: Lock hands out a
 * pointer into the block, Unlock only clears the flag.
 */
#include "platform/direct3d9/buffer_memory.h"

#include <new>

namespace scanblur {
namespace d3d9 {

BufferMemory::BufferMemory(UINT length) : length_(length), bytes_(new (std::nothrow) BYTE[length ? length : 1]()) {}

HRESULT BufferMemory::Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags, DWORD usage) {
  if (!data) return D3DERR_INVALIDCALL;
  *data = nullptr;
  if (locked_) return D3DERR_INVALIDCALL;
  if ((flags & D3DLOCK_DISCARD) && (flags & (D3DLOCK_NOOVERWRITE | D3DLOCK_READONLY))) return D3DERR_INVALIDCALL;
  (void)usage;  // static buffers take the hints too: every lock sees the same memory
  // Subtracting keeps offset plus size from wrapping: with length 100 and offset 96, a size of 8
  // exceeds the 4 bytes left.
  if (offsetToLock > length_ || sizeToLock > length_ - offsetToLock) return D3DERR_INVALIDCALL;
  *data = bytes_.get() + offsetToLock;
  locked_ = true;
  return D3D_OK;
}

HRESULT BufferMemory::Unlock() {
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  return D3D_OK;
}

}  // namespace d3d9
}  // namespace scanblur
