/*
 * Checks where media files are looked for and what the path buffer holds after success and after
 * failure. The fixture gives each test its own temporary directory tree, makes the work folder
 * current and clears the environment setting, so the lookups run against known files. Tests then
 * create empty files or set the variable before searching. The final test covers the bounded text
 * copy on its own, without the tree.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/MediaLookup.h"

namespace {

// A scratch tree: <root>/work is the current directory, <root>/samples/media the media folder.
class MediaLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place and returns the same
    // buffer.
    char pattern[] = "/tmp/scanblur-media-XXXXXX";
    root = mkdtemp(pattern);
    mkdir((root + "/work").c_str(), 0755);
    mkdir((root + "/samples").c_str(), 0755);
    mkdir((root + "/samples/media").c_str(), 0755);
    char cwd[4096];
    // The current directory belongs to the whole process, so it is saved here for TearDown to
    // restore.
    previous = getcwd(cwd, sizeof cwd);
    ASSERT_EQ(chdir((root + "/work").c_str()), 0);
    unsetenv("SCANBLUR_SAMPLES_PATH");
  }
  void TearDown() override {
    // Leaves the scratch tree before it is deleted, so the process does not stay in a removed
    // directory.
    ASSERT_EQ(chdir(previous.c_str()), 0);
    unsetenv("SCANBLUR_SAMPLES_PATH");
    std::string command = "rm -rf '" + root + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  void Touch(const std::string& relative) {
    // An empty file is enough, since the lookup tests check paths and not contents.
    FILE* file = std::fopen((root + "/" + relative).c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
  }
  std::string root, previous;
};

TEST_F(MediaLookupTest, NamePresentInCurrentDirectoryResolvesToFullPath) {
  Touch("work/ufo.x");
  char path[MAX_PATH];
  EXPECT_EQ(FindMediaFile(path, MAX_PATH, "ufo.x"), S_OK);
  EXPECT_EQ(std::string(path), root + "/work/ufo.x");
}

TEST_F(MediaLookupTest, MissingDirectoryPartFallsBackToBareName) {
  Touch("work/ufo.x");
  char path[MAX_PATH];
  // The folder "models" does not exist, so the file is found by its last part in the current
  // directory. The result is then that bare name, not a full path as in the test above.
  EXPECT_EQ(FindMediaFile(path, MAX_PATH, "models\\ufo.x"), S_OK);
  EXPECT_STREQ(path, "ufo.x");
}

TEST_F(MediaLookupTest, FileOnlyInMediaFolder) {
  Touch("samples/media/map.x");
  setenv("SCANBLUR_SAMPLES_PATH", (root + "/samples").c_str(), 1);
  char path[MAX_PATH];
  EXPECT_EQ(FindMediaFile(path, MAX_PATH, "map.x"), S_OK);
  EXPECT_EQ(std::string(path), root + "/samples/media/map.x");
}

TEST_F(MediaLookupTest, NotFoundAnywhere) {
  setenv("SCANBLUR_SAMPLES_PATH", (root + "/samples").c_str(), 1);
  char path[MAX_PATH];
  EXPECT_EQ(FindMediaFile(path, MAX_PATH, "none.x"), HRESULT_FILE_NOT_FOUND);
  // After a failed search the buffer holds the name as it was asked for.
  EXPECT_STREQ(path, "none.x");
}

TEST_F(MediaLookupTest, NoSamplesSettingFailsWithEmptyPath) {
  setenv("SCANBLUR_SAMPLES_PATH", "", 1);
  char path[MAX_PATH];
  EXPECT_EQ(FindMediaFile(path, MAX_PATH, "none.x"), E_FAIL);
  EXPECT_STREQ(path, "");
}

TEST_F(MediaLookupTest, UnsetSettingFindsTheCheckoutsMedia) {
  char path[MAX_PATH];
  EXPECT_EQ(GetMediaSearchPath(path, MAX_PATH), S_OK);
  // Adjacent string literals are joined by the compiler, so SCANBLUR_SOURCE_DIR has to be defined
  // as a string literal.
  EXPECT_EQ(std::string(path), SCANBLUR_SOURCE_DIR "/media/");
  for (const char* name : {"hlsl.fx", "ufo.x", "map.x"}) {
    EXPECT_EQ(FindMediaFile(path, MAX_PATH, name), S_OK) << name;
    EXPECT_EQ(std::string(path), std::string(SCANBLUR_SOURCE_DIR "/media/") + name);
  }
}

TEST_F(MediaLookupTest, DirectoryIsNotAFile) {
  setenv("SCANBLUR_SAMPLES_PATH", (root + "/samples").c_str(), 1);
  char path[MAX_PATH];
  // The root exists but is a directory, so existence alone must not count as a match.
  EXPECT_EQ(FindMediaFile(path, MAX_PATH, root.c_str()), HRESULT_FILE_NOT_FOUND);
}

TEST_F(MediaLookupTest, BadArguments) {
  char path[8];
  EXPECT_EQ(FindMediaFile(nullptr, 8, "a"), E_INVALIDARG);
  EXPECT_EQ(FindMediaFile(path, 0, "a"), E_INVALIDARG);
  EXPECT_EQ(FindMediaFile(path, 8, nullptr), E_INVALIDARG);
  EXPECT_EQ(FindMediaFile(path, 8, "a-long-name.x"), E_FAIL);  // full path does not fit
  EXPECT_EQ(GetMediaSearchPath(nullptr, 8), E_INVALIDARG);
  EXPECT_EQ(GetMediaSearchPath(path, 0), E_INVALIDARG);
}

TEST_F(MediaLookupTest, SearchPathAppendsMediaFolderWhenItFits) {
  setenv("SCANBLUR_SAMPLES_PATH", "/opt/kit", 1);
  char path[MAX_PATH];
  EXPECT_EQ(GetMediaSearchPath(path, MAX_PATH), S_OK);
  EXPECT_STREQ(path, "/opt/kit/media/");
  // The sizes with terminator are 9 and 16 characters, on either side of this buffer's 12. The
  // base path is left in the buffer although the call fails.
  char small[12];  // "/opt/kit" fits, "/opt/kit/media/" does not
  EXPECT_EQ(GetMediaSearchPath(small, sizeof small), E_INVALIDARG);
  EXPECT_STREQ(small, "/opt/kit");
}

TEST(CopyTextBounded, Cases) {
  char out[16];
  std::memset(out, 'x', sizeof out);
  // The size counts the terminator, so 5 leaves room for four characters. Cutting the text short
  // still returns S_OK.
  EXPECT_EQ(CopyTextBounded(out, "abcdefghij", 5), S_OK);
  EXPECT_STREQ(out, "abcd");
  EXPECT_EQ(CopyTextBounded(out, "abc", 1), S_OK);
  EXPECT_STREQ(out, "");
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(CopyTextBounded(out, "ab", 6), S_OK);
  EXPECT_EQ(std::memcmp(out, "ab\0\0\0\0", 6), 0);  // rest filled with terminators
  // The byte just past the given size keeps its fill value, which shows that the padding stops at
  // the limit.
  EXPECT_EQ(out[6], 'x');
  EXPECT_EQ(CopyTextBounded(nullptr, "a", 4), E_INVALIDARG);
  EXPECT_EQ(CopyTextBounded(out, nullptr, 4), E_INVALIDARG);
  EXPECT_EQ(CopyTextBounded(out, "a", 0), E_INVALIDARG);
}

}  // namespace
