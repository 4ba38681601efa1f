// Parser: preprocessed tokens to the syntax tree. Reports syntax errors and recovers at the next
// statement or declaration, so that one run lists several.
#pragma once

#include <vector>

#include "platform/shader/ast.h"
#include "platform/shader/lexer.h"

namespace scanblur::shader {

Program Parse(const std::vector<Token>& tokens, Diagnostics& diagnostics);

}  // namespace scanblur::shader
