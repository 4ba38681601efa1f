#include <gtest/gtest.h>

#include "xfile/xfile_test_support.h"

using namespace xfile_test;

// Files written by real exporters: each parses, and nothing in its tree is laid out wrongly.
TEST(SharedFiles, EveryFileParses) {
  for (const char* name : {"test_cube_text.x", "test_cube_binary.x", "test_cube_compressed.x",
                           "kwxport_test_cubewithvcolors.x", "fromtruespace_bin32.x", "test.x",
                           "malformed_skinweights_oob.x"}) {
    SCOPED_TRACE(name);
    HRESULT hr;
    std::string dump = DumpSource(ReadBytes(SharedFile(name)), &hr);
    EXPECT_EQ(hr, S_OK);
    EXPECT_NE(dump.find("Mesh 3D82AB44"), std::string::npos);
    EXPECT_EQ(dump.find("<layout mismatch>"), std::string::npos);
  }
}

TEST(SharedFiles, TheThreeCubesGiveTheSameData) {
  HRESULT hr;
  std::string text = DumpSource(ReadBytes(SharedFile("test_cube_text.x")), &hr);
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(DumpSource(ReadBytes(SharedFile("test_cube_binary.x")), &hr), text);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(DumpSource(ReadBytes(SharedFile("test_cube_compressed.x")), &hr), text);
  EXPECT_EQ(hr, S_OK);
}
