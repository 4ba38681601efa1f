/*
 * Turns the printable characters of one GDI font into a texture atlas and draws strings as quads
 * cut from it. CreateDeviceResources has GDI paint the glyphs into a bitmap, notes their places in
 * glyphCoords and glyphInk, and copies the coverage into the atlas. AcquireVolatileResources must
 * follow it, because the two state blocks record that atlas. The draw functions save the caller's
 * states, apply the font's, pass their quads through a QuadBatch and put the saved states back.
 * Around a device reset the volatile objects are released and made again, while the managed atlas
 * stays.
 */
#include "render/TextureFont.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

// Only the printable characters 32..126 have atlas cells. Bytes are taken as signed, so
// 128..255 fall below 32; 127 (DEL) has no cell and is skipped like the control characters.
bool HasGlyph(char c) { return c >= 32 && c < 127; }

// Picks the side of the square atlas from the point size. The bounds are exclusive: 15 points give
// 256, 16 give 512, 60 still give 1024 and 61 give 2048.
DWORD AtlasSizeForPoints(DWORD points) {
  if (points > 60) return 2048;
  if (points > 30) return 1024;
  if (points > 15) return 512;
  return 256;
}

// Six vertices of one character quad as two independent triangles of a triangle list.
void WriteScreenQuad(FontScreenVertex* v, float x, float y, float w, float h, float z, DWORD colour, const float* uv) {
  const float left = uv[0], top = uv[1], right = uv[2], bottom = uv[3];
  // Direct3D 9 has pixel centres at whole coordinates but texel centres at halves, so the quad
  // moves by half a pixel to lay texels on pixels. With x = 10 and w = 8 it spans 9.5 to 17.5 and
  // covers pixels 10 to 17.
  const float x0 = x - 0.5f, x1 = x + w - 0.5f, y0 = y - 0.5f, y1 = y + h - 0.5f;
  v[0] = {x0, y1, z, 1.0f, colour, left, bottom};
  v[1] = {x0, y0, z, 1.0f, colour, left, top};
  v[2] = {x1, y1, z, 1.0f, colour, right, bottom};
  v[3] = {x1, y0, z, 1.0f, colour, right, top};
  v[4] = {x1, y1, z, 1.0f, colour, right, bottom};
  v[5] = {x0, y0, z, 1.0f, colour, left, top};
}

// Here y is the bottom edge and grows upwards, so the top texture coordinate goes to y + h. Seen
// from the negative z side, where the normal points, both triangles run clockwise and pass
// D3DCULL_CCW.
void WriteModelQuad(FontModelVertex* v, float x, float y, float w, float h, const float* uv) {
  const float left = uv[0], top = uv[1], right = uv[2], bottom = uv[3];
  v[0] = {x, y, 0, 0, 0, -1, left, bottom};
  v[1] = {x, y + h, 0, 0, 0, -1, left, top};
  v[2] = {x + w, y, 0, 0, 0, -1, right, bottom};
  v[3] = {x + w, y + h, 0, 0, 0, -1, right, top};
  v[4] = {x + w, y, 0, 0, 0, -1, right, bottom};
  v[5] = {x, y + h, 0, 0, 0, -1, left, top};
}

// Writes quads into the dynamic vertex buffer and draws them 50 characters at a time.
template <typename Vertex>
class QuadBatch {
 public:
  // Locks at once so that Next can be called straight away. No destructor ends the batch: the
  // owner must call Finish to unlock the buffer and draw the last quads.
  explicit QuadBatch(IDirect3DDevice9* device, IDirect3DVertexBuffer9* buffer) : device_(device), buffer_(buffer) {
    Lock();
  }
  // The six vertices of the next quad, or null if the buffer could not be locked.
  Vertex* Next() { return vertices_ ? vertices_ + triangles_ * 3 : nullptr; }
  // Counts the quad even if Next gave null, so a failed lock is tried again after 50 characters.
  // 49 quads make 294 vertices, which is not above 300 - 6; the 50th makes 300 and flushes, so
  // Next has room for six more.
  void Added() {
    triangles_ += 2;
    if (triangles_ * 3 > TextureFont::kMaxVertices - 6) {
      Flush();
      Lock();
    }
  }
  void Finish() { Flush(); }

 private:
  void Lock() {
    void* data = nullptr;
    // D3DLOCK_DISCARD gives fresh memory while the GPU may still read the previous batch, so a
    // batch can start at vertex 0 without waiting.
    if (FAILED(buffer_->Lock(0, 0, &data, D3DLOCK_DISCARD))) data = nullptr;
    vertices_ = static_cast<Vertex*>(data);
    triangles_ = 0;
  }
  // A buffer that could not be locked holds nothing to draw.
  void Flush() {
    bool locked = vertices_ != nullptr;
    if (locked) buffer_->Unlock();
    // After exactly 50 visible characters the buffer is locked again but empty; it is then
    // unlocked without a draw call for zero triangles.
    if (locked && triangles_ > 0) device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, triangles_);
    vertices_ = nullptr;
    triangles_ = 0;
  }

  IDirect3DDevice9* device_;
  IDirect3DVertexBuffer9* buffer_;
  Vertex* vertices_ = nullptr;
  UINT triangles_ = 0;
};

}  // namespace

TextureFont::TextureFont(const char* name, DWORD points, DWORD flags)
    : pointSize(points),
      styleFlags(flags),
      device(nullptr),
      atlas(nullptr),
      vertexBuffer(nullptr),
      atlasWidth(0),
      atlasHeight(0),
      textScale(1.0f),
      glyphMargin(0),
      savedStateBlock(nullptr),
      drawStateBlock(nullptr) {
  std::strncpy(faceName, name ? name : "", sizeof faceName - 1);
  faceName[sizeof faceName - 1] = '\0';
  // With zeroed tables the line height and the cell widths are 0, so MeasureString reports 0 by 0
  // until the atlas is built.
  std::memset(glyphCoords, 0, sizeof glyphCoords);
  std::memset(glyphInk, 0, sizeof glyphInk);
}

TextureFont::~TextureFont() {
  ReleaseVolatileResources();
  DestroyDeviceResources();
}

HRESULT TextureFont::CreateDeviceResources(IDirect3DDevice9* newDevice) {
  device = newDevice;
  textScale = 1.0f;
  if (!device) return E_FAIL;

  DWORD size = AtlasSizeForPoints(pointSize);
  D3DCAPS9 caps;
  std::memset(&caps, 0, sizeof caps);
  HRESULT hr = device->GetDeviceCaps(&caps);
  if (FAILED(hr)) return hr;
  if (size > caps.MaxTextureWidth) {
    // A smaller texture gets a smaller font. At 72 points the side is 2048; on a device limited to
    // 1024 textScale becomes 0.5, the glyphs are rasterised at half size, and DrawString and
    // DrawString3D divide by textScale to widen the quads again.
    textScale = static_cast<float>(caps.MaxTextureWidth) / static_cast<float>(size);
    size = caps.MaxTextureWidth;
  }
  atlasWidth = atlasHeight = size;

  hr = device->CreateTexture(size, size, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &atlas, nullptr);
  if (FAILED(hr)) return hr;
  return RasteriseGlyphs();
}

HRESULT TextureFont::RasteriseGlyphs() {
  const DWORD size = atlasWidth;
  HDC dc = CreateCompatibleDC(nullptr);
  BITMAPINFO info;
  std::memset(&info, 0, sizeof info);
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = static_cast<LONG>(size);
  info.bmiHeader.biHeight = -static_cast<LONG>(size);  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  DWORD* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
  SetMapMode(dc, MM_TEXT);

  int dotsPerInch = static_cast<int>(GetDeviceCaps(dc, LOGPIXELSY) * textScale);
  // A negative height asks GDI for the character height without internal leading. 72 points at 96
  // dots per inch give -96; with a textScale of 0.5 the dots become 48 and the height -48.
  int height = -MulDiv(static_cast<int>(pointSize), dotsPerInch, 72);
  HFONT font = CreateFontA(height, 0, 0, 0, (styleFlags & FontBold) ? FW_BOLD : FW_NORMAL,
                           (styleFlags & FontItalic) ? TRUE : FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH, faceName);
  if (!font) {
    if (bitmap) DeleteObject(bitmap);
    DeleteDC(dc);
    return E_FAIL;
  }

  HGDIOBJ previousBitmap = SelectObject(dc, bitmap);
  HGDIOBJ previousFont = SelectObject(dc, font);
  SetTextColor(dc, RGB(255, 255, 255));
  SetBkColor(dc, RGB(0, 0, 0));
  SetTextAlign(dc, 0);

  SIZE extent = {0, 0};
  GetTextExtentPoint32A(dc, " ", 1, &extent);
  glyphMargin = MarginForCellHeight(extent.cy);

  DWORD x = glyphMargin, y = 0;
  for (int c = 32; c < 127; ++c) {
    char text = static_cast<char>(c);
    GetTextExtentPoint32A(dc, &text, 1, &extent);
    DWORD cx = static_cast<DWORD>(extent.cx), cy = static_cast<DWORD>(extent.cy);
    // x lies one margin inside the cell, so the character's width and the right margin must still
    // fit. With margin 5 and a 256 wide atlas, 8 texels at x = 240 end at 253 and fit; at x = 244
    // they would end at 257 and go to a new row.
    if (x + cx + glyphMargin > atlasWidth) {
      x = glyphMargin;
      y += cy + 1;
    }
    ExtTextOutA(dc, static_cast<int>(x), static_cast<int>(y), ETO_OPAQUE, nullptr, &text, 1, nullptr);
    float* cell = glyphCoords[c - 32];
    // The cell includes the margins on both sides. A character 8 wide, painted at x = 5 with
    // margin 5, gets the cell 0 to 18; the next is painted at x = 23 and its cell begins at 18, so
    // cells touch without overlapping.
    cell[0] = static_cast<float>(x - glyphMargin) / static_cast<float>(atlasWidth);
    cell[1] = static_cast<float>(y) / static_cast<float>(atlasHeight);
    cell[2] = static_cast<float>(x + cx + glyphMargin) / static_cast<float>(atlasWidth);
    cell[3] = static_cast<float>(y + cy) / static_cast<float>(atlasHeight);
    x += cx + 2 * glyphMargin;
  }

  FindGlyphInk(bits);

  // White text on black: the blue byte is the coverage; keep its top four bits as alpha.
  D3DLOCKED_RECT locked;
  if (bits && SUCCEEDED(atlas->LockRect(0, &locked, nullptr, 0)) && locked.pBits) {
    for (DWORD row = 0; row < size; ++row) {
      // Pitch counts bytes and may exceed the visible row, so texture rows are found through it.
      // Rows of the 32-bit bitmap have no padding.
      WORD* texel = reinterpret_cast<WORD*>(static_cast<BYTE*>(locked.pBits) + row * locked.Pitch);
      const DWORD* pixel = bits + row * size;
      for (DWORD column = 0; column < size; ++column) {
        BYTE alpha = static_cast<BYTE>((pixel[column] & 0xFF) >> 4);
        // Coverage 0x80 becomes 0x8FFF, and coverage below 0x10 an empty texel. The colour stays
        // white at partial coverage, so soft edges blend in the text colour instead of darkening.
        texel[column] = alpha > 0 ? static_cast<WORD>((alpha << 12) | 0x0FFF) : 0x0000;
      }
    }
    atlas->UnlockRect(0);
  }

  // GDI objects must be out of the device context before they are deleted.
  SelectObject(dc, previousFont);
  SelectObject(dc, previousBitmap);
  DeleteObject(bitmap);
  DeleteObject(font);
  DeleteDC(dc);
  return S_OK;
}

// bits: the rasterised atlas (blue byte: coverage), or null.
void TextureFont::FindGlyphInk(const DWORD* bits) {
  for (int g = 0; g < 96; ++g) {
    const float* cell = glyphCoords[g];
    const long left = std::lround(cell[0] * atlasWidth), top = std::lround(cell[1] * atlasHeight);
    const long right = std::lround(cell[2] * atlasWidth), bottom = std::lround(cell[3] * atlasHeight);
    WORD* ink = glyphInk[g];
    ink[0] = ink[1] = 0;
    ink[2] = static_cast<WORD>(std::max(0L, right - left));
    ink[3] = static_cast<WORD>(std::max(0L, bottom - top));
    // A cell past the atlas edge fetches wrapped texels: it stays whole.
    if (!bits || left < 0 || top < 0 || right > static_cast<long>(atlasWidth) || bottom > static_cast<long>(atlasHeight))
      continue;
    // The box starts inside out: the first inked texel sets all four sides, and a cell without ink
    // still has x0 >= x1 afterwards. x1 and y1 are exclusive.
    long x0 = right, y0 = bottom, x1 = left, y1 = top;
    for (long y = top; y < bottom; ++y)
      for (long x = left; x < right; ++x)
        if ((bits[y * atlasWidth + x] & 0xFF) >> 4) {  // a texel with alpha
          x0 = std::min(x0, x);
          y0 = std::min(y0, y);
          x1 = std::max(x1, x + 1);
          y1 = std::max(y1, y + 1);
        }
    if (x0 >= x1) {
      ink[2] = ink[3] = 0;
      continue;
    }
    // Grows the box by one texel, clamped to the cell, and makes it relative. In a cell from 18 to
    // 36 with ink in columns 24 to 29, x0 = 24 and x1 = 30 give 5 to 13.
    ink[0] = static_cast<WORD>(std::max(left, x0 - 1) - left);
    ink[1] = static_cast<WORD>(std::max(top, y0 - 1) - top);
    ink[2] = static_cast<WORD>(std::min(right, x1 + 1) - left);
    ink[3] = static_cast<WORD>(std::min(bottom, y1 + 1) - top);
  }
}

// The margin keeps linear filtering and overhanging glyph parts inside each cell. The single
// precision 0.3 is multiplied at higher precision: a cy of 10 gives 4, not 3.
DWORD TextureFont::MarginForCellHeight(LONG cy) {
  return static_cast<DWORD>(std::ceil(static_cast<double>(cy) * static_cast<double>(0.3f)));
}

// Creates what must be released before a device reset. Call ReleaseVolatileResources before
// calling it again, since the pointers are overwritten, and record new blocks whenever the atlas
// is replaced.
HRESULT TextureFont::AcquireVolatileResources() {
  if (!device) return E_FAIL;
  // Sized for the larger vertex: 300 model vertices of 32 bytes take 9600 bytes, and the 28-byte
  // screen vertices fit as well. The format is 0 because both kinds share the buffer.
  HRESULT hr = device->CreateVertexBuffer(kVertexBufferBytes, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT,
                                          &vertexBuffer, nullptr);
  if (FAILED(hr)) return hr;
  // Two blocks of the same states: one applies the font's values, the other captures and
  // restores the caller's.
  for (IDirect3DStateBlock9** block : {&savedStateBlock, &drawStateBlock}) {
    // Until EndStateBlock the device records the Set calls instead of carrying them out. For
    // savedStateBlock just the list of states matters, as Capture refreshes the values before each
    // use; a state missing from the list is not restored.
    device->BeginStateBlock();
    RecordDrawStates();
    device->EndStateBlock(block);
  }
  return S_OK;
}

void TextureFont::RecordDrawStates() {
  device->SetTexture(0, atlas);
  device->SetRenderState(D3DRS_ZENABLE, (styleFlags & FontDepthTest) ? TRUE : FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  // An atlas alpha of 1 in 15 is 17 in 255 and passes under an opaque text colour; 0 fails, so
  // empty texels write neither colour nor depth.
  device->SetRenderState(D3DRS_ALPHAREF, 0x08);
  device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
  device->SetRenderState(D3DRS_CLIPPING, TRUE);
  device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
  device->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE);
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN |
                                                     D3DCOLORWRITEENABLE_BLUE | D3DCOLORWRITEENABLE_ALPHA);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
}

// The pointers become null, so Drawable refuses until they are acquired again, and a repeated call
// does nothing.
HRESULT TextureFont::ReleaseVolatileResources() {
  if (vertexBuffer) vertexBuffer->Release();
  vertexBuffer = nullptr;
  if (savedStateBlock) savedStateBlock->Release();
  savedStateBlock = nullptr;
  if (drawStateBlock) drawStateBlock->Release();
  drawStateBlock = nullptr;
  return S_OK;
}

HRESULT TextureFont::DestroyDeviceResources() {
  if (atlas) atlas->Release();
  atlas = nullptr;
  device = nullptr;
  return S_OK;
}

// Drawing is refused, with no state touched, outside the Drawable state.
bool TextureFont::Drawable() const { return device && vertexBuffer && savedStateBlock && drawStateBlock; }

float TextureFont::LineHeight() const {
  return (glyphCoords[0][3] - glyphCoords[0][1]) * static_cast<float>(atlasHeight);
}

// Requires Drawable to be true. Capture comes before Apply, or the font's values would be saved as
// the caller's. Format, pixel shader and stream are outside the blocks and stay as set here.
void TextureFont::BeginDrawing(DWORD fvf, UINT stride, DWORD flags) {
  savedStateBlock->Capture();
  drawStateBlock->Apply();
  device->SetFVF(fvf);
  device->SetPixelShader(nullptr);
  device->SetStreamSource(0, vertexBuffer, 0, stride);
  if (flags & DrawFiltered) {
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  }
}

HRESULT TextureFont::DrawString(float x, float y, DWORD colour, const char* text, DWORD flags) {
  if (!Drawable() || !text) return E_FAIL;
  BeginDrawing(kScreenFVF, sizeof(FontScreenVertex), flags);
  const float width = static_cast<float>(atlasWidth), height = static_cast<float>(atlasHeight);
  const float margin = static_cast<float>(glyphMargin);
  const float lineHeight = LineHeight();

  if (flags & DrawCenterX) {
    D3DVIEWPORT9 viewport;
    device->GetViewport(&viewport);
    float sum = 0;
    for (const char* p = text; *p && *p != '\n'; ++p) {
      if (!HasGlyph(*p)) continue;
      const float* cell = glyphCoords[*p - 32];
      sum += (cell[2] - cell[0]) * width / textScale - 2 * margin;
    }
    x = (static_cast<float>(viewport.Width) - sum) / 2;
  }
  if (flags & DrawCenterY) {
    D3DVIEWPORT9 viewport;
    device->GetViewport(&viewport);
    y = (static_cast<float>(viewport.Height) - lineHeight) / 2;
  }
  // The pen marks the left edge of the cell, not of the glyph: with margin 5, text at x = 100 has
  // its first cell at 95.
  x -= margin;
  const float startX = x;

  QuadBatch<FontScreenVertex> batch(device, vertexBuffer);
  for (const char* p = text; *p; ++p) {
    const char c = *p;
    if (c == '\n') {
      x = startX;
      y += lineHeight;
    }
    if (!HasGlyph(c)) continue;
    const float* cell = glyphCoords[c - 32];
    const float w = (cell[2] - cell[0]) * width / textScale;
    // Only the part of the cell with ink: the alpha test drops the rest. The smaller quad keeps
    // the cell's mapping of screen to atlas pixels, so each pixel drawn fetches the same texel.
    const WORD* ink = glyphInk[c - 32];
    if (c != ' ' && ink[0] < ink[2] && ink[1] < ink[3]) {
      const float uv[4] = {cell[0] + ink[0] / width, cell[1] + ink[1] / height, cell[0] + ink[2] / width,
                           cell[1] + ink[3] / height};
      if (FontScreenVertex* v = batch.Next())
        WriteScreenQuad(v, x + ink[0] / textScale, y + ink[1] / textScale, (ink[2] - ink[0]) / textScale,
                        (ink[3] - ink[1]) / textScale, 0.9f, colour, uv);
      batch.Added();
    }
    // Advances by the character's own width, 18 - 10 = 8 with margin 5, so the margins of
    // neighbouring cells overlap on screen.
    x += w - 2 * margin;
  }
  // The last quads must be drawn while the font's states are still applied.
  batch.Finish();
  savedStateBlock->Apply();
  return S_OK;
}

// Works like DrawString, but draws whole cells and takes its scale from the viewport. Dividing by
// the atlas line height already evens out a reduced atlas, so textScale does not appear.
HRESULT TextureFont::DrawStringScaled(float x, float y, float z, float xScale, float yScale, DWORD colour,
                                      const char* text, DWORD flags) {
  if (!Drawable() || !text) return E_FAIL;
  BeginDrawing(kScreenFVF, sizeof(FontScreenVertex), flags);
  D3DVIEWPORT9 viewport;
  device->GetViewport(&viewport);
  const float viewWidth = static_cast<float>(viewport.Width), viewHeight = static_cast<float>(viewport.Height);
  const float width = static_cast<float>(atlasWidth), height = static_cast<float>(atlasHeight);
  const float margin = static_cast<float>(glyphMargin);
  const float lineHeight = LineHeight();
  // Screen pixels per atlas pixel; both follow the viewport height.
  const float fx = viewHeight * xScale / lineHeight;
  // yScale is the line height as a fraction of the viewport height: 480 * 0.1 / 24 = 2, so a line
  // of 24 atlas pixels becomes 48 high.
  const float fy = viewHeight * yScale / lineHeight;

  if (flags & DrawCenterX) {
    float sum = 0;
    for (const char* p = text; *p && *p != '\n'; ++p) {
      if (!HasGlyph(*p)) continue;
      const float* cell = glyphCoords[*p - 32];
      sum += (cell[2] - cell[0]) * width * fx - 2 * margin * fx;
    }
    // Inverts the mapping to pixels below: a sum of 160 in a 640 wide viewport gives -0.25, and
    // 0.75 * 640 / 2 = 240 leaves 240 on both sides.
    x = -sum / viewWidth;
  }
  if (flags & DrawCenterY) y = -lineHeight / viewHeight;

  float penX = (x + 1) * viewWidth / 2 - margin * fx;
  float penY = (y + 1) * viewHeight / 2;
  const float startX = penX;

  QuadBatch<FontScreenVertex> batch(device, vertexBuffer);
  for (const char* p = text; *p; ++p) {
    const char c = *p;
    if (c == '\n') {
      penX = startX;
      penY += viewHeight * yScale;
    }
    if (!HasGlyph(c)) continue;
    const float* cell = glyphCoords[c - 32];
    const float w = (cell[2] - cell[0]) * width * fx;
    const float h = (cell[3] - cell[1]) * height * fy;
    if (c != ' ') {
      if (FontScreenVertex* v = batch.Next()) WriteScreenQuad(v, penX, penY, w, h, z, colour, cell);
      batch.Added();
    }
    penX += w - 2 * margin * fx;
  }
  batch.Finish();
  savedStateBlock->Apply();
  return S_OK;
}

// The vertices carry a normal instead of a colour, and neither transforms nor lighting are among
// the recorded states, so the caller's settings place and light the text.
HRESULT TextureFont::DrawString3D(const char* text, DWORD flags) {
  if (!Drawable() || !text) return E_FAIL;
  BeginDrawing(kModelFVF, sizeof(FontModelVertex), flags);
  const float width = static_cast<float>(atlasWidth), height = static_cast<float>(atlasHeight);
  const float margin = static_cast<float>(glyphMargin);
  const float lineHeight = LineHeight();

  float x = 0, y = 0;
  if (flags & (DrawCenterX | DrawCenterY)) {
    SIZE extent = {0, 0};
    MeasureString(text, &extent);
    // The width is that of the widest line, and the other lines start at the same x. An extent of
    // 200 is 20 units, so x becomes -10.
    if (flags & DrawCenterX) x = -(static_cast<float>(extent.cx) / 10.0f) / 2.0f;
    if (flags & DrawCenterY) y = -(static_cast<float>(extent.cy) / 10.0f) / 2.0f;
  }
  // Must follow BeginDrawing, which sets D3DCULL_CCW; the cull mode is a recorded state, so the
  // caller's value comes back at the end.
  if (flags & DrawTwoSided) device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  x -= margin / 10.0f;
  const float startX = x;

  QuadBatch<FontModelVertex> batch(device, vertexBuffer);
  for (const char* p = text; *p; ++p) {
    const char c = *p;
    if (c == '\n') {
      x = startX;
      y -= lineHeight / 10.0f;  // the model's y axis points up
    }
    if (!HasGlyph(c)) continue;
    const float* cell = glyphCoords[c - 32];
    const float w = (cell[2] - cell[0]) * width / (10.0f * textScale);
    const float h = (cell[3] - cell[1]) * height / (10.0f * textScale);
    if (c != ' ') {
      if (FontModelVertex* v = batch.Next()) WriteModelQuad(v, x, y, w, h, cell);
      batch.Added();
    }
    x += w - 2 * margin / 10.0f;
  }
  batch.Finish();
  savedStateBlock->Apply();
  return S_OK;
}

// Needs the glyph table but no device objects. The width is that of the widest line, and a newline
// adds a line even at the end of the text. Fractions are cut off.
HRESULT TextureFont::MeasureString(const char* text, SIZE* size) {
  if (!text || !size) return E_FAIL;
  const float lineHeight = LineHeight();
  float width = 0, rowWidth = 0, height = lineHeight;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') {
      rowWidth = 0;
      height += lineHeight;
    }
    if (!HasGlyph(*p)) continue;
    const float* cell = glyphCoords[*p - 32];
    rowWidth += (cell[2] - cell[0]) * static_cast<float>(atlasWidth) - 2 * static_cast<float>(glyphMargin);
    if (rowWidth > width) width = rowWidth;
  }
  size->cx = static_cast<LONG>(width);
  size->cy = static_cast<LONG>(height);
  return S_OK;
}
