// Preprocessor: directives (#define, #undef, #if family, #include, #line, #error, #pragma) and
// macro expansion over lexer tokens. The result is the token list the parser reads.
#pragma once

#include <string>
#include <vector>

#include "platform/shader/diagnostics.h"
#include "platform/shader/lexer.h"

namespace scanblur::shader {

// Supplies the text of #include files. includingFile is the name of the file holding the directive.
class IncludeHandler {
 public:
  virtual ~IncludeHandler() = default;
  virtual bool Open(bool systemInclude, const std::string& name, const std::string& includingFile,
                    std::string* resolvedName, std::string* content) = 0;
};

struct MacroDefinition {
  std::string name;
  std::string value;
};

std::vector<Token> Preprocess(const std::string& text, const std::string& fileName,
                              const std::vector<MacroDefinition>& defines, IncludeHandler* includes,
                              Diagnostics& diagnostics);

}  // namespace scanblur::shader
