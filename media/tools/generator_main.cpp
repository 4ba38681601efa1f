// Writes the demo's media into the folder named on the command line: "ufo.x", "map.x", the
// textures that "map.x" names, and "hlsl.fx". The output depends on nothing but this code, so
// the committed media can be checked against a fresh run.
#include <cstdio>
#include <fstream>
#include <string>

#include "effect_source.h"
#include "models.h"
#include "textures.h"
#include "xfile_writer.h"

namespace {

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  std::string folder = std::string(argv[1]) + "/";
  bool ok = WriteText(folder + "ufo.x", media::XFileText(media::BuildUfo()));
  ok = WriteText(folder + "map.x", media::XFileText(media::BuildMap())) && ok;
  for (const media::TextureFile& texture : media::BuildTextures())
    ok = media::WritePng(folder + texture.name, texture) && ok;
  ok = WriteText(folder + "hlsl.fx", media::EffectSource()) && ok;
  if (!ok) {
    std::fprintf(stderr, "%s: could not write the media into %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
