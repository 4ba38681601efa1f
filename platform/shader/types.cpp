/*
 * Measures, names and compares shader types and finds struct members by name and by offset. Sizes
 * count scalar slots and recurse through struct members, so a member's offset is the sum of the
 * sizes before it.
 */
#include "platform/shader/types.h"

#include <algorithm>

namespace scanblur::shader {

int Type::SlotCount() const {
  // Saturates well below overflow; the checker rejects anything above kMaxSlots.
  int64_t one = 1;
  if (base == BaseType::Struct && structInfo) {
    one = 0;
    for (const StructMember& member : structInfo->members) one = std::min<int64_t>(one + member.type.SlotCount(), 1 << 28);
  } else if (base <= BaseType::Float) {
    one = Components();
  }
  // Multiplied in 64 bits, since the product can pass the int range before it is capped. A
  // float3x4[2] takes 12 * 2 = 24 slots.
  int64_t total = arraySize > 0 ? one * arraySize : one;
  return static_cast<int>(std::min<int64_t>(total, 1 << 28));
}

std::string Type::Name() const {
  // Indexed by BaseType, so the order must follow the enum; the same holds for kDims and
  // ObjectDim.
  static const char* const kBases[] = {"bool", "int", "uint", "float", "void", "sampler", "texture", "string", "struct", "<error>"};
  std::string name;
  if (base == BaseType::Struct) {
    name = structInfo ? structInfo->name : "struct";
  } else if (base == BaseType::Sampler || base == BaseType::Texture) {
    static const char* const kDims[] = {"", "", "1D", "2D", "3D", "CUBE"};
    name = std::string(kBases[static_cast<int>(base)]) + kDims[static_cast<int>(dim)];
  } else {
    name = kBases[static_cast<int>(base)];
    if (shape == Shape::Vector) name += std::to_string(cols);
    if (shape == Shape::Matrix) name += std::to_string(rows) + "x" + std::to_string(cols);
  }
  if (arraySize > 0) name += "[" + std::to_string(arraySize) + "]";
  return name;
}

bool SameType(const Type& a, const Type& b) {
  if (a.base != b.base || a.arraySize != b.arraySize) return false;
  // Structs are the same by identity: two declarations with equal members are different types.
  if (a.base == BaseType::Struct) return a.structInfo == b.structInfo;
  if (a.base == BaseType::Sampler || a.base == BaseType::Texture) return a.dim == b.dim;
  return a.shape == b.shape && a.rows == b.rows && a.cols == b.cols;
}

int StructInfo::MemberIndex(const std::string& member) const {
  for (size_t i = 0; i < members.size(); ++i)
    if (members[i].name == member) return static_cast<int>(i);
  return -1;
}

int StructInfo::MemberOffset(int index) const {
  int offset = 0;
  for (int i = 0; i < index; ++i) offset += members[static_cast<size_t>(i)].type.SlotCount();
  return offset;
}

}  // namespace scanblur::shader
