// scanblur-icon-export FOLDER: writes every image of icon 101 as
// FOLDER/hicolor/<n>x<n>/apps/scanblur.png for the desktop's icon theme, decoded from the
// compiled-in resource as the program's windows decode it.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "platform/win32/gdi/icons.h"
#include "resources/resource_ids.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>  // a system include: its warnings are not ours

namespace {

std::vector<BYTE> ResourceBytes(LPCSTR name, LPCSTR type) {
  HMODULE module = GetModuleHandleA(nullptr);
  HRSRC found = FindResourceA(module, name, type);
  if (!found) return {};
  const BYTE* bytes = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
  return bytes ? std::vector<BYTE>(bytes, bytes + SizeofResource(module, found)) : std::vector<BYTE>();
}

bool MakeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    if (mkdir(path.substr(0, slash).c_str(), 0755) != 0 && errno != EEXIST) return false;
  return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

bool WritePng(const std::string& path, const scanblur::gdi::IconImage& image) {
  std::vector<DWORD> argb = scanblur::gdi::IconPixels(image);
  std::vector<unsigned char> rgba(argb.size() * 4);
  for (size_t i = 0; i < argb.size(); ++i) {
    rgba[i * 4 + 0] = (unsigned char)(argb[i] >> 16);
    rgba[i * 4 + 1] = (unsigned char)(argb[i] >> 8);
    rgba[i * 4 + 2] = (unsigned char)argb[i];
    rgba[i * 4 + 3] = (unsigned char)(argb[i] >> 24);
  }
  return stbi_write_png(path.c_str(), image.width, image.height, 4, rgba.data(), image.width * 4) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  // The group directory: a 6-byte header with the count at 4, then 14-byte entries whose last
  // two bytes are the id of the RT_ICON image.
  std::vector<BYTE> group = ResourceBytes(MAKEINTRESOURCEA(IDI_MAIN_ICON), RT_GROUP_ICON);
  size_t count = group.size() >= 6 ? (size_t)(group[4] | (group[5] << 8)) : 0;
  if (count == 0 || group.size() < 6 + count * 14) {
    std::fprintf(stderr, "scanblur-icon-export: icon %d has no images\n", IDI_MAIN_ICON);
    return 1;
  }
  for (size_t i = 0; i < count; ++i) {
    const BYTE* entry = group.data() + 6 + i * 14;
    WORD id = (WORD)(entry[12] | (entry[13] << 8));
    std::unique_ptr<scanblur::gdi::IconImage> image = scanblur::gdi::ParseIconImage(ResourceBytes(MAKEINTRESOURCEA(id), RT_ICON));
    if (!image || image->width != image->height) {
      std::fprintf(stderr, "scanblur-icon-export: image %d of icon %d is not a square 32-bit image\n", id, IDI_MAIN_ICON);
      return 1;
    }
    std::string size = std::to_string(image->width);
    std::string folder = std::string(argv[1]) + "/hicolor/" + size + "x" + size + "/apps";
    if (!MakeFolders(folder) || !WritePng(folder + "/scanblur.png", *image)) {
      std::fprintf(stderr, "scanblur-icon-export: cannot write %s/scanblur.png\n", folder.c_str());
      return 1;
    }
  }
  return 0;
}
