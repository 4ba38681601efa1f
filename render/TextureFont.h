// Short lines of ASCII text drawn from a glyph atlas: the printable characters of one GDI font
// are rasterised once per device into an A4R4G4B4 texture, and each string becomes two
// textured triangles per visible character, drawn in batches under the font's own states.
#pragma once

#include "platform/d3dx9.h"
#include "platform/direct3d9.h"
#include "platform/win32.h"

// Construction flags.
enum TextureFontStyle : DWORD {
  FontBold = 1,       // GDI weight 700 instead of 400
  FontItalic = 2,     // italic GDI font
  FontDepthTest = 4,  // draw with depth testing on
};

// Drawing flags.
enum TextureFontDrawFlags : DWORD {
  DrawCenterX = 1,   // centre the first line horizontally in the viewport
  DrawCenterY = 2,   // centre one line vertically in the viewport
  DrawTwoSided = 4,  // DrawString3D: no back-face culling
  DrawFiltered = 8,  // linear sampling of the atlas instead of point sampling
};

// Screen-space glyph vertex (FVF XYZRHW | DIFFUSE | TEX1).
struct FontScreenVertex {
  float x, y, z, rhw;
  DWORD colour;
  float u, v;
};

// Model-space glyph vertex (FVF XYZ | NORMAL | TEX1).
struct FontModelVertex {
  float x, y, z;
  float nx, ny, nz;
  float u, v;
};

class TextureFont {
 public:
  static constexpr DWORD kScreenFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
  static constexpr DWORD kModelFVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
  static constexpr UINT kMaxVertices = 300;  // 50 characters of six vertices
  static constexpr UINT kVertexBufferBytes = kMaxVertices * sizeof(FontModelVertex);

  TextureFont(const char* faceName, DWORD pointSize, DWORD styleFlags);
  ~TextureFont();
  TextureFont(const TextureFont&) = delete;
  TextureFont& operator=(const TextureFont&) = delete;

  // Builds the atlas and the glyph table; stores the device (without a reference).
  HRESULT CreateDeviceResources(IDirect3DDevice9* device);
  // Creates the vertex buffer and records the two state blocks.
  HRESULT AcquireVolatileResources();
  HRESULT ReleaseVolatileResources();
  HRESULT DestroyDeviceResources();

  // Text at screen pixel (x, y), between the caller's BeginScene and EndScene.
  HRESULT DrawString(float x, float y, DWORD colour, const char* text, DWORD flags = 0);
  // Text at viewport position (x, y) in -1..1 (top-left is (-1, -1)), scaled to the viewport.
  HRESULT DrawStringScaled(float x, float y, float z, float xScale, float yScale, DWORD colour, const char* text,
                           DWORD flags = 0);
  // Text as geometry in model space, ten atlas pixels to the unit.
  HRESULT DrawString3D(const char* text, DWORD flags = 0);
  // Width and height of the text in atlas pixels.
  HRESULT MeasureString(const char* text, SIZE* size);

  // Atlas pixels of empty margin on each side of a glyph cell, for a font whose cell height
  // (of the space character) is cy.
  static DWORD MarginForCellHeight(LONG cy);

  // The font's data, open for inspection.
  char faceName[80];
  DWORD pointSize;
  DWORD styleFlags;
  IDirect3DDevice9* device;  // not reference-counted
  IDirect3DTexture9* atlas;
  IDirect3DVertexBuffer9* vertexBuffer;
  DWORD atlasWidth;
  DWORD atlasHeight;
  float textScale;
  float glyphCoords[96][4];  // character 32 + i: left u, top v, right u, bottom v
  DWORD glyphMargin;
  IDirect3DStateBlock9* savedStateBlock;
  IDirect3DStateBlock9* drawStateBlock;

 private:
  // Per glyph, the texels of its cell that can show: those with coverage, grown by one texel
  // (a linear fetch reaches that far), within the cell; left, top, right, bottom in texels from
  // the cell's top-left corner. The whole cell where the coverage is not known.
  WORD glyphInk[96][4];

  HRESULT RasteriseGlyphs();
  void FindGlyphInk(const DWORD* bits);
  void RecordDrawStates();
  bool Drawable() const;
  void BeginDrawing(DWORD fvf, UINT stride, DWORD flags);
  float LineHeight() const;
};
