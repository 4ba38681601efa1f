/*
 * Checks the Win32 kernel, registry and data folder functions against fixed expectations on a
 * POSIX system. Most tests walk a table of cases and compare both the returned status and the
 * buffers filled in. The registry test drives its answers through an environment variable, so it
 * changes process state and clears that variable at the end. The folder test needs no files, since
 * it compares only the computed path strings.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/win32.h"
#include "platform/win32/data_folder.h"

namespace {

TEST(Kernel, FullPathNames) {
  struct Case {
    const char* name;
    const char* input;
    const char* expected;
    const char* filePart;
  } cases[] = {
      {"absolute", "/a/b/c.x", "/a/b/c.x", "c.x"},
      {"backslashes", "\\a\\b\\c.x", "/a/b/c.x", "c.x"},
      {"dots", "/a/./b/../c.x", "/a/c.x", "c.x"},
      {"above root", "/../c.x", "/c.x", "c.x"},
      {"trailing slash", "/a/b/", "/a/b/", nullptr},
  };
  for (const Case& c : cases) {
    char buffer[64];
    char* part = nullptr;
    // The expected length excludes the terminator. The part pointer must point at the last name
    // inside the buffer, or be null when the path ends in a slash.
    DWORD length = GetFullPathNameA(c.input, sizeof buffer, buffer, &part);
    EXPECT_EQ(std::string(buffer), c.expected) << c.name;
    EXPECT_EQ(length, std::string(c.expected).size()) << c.name;
    if (c.filePart)
      EXPECT_STREQ(part, c.filePart) << c.name;
    else
      EXPECT_EQ(part, nullptr) << c.name;
  }
  char tiny[4];
  // When the buffer is too small the result counts the terminator: 8 characters plus 1 is 9.
  EXPECT_EQ(GetFullPathNameA("/a/b/c.x", sizeof tiny, tiny, nullptr), 9u);  // size needed
  EXPECT_EQ(GetFullPathNameA("", sizeof tiny, tiny, nullptr), 0u);
}

TEST(Kernel, StringsAndArithmetic) {
  char out[6];
  // The limit of 4 includes the terminator, so three characters are copied.
  EXPECT_STREQ(lstrcpynA(out, "abcdefgh", 4), "abc");
  EXPECT_EQ(lstrcmpiA("Frame01", "frame01"), 0);
  // Holds only when case is ignored: as bytes, 'a' (97) comes after 'B' (66).
  EXPECT_LT(lstrcmpiA("a", "B"), 0);
  EXPECT_EQ(MulDiv(12, 96, 72), 16);
  // 61 * 48 / 72 is 40.67, rounded to the nearest integer rather than cut to 40; the negative case
  // mirrors it.
  EXPECT_EQ(MulDiv(61, 48, 72), 41);
  EXPECT_EQ(MulDiv(-61, 48, 72), -41);
  EXPECT_EQ(MulDiv(1, 1, 0), -1);
}

TEST(Kernel, CounterIsNanosecondsAndMonotonic) {
  LARGE_INTEGER frequency, first, second;
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(frequency.QuadPart, 1000000000);
  QueryPerformanceCounter(&first);
  Sleep(2);
  QueryPerformanceCounter(&second);
  // The 2 ms sleep is 2,000,000 ticks at one tick per nanosecond.
  EXPECT_GE(second.QuadPart - first.QuadPart, 2000000);
}

TEST(Kernel, ProbingFiles) {
  EXPECT_EQ(CreateFileA("/nonexistent/file", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  HANDLE file = CreateFileA("/proc/self/status", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // One byte more than is read, and zeroed, so head stays a terminated string.
  char head[5] = {};
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(file, head, 4, &got, nullptr));
  EXPECT_EQ(got, 4u);
  EXPECT_STREQ(head, "Name");
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

TEST(Registry, SamplesSettingFollowsTheEnvironment) {
  struct Case {
    const char* name;
    const char* variable;  // null: unset
    const char* value;     // null: no key
  } cases[] = {
      {"set", "/opt/kit", "/opt/kit"},
      {"unset: the data folder of this build, the checkout", nullptr, SCANBLUR_SOURCE_DIR},
      {"set and empty: no setting", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.variable)
      setenv("SCANBLUR_SAMPLES_PATH", c.variable, 1);
    else
      unsetenv("SCANBLUR_SAMPLES_PATH");
    HKEY key = nullptr;
    // The variable is changed between openings in one process, so each opening must see its
    // current value.
    LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, SCANBLUR_SAMPLES_KEY, 0, KEY_READ, &key);
    if (!c.value) {
      EXPECT_EQ(opened, ERROR_FILE_NOT_FOUND);
      continue;
    }
    ASSERT_EQ(opened, ERROR_SUCCESS);
    char value[4096];
    DWORD size = sizeof value, type = 0;
    EXPECT_EQ(RegQueryValueExA(key, SCANBLUR_SAMPLES_VALUE, nullptr, &type, (LPBYTE)value, &size), ERROR_SUCCESS);
    EXPECT_STREQ(value, c.value);
    EXPECT_EQ(type, (DWORD)REG_SZ);
    // Four bytes cannot hold the path, so the query must report that more data exists instead of
    // succeeding with a cut value.
    DWORD small = 4;
    EXPECT_EQ(RegQueryValueExA(key, SCANBLUR_SAMPLES_VALUE, nullptr, nullptr, (LPBYTE)value, &small), ERROR_MORE_DATA);
    RegCloseKey(key);
  }
  HKEY other = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Other", 0, KEY_READ, &other), ERROR_FILE_NOT_FOUND);
  unsetenv("SCANBLUR_SAMPLES_PATH");
}

TEST(DataFolder, BesideTheProgram) {
  struct Case {
    const char* program;
    const char* relative;
    const char* folder;
  } cases[] = {
      {"/usr/bin/scanblur", "../share/scanblur", "/usr/share/scanblur"},
      {"/opt/sb/bin/scanblur-headless", "../share/scanblur", "/opt/sb/share/scanblur"},
      {"/tmp/p/./bin//scanblur", "./../share/./scanblur", "/tmp/p/share/scanblur"},
      {"/usr/games/scanblur", "../../../../data", "/data"},  // above the root stays at the root
      {"/scanblur", "..", "/"},
      {"bin/scanblur", "../share/scanblur", ""},                         // not absolute
  };
  // The program's own name is dropped before the relative path applies: /usr/bin/scanblur gives
  // /usr/bin, ".." leads to /usr, and share/scanblur is appended.
  for (const Case& c : cases)
    EXPECT_EQ(scanblur::FolderBesideProgram(c.program, c.relative), c.folder) << c.program << " + " << c.relative;
}

}  // namespace
