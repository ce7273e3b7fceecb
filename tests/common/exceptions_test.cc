// The error family and its text form.
#include "common/exceptions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <typeinfo>
#include <vector>

namespace orv {
namespace {

using Lines = std::vector<std::string>;

// Gives an empty text when the fixture cannot be opened; the caller asserts that the text is not
// empty, so a missing file does not pass as a valid case.
std::string ReadFixture(const std::string& name) {
  std::ifstream file(std::string(ORV_FIXTURES_DIR) + "/foundation_core/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Puts the separator after the last line too. Callers that need an unfinished last line have to
// leave it out and append it themselves.
std::string Joined(const Lines& lines, std::string_view separator) {
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += separator;
  }
  return text;
}

// What RaiseException raised.
struct Raised {
  std::string type;  // the class of the error
  std::string message;
  Lines data;
};

// Turns the outcome into plain values that a table can compare. EBaseError has to be caught before
// the general Exception, since the first handler that fits is taken and only EBaseError offers its
// data lines.
Raised Raise(const std::function<void()>& raise) {
  try {
    raise();
  } catch (const EBaseError& e) {
    return {e.ClassName(), e.what(), e.Data()};
  } catch (const Exception& e) {
    // typeid compares the actual class of the object, so an error derived from Exception is
    // reported as "other" and cannot pass for the general error.
    return {typeid(e) == typeid(Exception) ? "Exception" : "other", e.what(), {}};
  }
  // Reached only when the call returned normally; no expected type has this name, so a missing
  // error fails the comparison.
  return {"nothing", "", {}};
}

TEST(ErrorText, ServerErrorFromTheWireIsRaisedAsItsClass) {
  const std::string text = ReadFixture("server_error.txt");
  ASSERT_FALSE(text.empty());
  try {
    EBaseError::RaiseException(text);
  } catch (const EServerError& e) {
    EXPECT_STREQ(e.what(), "Failed");
    EXPECT_EQ(e.Module(), "x");
    EXPECT_EQ(e.Class_(), "TFoo");
    EXPECT_EQ(e.Method(), "Bar");
    EXPECT_EQ(e.ErrorCode(), "-1");
    EXPECT_EQ(e.Severity(), TErrorSeverity::esError);
    EXPECT_EQ(e.Description(), "Failed");
    EXPECT_EQ(e.Data().size(), 7u);
    EXPECT_EQ(e.Text(), text);
    try {
      // Seven lines have the indexes 0 to 6, so 7 is the first one out of range. An index of -1
      // gives an empty text below and no error.
      e.GetDataByIndex(7);
      ADD_FAILURE() << "no index error";
    } catch (const EListError& index) {
      EXPECT_STREQ(index.what(), "List index out of bounds (7)");
    }
    EXPECT_EQ(e.GetDataByIndex(-1), "");
    return;
  }
  FAIL() << "EServerError not raised";
}

struct TextCase {
  const char* name;
  Lines lines;
  std::string separatorAfterLast;  // "###\r\n" or ""
  std::string type;
  std::string message;  // "<all>" for every line followed by CR LF
};

// Each row gives the lines, how the text ends and the error expected. Registered class names are
// matched without letter case; an unknown, empty or missing name yields the general error with the
// whole text as its message, so nothing the sender wrote is lost.
const TextCase kTextCases[] = {
    {"NamesCompareWithoutLetterCase",
     {"exceptionclass=eclienterror", "Module=m", "Class=C", "Method=M", "ErrorCode=3",
      "Severity=ESWARNING", "Description=d"},
     "###\r\n",
     "EClientError",
     "d"},
    {"DescriptionKeepsItsLineBreaks",
     {"ExceptionClass=EBaseError", "Description=first\r\nsecond"},
     "###\r\n",
     "EBaseError",
     "first\r\nsecond"},
    {"ValueKeepsFurtherEqualSigns",
     {"ExceptionClass=EServerError", "Description=a=b"},
     "",
     "EServerError",
     "a=b"},
    {"MissingDescriptionGivesAnEmptyMessage",
     {"ExceptionClass=EServerError", "Class=TFoo"},
     "###\r\n",
     "EServerError",
     ""},
    {"UnregisteredClassBecomesAGeneralError",
     {"ExceptionClass=EExclusivelyLockError", "Module=m", "Class=TRecord", "Method=Lock",
      "ErrorCode=0", "Severity=esError", "Description=locked"},
     "###\r\n",
     "Exception",
     "<all>"},
    {"UnknownClassBecomesAGeneralError",
     {"ExceptionClass=ENoSuchError", "Description=d"},
     "",
     "Exception",
     "<all>"},
    {"EmptyClassNameBecomesAGeneralError",
     {"ExceptionClass=", "Description=d"},
     "###\r\n",
     "Exception",
     "<all>"},
    {"BareDescriptionBecomesAGeneralError", {"Something failed"}, "", "Exception", "<all>"},
    {"EmptyLinesArePartOfTheText",
     {"ExceptionClass=EXX", "", "Description=d"},
     "###\r\n",
     "Exception",
     "<all>"},
};

// GoogleTest finds this by its name and prints the case's name in place of the raw bytes of the
// struct.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class ErrorTexts : public testing::TestWithParam<TextCase> {};

TEST_P(ErrorTexts, Raise) {
  const TextCase& c = GetParam();
  // Joins everything but the last line with separators and adds the last one with the row's own
  // ending. Lines "a" and "b" with an empty ending give "a###\r\nb". A row needs at least one
  // line, because of end() - 1.
  const std::string text = Joined({c.lines.begin(), c.lines.end() - 1}, kErrorLineSeparator) +
                           c.lines.back() + c.separatorAfterLast;
  EXPECT_EQ(EBaseError::SplitText(text), c.lines);
  const Raised raised = Raise([&] { EBaseError::RaiseException(text); });
  EXPECT_EQ(raised.type, c.type);
  EXPECT_EQ(raised.message, c.message == "<all>" ? Joined(c.lines, "\r\n") : c.message);
  // The general error carries only a message, so data lines are compared just for the EBaseError
  // family.
  if (c.type != "Exception") {
    EXPECT_EQ(raised.data, c.lines);
  }
}

INSTANTIATE_TEST_SUITE_P(Wire, ErrorTexts, testing::ValuesIn(kTextCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ErrorText, SplittingAtTheSeparator) {
  // An empty text has no lines at all, while a lone separator ends one empty line. A separator at
  // the end closes the last line and does not open another.
  EXPECT_EQ(EBaseError::SplitText(""), Lines{});
  EXPECT_EQ(EBaseError::SplitText("###\r\n"), Lines{""});
  EXPECT_EQ(EBaseError::SplitText("a###\r\n###\r\nb"), (Lines{"a", "", "b"}));
  EXPECT_EQ(EBaseError::SplitText("a###\r\nb###\r\n"), (Lines{"a", "b"}));
  // Only the full five characters split: a bare CR LF and "###" with a lone LF both stay inside
  // the line.
  EXPECT_EQ(EBaseError::SplitText("a\r\nb###\nc"), Lines{"a\r\nb###\nc"});
}

std::string ProgramPath() {
  char buffer[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length; a
  // failure, which returns -1, gives an empty path.
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  return std::string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

TEST(ErrorText, RaisersErrorCarriesTheSevenLines) {
  const EClientError error("TRecord", "Save", -42, TErrorSeverity::esCritical, "Cannot save");
  EXPECT_STREQ(error.what(), "Cannot save");
  EXPECT_EQ(error.Data(), (Lines{"ExceptionClass=EClientError", "Module=" + ProgramPath(),
                                 "Class=TRecord", "Method=Save", "ErrorCode=-42",
                                 "Severity=esCritical", "Description=Cannot save"}));
  // Access by index returns only the part behind the equals sign, while Data keeps the whole line.
  EXPECT_EQ(error.GetDataByIndex(0), "EClientError");
  EXPECT_EQ(error.Severity(), TErrorSeverity::esCritical);

  // Through the text form and back.
  const Raised raised = Raise([&] { EBaseError::RaiseException(error.Text()); });
  EXPECT_EQ(raised.type, "EClientError");
  EXPECT_EQ(raised.data, error.Data());

  // This class is not registered for reading, as the table above shows, but an error raised
  // locally still writes its own class name.
  const EExclusivelyLockError locked("TRecord", "Lock", 0, TErrorSeverity::esInfo, "");
  EXPECT_EQ(locked.GetDataByIndex(0), "EExclusivelyLockError");
}

TEST(ErrorText, PatternConstructorsFormatTheirArguments) {
  const EServerError error("TQuery", "Open", 7, TErrorSeverity::esWarning, "Table %s has %d rows",
                           {"T1", 3});
  EXPECT_STREQ(error.what(), "Table T1 has 3 rows");
  EXPECT_EQ(error.Description(), "Table T1 has 3 rows");
  EXPECT_EQ(error.GetDataByIndex(0), "EServerError");
  EXPECT_EQ(error.ErrorCode(), "7");

  // "%0:s" names its argument by position, so one argument fills both places. This constructor
  // takes no class or method and therefore leaves no data lines.
  const EClientError plain("Cannot import %s. Data class %0:s does not exist", {"x"});
  EXPECT_STREQ(plain.what(), "Cannot import x. Data class x does not exist");
  EXPECT_FALSE(plain.HasData());

  // A pattern that does not fit its arguments is the format's error, not a
  // half-built message.
  EXPECT_THROW(EClientError("%d", {"text"}), EConvertError);
}

TEST(ErrorText, PlainMessageErrorHasNoData) {
  const EServerError error("just a message");
  EXPECT_STREQ(error.what(), "just a message");
  EXPECT_FALSE(error.HasData());
  EXPECT_TRUE(error.Data().empty());
  EXPECT_EQ(error.Class_(), "");
  // Without data lines an index past the end gives an empty text, whereas an error with some lines
  // raises EListError for it.
  EXPECT_EQ(error.GetDataByIndex(3), "");
  EXPECT_EQ(error.Severity(), TErrorSeverity::esError);
}

TEST(ErrorText, PositionalPropertiesOfAShortText) {
  const EBaseError error(Lines{"ExceptionClass=EBaseError", "NoEqualsSign", "Class=TFoo"});
  EXPECT_EQ(error.Module(), "");
  EXPECT_EQ(error.Class_(), "TFoo");
  EXPECT_EQ(error.Description(), "");
  EXPECT_EQ(error.Severity(), TErrorSeverity::esError);
  EXPECT_THROW(error.GetDataByIndex(3), EListError);
}

class ETransferError : public EBaseError {
 public:
  using EBaseError::EBaseError;
};

TEST(ErrorText, LayersRegisterTheirOwnClasses) {
  const std::string text = "ExceptionClass=ETransferError###\r\nDescription=lost###\r\n";
  // The same text is raised before and after the registration, so the change of class can only
  // come from RegisterException.
  EXPECT_EQ(Raise([&] { EBaseError::RaiseException(text); }).type, "Exception");
  EBaseError::RegisterException<ETransferError>();
  const Raised raised = Raise([&] { EBaseError::RaiseException(text); });
  EXPECT_EQ(raised.type, "ETransferError");
  EXPECT_EQ(raised.message, "lost");
}

}  // namespace
}  // namespace orv
