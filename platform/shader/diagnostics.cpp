/*
 * Stores compiler messages as finished lines, up to a limit, and keeps the file names that source
 * locations point to.
 */
#include "platform/shader/diagnostics.h"

namespace scanblur::shader {

const std::string* Diagnostics::File(const std::string& name) {
  for (const auto& file : files_)
    if (*file == name) return file.get();
  // Each name is a separate allocation, so growing the vector leaves earlier pointers valid.
  files_.push_back(std::make_unique<std::string>(name));
  return files_.back().get();
}

void Diagnostics::Add(const SourceLocation& at, const char* kind, const std::string& text) {
  std::string line = at.file ? *at.file : std::string("<memory>");
  line += "(" + std::to_string(at.line) + "," + std::to_string(at.column) + "): " + kind + ": " + text;
  messages_.push_back(std::move(line));
}

void Diagnostics::Error(const SourceLocation& at, const std::string& text) {
  // The 100th error is followed by one notice, and later errors are dropped.
  if (errors_ >= kMaxErrors) return;
  ++errors_;
  Add(at, "error", text);
  if (errors_ == kMaxErrors) Add(at, "error", "too many errors, stopping");
}

void Diagnostics::Warning(const SourceLocation& at, const std::string& text) {
  // The limit of 400 counts errors too.
  if (messages_.size() < 4 * kMaxErrors) Add(at, "warning", text);
}

std::string Diagnostics::Text() const {
  std::string text;
  for (const auto& message : messages_) text += message + "\n";
  return text;
}

}  // namespace scanblur::shader
