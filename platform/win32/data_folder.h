// The data folder of this build: what the samples setting holds while SCANBLUR_SAMPLES_PATH is
// unset. A program built in a checkout has the source tree; an installed program has the data
// folder beside its own folder, found from where it runs, so an installed tree can be moved.
#pragma once

#include <string>

namespace scanblur {

// Null when this build has none.
const char* BuildDataFolder();

// The folder that `relative` names from the folder holding `program`, with "." and ".." taken
// out ("/usr/bin/scanblur", "../share/scanblur": "/usr/share/scanblur"); empty when `program` is
// not an absolute path.
std::string FolderBesideProgram(const std::string& program, const std::string& relative);

}  // namespace scanblur
