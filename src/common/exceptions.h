#pragma once
// The error family of the system. Besides its message an EBaseError carries
// name=value data lines (error class, program, failing class and method,
// error code, severity, description). The same lines, each followed by
// "###" CR LF, are the text in which the server reports a failed request;
// EBaseError::RaiseException turns that text back into an error of the class
// it names, looked up in a registry of error classes.
//
// A new class of the family needs nothing but its constructors:
//   class ETransferError : public EBaseError { public: using EBaseError::EBaseError; };
// and, to be raised from a server's text, EBaseError::RegisterException<ETransferError>()
// while the program starts.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "rtl/exception.h"
#include "rtl/format.h"
#include "rtl/object.h"

namespace orv {

enum class TErrorSeverity : std::uint8_t { esInfo, esWarning, esError, esCritical };

// "esInfo", "esWarning", "esError", "esCritical".
std::string_view ErrorSeverityName(TErrorSeverity severity);

// Ends every data line in the text form. A CR LF alone does not, so a
// description may span several lines.
inline constexpr std::string_view kErrorLineSeparator = "###\r\n";

class EBaseError : public Exception {
 public:
  // A plain message, without data lines.
  explicit EBaseError(const std::string& message);
  // From data lines (the text form): the message is the value of the
  // "Description" line, empty when there is none; every line is kept.
  explicit EBaseError(std::vector<std::string> data);
  // The message is the description; the data lines are
  // ExceptionClass, Module, Class, Method, ErrorCode, Severity, Description.
  EBaseError(const std::string& className, const std::string& method, std::int32_t errorCode,
             TErrorSeverity severity, const std::string& description);
  // As above, the description being the pattern formatted with the
  // arguments (Format's rules; a bad pattern raises EConvertError).
  EBaseError(const std::string& className, const std::string& method, std::int32_t errorCode,
             TErrorSeverity severity, std::string_view descriptionPattern,
             std::initializer_list<FormatArg> args);
  EBaseError(const std::string& className, const std::string& method, std::int32_t errorCode,
             TErrorSeverity severity, std::string_view descriptionPattern,
             std::span<const FormatArg> args);
  // A plain message formatted from a pattern, without data lines:
  //   throw EClientError("Cannot import %s", {request});
  EBaseError(std::string_view messagePattern, std::initializer_list<FormatArg> args);
  EBaseError(std::string_view messagePattern, std::span<const FormatArg> args);
  ~EBaseError() override;

  // The unqualified name of the error's class ("EClientError").
  std::string ClassName() const { return UnqualifiedTypeName(typeid(*this)); }

  // The value parts of the data lines at fixed positions; empty when the
  // error has no such line.
  std::string Module() const { return ValueAt(1); }
  std::string Class_() const { return ValueAt(2); }
  std::string Method() const { return ValueAt(3); }
  std::string ErrorCode() const { return ValueAt(4); }
  // esError when line 5 names none of the four severities.
  TErrorSeverity Severity() const;
  std::string Description() const { return ValueAt(6); }

  // The data lines; empty for an error made from a plain message.
  std::vector<std::string> Data() const;
  bool HasData() const { return static_cast<bool>(fData); }
  // The text after the first "=" of the line at the position; empty for a
  // negative position or a line without "="; EListError ("List index out of
  // bounds (7)") past the last line.
  std::string GetDataByIndex(int index) const;
  // The text form: every data line followed by the separator.
  std::string Text() const;

  // Appends a class to the registry that RaiseException searches. A class
  // registered twice is found by its first entry.
  template <class E>
  static void RegisterException() {
    AppendToRegistry(UnqualifiedTypeName(typeid(E)),
                     [](const std::vector<std::string>& data) { throw E(data); });
  }

  // Raises the error that the data lines describe: the registered class named
  // by the "ExceptionClass" line (names compare without regard to letter
  // case), built from the lines; else a general Exception whose message is
  // every line followed by CR LF.
  [[noreturn]] static void RaiseException(const std::vector<std::string>& data);
  [[noreturn]] static void RaiseException(std::string_view text);

  // The lines of the text form.
  static std::vector<std::string> SplitText(std::string_view text);

 private:
  using RaiseProc = void (*)(const std::vector<std::string>& data);
  static void AppendToRegistry(std::string name, RaiseProc raise);

  std::string LineAt(int index) const;
  std::string ValueAt(int index) const;

  // Shared, so that copying the error (as throwing does) cannot fail.
  std::shared_ptr<const std::vector<std::string>> fData;
  // The first line is this error's own "ExceptionClass" line, written from
  // its class when read (a constructor cannot see the class being built).
  bool fOwnClassLine = false;
};

// Failures the client reports.
class EClientError : public EBaseError {
 public:
  using EBaseError::EBaseError;
};

// Failures the server reports.
class EServerError : public EBaseError {
 public:
  using EBaseError::EBaseError;
};

// A record is locked exclusively by someone else. Not registered: a server
// text naming it becomes a general error.
class EExclusivelyLockError : public EClientError {
 public:
  using EClientError::EClientError;
};

}  // namespace orv
