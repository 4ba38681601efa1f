// Loading a text .x mesh of 100 000 triangles, against reading the same numbers from the same
// text with strtof alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "mesh/fake_device.h"
#include "platform/d3dx9/mesh_data.h"
#include "platform/xfile.h"

namespace {

// A grid of 250 x 200 quads, two triangles each, with normals and texture coordinates.
const std::string& GridText() {
  // Built on the first call and kept, so all the benchmarks here read identical text, and they ask
  // for it before their timed loops.
  static const std::string text = [] {
    const int columns = 250, rows = 200;
    std::string out = "xof 0303txt 0032\nMesh Grid {\n";
    char line[128];
    // One more vertex than quads each way: 251 * 201 = 50451.
    int vertices = (columns + 1) * (rows + 1);
    out += std::to_string(vertices) + ";\n";
    for (int y = 0; y <= rows; ++y)
      for (int x = 0; x <= columns; ++x) {
        // In the text format a list's entries are parted by commas and its last one ends in a
        // semicolon, hence the test for the final vertex. The z term gives a slight ripple of 0 to
        // 0.010.
        std::snprintf(line, sizeof line, "%.6f;%.6f;%.6f;%c\n", x * 0.01, y * 0.01, 0.001 * ((x * 7 + y * 3) % 11),
                      (y == rows && x == columns) ? ';' : ',');
        out += line;
      }
    int faces = columns * rows * 2;
    out += std::to_string(faces) + ";\n";
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < columns; ++x) {
        // a and b lie on row y, c and d below them on the next row. The first quad has 0, 1, 251,
        // 252 and gives triangles 0,251,1 and 1,251,252, which share the edge from b to c.
        int a = y * (columns + 1) + x, b = a + 1, c = a + columns + 1, d = c + 1;
        bool last = y == rows - 1 && x == columns - 1;
        std::snprintf(line, sizeof line, "3;%d,%d,%d;,\n3;%d,%d,%d;%c\n", a, c, b, b, c, d, last ? ';' : ',');
        out += line;
      }
    // A single normal serves the whole grid: the face list repeats the mesh's face count, and
    // every corner refers to normal 0.
    out += "MeshNormals {\n1;\n0.000000;0.000000;-1.000000;;\n" + std::to_string(faces) + ";\n";
    for (int f = 0; f < faces; ++f) out += f + 1 == faces ? "3;0,0,0;;\n" : "3;0,0,0;,\n";
    out += "}\nMeshTextureCoords {\n" + std::to_string(vertices) + ";\n";
    // The same row by row order as the positions, because texture coordinates pair with vertices
    // by index.
    for (int y = 0; y <= rows; ++y)
      for (int x = 0; x <= columns; ++x) {
        std::snprintf(line, sizeof line, "%.6f;%.6f;%c\n", x / double(columns), y / double(rows),
                      (y == rows && x == columns) ? ';' : ',');
        out += line;
      }
    out += "}\n}\n";
    return out;
  }();
  return text;
}

void BM_ReadAndConvertTextMesh(benchmark::State& state) {
  const std::string& text = GridText();
  IDirectXFile* file = nullptr;
  DirectXFileCreate(&file);
  // Registered before any enumeration, since the reader needs the templates to recognise the Mesh
  // records.
  file->RegisterTemplates(const_cast<unsigned char*>(D3DRM_XTEMPLATES), D3DRM_XTEMPLATE_BYTES);
  for (auto _ : state) {
    DXFILELOADMEMORY memory = {const_cast<char*>(text.data()), static_cast<DWORD>(text.size())};
    IDirectXFileEnumObject* enumObject = nullptr;
    if (FAILED(file->CreateEnumObject(&memory, DXFILELOAD_FROMMEMORY, &enumObject))) {
      state.SkipWithError("parse failed");
      break;
    }
    IDirectXFileData* record = nullptr;
    enumObject->GetNextDataObject(&record);
    d3dx_mesh::MeshData mesh;
    // 250 * 200 * 2 faces are expected; a mesh with any other count stops the run instead of being
    // timed.
    if (FAILED(d3dx_mesh::ConvertMeshRecord(record, &mesh)) || mesh.FaceCount() != 100000) {
      state.SkipWithError("conversion failed");
      break;
    }
    benchmark::DoNotOptimize(mesh.vertices.data());
    // Released in every iteration, so memory doesn't pile up and the cost of freeing is timed too.
    record->Release();
    enumObject->Release();
  }
  file->Release();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ReadAndConvertTextMesh)->Unit(benchmark::kMillisecond);

// The whole loader: reader, conversion, the mesh's buffers (on a device that keeps them in
// memory) and the adjacency.
void BM_LoadMeshFromXInMemory(benchmark::State& state) {
  const std::string& text = GridText();
  // Declared outside the loop: it outlives every mesh made on it, and its construction isn't
  // timed.
  fake::Device device;
  for (auto _ : state) {
    ID3DXMesh* mesh = nullptr;
    ID3DXBuffer* adjacency = nullptr;
    if (FAILED(D3DXLoadMeshFromXInMemory(text.data(), static_cast<DWORD>(text.size()), D3DXMESH_SYSTEMMEM, &device,
                                         &adjacency, nullptr, nullptr, nullptr, &mesh))) {
      state.SkipWithError("load failed");
      break;
    }
    mesh->Release();
    adjacency->Release();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_LoadMeshFromXInMemory)->Unit(benchmark::kMillisecond);

// The floor: every number of the same text through strtof, nothing else.
void BM_StrtofAlone(benchmark::State& state) {
  const std::string& text = GridText();
  // Skips the 16 characters of "xof 0303txt 0032", whose digits aren't mesh data.
  const char* begin = text.c_str() + 16;
  for (auto _ : state) {
    float sum = 0;
    size_t count = 0;
    const char* p = begin;
    while (*p) {
      char c = *p;
      if ((c >= '0' && c <= '9') || c == '-' || c == '.') {
        char* end;
        sum += std::strtof(p, &end);
        ++count;
        // strtof leaves end at p when it converts nothing, as for a lone '-'; stepping one
        // character on then keeps the loop from hanging.
        p = end > p ? end : p + 1;
      } else {
        ++p;
      }
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(count);
  }
  // Counts the full text, as the other two do, so the three rates compare directly.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_StrtofAlone)->Unit(benchmark::kMillisecond);

}  // namespace
