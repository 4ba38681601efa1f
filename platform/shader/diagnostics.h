// Compiler messages: "file(line,col): error: text", collected so that one run reports several.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace scanblur::shader {

struct SourceLocation {
  const std::string* file = nullptr;  // owned by the Diagnostics file table
  int line = 0;
  int column = 0;
};

class Diagnostics {
 public:
  static constexpr int kMaxErrors = 100;

  // Interns a file name; the pointer stays valid for the life of this object.
  const std::string* File(const std::string& name);

  void Error(const SourceLocation& at, const std::string& text);
  void Warning(const SourceLocation& at, const std::string& text);

  int ErrorCount() const { return errors_; }
  bool HasErrors() const { return errors_ > 0; }
  bool TooMany() const { return errors_ >= kMaxErrors; }
  // Every message so far, one per line.
  std::string Text() const;

 private:
  void Add(const SourceLocation& at, const char* kind, const std::string& text);
  std::vector<std::unique_ptr<std::string>> files_;
  std::vector<std::string> messages_;
  int errors_ = 0;
};

}  // namespace scanblur::shader
