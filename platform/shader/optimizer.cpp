/*
 * Simplifies scalar IR at two levels. One entry point reduces a single instruction to a constant
 * or to one of its operands, while the other rewrites a whole IrProgram in place. The
 * whole-program passes share no state between them: each one rebuilds its use and definition
 * tables from the code through the same two visitors, so they agree on what an instruction reads
 * and writes. Those tables are indexed by slot number and sized by slotCount, which must therefore
 * exceed every slot in the program.
 */
#include "platform/shader/optimizer.h"

#include <algorithm>

namespace scanblur::shader {

// Returns true with the replacement operand in *result, or false with *result untouched, in which
// case the instruction has to be kept. Full evaluation is tried first; the identities below handle
// partly constant operands and ops that Evaluate declines.
bool FoldInstruction(Op op, Operand a, Operand b, Operand c, Operand* result) {
  int n = ops::OperandCount(op);
  bool allConst = a.IsConst() && (n < 2 || b.IsConst()) && (n < 3 || c.IsConst());
  float value;
  if (allConst && ops::Evaluate(op, a.value, b.value, c.value, &value)) {
    *result = Operand::Const(value);
    return true;
  }
  switch (op) {
    case Op::Mov: *result = a; return true;
    // A constant has the same value at every pixel, so its screen-space derivative is zero.
    case Op::Ddx: case Op::Ddy:
      if (a.IsConst()) { *result = Operand::Const(0); return true; }
      return false;
    // Only a factor of 1 is folded. A factor of 0 can't simply give 0, because the product with an
    // infinity or NaN is NaN.
    case Op::Mul:
      if (a.IsConst(1)) { *result = b; return true; }
      if (b.IsConst(1)) { *result = a; return true; }
      return false;
    case Op::Add:
      if (a.IsConst(0)) { *result = b; return true; }
      if (b.IsConst(0)) { *result = a; return true; }
      return false;
    case Op::Sub:
      if (b.IsConst(0)) { *result = a; return true; }
      return false;
    case Op::Select:
      if (a.IsConst()) { *result = a.value != 0 ? b : c; return true; }
      if (b.Same(c)) { *result = b; return true; }
      return false;
    // And / Or only ever combine masks (0 or 1), so the identities below hold.
    case Op::And:
      if (a.IsConst(0) || b.IsConst(0)) { *result = Operand::Const(0); return true; }
      // A constant 0 was handled above, so this mask is 1 and the other operand decides the
      // result.
      if (a.IsConst()) { *result = b; return true; }
      if (b.IsConst()) { *result = a; return true; }
      if (a.Same(b)) { *result = a; return true; }
      return false;
    case Op::Or:
      if ((a.IsConst() && a.value != 0) || (b.IsConst() && b.value != 0)) { *result = Operand::Const(1); return true; }
      if (a.IsConst(0)) { *result = b; return true; }
      if (b.IsConst(0)) { *result = a; return true; }
      if (a.Same(b)) { *result = a; return true; }
      return false;
    default:
      return false;
  }
}

}  // namespace scanblur::shader

namespace scanblur::shader {
namespace {

// Instructions that matter beyond the slot they write. Liveness starts from them, so they are kept
// even when nothing reads a result.
bool IsRoot(Op op) { return op == Op::Output || op == Op::Kill || op == Op::JumpIfNone || op == Op::LoopBack; }

// Calls f with the slot of each non-constant operand. A slot read twice by one instruction is
// reported twice, which the use counts in FuseMultiplyAdd rely on. A Sample keeps its operands in
// the ir.samples entry chosen by aux, not in a, b and c.
template <typename F>
void ForEachUse(const IrProgram& ir, const Instr& instr, F f) {
  if (instr.op == Op::Sample) {
    const SampleOp& s = ir.samples[static_cast<size_t>(instr.aux)];
    for (int i = 0; i < 4; ++i)
      if (s.hasCoord[i] && !s.coord[i].IsConst()) f(s.coord[i].slot);
    if (s.hasLod && !s.lod.IsConst()) f(s.lod.slot);
    for (int i = 0; i < s.derivatives; ++i) {
      if (!s.ddx[i].IsConst()) f(s.ddx[i].slot);
      if (!s.ddy[i].IsConst()) f(s.ddy[i].slot);
    }
    return;
  }
  int n = ops::OperandCount(instr.op);
  if (n >= 1 && !instr.a.IsConst()) f(instr.a.slot);
  if (n >= 2 && !instr.b.IsConst()) f(instr.b.slot);
  if (n >= 3 && !instr.c.IsConst()) f(instr.c.slot);
}

template <typename F>
void ForEachDef(const IrProgram& ir, const Instr& instr, F f) {
  if (instr.op == Op::Sample) {
    for (int out : ir.samples[static_cast<size_t>(instr.aux)].out) f(out);
  } else if (instr.op == Op::LoopBack) {
    if (!instr.a.IsConst()) f(instr.a.slot);
  } else if (instr.dst >= 0) {
    f(instr.dst);
  }
}

// Marks backwards from the roots and then compacts the code. Control flow is ignored: once a slot
// is read anywhere, all of its definitions stay, which is needed when a value is assigned on
// several paths or carried round a loop.
void RemoveDeadCode(IrProgram& ir) {
  size_t n = ir.code.size();
  std::vector<std::vector<int>> defs(static_cast<size_t>(ir.slotCount));
  for (size_t i = 0; i < n; ++i) ForEachDef(ir, ir.code[i], [&](int s) { defs[static_cast<size_t>(s)].push_back(static_cast<int>(i)); });
  std::vector<bool> live(n, false), liveSlot(static_cast<size_t>(ir.slotCount), false);
  std::vector<int> work;
  auto markInstr = [&](size_t i) {
    if (live[i]) return;
    live[i] = true;
    ForEachUse(ir, ir.code[i], [&](int s) {
      if (!liveSlot[static_cast<size_t>(s)]) {
        liveSlot[static_cast<size_t>(s)] = true;
        work.push_back(s);
      }
    });
  };
  for (size_t i = 0; i < n; ++i)
    if (IsRoot(ir.code[i].op)) markInstr(i);
  while (!work.empty()) {
    int s = work.back();
    work.pop_back();
    for (int i : defs[static_cast<size_t>(s)]) markInstr(static_cast<size_t>(i));
  }
  // Maps old positions to new ones, with a removed instruction mapping to the next kept one. If
  // only instruction 1 of three is dropped, the table is 0, 1, 1, 2, so a jump to 1 lands on the
  // old instruction 2. The extra last entry serves jumps to the end of the code.
  std::vector<int> newIndex(n + 1, 0);
  std::vector<Instr> kept;
  for (size_t i = 0; i < n; ++i) {
    newIndex[i] = static_cast<int>(kept.size());
    if (live[i]) kept.push_back(ir.code[i]);
  }
  newIndex[n] = static_cast<int>(kept.size());
  for (Instr& instr : kept)
    if (instr.op == Op::JumpIfNone || instr.op == Op::LoopBack) instr.target = newIndex[static_cast<size_t>(instr.target)];
  ir.code = std::move(kept);
}

// Linear-scan allocation: each slot gets one interval from its first to its last mention, and
// slots whose intervals don't overlap share a physical number.
void AllocateSlots(IrProgram& ir) {
  size_t slots = static_cast<size_t>(ir.slotCount);
  const int kNone = -1;
  std::vector<int> start(slots, kNone), end(slots, kNone), defCount(slots, 0), defPos(slots, kNone), minUse(slots, kNone),
      maxUse(slots, kNone);
  auto touch = [&](int s, int pos) {
    size_t k = static_cast<size_t>(s);
    if (start[k] == kNone || pos < start[k]) start[k] = pos;
    if (end[k] == kNone || pos > end[k]) end[k] = pos;
  };
  for (size_t i = 0; i < ir.code.size(); ++i) {
    int pos = static_cast<int>(i);
    ForEachUse(ir, ir.code[i], [&](int s) {
      touch(s, pos);
      size_t k = static_cast<size_t>(s);
      if (minUse[k] == kNone || pos < minUse[k]) minUse[k] = pos;
      if (maxUse[k] == kNone || pos > maxUse[k]) maxUse[k] = pos;
    });
    ForEachDef(ir, ir.code[i], [&](int s) {
      touch(s, pos);
      size_t k = static_cast<size_t>(s);
      if (defCount[k]++ == 0) defPos[k] = pos;
    });
  }
  // Values that live across a loop's back edge keep their slot for the whole loop.
  std::vector<std::pair<int, int>> loops;
  for (size_t i = 0; i < ir.code.size(); ++i)
    if (ir.code[i].op == Op::LoopBack) loops.push_back({ir.code[i].target, static_cast<int>(i)});
  bool changed = !loops.empty();
  // With a loop over 4..10, a value defined at 2 and last read at 6 must last until 10, or a slot
  // reused at 7 would spoil the next iteration. Widening for one loop can affect another, so this
  // repeats until nothing changes; intervals only grow and stop at loop bounds, so it ends.
  while (changed) {
    changed = false;
    for (const auto& loop : loops) {
      for (size_t k = 0; k < slots; ++k) {
        if (start[k] == kNone || start[k] > loop.second || end[k] < loop.first) continue;
        // A value written once per iteration before all its reads carries nothing over the back
        // edge and keeps its short interval. A read at the defining position itself sees the
        // previous iteration's value, so the comparison is strict.
        bool local = defCount[k] == 1 && defPos[k] >= loop.first && (minUse[k] == kNone || minUse[k] > defPos[k]) &&
                     end[k] <= loop.second;
        if (local) continue;
        if (start[k] > loop.first) {
          start[k] = loop.first;
          changed = true;
        }
        if (end[k] < loop.second) {
          end[k] = loop.second;
          changed = true;
        }
      }
    }
  }
  std::vector<int> order;
  for (size_t k = 0; k < slots; ++k)
    if (start[k] != kNone) order.push_back(static_cast<int>(k));
  // Expiring old intervals below is valid only if start positions never decrease.
  std::sort(order.begin(), order.end(), [&](int x, int y) { return start[static_cast<size_t>(x)] < start[static_cast<size_t>(y)]; });
  std::vector<int> physical(slots, -1);
  std::vector<std::pair<int, int>> active;  // (end, physical)
  std::vector<int> free;
  int count = 0;
  for (int s : order) {
    int from = start[static_cast<size_t>(s)];
    // A slot is free once its last use lies before this value's first position.
    for (size_t a = 0; a < active.size();) {
      // Strict, so an interval ending at 5 isn't released for one starting at 5. A result thus
      // never shares a slot with a different value read by the same instruction.
      if (active[a].first < from) {
        free.push_back(active[a].second);
        active[a] = active.back();
        active.pop_back();
      } else {
        ++a;
      }
    }
    int p;
    if (!free.empty()) {
      auto lowest = std::min_element(free.begin(), free.end());
      p = *lowest;
      free.erase(lowest);
    } else {
      p = count++;
    }
    physical[static_cast<size_t>(s)] = p;
    active.push_back({end[static_cast<size_t>(s)], p});
  }
  auto remap = [&](Operand& o) {
    if (!o.IsConst()) o.slot = physical[static_cast<size_t>(o.slot)];
  };
  for (Instr& instr : ir.code) {
    remap(instr.a);
    remap(instr.b);
    remap(instr.c);
    if (instr.dst >= 0) instr.dst = physical[static_cast<size_t>(instr.dst)];
  }
  for (SampleOp& s : ir.samples) {
    for (Operand& o : s.coord) remap(o);
    remap(s.lod);
    for (Operand& o : s.ddx) remap(o);
    for (Operand& o : s.ddy) remap(o);
    for (int& out : s.out)
      if (out >= 0) out = physical[static_cast<size_t>(out)];
  }
  ir.slotCount = count;
}

}  // namespace

// Add(x, Mul(a, b)) -> Mad(a, b, x) when the product has no other use and a, b are never
// redefined (so they hold the same values where the sum is taken). Same rounding: a * b + x.
void FuseMultiplyAdd(IrProgram& ir) {
  size_t slots = static_cast<size_t>(ir.slotCount);
  std::vector<int> uses(slots, 0), defs(slots, 0), defAt(slots, -1);
  for (size_t i = 0; i < ir.code.size(); ++i) {
    ForEachUse(ir, ir.code[i], [&](int s) { ++uses[static_cast<size_t>(s)]; });
    ForEachDef(ir, ir.code[i], [&](int s) {
      ++defs[static_cast<size_t>(s)];
      defAt[static_cast<size_t>(s)] = static_cast<int>(i);
    });
  }
  // One definition is taken as proof that the operand is never redefined.
  auto stable = [&](const Operand& o) { return o.IsConst() || defs[static_cast<size_t>(o.slot)] == 1; };
  for (Instr& add : ir.code) {
    if (add.op != Op::Add) continue;
    for (int side = 0; side < 2; ++side) {
      const Operand& product = side == 0 ? add.b : add.a;
      const Operand& other = side == 0 ? add.a : add.b;
      if (product.IsConst()) continue;
      size_t k = static_cast<size_t>(product.slot);
      if (uses[k] != 1 || defs[k] != 1) continue;
      const Instr& mul = ir.code[static_cast<size_t>(defAt[k])];
      if (mul.op != Op::Mul || !stable(mul.a) || !stable(mul.b)) continue;
      // Copied because other refers to add.a or add.b, which are overwritten next.
      Operand x = other;
      add.op = Op::Mad;
      add.a = mul.a;
      add.b = mul.b;
      add.c = x;
      break;
    }
  }
}

// The order matters. Fusion leaves the Mul in place without a reader, and dead-code removal then
// drops it. Allocation comes last because sharing slots gives them several definitions, which
// would defeat the single-definition tests in fusion and make unrelated values keep each other
// alive.
void Optimize(IrProgram& ir) {
  FuseMultiplyAdd(ir);
  RemoveDeadCode(ir);
  AllocateSlots(ir);
}

}  // namespace scanblur::shader
