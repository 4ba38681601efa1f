// What compiled code makes of a program: its IR as a graph of values (each slot write a value
// of its own, so that ops may move past the fetches they do not depend on), and a staging of
// that graph into loops over the batch's blocks of eight lanes. A stage ends where fetches go
// to the sampler: every fetch whose coordinates one loop computes follows that loop, and the
// values a later loop reads cross in arrays; within a loop they stay in registers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/shader/ir.h"

namespace scanblur::shader::jit {

struct Node {
  enum Kind : uint8_t {
    Value,    // frame value `index` (a literal or a constant register), the same in every lane
    Input,    // input register component `index` (4 * reg + comp)
    Lane,     // op on nodes a, b, c
    Fetched,  // component `comp` of fetch `index`
  };
  Kind kind = Value;
  Op op = Op::Mov;
  int a = -1, b = -1, c = -1;
  int index = 0;
  int comp = 0;
  bool uniform = false;  // equal in every lane: computed once per batch
};

struct FetchNode {
  SampleOp op;
  int coord[4] = {-1, -1, -1, -1};  // nodes; -1: none
  int lod = -1;
  int ddx[3] = {-1, -1, -1}, ddy[3] = {-1, -1, -1};
  int out[4] = {-1, -1, -1, -1};  // the Fetched nodes of the components read; -1: not read
  // A 2D fetch of plain coordinates: the sampler may hand its lanes over as a run of float
  // texels, which the code then reads in place.
  bool run = false;
};

// A constant register the program reads, as the frame holds it.
struct ConstantRead {
  Op op;  // ConstF, ConstI or ConstB
  int reg, comp;
};

struct Plan {
  std::vector<Node> nodes;  // operands before their users
  std::vector<FetchNode> fetches;
  // Frame values: the literals, then one per constant read.
  std::vector<float> literals;
  std::vector<ConstantRead> constants;
  std::vector<std::pair<int, int>> outputs;  // (4 * reg + comp, node): each register component's last write
  // Program order of the lane nodes and fetches: >= 0 a node, < 0 fetch -1 - i.
  std::vector<int> order;
};

// The graph of a straight program; false when it holds what compiled code does not run
// (jumps, loops, derivatives, discard, indexed constants) or reads a slot it never wrote.
bool PlanProgram(const IrProgram& ir, int inputRegisters, int outputRegisters, Plan* plan);

// Where a fetch's values and every value that crosses a stage live in the JIT's arrays of
// kShaderLanes floats each.
struct Staging {
  int stages = 1;          // loops, 0 .. stages - 1
  std::vector<int> stage;  // per node: its loop (-1: uniform, computed before the loops)
  std::vector<int> fetchStage;  // per fetch: the loop it follows
  std::vector<int> array;       // per node: the array it is stored to for later stages, -1 none
  // Per fetch: the arrays of its operands and results. An operand array may be an
  // input register (reg >= 0: 4 * reg + comp) instead.
  struct FetchArrays {
    int coord[4] = {-1, -1, -1, -1}, lod = -1, ddx[3] = {-1, -1, -1}, ddy[3] = {-1, -1, -1};
    int coordInput[4] = {-1, -1, -1, -1}, lodInput = -1, ddxInput[3] = {-1, -1, -1}, ddyInput[3] = {-1, -1, -1};
    int out[4] = {-1, -1, -1, -1};
    int outRegister[4] = {-1, -1, -1, -1};  // written straight into output component (4 * reg + comp)
  };
  std::vector<FetchArrays> fetchArrays;
  std::vector<bool> run;  // per fetch: its plan's run, and a component the code reads
  // Uniform values a fetch reads as lanes: (node, array), filled in the first loop.
  std::vector<std::pair<int, int>> broadcasts;
  std::vector<bool> outputDone;  // per plan output: written by a fetch directly
  int derivatives = -1;          // first of 9 arrays for quad derivatives, -1 none
  int arrays = 0;
};

Staging StageProgram(const Plan& plan);

}  // namespace scanblur::shader::jit
