// libFuzzer target over the shader compiler: preprocess and compile an effect from the input.
// Seeds: tests/fuzz/shader_seeds/.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/shader/compiler.h"

namespace {

// Serves one include file, and the input itself under any other name, so includes are reached.
class FuzzIncludes : public scanblur::shader::IncludeHandler {
 public:
  explicit FuzzIncludes(const std::string& self) : self_(self) {}
  bool Open(bool, const std::string& name, const std::string&, std::string* resolvedName, std::string* content) override {
    *resolvedName = name;
    if (name == "common.fxh") {
      *content = "#define COMMON 1\nfloat4 Common(float4 v) { return v * COMMON; }\n";
      return true;
    }
    if (name == "self.fxh") {
      *content = self_;
      return true;
    }
    return false;
  }

 private:
  const std::string& self_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  std::string source(reinterpret_cast<const char*>(data), size);
  FuzzIncludes includes(source);
  scanblur::shader::CompiledEffect effect =
      scanblur::shader::CompileEffect(source, "fuzz.fx", {{"FUZZ", "1"}}, &includes, 0);
  (void)effect;
  return 0;
}
