// The memory and lock rules that vertex and index buffers share.
#pragma once

#include <memory>

#include "platform/direct3d9/types.h"

namespace scanblur {
namespace d3d9 {

class BufferMemory {
 public:
  // Allocates zeroed bytes; Valid() is false when it cannot.
  explicit BufferMemory(UINT length);
  bool Valid() const { return bytes_ != nullptr; }
  UINT Length() const { return length_; }
  const BYTE* Bytes() const { return bytes_.get(); }

  // Every draw is complete when it returns, so DISCARD and NOOVERWRITE can hand out the same
  // memory: nothing in flight reads it. sizeToLock 0 locks to the end.
  HRESULT Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags, DWORD usage);
  HRESULT Unlock();

 private:
  UINT length_;
  std::unique_ptr<BYTE[]> bytes_;
  bool locked_ = false;
};

}  // namespace d3d9
}  // namespace scanblur
