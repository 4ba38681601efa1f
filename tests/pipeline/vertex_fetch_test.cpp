// Vertex formats: where each FVF element lies, and how each declaration type decodes.
#include <gtest/gtest.h>

#include <cstring>

#include "pipeline_fixture.h"
#include "platform/direct3d9/pipeline/vertex_fetch.h"

namespace scanblur {
namespace pipeline {
namespace {

// Pairs an FVF code with the layout it must expand to. The elements follow the order in which FVF
// fields lie in memory.
struct FvfCase {
  const char* name;
  DWORD fvf;
  // usage, usage index, offset, type of each expected element, in order
  std::vector<VertexElement> elements;
};

class FvfTest : public ::testing::TestWithParam<FvfCase> {};

// Only the fvf field is filled in, so the layout has to be derived from the FVF code alone.
TEST_P(FvfTest, PlacesTheElements) {
  const FvfCase& c = GetParam();
  DrawDescription draw;
  draw.fvf = c.fvf;
  VertexLayout layout;
  ASSERT_TRUE(BuildVertexLayout(draw, &layout)) << c.name;
  // Fatal, because the loop below indexes the expected vector by layout.count and would run past
  // its end if the layout were longer.
  ASSERT_EQ(layout.count, static_cast<int>(c.elements.size())) << c.name;
  for (int i = 0; i < layout.count; ++i) {
    EXPECT_EQ(layout.elements[i].usage, c.elements[i].usage) << c.name << " element " << i;
    EXPECT_EQ(layout.elements[i].usageIndex, c.elements[i].usageIndex) << c.name << " element " << i;
    EXPECT_EQ(layout.elements[i].offset, c.elements[i].offset) << c.name << " element " << i;
    EXPECT_EQ(layout.elements[i].type, c.elements[i].type) << c.name << " element " << i;
  }
}

// Builds an element in stream 0. The parameters are not in the struct's order, which is stream,
// offset, type, usage, index; usage and type are both BYTE, so the compiler would accept them
// swapped.
VertexElement E(BYTE usage, BYTE index, WORD offset, BYTE type) { return {0, offset, type, usage, index}; }

// Each offset is the sum of the sizes before it. In ThreeBetasLastOneIndices the betas fill bytes
// 12 to 23: two are weights, and the last is four index bytes at 20. In FiveBetas only four betas
// become a weight element, but the fifth still takes its 4 bytes, so the colour lies at 12 + 20 =
// 32 and not at 28.
INSTANTIATE_TEST_SUITE_P(
    VertexFetch, FvfTest,
    ::testing::Values(
        FvfCase{"SceneVertex", D3DFVF_XYZ | D3DFVF_TEX1,
                {E(D3DDECLUSAGE_POSITION, 0, 0, D3DDECLTYPE_FLOAT3), E(D3DDECLUSAGE_TEXCOORD, 0, 12, D3DDECLTYPE_FLOAT2)}},
        FvfCase{"FontScreenVertex", D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1,
                {E(D3DDECLUSAGE_POSITIONT, 0, 0, D3DDECLTYPE_FLOAT4), E(D3DDECLUSAGE_COLOR, 0, 16, D3DDECLTYPE_D3DCOLOR),
                 E(D3DDECLUSAGE_TEXCOORD, 0, 20, D3DDECLTYPE_FLOAT2)}},
        FvfCase{"EverythingInOrder",
                D3DFVF_XYZW | D3DFVF_NORMAL | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX3 |
                    D3DFVF_TEXCOORDSIZE1(0) | D3DFVF_TEXCOORDSIZE4(1) | D3DFVF_TEXCOORDSIZE3(2),
                {E(D3DDECLUSAGE_POSITION, 0, 0, D3DDECLTYPE_FLOAT4), E(D3DDECLUSAGE_NORMAL, 0, 16, D3DDECLTYPE_FLOAT3),
                 E(D3DDECLUSAGE_PSIZE, 0, 28, D3DDECLTYPE_FLOAT1), E(D3DDECLUSAGE_COLOR, 0, 32, D3DDECLTYPE_D3DCOLOR),
                 E(D3DDECLUSAGE_COLOR, 1, 36, D3DDECLTYPE_D3DCOLOR), E(D3DDECLUSAGE_TEXCOORD, 0, 40, D3DDECLTYPE_FLOAT1),
                 E(D3DDECLUSAGE_TEXCOORD, 1, 44, D3DDECLTYPE_FLOAT4), E(D3DDECLUSAGE_TEXCOORD, 2, 60, D3DDECLTYPE_FLOAT3)}},
        FvfCase{"ThreeBetasLastOneIndices", D3DFVF_XYZB3 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL,
                {E(D3DDECLUSAGE_POSITION, 0, 0, D3DDECLTYPE_FLOAT3), E(D3DDECLUSAGE_BLENDWEIGHT, 0, 12, D3DDECLTYPE_FLOAT2),
                 E(D3DDECLUSAGE_BLENDINDICES, 0, 20, D3DDECLTYPE_UBYTE4), E(D3DDECLUSAGE_NORMAL, 0, 24, D3DDECLTYPE_FLOAT3)}},
        FvfCase{"FiveBetas", D3DFVF_XYZB5 | D3DFVF_DIFFUSE,
                {E(D3DDECLUSAGE_POSITION, 0, 0, D3DDECLTYPE_FLOAT3), E(D3DDECLUSAGE_BLENDWEIGHT, 0, 12, D3DDECLTYPE_FLOAT4),
                 E(D3DDECLUSAGE_COLOR, 0, 32, D3DDECLTYPE_D3DCOLOR)}}),
    [](const ::testing::TestParamInfo<FvfCase>& info) { return info.param.name; });

TEST(VertexFetch, FormatsWithoutPositionOrTooManyCoordinatesAreRejected) {
  DrawDescription draw;
  VertexLayout layout;
  draw.fvf = D3DFVF_DIFFUSE;
  EXPECT_FALSE(BuildVertexLayout(draw, &layout));
  // The count field has room for 9, but Direct3D 9 allows at most eight texture coordinate sets.
  draw.fvf = D3DFVF_XYZ | (9 << D3DFVF_TEXCOUNT_SHIFT);
  EXPECT_FALSE(BuildVertexLayout(draw, &layout));
}

// Elements that reach past the stream's end (or lie in a stream with no data) read as zero
// bytes decoded, never the bytes beyond; the float types decode inline and the others do not.
TEST(VertexFetch, FetchReadsWithinTheStreamOnly) {
  // Two vertices of stride 16; the second is 12 bytes long.
  const float data[7] = {1, 2, 3, 4, 5, 6, 7};
  DrawDescription draw;
  draw.streams[1].data = reinterpret_cast<const BYTE*>(data);
  // The size is 28 bytes, one full stride of 16 plus 12, so the last vertex is cut short.
  draw.streams[1].size = sizeof data;
  draw.streams[1].stride = 16;
  struct Case {
    const char* name;
    BYTE type;
    WORD offset;
    UINT vertex;
    float expected[4];
  };
  // An element is in range if vertex * 16 + offset + its size is at most 28. Float3 of vertex 1
  // ends at 16 + 12 = 28 and is read; Float4 ends at 32, and none of it is read, not even the part
  // inside. The largest index gives a byte position that does not fit in 32 bits. 1.0f is stored
  // as bytes 00 00 80 3F, which as B, G, R, A gives red 0x80 and alpha 0x3F. Out of range, the
  // float types expect w 1 but D3DCOLOR expects alpha 0.
  const Case cases[] = {
      {"Float4First", D3DDECLTYPE_FLOAT4, 0, 0, {1, 2, 3, 4}},
      {"Float3EndsAtTheEnd", D3DDECLTYPE_FLOAT3, 0, 1, {5, 6, 7, 1}},
      {"Float1AtOffset", D3DDECLTYPE_FLOAT1, 8, 1, {7, 0, 0, 1}},
      {"Float4PastTheEnd", D3DDECLTYPE_FLOAT4, 0, 1, {0, 0, 0, 1}},
      {"Float2PastTheEnd", D3DDECLTYPE_FLOAT2, 8, 1, {0, 0, 0, 1}},
      {"LargestIndex", D3DDECLTYPE_FLOAT3, 0, 0xFFFFFFFFu, {0, 0, 0, 1}},
      {"ColorOfTheBytesOfOne", D3DDECLTYPE_D3DCOLOR, 0, 0, {0x80 / 255.0f, 0, 0, 0x3F / 255.0f}},
      {"ColorPastTheEnd", D3DDECLTYPE_D3DCOLOR, 12, 1, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // No case expects -9, so a component that FetchElement leaves unwritten makes the comparison
    // fail.
    float out[4] = {-9, -9, -9, -9};
    FetchElement(draw, VertexElement{1, c.offset, c.type, D3DDECLUSAGE_POSITION, 0}, c.vertex, out);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], c.expected[k]) << c.name << " component " << k;
  }
  float out[4] = {-9, -9, -9, -9};
  // Only stream 1 was given data, so stream 2 stands for a stream that was never set.
  FetchElement(draw, VertexElement{2, 0, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_POSITION, 0}, 0, out);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], k == 3 ? 1.0f : 0.0f) << "stream without data, component " << k;
}

struct DeclCase {
  const char* name;
  BYTE type;
  // Raw bytes in little-endian memory order. The length counts too, since it is the size expected
  // for the type.
  std::vector<BYTE> bytes;
  float expected[4];
};

class DeclTypeTest : public ::testing::TestWithParam<DeclCase> {};

TEST_P(DeclTypeTest, Decodes) {
  const DeclCase& c = GetParam();
  // Checks the size reported for the type against the sample, as fetching relies on that size to
  // stay within a stream.
  EXPECT_EQ(ElementBytes(c.type), c.bytes.size()) << c.name;
  float out[4];
  DecodeElement(c.type, c.bytes.data(), out);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[k], c.expected[k], 1e-6f) << c.name << " component " << k;
}

// Copies the floats' memory representation, so the decoder gets the same bytes a vertex buffer
// would hold.
std::vector<BYTE> Floats(std::initializer_list<float> values) {
  std::vector<BYTE> bytes(values.size() * 4);
  std::memcpy(bytes.data(), values.begin(), bytes.size());
  return bytes;
}

// Components a type does not store read as 0, 0, 1 for y, z and w. Signed normalized types divide
// by the largest positive value and clamp: -32768 / 32767 is just below -1 and becomes -1, as does
// -512 / 511 in Dec3N. The half floats 0x3C00, 0xC000 and 0x3800 are 1, -2 and 0.5.
INSTANTIATE_TEST_SUITE_P(
    VertexFetch, DeclTypeTest,
    ::testing::Values(
        DeclCase{"Float1", D3DDECLTYPE_FLOAT1, Floats({2.5f}), {2.5f, 0, 0, 1}},
        DeclCase{"Float2", D3DDECLTYPE_FLOAT2, Floats({1, 2}), {1, 2, 0, 1}},
        DeclCase{"Float3", D3DDECLTYPE_FLOAT3, Floats({1, 2, 3}), {1, 2, 3, 1}},
        DeclCase{"Float4", D3DDECLTYPE_FLOAT4, Floats({1, 2, 3, 4}), {1, 2, 3, 4}},
        DeclCase{"D3dColorIsBgraInMemory", D3DDECLTYPE_D3DCOLOR, {0x00, 0x80, 0xFF, 0x40}, {1, 128 / 255.0f, 0, 64 / 255.0f}},
        DeclCase{"UByte4", D3DDECLTYPE_UBYTE4, {1, 2, 3, 255}, {1, 2, 3, 255}},
        DeclCase{"UByte4N", D3DDECLTYPE_UBYTE4N, {0, 51, 255, 102}, {0, 0.2f, 1, 0.4f}},
        DeclCase{"Short2", D3DDECLTYPE_SHORT2, {0xFF, 0xFF, 0x05, 0x00}, {-1, 5, 0, 1}},
        DeclCase{"Short4", D3DDECLTYPE_SHORT4, {0x00, 0x80, 0xFF, 0x7F, 0, 0, 2, 0}, {-32768, 32767, 0, 2}},
        DeclCase{"Short2NClampsTheMostNegative", D3DDECLTYPE_SHORT2N, {0x00, 0x80, 0xFF, 0x7F}, {-1, 1, 0, 1}},
        DeclCase{"Short4N", D3DDECLTYPE_SHORT4N, {0, 0, 0xFF, 0x3F, 0, 0xC0, 0, 0}, {0, 16383 / 32767.0f, -16384 / 32767.0f, 0}},
        DeclCase{"UShort2N", D3DDECLTYPE_USHORT2N, {0xFF, 0xFF, 0, 0}, {1, 0, 0, 1}},
        DeclCase{"UShort4N", D3DDECLTYPE_USHORT4N, {0, 0, 0xFF, 0x7F, 0xFF, 0xFF, 0, 0}, {0, 32767 / 65535.0f, 1, 0}},
        // x 1, y 2, z 1023 in 10-bit fields.
        DeclCase{"UDec3", D3DDECLTYPE_UDEC3, {0x01, 0x08, 0xF0, 0x3F}, {1, 2, 1023, 1}},
        // x -1 (0x3FF), y 511, z -512 as signed 10-bit fields.
        DeclCase{"Dec3N", D3DDECLTYPE_DEC3N, {0xFF, 0xFF, 0x07, 0x20}, {-1 / 511.0f, 1, -1, 1}},
        DeclCase{"Float16x2", D3DDECLTYPE_FLOAT16_2, {0x00, 0x3C, 0x00, 0xC0}, {1, -2, 0, 1}},
        DeclCase{"Float16x4", D3DDECLTYPE_FLOAT16_4, {0x00, 0x38, 0, 0, 0x00, 0x3C, 0x00, 0x40}, {0.5f, 0, 1, 2}}),
    [](const ::testing::TestParamInfo<DeclCase>& info) { return info.param.name; });

}  // namespace
}  // namespace pipeline
}  // namespace scanblur
