// The media in the repository are exactly what the generator writes, and the background's
// materials name textures that exist.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

// Checks the media folder in two ways: one test runs the generator into a temporary directory and
// compares the results with the folder in both directions, the other follows the texture names
// inside map.x. Files are read in binary mode, so the comparison is byte for byte.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const fs::path kMedia = fs::path(SCANBLUR_SOURCE_DIR) / "media";

// Limits the check for ungenerated files to these asset types, so anything else in the folder is
// ignored. The match is case-sensitive.
bool IsMediaFile(const fs::path& p) {
  std::string ext = p.extension().string();
  return ext == ".x" || ext == ".png" || ext == ".bmp" || ext == ".fx";
}

TEST(CommittedMedia, MatchTheGeneratorOutput) {
  fs::path generator = fs::path(SCANBLUR_BINARY_DIR) / "media/tools/scanblur-media-generator";
  ASSERT_TRUE(fs::exists(generator)) << generator;
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char pattern[] = "/tmp/scanblur-media-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  fs::path out = pattern;
  std::string command = generator.string() + " " + out.string();
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  std::set<std::string> generated;
  for (const fs::directory_entry& e : fs::directory_iterator(out)) {
    std::string name = e.path().filename().string();
    generated.insert(name);
    EXPECT_TRUE(fs::exists(kMedia / name)) << name << " is generated but not committed";
    if (fs::exists(kMedia / name)) {
      // Comparing inside EXPECT_TRUE keeps whole binary files out of the failure message.
      EXPECT_TRUE(ReadFile(e.path()) == ReadFile(kMedia / name)) << name << " differs";
    }
  }
  for (const char* required : {"ufo.x", "map.x", "hlsl.fx"}) EXPECT_EQ(generated.count(required), 1u) << required;
  for (const fs::directory_entry& e : fs::directory_iterator(kMedia)) {
    if (e.is_regular_file() && IsMediaFile(e.path())) {
      EXPECT_EQ(generated.count(e.path().filename().string()), 1u) << e.path() << " is committed but not generated";
    }
  }
  fs::remove_all(out);
}

TEST(CommittedMedia, BackgroundTexturesExist) {
  std::string map = ReadFile(kMedia / "map.x");
  int textures = 0;
  for (size_t at = map.find("TextureFilename"); at != std::string::npos; at = map.find("TextureFilename", at + 1)) {
    size_t open = map.find('"', at), close = map.find('"', open + 1);
    ASSERT_NE(close, std::string::npos);
    // Takes the text between the quotes: with quotes at 18 and 24, the name starts at 19 and is 5
    // characters long.
    std::string name = map.substr(open + 1, close - open - 1);
    EXPECT_EQ(name.find_first_of("/\\"), std::string::npos) << name << " is not a bare file name";
    EXPECT_TRUE(fs::exists(kMedia / name)) << name;
    ++textures;
  }
  // Without this, a map.x that names no textures would pass with the loop never entered.
  EXPECT_GT(textures, 0);
}

}  // namespace
