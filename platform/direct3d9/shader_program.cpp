/*
 * Maps short token arrays to compiled programs through one process-wide table guarded by a mutex.
 * Registering issues an array of version, marker, id and end token; finding and unregistering read
 * the id back once IsProgramToken accepts the layout.
 */
#include "platform/direct3d9/shader_program.h"

#include <mutex>
#include <unordered_map>

namespace scanblur {
namespace {

struct Registry {
  std::mutex lock;
  std::unordered_map<DWORD, std::shared_ptr<const ShaderProgram>> programs;
  DWORD nextId = 1;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

bool IsProgramToken(const DWORD* function) {
  // The mask ignores bit 16, so high words 0xFFFE and 0xFFFF both pass. Later tokens are read only
  // if the earlier ones match.
  return function && (function[0] & 0xFFFE0000u) == 0xFFFE0000u && function[1] == kProgramTokenMarker &&
         function[3] == kShaderEndToken;
}

}  // namespace

std::vector<DWORD> RegisterShaderProgram(std::shared_ptr<const ShaderProgram> program) {
  if (!program) return {};
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.lock);
  DWORD id = registry.nextId++;
  // Built before the move below, which leaves program null.
  std::vector<DWORD> tokens = {program->Version(), kProgramTokenMarker, id, kShaderEndToken};
  registry.programs[id] = std::move(program);
  return tokens;
}

std::shared_ptr<const ShaderProgram> FindShaderProgram(const DWORD* function) {
  if (!IsProgramToken(function)) return nullptr;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.lock);
  auto found = registry.programs.find(function[2]);
  if (found == registry.programs.end() || found->second->Version() != function[0]) return nullptr;
  return found->second;
}

void UnregisterShaderProgram(const DWORD* function) {
  if (!IsProgramToken(function)) return;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.lock);
  // Drops only the table's reference: a shader object created earlier keeps its program alive,
  // while new lookups of this id fail.
  registry.programs.erase(function[2]);
}

}  // namespace scanblur
