// The procedural textures of the background model, written as 256 x 256 RGB PNG files.
#pragma once

#include <string>
#include <vector>

namespace media {

struct TextureFile {
  std::string name;                   // bare file name, as the model's materials name it
  std::vector<unsigned char> pixels;  // RGB, rows top to bottom
};

constexpr int kTextureSize = 256;

std::vector<TextureFile> BuildTextures();

// Writes one texture as PNG; false on an I/O failure.
bool WritePng(const std::string& path, const TextureFile& texture);

}  // namespace media
