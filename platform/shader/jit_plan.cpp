#include "platform/shader/jit_plan.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace scanblur::shader::jit {

bool PlanProgram(const IrProgram& ir, int inputRegisters, int outputRegisters, Plan* out) {
  Plan plan;
  std::vector<int> current(static_cast<size_t>(ir.slotCount), -1);
  std::map<uint32_t, int> literalNodes;  // literal bits -> node
  std::map<int, int> inputNodes;         // 4 * reg + comp -> node
  std::vector<int> constantNodes;        // Value nodes of constant registers, fixed up at the end
  std::map<int, int> outputs;
  std::vector<int> order;
  auto add = [&](const Node& n) {
    plan.nodes.push_back(n);
    return static_cast<int>(plan.nodes.size()) - 1;
  };
  auto literal = [&](float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    auto found = literalNodes.find(bits);
    if (found != literalNodes.end()) return found->second;
    Node n;
    n.kind = Node::Value;
    n.index = static_cast<int>(plan.literals.size());
    n.uniform = true;
    plan.literals.push_back(v);
    return literalNodes[bits] = add(n);
  };
  bool ok = true;
  auto operand = [&](const Operand& o) {
    if (o.IsConst()) return literal(o.value);
    if (o.slot >= static_cast<int>(current.size()) || current[static_cast<size_t>(o.slot)] < 0) {
      ok = false;  // read before written
      return literal(0.0f);
    }
    return current[static_cast<size_t>(o.slot)];
  };
  auto define = [&](int slot, int node) {
    if (slot < 0 || slot >= static_cast<int>(current.size())) {
      ok = false;
      return;
    }
    current[static_cast<size_t>(slot)] = node;
  };
  for (const Instr& instr : ir.code) {
    if (IsLaneWise(instr.op)) {
      Node n;
      n.kind = Node::Lane;
      n.op = instr.op;
      const int count = ops::OperandCount(instr.op);
      n.a = count >= 1 ? operand(instr.a) : -1;
      n.b = count >= 2 ? operand(instr.b) : -1;
      n.c = count >= 3 ? operand(instr.c) : -1;
      n.uniform = true;
      for (int k : {n.a, n.b, n.c})
        if (k >= 0) n.uniform &= plan.nodes[static_cast<size_t>(k)].uniform;
      const int id = add(n);
      order.push_back(id);
      define(instr.dst, id);
      continue;
    }
    switch (instr.op) {
      case Op::Input: {
        if (instr.reg >= inputRegisters || instr.reg < 0) {
          define(instr.dst, literal(0.0f));
          break;
        }
        const int index = 4 * instr.reg + (instr.comp & 3);
        auto found = inputNodes.find(index);
        if (found == inputNodes.end()) {
          Node n;
          n.kind = Node::Input;
          n.index = index;
          found = inputNodes.emplace(index, add(n)).first;
        }
        define(instr.dst, found->second);
        break;
      }
      case Op::ConstF: case Op::ConstI: case Op::ConstB: {
        Node n;
        n.kind = Node::Value;
        n.index = static_cast<int>(plan.constants.size());
        n.uniform = true;
        plan.constants.push_back({instr.op, instr.reg, instr.comp & 3});
        const int id = add(n);
        constantNodes.push_back(id);
        define(instr.dst, id);
        break;
      }
      case Op::Output:
        if (instr.reg >= 0 && instr.reg < outputRegisters) outputs[4 * instr.reg + (instr.comp & 3)] = operand(instr.a);
        break;
      case Op::Sample: {
        if (instr.aux < 0 || instr.aux >= static_cast<int>(ir.samples.size())) return false;
        const SampleOp& op = ir.samples[static_cast<size_t>(instr.aux)];
        FetchNode f;
        f.op = op;
        for (int i = 0; i < 4; ++i)
          if (op.hasCoord[i]) f.coord[i] = operand(op.coord[i]);
        if (op.hasLod) f.lod = operand(op.lod);
        for (int i = 0; i < op.derivatives && i < 3; ++i) {
          f.ddx[i] = operand(op.ddx[i]);
          f.ddy[i] = operand(op.ddy[i]);
        }
        f.run = (op.kind == SampleKind::Tex2D || op.kind == SampleKind::Tex1D) && !op.projected && op.hasCoord[0] &&
                op.hasCoord[1];
        const int index = static_cast<int>(plan.fetches.size());
        for (int i = 0; i < 4; ++i) {
          if (op.out[i] < 0) continue;
          Node n;
          n.kind = Node::Fetched;
          n.index = index;
          n.comp = i;
          f.out[i] = add(n);
          define(op.out[i], f.out[i]);
        }
        plan.fetches.push_back(f);
        order.push_back(-1 - index);
        break;
      }
      default:
        return false;  // jumps, loops, derivatives, discard, indexed constants
    }
  }
  if (!ok) return false;
  for (int id : constantNodes) plan.nodes[static_cast<size_t>(id)].index += static_cast<int>(plan.literals.size());
  for (const auto& o : outputs) plan.outputs.push_back(o);

  // Only what an output needs is computed.
  std::vector<bool> live(plan.nodes.size(), false);
  std::vector<bool> fetchLive(plan.fetches.size(), false);
  for (const auto& o : plan.outputs) live[static_cast<size_t>(o.second)] = true;
  for (size_t i = plan.nodes.size(); i-- > 0;) {
    if (!live[i]) continue;
    const Node& n = plan.nodes[i];
    for (int k : {n.a, n.b, n.c})
      if (k >= 0) live[static_cast<size_t>(k)] = true;
    if (n.kind == Node::Fetched && !fetchLive[static_cast<size_t>(n.index)]) {
      fetchLive[static_cast<size_t>(n.index)] = true;
      const FetchNode& f = plan.fetches[static_cast<size_t>(n.index)];
      for (int k : f.coord)
        if (k >= 0) live[static_cast<size_t>(k)] = true;
      for (int k : {f.lod, f.ddx[0], f.ddx[1], f.ddx[2], f.ddy[0], f.ddy[1], f.ddy[2]})
        if (k >= 0) live[static_cast<size_t>(k)] = true;
    }
  }
  for (FetchNode& f : plan.fetches)
    for (int& k : f.out)
      if (k >= 0 && !live[static_cast<size_t>(k)]) k = -1;
  for (int item : order) {
    if (item >= 0 ? live[static_cast<size_t>(item)] : fetchLive[static_cast<size_t>(-1 - item)]) plan.order.push_back(item);
  }
  *out = std::move(plan);
  return true;
}

Staging StageProgram(const Plan& plan) {
  Staging s;
  const size_t nodeCount = plan.nodes.size();
  s.stage.assign(nodeCount, -1);
  s.fetchStage.assign(plan.fetches.size(), 0);
  s.array.assign(nodeCount, -1);
  s.fetchArrays.assign(plan.fetches.size(), Staging::FetchArrays());
  s.outputDone.assign(plan.outputs.size(), false);
  s.run.assign(plan.fetches.size(), false);
  auto stageOf = [&](int k) { return k >= 0 ? s.stage[static_cast<size_t>(k)] : -1; };
  std::vector<bool> fetchStaged(plan.fetches.size(), false);
  int last = 0;
  for (size_t i = 0; i < nodeCount; ++i) {
    const Node& n = plan.nodes[i];
    int stage = -1;
    switch (n.kind) {
      case Node::Value: break;
      case Node::Input: stage = 0; break;
      case Node::Lane: stage = n.uniform ? -1 : std::max({0, stageOf(n.a), stageOf(n.b), stageOf(n.c)}); break;
      case Node::Fetched: {
        const int f = n.index;
        if (!fetchStaged[static_cast<size_t>(f)]) {
          const FetchNode& fetch = plan.fetches[static_cast<size_t>(f)];
          int at = 0;
          for (int k : fetch.coord) at = std::max(at, stageOf(k));
          for (int k : {fetch.lod, fetch.ddx[0], fetch.ddx[1], fetch.ddx[2], fetch.ddy[0], fetch.ddy[1], fetch.ddy[2]})
            at = std::max(at, stageOf(k));
          s.fetchStage[static_cast<size_t>(f)] = at;
          fetchStaged[static_cast<size_t>(f)] = true;
        }
        stage = s.fetchStage[static_cast<size_t>(f)] + 1;
        break;
      }
    }
    s.stage[i] = stage;
    last = std::max(last, stage);
  }
  s.stages = last + 1;

  // Which values later stages or the sampler read from memory.
  std::vector<bool> spilled(nodeCount, false);
  std::vector<int> laneUses(nodeCount, 0), fetchUses(nodeCount, 0), outputUses(nodeCount, 0);
  for (int item : plan.order) {
    if (item < 0) continue;
    const Node& n = plan.nodes[static_cast<size_t>(item)];
    if (n.kind != Node::Lane || n.uniform) continue;
    for (int k : {n.a, n.b, n.c}) {
      if (k < 0) continue;
      ++laneUses[static_cast<size_t>(k)];
      const Node& operand = plan.nodes[static_cast<size_t>(k)];
      if (operand.kind == Node::Lane && !operand.uniform && s.stage[static_cast<size_t>(k)] < s.stage[static_cast<size_t>(item)])
        spilled[static_cast<size_t>(k)] = true;
    }
  }
  for (int item : plan.order) {
    if (item >= 0) continue;
    const int f = -1 - item;
    const FetchNode& fetch = plan.fetches[static_cast<size_t>(f)];
    std::vector<int> operands(fetch.coord, fetch.coord + 4);
    operands.insert(operands.end(), {fetch.lod, fetch.ddx[0], fetch.ddx[1], fetch.ddx[2], fetch.ddy[0], fetch.ddy[1], fetch.ddy[2]});
    for (int k : operands) {
      if (k < 0) continue;
      ++fetchUses[static_cast<size_t>(k)];
      const Node& operand = plan.nodes[static_cast<size_t>(k)];
      if (operand.kind == Node::Lane && !operand.uniform) spilled[static_cast<size_t>(k)] = true;  // the sampler reads memory
    }
  }
  for (const auto& o : plan.outputs) ++outputUses[static_cast<size_t>(o.second)];

  int arrays = 0;
  bool quadFetches = false;
  for (const FetchNode& f : plan.fetches) quadFetches |= f.op.quadDerivatives > 0;
  if (quadFetches) {
    s.derivatives = arrays;
    arrays += 9;
  }
  for (size_t i = 0; i < nodeCount; ++i)
    if (spilled[i]) s.array[i] = arrays++;
  std::map<int, int> broadcastOf;  // uniform node -> array
  for (int item : plan.order) {
    if (item >= 0) continue;
    const int f = -1 - item;
    const FetchNode& fetch = plan.fetches[static_cast<size_t>(f)];
    Staging::FetchArrays& a = s.fetchArrays[static_cast<size_t>(f)];
    auto place = [&](int k, int* array, int* input) {
      if (k < 0) return;
      const Node& operand = plan.nodes[static_cast<size_t>(k)];
      if (operand.kind == Node::Input) {
        *input = operand.index;
      } else if (operand.uniform) {
        auto found = broadcastOf.find(k);
        if (found == broadcastOf.end()) {
          found = broadcastOf.emplace(k, arrays++).first;
          s.broadcasts.push_back({k, found->second});
        }
        *array = found->second;
      } else if (operand.kind == Node::Fetched) {
        *array = s.fetchArrays[static_cast<size_t>(operand.index)].out[operand.comp];
      } else {
        *array = s.array[static_cast<size_t>(k)];
      }
    };
    for (int i = 0; i < 4; ++i) place(fetch.coord[i], &a.coord[i], &a.coordInput[i]);
    place(fetch.lod, &a.lod, &a.lodInput);
    for (int i = 0; i < 3; ++i) {
      place(fetch.ddx[i], &a.ddx[i], &a.ddxInput[i]);
      place(fetch.ddy[i], &a.ddy[i], &a.ddyInput[i]);
    }
    // A component read by nothing but one output goes straight to the output register, unless
    // the code reads another component of the fetch: then a run the sampler finds is read in
    // place, so every component lives in the loops.
    bool direct[4] = {false, false, false, false};
    bool read = false;
    for (int i = 0; i < 4; ++i) {
      const int k = fetch.out[i];
      if (k < 0) continue;
      direct[i] = laneUses[static_cast<size_t>(k)] == 0 && fetchUses[static_cast<size_t>(k)] == 0 &&
                  outputUses[static_cast<size_t>(k)] == 1;
      read |= !direct[i];
    }
    s.run[static_cast<size_t>(f)] = fetch.run && read;
    for (int i = 0; i < 4; ++i) {
      const int k = fetch.out[i];
      if (k < 0) continue;
      if (direct[i] && !s.run[static_cast<size_t>(f)]) {
        for (size_t o = 0; o < plan.outputs.size(); ++o)
          if (plan.outputs[o].second == k) {
            a.outRegister[i] = plan.outputs[o].first;
            s.outputDone[o] = true;
          }
        continue;
      }
      a.out[i] = arrays++;
    }
  }
  s.arrays = arrays;
  return s;
}

}  // namespace scanblur::shader::jit
