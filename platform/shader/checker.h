// Checker: resolves names and overloads, gives every expression its type, checks conversions,
// lvalues, control flow and recursion. Lowering relies on a program that passed it.
#pragma once

#include "platform/shader/ast.h"

namespace scanblur::shader {

void Check(Program& program, Diagnostics& diagnostics);

// Conversion rules shared with lowering: whether `from` converts implicitly to `to`, at what cost
// (0 exact, 1 base type change, 2 shape change), and whether components are dropped.
bool ImplicitlyConvertible(const Type& from, const Type& to, int* cost, bool* truncates);
// The type both operands of an arithmetic operator convert to; an Error type when there is none.
Type CommonType(const Type& a, const Type& b);

}  // namespace scanblur::shader
