/*
 * Exercises the X file reader at two levels. Most tests hand bytes to DumpSource, which parses
 * them into text, and then compare the text of two forms of a file or search it for an expected
 * piece; malformed input is judged by its HRESULT alone. The remaining tests go through the
 * COM-style interfaces: a file object creates an enumerator, the enumerator yields top-level
 * objects, and those yield their children. On that path templates have to be registered before the
 * enumerator is created, and each pointer received is a reference that the test must release.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/win32.h"
#include "xfile/xfile_test_support.h"

using namespace xfile_test;

// Files written by real exporters: each parses, and nothing in its tree is laid out wrongly.
TEST(SharedFiles, EveryFileParses) {
  // The directory is a string literal set at build time; an empty one skips the test, so a build
  // without the shared data does not fail.
  if (!SCANBLUR_SHARED_DIR[0]) GTEST_SKIP() << "no shared test data";
  for (const char* name : {"test_cube_text.x", "test_cube_binary.x", "test_cube_compressed.x",
                           "kwxport_test_cubewithvcolors.x", "fromtruespace_bin32.x", "test.x",
                           "malformed_skinweights_oob.x"}) {
    // Adds the file name to failure messages, which would otherwise look alike for each turn of
    // the loop.
    SCOPED_TRACE(name);
    HRESULT hr;
    std::string dump = DumpSource(ReadBytes(SharedFile(name)), &hr);
    EXPECT_EQ(hr, S_OK);
    // The dump writes a template's name, a space and its id, so this piece matches a Mesh record
    // at any depth by its name and the first eight digits of its id.
    EXPECT_NE(dump.find("Mesh 3D82AB44"), std::string::npos);
    // The marker appears when the bytes of an object do not match its template exactly, whether
    // too few or too many.
    EXPECT_EQ(dump.find("<layout mismatch>"), std::string::npos);
  }
}

TEST(SharedFiles, TheThreeCubesGiveTheSameData) {
  if (!SCANBLUR_SHARED_DIR[0]) GTEST_SKIP() << "no shared test data";
  HRESULT hr;
  std::string text = DumpSource(ReadBytes(SharedFile("test_cube_text.x")), &hr);
  // The text form is the yardstick for the other two, so nothing after a failure here would mean
  // anything.
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(DumpSource(ReadBytes(SharedFile("test_cube_binary.x")), &hr), text);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(DumpSource(ReadBytes(SharedFile("test_cube_compressed.x")), &hr), text);
  EXPECT_EQ(hr, S_OK);
}

TEST(Fixtures, EveryFormOfTheSceneGivesTheSameData) {
  HRESULT hr;
  std::string text = DumpSource(ReadBytes(FixtureFile("scene_text.x")), &hr);
  ASSERT_EQ(hr, S_OK);
  // Numbers are followed by a comma and strings are not, so the two words stand side by side; the
  // semicolon closes each member.
  EXPECT_NE(text.find("Tag 5C0BA2A1-0F1E-4D3C-8B7A-112233445566 'Greeting' {count=2,;words=\"hello\"\"world\";}"),
            std::string::npos)
      << text;
  for (const char* name : {"scene_binary.x", "scene_binary64.x", "scene_bzip.x", "scene_tzip.x"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(DumpSource(ReadBytes(FixtureFile(name)), &hr), text);
    EXPECT_EQ(hr, S_OK);
  }
}

// The scene through the interfaces: order, names, ids, data, references.
TEST(Fixtures, TheSceneThroughTheInterfaces) {
  IDirectXFileEnumObject* enumObject = nullptr;
  // OpenFile has released its file object by the time it returns, so everything below also shows
  // that the enumerator works without it.
  ASSERT_EQ(OpenFile(FixtureFile("scene_binary.x"), &enumObject), S_OK);
  IDirectXFileData* tag = nullptr;
  ASSERT_EQ(enumObject->GetNextDataObject(&tag), S_OK);
  DWORD size = 0;
  void* data = nullptr;
  // With a member name, GetData gives the address and size of that member alone; with null, as
  // further down, it gives the whole record.
  ASSERT_EQ(tag->GetData("words", &size, &data), S_OK);
  ASSERT_EQ(size, 2 * sizeof(char*));
  const char* second = nullptr;  // members are packed, so the pointer may be unaligned
  std::memcpy(&second, static_cast<char*>(data) + sizeof(char*), sizeof second);
  EXPECT_STREQ(second, "world");
  ASSERT_EQ(tag->GetData(nullptr, &size, &data), S_OK);
  // The four-byte count is followed directly by two pointers: 20 bytes with 8-byte pointers.
  // Natural alignment would pad the count and give 24.
  EXPECT_EQ(size, 4 + 2 * sizeof(char*));
  EXPECT_EQ(*static_cast<DWORD*>(data), 2u);
  EXPECT_EQ(tag->GetData("nothing", &size, &data), DXFILEERR_BADDATAREFERENCE);

  IDirectXFileData* material = nullptr;
  IDirectXFileData* world = nullptr;
  ASSERT_EQ(enumObject->GetNextDataObject(&material), S_OK);
  ASSERT_EQ(enumObject->GetNextDataObject(&world), S_OK);
  // A non-null starting value, never dereferenced, makes the check below prove that the failing
  // call itself wrote null.
  IDirectXFileData* none = reinterpret_cast<IDirectXFileData*>(1);
  EXPECT_EQ(enumObject->GetNextDataObject(&none), DXFILEERR_NOMOREOBJECTS);
  EXPECT_EQ(none, nullptr);
  const GUID* type = nullptr;
  ASSERT_EQ(world->GetType(&type), S_OK);
  EXPECT_EQ(*type, TID_D3DRMFrame);

  // Names: the size asked for first, then too small, then the text.
  DWORD length = 0;
  ASSERT_EQ(world->GetName(nullptr, &length), S_OK);
  // Five letters and the terminating zero.
  EXPECT_EQ(length, 6u);
  char name[8];
  // One byte short: room for the letters but not for the zero, which has to be refused rather than
  // cut off.
  length = 5;
  EXPECT_EQ(world->GetName(name, &length), DXFILEERR_BADVALUE);
  // The length is both the room offered and the size returned, so it is set again before each call
  // that fills the buffer.
  length = sizeof name;
  ASSERT_EQ(world->GetName(name, &length), S_OK);
  EXPECT_STREQ(name, "World");

  enumObject->Release();  // the objects keep the document alive
  IDirectXFileObject* child = nullptr;
  std::vector<std::string> children;
  // Any failure ends the loop, so the check after it confirms that the cause was the end of the
  // children, and that asking once more gives the same answer.
  while (SUCCEEDED(world->GetNextObject(&child))) {
    length = sizeof name;
    child->GetName(name, &length);
    children.push_back(name);
    child->Release();
  }
  // Children come in file order, and one without a name reports an empty string rather than an
  // error.
  EXPECT_EQ(children, (std::vector<std::string>{"", "Ufo", "Empty"}));
  EXPECT_EQ(world->GetNextObject(&child), DXFILEERR_NOMOREOBJECTS);

  // The mesh's material list refers to "Red" by name; the reference is not a data object.
  IDirectXFileEnumObject* again = nullptr;
  ASSERT_EQ(OpenFile(FixtureFile("scene_text.x"), &again), S_OK);
  IDirectXFileData* mesh = nullptr;
  GUID ufo = {0xA1B2C3D4, 0x0001, 0x0002, {0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A}};
  ASSERT_EQ(again->GetDataObjectById(ufo, &mesh), S_OK);
  GUID id{};
  mesh->GetId(&id);
  EXPECT_EQ(id, ufo);
  IDirectXFileObject* list = nullptr;
  // Steps to the third child. The pointer is reused, so the child before it is released first; on
  // the first turn there is none yet.
  for (int i = 0; i < 3; ++i) {
    if (list) list->Release();
    ASSERT_EQ(mesh->GetNextObject(&list), S_OK);
  }
  IDirectXFileData* listData = nullptr;
  // QueryInterface adds a reference of its own, so list and listData are both released at the end
  // even though they stand for one object.
  ASSERT_EQ(list->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&listData)), S_OK);
  IDirectXFileObject* first = nullptr;
  ASSERT_EQ(listData->GetNextObject(&first), S_OK);
  // Again a non-null start, to show that a refused QueryInterface clears the pointer.
  IDirectXFileData* notData = reinterpret_cast<IDirectXFileData*>(1);
  EXPECT_EQ(first->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&notData)), E_NOINTERFACE);
  EXPECT_EQ(notData, nullptr);
  IDirectXFileDataReference* reference = nullptr;
  ASSERT_EQ(first->QueryInterface(IID_IDirectXFileDataReference, reinterpret_cast<void**>(&reference)), S_OK);
  IDirectXFileData* resolved = nullptr;
  ASSERT_EQ(reference->Resolve(&resolved), S_OK);
  length = sizeof name;
  resolved->GetName(name, &length);
  EXPECT_STREQ(name, "Red");
  // The pointers have different interface types, so the list's element type is spelled out as
  // their common base; a bare braced list would not compile.
  for (IUnknown* object : std::initializer_list<IUnknown*>{resolved, reference, first, listData, list, mesh, again,
                                                           world, material, tag})
    object->Release();
}

// One row of the two text syntax tables. The strings are borrowed pointers, so text built at run
// time must outlive the table. The expected piece is looked for anywhere in the dump, and the
// table of malformed sources leaves it empty.
struct ParseCase {
  const char* name;
  const char* body;  // after the text header
  HRESULT result;
  const char* expect;  // a piece of the dump, when it parses
};

TEST(TextSyntax, WhatTheReaderAccepts) {
  // Integers too large for their member keep only the low bits: 65537 in a WORD is 65537 - 65536 =
  // 1, and 4294967301 in a DWORD is 4294967301 - 4294967296 = 5. Reals are printed in short form,
  // so 1.5e1 comes back as 15.
  const ParseCase cases[] = {
      {"comments of both kinds", "# one\n// two\nVector v { 1; 2; 3; } // three", S_OK, "'v' {x=1,;y=2,;z=3,;}"},
      {"name and id", "Vector v <01020304-0506-0708-090A-0B0C0D0E0F10> { 1;2;3; }", S_OK,
       "'v' 01020304-0506-0708-090A-0B0C0D0E0F10 {"},
      {"no name", "Vector { 1.5e1, -2, .25 }", S_OK, "'' {x=15,;y=-2,;z=0.25,;}"},
      {"separators left out or doubled", "Coords2d { 1 2 } Coords2d {;;3;;,4;,}", S_OK, "{u=3,;v=4,;}"},
      {"template names ignore case", "texturefilename { \"a b.png\"; }", S_OK, "{filename=\"a b.png\";}"},
      {"integers written as reals", "MeshFace { 2.0; 7, 8; }", S_OK, "{nFaceVertexIndices=2,;faceVertexIndices=7,8,;}"},
      {"unknown templates are passed over", "Unknown u { 1; { nested } } Vector after { 1;2;3; }", S_OK,
       "Vector 3D82AB5E-62DA-11CF-AB39-0020AF71E433 'after'"},
      {"a template declared in the file", "template Pair { <11111111-2222-3333-4444-555555555555> WORD a; DOUBLE b; }\n"
       "Pair p { 7; 0.5; }", S_OK, "{a=7,;b=0.5,;}"},
      {"arrays of several dimensions", "template Grid { <11111111-2222-3333-4444-555555555555> DWORD w; DWORD h; "
       "array UCHAR cells[w][h]; }\nGrid { 2; 3; 1,2,3,4,5,6; }", S_OK, "cells=1,2,3,4,5,6,;"},
      {"restricted and open templates", "template A { <11111111-2222-3333-4444-555555555555> [Vector, Coords2d <F6F23F44-7686-11CF-8F52-0040333594A3>] }\n"
       "template B { <11111111-2222-3333-4444-555555555556> [...] }\nA { Vector { 1;2;3; } } B {}", S_OK, "  Vector"},
      {"references by name, id or both", "Frame f { { a } { <01020304-0506-0708-090A-0B0C0D0E0F10> } { b <01020304-0506-0708-090A-0B0C0D0E0F10> } }", S_OK,
       "  ref 'a'\n  ref '' 01020304"},
      {"signed, explicit plus and oversized integers",
       "template I { <11111111-2222-3333-4444-555555555555> SDWORD a; DWORD b; WORD c; DWORD d; }\n"
       "I { -7; +8; 65537; 4294967301; }", S_OK, "{a=4294967289,;b=8,;c=1,;d=5,;}"},
      {"empty file body", "", S_OK, ""},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    HRESULT hr;
    std::string dump = DumpSource(std::string("xof 0303txt 0032\n") + c.body, &hr);
    EXPECT_EQ(hr, c.result);
    EXPECT_NE(dump.find(c.expect), std::string::npos) << dump;
    // A piece can match while another object in the same source is laid out wrongly, so the whole
    // dump is searched for the marker.
    EXPECT_EQ(dump.find("<layout mismatch>"), std::string::npos);
  }
}

TEST(TextSyntax, MalformedSourcesFailWithACode) {
  // The braces balance, so depth is the only thing left for the reader to object to.
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "Frame {";
  for (int i = 0; i < 100; ++i) deep += "}";
  // Loop has no member that could end the nesting, so laying one out would never finish.
  std::string selfNested = "template Loop { <11111111-2222-3333-4444-555555555555> Loop inner; }\nLoop { 1; }";
  // Each Fork holds two more, so the work would double with each level: ten levels down there are
  // already 1024.
  std::string wideLoop =
      "template Fork { <11111111-2222-3333-4444-555555555555> array Fork f[2]; }\nFork { }";
  // The size cases aim at arithmetic as well as limits. With a = 65536, a*a*a is 2^48, whose low
  // 32 bits are all zero, so a product kept in 32 bits would look like an empty array. The count
  // 4000000000 fits in a DWORD, but at four bytes each its byte size does not.
  const ParseCase cases[] = {
      {"truncated object", "Vector v { 1; 2;", DXFILEERR_PARSEERROR, ""},
      {"unterminated string", "TextureFilename { \"abc; }", DXFILEERR_PARSEERROR, ""},
      {"bad token", "Vector v { 1; 2; > }", DXFILEERR_PARSEERROR, ""},
      {"word where a number belongs", "Vector v { 1; two; 3; }", DXFILEERR_PARSEERROR, ""},
      {"bad id", "Vector v <0102-zz> { 1;2;3; }", DXFILEERR_PARSEERROR, ""},
      {"negative array size", "MeshFace { -1; 1; }", DXFILEERR_BADARRAYSIZE, ""},
      {"array size past the bytes left", "MeshFace { 4000000000; 1, 2; }", DXFILEERR_BADARRAYSIZE, ""},
      {"array size in the billions of billions", "template G { <11111111-2222-3333-4444-555555555555> DWORD a; "
       "array DWORD c[a][a][a]; }\nG { 65536; 1; }", DXFILEERR_BADARRAYSIZE, ""},
      {"array size from a member not yet read", "template T { <11111111-2222-3333-4444-555555555555> array DWORD c[n]; DWORD n; }",
       DXFILEERR_PARSEERROR, ""},
      {"member of an undeclared template", "template T { <11111111-2222-3333-4444-555555555555> Missing m; }\nT { 1; }",
       DXFILEERR_NOTEMPLATE, ""},
      {"nesting too deep", deep.c_str(), DXFILEERR_PARSEERROR, ""},
      {"template containing itself", selfNested.c_str(), DXFILEERR_PARSEERROR, ""},
      {"template forking into itself", wideLoop.c_str(), DXFILEERR_PARSEERROR, ""},
      {"empty reference", "Frame { { } }", DXFILEERR_BADDATAREFERENCE, ""},
      {"stray close brace", "}", DXFILEERR_PARSEERROR, ""},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    HRESULT hr;
    // The text is dropped on purpose: DumpSource returns an empty string for a failed parse, so
    // only the code tells the cases apart.
    DumpSource(std::string("xof 0303txt 0032\n") + c.body, &hr);
    EXPECT_EQ(hr, c.result);
  }
}

TEST(Headers, BadHeadersAndBinaryStreams) {
  struct Case {
    const char* name;
    // A std::string, because the binary cases contain zero bytes. Those cases pass their length
    // explicitly, 16 header bytes plus the rest, since a plain literal would stop at the first
    // zero. A new case needs its length counted the same way.
    std::string bytes;
    // Each stage has its own code. The binary name claims 65535 characters with none following;
    // the binary list claims 0x40000000 entries, which at four bytes each is exactly 2^32 and
    // would wrap to zero in 32 bits. In the last case the literal is split before CK because C is
    // a hex digit and would be taken into the escape.
    HRESULT result;
  } cases[] = {
      {"too short", "xof 03", DXFILEERR_BADFILETYPE},
      {"not xof", "xif 0303txt 0032", DXFILEERR_BADFILETYPE},
      {"version 2 major", "xof 0203txt 0032", DXFILEERR_BADFILEVERSION},
      {"unknown format", "xof 0303zip 0032", DXFILEERR_BADFILECOMPRESSIONTYPE},
      {"float size 16", "xof 0303txt 0016", DXFILEERR_BADFILEFLOATSIZE},
      {"binary name past the end", std::string("xof 0303bin 0032\x01\x00\xff\xff\x00\x00", 22), DXFILEERR_PARSEERROR},
      {"binary list past the end", std::string("xof 0303bin 0032\x06\x00\x00\x00\x00\x40\x01\x00\x00\x00", 26),
       DXFILEERR_PARSEERROR},
      {"binary odd byte", std::string("xof 0303bin 0032\x0a", 17), DXFILEERR_PARSEERROR},
      {"compressed without blocks", "xof 0303bzip0032", DXFILEERR_BADFILE},
      {"compressed block without its mark", std::string("xof 0303bzip0032\x20\x00\x00\x00\x10\x00\x04\x00XX\x03\x00", 28),
       DXFILEERR_BADFILE},
      {"compressed block past the declared size",
       std::string("xof 0303bzip0032\x11\x00\x00\x00\x10\x00\x04\x00" "CK\x03\x00", 28), DXFILEERR_BADFILE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HRESULT hr;
    DumpSource(c.bytes, &hr);
    EXPECT_EQ(hr, c.result);
  }
}

TEST(Interfaces, SourcesAndTemplateBlocks) {
  IDirectXFile* file = nullptr;
  ASSERT_EQ(DirectXFileCreate(&file), S_OK);
  // Starts non-null so that the failed open can be seen to clear it.
  IDirectXFileEnumObject* enumObject = reinterpret_cast<IDirectXFileEnumObject*>(1);
  EXPECT_EQ(file->CreateEnumObject(const_cast<char*>("no/such/file.x"), DXFILELOAD_FROMFILE, &enumObject),
            DXFILEERR_FILENOTFOUND);
  EXPECT_EQ(enumObject, nullptr);
  // Paths may use backslashes.
  std::string backslashed = FixtureFile("scene_text.x");
  // Replaces every separator, the ones in the directory part included, not just the one before the
  // file name.
  for (char& c : backslashed)
    if (c == '/') c = '\\';
  ASSERT_EQ(file->CreateEnumObject(const_cast<char*>(backslashed.c_str()), DXFILELOAD_FROMFILE, &enumObject), S_OK);
  enumObject->Release();
  // Without the standard templates a Mesh is an unknown record and is passed over.
  std::string mesh = "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }";
  // Describes the text by pointer and size without owning it; mesh must stay unchanged because the
  // same description is opened again below.
  DXFILELOADMEMORY memory = {mesh.data(), static_cast<DWORD>(mesh.size())};
  ASSERT_EQ(file->CreateEnumObject(&memory, DXFILELOAD_FROMMEMORY, &enumObject), S_OK);
  IDirectXFileData* data = nullptr;
  // Skipping is silent: creating the enumerator succeeds, and the source simply has no objects to
  // give.
  EXPECT_EQ(enumObject->GetNextDataObject(&data), DXFILEERR_NOMOREOBJECTS);
  enumObject->Release();
  // A template block holds templates only.
  std::string withData = "xof 0303txt 0032\ntemplate T { <11111111-2222-3333-4444-555555555555> DWORD a; }\nT { 1; }";
  // The block has a valid template followed by an object of it, and the object makes the call
  // fail.
  EXPECT_EQ(file->RegisterTemplates(withData.data(), static_cast<DWORD>(withData.size())), DXFILEERR_PARSEERROR);
  // Registering on the same file object still works after the rejected block.
  ASSERT_EQ(file->RegisterTemplates(const_cast<unsigned char*>(D3DRM_XTEMPLATES), D3DRM_XTEMPLATE_BYTES), S_OK);
  // The same bytes now give a Mesh, since this enumerator is created after the templates were
  // registered.
  ASSERT_EQ(file->CreateEnumObject(&memory, DXFILELOAD_FROMMEMORY, &enumObject), S_OK);
  ASSERT_EQ(enumObject->GetNextDataObject(&data), S_OK);
  const GUID* type = nullptr;
  data->GetType(&type);
  EXPECT_EQ(*type, TID_D3DRMMesh);
  data->Release();
  enumObject->Release();
  file->Release();
}

TEST(Interfaces, AResourceOfTheProgram) {
  static const char scene[] = "xof 0303txt 0032\nFrame InResource { }";
  // The size leaves out the literal's terminating zero, which is not part of the file. The null
  // module here matches the null module in the request below.
  ASSERT_TRUE(RegisterModuleResource(nullptr, "XFILE_TEST_SCENE", "XFILE", scene, sizeof scene - 1));
  IDirectXFile* file = nullptr;
  ASSERT_EQ(DirectXFileCreate(&file), S_OK);
  ASSERT_EQ(file->RegisterTemplates(const_cast<unsigned char*>(D3DRM_XTEMPLATES), D3DRM_XTEMPLATE_BYTES), S_OK);
  DXFILELOADRESOURCE resource = {nullptr, "xfile_test_scene", "xfile"};  // names ignore case
  IDirectXFileEnumObject* enumObject = nullptr;
  ASSERT_EQ(file->CreateEnumObject(&resource, DXFILELOAD_FROMRESOURCE, &enumObject), S_OK);
  IDirectXFileData* frame = nullptr;
  ASSERT_EQ(enumObject->GetNextDataObject(&frame), S_OK);
  char name[32];
  DWORD length = sizeof name;
  frame->GetName(name, &length);
  EXPECT_STREQ(name, "InResource");
  frame->Release();
  enumObject->Release();
  DXFILELOADRESOURCE missing = {nullptr, "NO_SUCH_SCENE", "XFILE"};
  // A missing resource has a code of its own, distinct from the one for a missing file.
  EXPECT_EQ(file->CreateEnumObject(&missing, DXFILELOAD_FROMRESOURCE, &enumObject), DXFILEERR_RESOURCENOTFOUND);
  file->Release();
}

namespace {

// Copies the value's bytes as they lie in memory, so on a little-endian machine Word(10) is 0A 00.
// The explicit length keeps the zero bytes, which would otherwise end the string.
std::string Word(uint16_t value) { return std::string(reinterpret_cast<const char*>(&value), 2); }
std::string Dword(uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }
// Token 1, a 32-bit length, then the characters with no terminating zero: "v" becomes 01 00 01 00
// 00 00 76.
std::string NameToken(const std::string& name) { return Word(1) + Dword(uint32_t(name.size())) + name; }

}  // namespace

TEST(Headers, BinaryObjectsOfUnknownTemplatesArePassedOver) {
  float xyz[3] = {1.5f, -2.0f, 3.0f};
  // Tokens 10 and 11 open and close a brace. Unknown holds a list of two integers, a reference in
  // braces and a nested object, so the reader must step over payloads by their counts and match
  // braces by depth. The list value 1 has the same leading bytes as a name token, so reading it as
  // a token would lose the place. Vector v follows with a list of three floats.
  std::string body = NameToken("Unknown") + Word(10) + Word(6) + Dword(2) + Dword(1) + Dword(2) + Word(10) +
                     NameToken("ref") + Word(11) + NameToken("Inner") + Word(10) + Word(11) + Word(11) +
                     NameToken("Vector") + NameToken("v") + Word(10) + Word(7) + Dword(3) +
                     std::string(reinterpret_cast<const char*>(xyz), 12) + Word(11);
  HRESULT hr;
  std::string dump = DumpSource("xof 0303bin 0032" + body, &hr);
  EXPECT_EQ(hr, S_OK);
  // Compares the entire dump rather than a piece, so any trace of the skipped object would show.
  EXPECT_EQ(dump, "Vector 3D82AB5E-62DA-11CF-AB39-0020AF71E433 'v' {x=1.5,;y=-2,;z=3,;}\n");
}
