// Optimiser: constant folding (used while lowering emits each instruction), dead code removal and
// slot allocation, so that a program touches as little scratch memory as it needs.
#pragma once

#include "platform/shader/ir.h"

namespace scanblur::shader {

// The result of `op` when it is known without running it (constant operands or identities).
bool FoldInstruction(Op op, Operand a, Operand b, Operand c, Operand* result);

// Removes instructions whose results no output, kill or loop needs, then renumbers slots so that
// values whose lives do not overlap share one.
void Optimize(IrProgram& ir);

}  // namespace scanblur::shader
