// Helpers of the reader tests: open a source, and print a whole tree as text so that two
// sources can be compared.
#pragma once

#include <string>

#include "platform/xfile.h"

namespace xfile_test {

// Parses the text as a .x file (FROMMEMORY) with the standard templates registered.
HRESULT OpenText(const std::string& text, IDirectXFileEnumObject** enumObject, bool registerStandard = true);
HRESULT OpenFile(const std::string& path, IDirectXFileEnumObject** enumObject);

// Every object through the interfaces: template GUID, name, id, the data bytes in hex and the
// nested objects, references as "ref 'name'".
std::string DumpTree(IDirectXFileEnumObject* enumObject);

// The same from the parsed document, data decoded member by member as the template says and
// strings printed as text, so that text, binary and compressed copies compare equal. Empty
// text with the error code in *result when the source fails to parse.
std::string DumpSource(const std::string& bytes, HRESULT* result);

std::string ReadBytes(const std::string& path);
std::string SharedFile(const char* name);
std::string FixtureFile(const char* name);

}  // namespace xfile_test
