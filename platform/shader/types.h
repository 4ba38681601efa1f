// The language's types: scalars, vectors, matrices, structs, arrays, samplers and textures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/shader/diagnostics.h"

namespace scanblur::shader {

// Ordered so that the wider of two numeric bases is the larger value.
enum class BaseType : uint8_t { Bool, Int, Uint, Float, Void, Sampler, Texture, String, Struct, Error };
enum class Shape : uint8_t { Scalar, Vector, Matrix };
// Which texture or sampler: sampler and texture without a dimension are Generic.
enum class ObjectDim : uint8_t { None, Generic, Dim1, Dim2, Dim3, Cube };

struct StructInfo;

// Largest variable, in scalar slots, that a program may declare.
constexpr int kMaxSlots = 1 << 16;

struct Type {
  BaseType base = BaseType::Error;
  Shape shape = Shape::Scalar;
  uint8_t rows = 1;  // matrices only
  uint8_t cols = 1;  // vector size or matrix columns
  int arraySize = 0;  // 0: not an array
  ObjectDim dim = ObjectDim::None;
  const StructInfo* structInfo = nullptr;

  static Type Scalar(BaseType base) { return Type{base, Shape::Scalar, 1, 1, 0, ObjectDim::None, nullptr}; }
  static Type Vector(BaseType base, int n) {
    return Type{base, n == 1 ? Shape::Scalar : Shape::Vector, 1, static_cast<uint8_t>(n), 0, ObjectDim::None, nullptr};
  }
  static Type Matrix(BaseType base, int r, int c) {
    return Type{base, Shape::Matrix, static_cast<uint8_t>(r), static_cast<uint8_t>(c), 0, ObjectDim::None, nullptr};
  }
  static Type Void() { return Scalar(BaseType::Void); }
  static Type Error() { return Scalar(BaseType::Error); }

  bool IsError() const { return base == BaseType::Error; }
  bool IsVoid() const { return base == BaseType::Void; }
  bool IsArray() const { return arraySize > 0; }
  bool IsNumeric() const { return base <= BaseType::Float && !IsArray(); }
  bool IsScalar() const { return IsNumeric() && shape == Shape::Scalar; }
  bool IsVector() const { return IsNumeric() && shape == Shape::Vector; }
  bool IsMatrix() const { return IsNumeric() && shape == Shape::Matrix; }
  bool IsSampler() const { return base == BaseType::Sampler && !IsArray(); }
  bool IsTexture() const { return base == BaseType::Texture && !IsArray(); }
  bool IsStruct() const { return base == BaseType::Struct && !IsArray(); }
  // Components of one numeric element (1 for scalars).
  int Components() const { return shape == Shape::Matrix ? rows * cols : cols; }
  Type Element() const {
    Type t = *this;
    t.arraySize = 0;
    return t;
  }
  Type WithBase(BaseType b) const {
    Type t = *this;
    t.base = b;
    return t;
  }
  // Scalar slots the value occupies once flattened (structs member by member, arrays element by element).
  int SlotCount() const;
  std::string Name() const;
};

bool SameType(const Type& a, const Type& b);

struct StructMember {
  std::string name;
  Type type;
  std::string semantic;
  bool rowMajor = false;
  SourceLocation at;
};

struct StructInfo {
  std::string name;
  std::vector<StructMember> members;
  SourceLocation at;
  int MemberIndex(const std::string& member) const;
  int MemberOffset(int index) const;  // slot offset of a member
};

}  // namespace scanblur::shader
