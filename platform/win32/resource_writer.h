// Builds resource data in the platform's binary layouts (menu and dialog templates, accelerator
// tables, icon groups): little-endian words, UTF-16 strings, WORD and DWORD alignment.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/types.h"

namespace scanblur {

class ResourceWriter {
 public:
  void Byte(BYTE value) { bytes_.push_back(value); }
  void Word(WORD value) {
    Byte(static_cast<BYTE>(value & 0xFF));
    Byte(static_cast<BYTE>(value >> 8));
  }
  void Dword(DWORD value) {
    Word(static_cast<WORD>(value & 0xFFFF));
    Word(static_cast<WORD>(value >> 16));
  }
  // An 8-bit text as a NUL-terminated UTF-16 string (Latin-1 widened).
  void Text(const char* text) {
    for (const char* p = text; *p; ++p) Word(static_cast<BYTE>(*p));
    Word(0);
  }
  // A name or id field of a template: 0xFFFF followed by the id.
  void Ordinal(WORD id) {
    Word(0xFFFF);
    Word(id);
  }
  void Raw(const void* data, size_t size) {
    const BYTE* p = static_cast<const BYTE*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
  }
  void AlignTo(size_t alignment) {
    while (bytes_.size() % alignment) Byte(0);
  }
  size_t Size() const { return bytes_.size(); }
  const std::vector<BYTE>& Bytes() const { return bytes_; }

 private:
  std::vector<BYTE> bytes_;
};

}  // namespace scanblur
