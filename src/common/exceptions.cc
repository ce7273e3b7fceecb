/*
 * Builds errors that carry name=value lines and turns such lines back into thrown errors. The
 * constructors either keep only a message or also store a shared, immutable list of lines, which
 * the accessors read by fixed position. Text() joins the lines for sending; on the receiving side
 * RaiseException splits the text, finds the class line by name and calls the matching thrower from
 * a process-wide registry. Registration has to come before the first lookup that needs the class,
 * since an unknown name ends in a plain Exception.
 */
#include "common/exceptions.h"

#include <unistd.h>

#include <array>
#include <climits>
#include <utility>

#include "rtl/text.h"

namespace orv {

namespace {

// Indexed by the numeric value of TErrorSeverity, so the order must match the enum: esError is 2
// and yields the third name. Severity() relies on the same order in reverse.
constexpr std::array<std::string_view, 4> kSeverityNames = {"esInfo", "esWarning", "esError",
                                                            "esCritical"};

// The full path of the running program.
const std::string& ProgramPath() {
  static const std::string path = [] {
    char buffer[PATH_MAX];
    // readlink does not end the text with a zero byte, so the string is built from the returned
    // length. On failure the path is empty and the "Module=" line has no value.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
  }();
  return path;
}

// The value of the first line named name (compared without regard to letter
// case); everything after the line's first "=". Empty when no line is named so.
std::string ValueOfName(const std::vector<std::string>& lines, std::string_view name) {
  for (const std::string& line : lines) {
    const auto equals = line.find('=');
    if (equals != std::string::npos && SameText(std::string_view(line).substr(0, equals), name)) {
      return line.substr(equals + 1);
    }
  }
  return {};
}

struct TExceptionClass {
  std::string name;
  void (*raise)(const std::vector<std::string>& data);
};

template <class E>
TExceptionClass ExceptionClassOf() {
  // The lambda captures nothing, which lets it convert to the plain function pointer in
  // TExceptionClass. E is fixed at compile time, so the throw keeps the full derived type and
  // handlers for that class catch it.
  return {UnqualifiedTypeName(typeid(E)),
          [](const std::vector<std::string>& data) { throw E(data); }};
}

// Created on first use with the foundation's own classes; other layers append
// theirs while the program starts, before any other thread runs, and it is
// only read afterwards.
std::vector<TExceptionClass>& Registry() {
  static std::vector<TExceptionClass> registry = {
      ExceptionClassOf<EBaseError>(),
      ExceptionClassOf<EClientError>(),
      ExceptionClassOf<EServerError>(),
  };
  return registry;
}

}  // namespace

std::string_view ErrorSeverityName(TErrorSeverity severity) {
  return kSeverityNames.at(static_cast<std::size_t>(severity));
}

EBaseError::EBaseError(const std::string& message) : Exception(message) {}

// The base is initialised before fData, so the description is read while the lines are still in
// place; only then are they moved. The message is found by name, whereas the accessors go by
// position.
EBaseError::EBaseError(std::vector<std::string> data)
    : Exception(ValueOfName(data, "Description")),
      fData(std::make_shared<const std::vector<std::string>>(std::move(data))) {}

// Module() to Description() read positions 1 to 6 of this list, so a line inserted or moved here
// shifts their results. The class line stays blank because LineAt fills it in on reading.
EBaseError::EBaseError(const std::string& className, const std::string& method,
                       std::int32_t errorCode, TErrorSeverity severity,
                       const std::string& description)
    : Exception(description),
      fData(std::make_shared<const std::vector<std::string>>(std::vector<std::string>{
          "ExceptionClass=",
          "Module=" + ProgramPath(),
          "Class=" + className,
          "Method=" + method,
          "ErrorCode=" + std::to_string(errorCode),
          "Severity=" + std::string(ErrorSeverityName(severity)),
          "Description=" + description,
      })),
      fOwnClassLine(true) {}

EBaseError::EBaseError(const std::string& className, const std::string& method,
                       std::int32_t errorCode, TErrorSeverity severity,
                       std::string_view descriptionPattern, std::initializer_list<FormatArg> args)
    : EBaseError(className, method, errorCode, severity, descriptionPattern,
                 std::span<const FormatArg>(args.begin(), args.size())) {}

EBaseError::EBaseError(const std::string& className, const std::string& method,
                       std::int32_t errorCode, TErrorSeverity severity,
                       std::string_view descriptionPattern, std::span<const FormatArg> args)
    : EBaseError(className, method, errorCode, severity, FormatArgs(descriptionPattern, args)) {}

EBaseError::EBaseError(std::string_view messagePattern, std::initializer_list<FormatArg> args)
    : EBaseError(messagePattern, std::span<const FormatArg>(args.begin(), args.size())) {}

EBaseError::EBaseError(std::string_view messagePattern, std::span<const FormatArg> args)
    : Exception(FormatArgs(messagePattern, args)) {}

EBaseError::~EBaseError() = default;

// ValueAt gives an empty text for a missing line, which matches no name and so ends in esError.
TErrorSeverity EBaseError::Severity() const {
  const std::string name = ValueAt(5);
  for (std::size_t i = 0; i < kSeverityNames.size(); ++i) {
    if (SameText(name, kSeverityNames[i])) return static_cast<TErrorSeverity>(i);
  }
  return TErrorSeverity::esError;
}

std::vector<std::string> EBaseError::Data() const {
  if (!fData) return {};
  std::vector<std::string> lines = *fData;
  // Index 0 exists here, because the only constructor that sets fOwnClassLine stores seven lines.
  if (fOwnClassLine) lines[0] = LineAt(0);
  return lines;
}

// Checks neither fData nor the range; callers must have done both.
std::string EBaseError::LineAt(int index) const {
  if (index == 0 && fOwnClassLine) return "ExceptionClass=" + ClassName();
  return (*fData)[static_cast<std::size_t>(index)];
}

std::string EBaseError::ValueAt(int index) const {
  if (!fData || index < 0 || index >= static_cast<int>(fData->size())) return {};
  return GetDataByIndex(index);
}

std::string EBaseError::GetDataByIndex(int index) const {
  if (!fData || index < 0) return {};
  if (index >= static_cast<int>(fData->size())) throw EListError::IndexOutOfBounds(index);
  const std::string line = LineAt(index);
  // Only the first "=" separates, so "Description=a=b" gives "a=b".
  const auto equals = line.find('=');
  return equals == std::string::npos ? std::string() : line.substr(equals + 1);
}

std::string EBaseError::Text() const {
  std::string text;
  for (const std::string& line : Data()) {
    text += line;
    text += kErrorLineSeparator;
  }
  return text;
}

void EBaseError::AppendToRegistry(std::string name, RaiseProc raise) {
  Registry().push_back({std::move(name), raise});
}

void EBaseError::RaiseException(const std::vector<std::string>& data) {
  const std::string className = ValueOfName(data, "ExceptionClass");
  if (!className.empty()) {
    for (const TExceptionClass& entry : Registry()) {
      // raise always throws, so the loop goes on only past entries whose names differ, and the
      // first match wins.
      if (SameText(entry.name, className)) entry.raise(data);
    }
  }
  std::string message;
  for (const std::string& line : data) {
    message += line;
    message += "\r\n";
  }
  throw Exception(message);
}

void EBaseError::RaiseException(std::string_view text) { RaiseException(SplitText(text)); }

// A separator at the end adds no empty line: "A=1###" CR LF "B=2###" CR LF gives two lines, as
// does the same text without its last separator. Two separators in a row do give an empty line
// between them, which keeps later positions unchanged.
std::vector<std::string> EBaseError::SplitText(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto end = text.find(kErrorLineSeparator);
    if (end == std::string_view::npos) {
      lines.emplace_back(text);
      break;
    }
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end + kErrorLineSeparator.size());
  }
  return lines;
}

}  // namespace orv
