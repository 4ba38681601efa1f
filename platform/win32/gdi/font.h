// Internal: fonts through fontconfig and FreeType, with the platform's cell metrics.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/gdi.h"

namespace scanblur {
namespace gdi {

struct Glyph {
  int advance = 0;  // pixels
  int left = 0;     // bitmap offset from the pen position
  int top = 0;      // bitmap top above the baseline
  int width = 0;
  int height = 0;
  std::vector<BYTE> coverage;  // width * height grey levels, 0..255
};

class FontInstance {
 public:
  // Finds a face for the logical font; null when no font file can be found at all.
  static std::shared_ptr<FontInstance> Create(const LOGFONTA& logFont);
  ~FontInstance();

  int Ascent() const { return ascent_; }
  int Descent() const { return descent_; }
  int Height() const { return ascent_ + descent_; }
  int InternalLeading() const { return internalLeading_; }
  int AverageWidth() const { return averageWidth_; }
  int MaxWidth() const { return maxWidth_; }
  const std::string& FamilyName() const { return family_; }
  const LOGFONTA& LogFont() const { return logFont_; }
  const Glyph& GlyphFor(unsigned char ch);
  int Advance(unsigned char ch) { return GlyphFor(ch).advance; }

 private:
  FontInstance() = default;
  LOGFONTA logFont_{};
  void* face_ = nullptr;  // FT_Face
  std::string family_;
  int ascent_ = 0, descent_ = 0, internalLeading_ = 0, averageWidth_ = 0, maxWidth_ = 0;
  bool emboldenSynthetic_ = false, obliqueSynthetic_ = false, monochrome_ = false;
  std::mutex mutex_;
  std::map<unsigned char, Glyph> glyphs_;
};

HGDIOBJ CreateFontObject(const LOGFONTA& logFont, std::shared_ptr<FontInstance> instance);

}  // namespace gdi
}  // namespace scanblur
