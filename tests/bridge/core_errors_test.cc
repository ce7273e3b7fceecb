// Error records: positions, frames, delivery to the call's and the context's
// callbacks, and the freeing exports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "bridge/bridge_support.h"

namespace orv::bridge_test {
namespace {

TEST(BridgeErrors, CompileErrorPositionIsLineOneBasedColumnZeroBased) {
  OnFreshThread([] {
    Engine engine;
    // Errors are collected in two places: call.errors for this call and engine.context_errors for
    // the context.
    Call call(engine.isolate, engine.context);
    // The "@" stands at line 3, column 5 (1-based).
    EXPECT_FALSE(
        v8_compile(call.get(), u"/orvandel/broken.js", u"let a = 1;\nlet b = 2;\nlet @ = 3;\n"));
    // ASSERT ends the test here if the list is empty, because the next line binds a reference to
    // its first element.
    ASSERT_EQ(call.errors.size(), 1u);
    const ErrorCopy& error = call.errors[0];
    EXPECT_EQ(error.kind, 2);
    EXPECT_EQ(error.line, 3);
    // "let" and the space take columns 0 to 3, which puts the "@" at 4.
    EXPECT_EQ(error.column, 4);
    EXPECT_EQ(error.source_url, "/orvandel/broken.js");
    EXPECT_EQ(error.source_line, "let @ = 3;");
    EXPECT_NE(error.error.find("SyntaxError"), std::string::npos) << error.error;
    // Also delivered to the context's callback, and left in the call context.
    ASSERT_EQ(engine.context_errors.size(), 1u);
    EXPECT_EQ(engine.context_errors[0].error, error.error);
    EXPECT_EQ(call.TakeError(), error.error);

    EXPECT_TRUE(v8_compile(call.get(), u"/orvandel/fine.js", u"let ok = 1;"));
    // Still the one error from before: a successful compile adds no record.
    EXPECT_EQ(call.errors.size(), 1u);
  });
}

TEST(BridgeErrors, ThrownErrorCarriesItsFrames) {
  OnFreshThread([] {
    Engine engine;
    Call call(engine.isolate, engine.context);
    double result = 0;
    TArg slot = Slot(V8T_DOUBLE, &result);
    // The first line ends in "\r\n" and the second in "\n", so one script covers both kinds of
    // line break, and its last line has none.
    const char* code =
        "function inner() { throw new Error('boom'); }\r\n"
        "function outer() { inner(); }\n"
        "outer();";
    EXPECT_FALSE(engine.Eval(code, &slot, &call, "/orvandel/frames.js"));
    ASSERT_EQ(call.errors.size(), 1u);
    const ErrorCopy& error = call.errors[0];
    EXPECT_EQ(error.error, "Uncaught Error: boom");
    EXPECT_EQ(error.source_url, "/orvandel/frames.js");
    EXPECT_EQ(error.line, 1);
    EXPECT_EQ(error.column, 19);  // "throw", 0-based
    EXPECT_EQ(error.source_line, "function inner() { throw new Error('boom'); }");
    // At least three, since the loop below indexes frames 0 to 2. Further frames beneath the
    // script are allowed.
    ASSERT_GE(error.frames.size(), 3u);
    const struct {
      int line, column;
      const char* text;
    } expected[] = {
        {1, 26, "function inner() { throw new Error('boom'); }"},  // "\r" is not part of the line
        {2, 20, "function outer() { inner(); }"},
        {3, 1, "outer();"}};  // last line, no line break
    for (int i = 0; i < 3; ++i) {
      const FrameCopy& frame = error.frames[size_t(i)];
      EXPECT_EQ(frame.frame, i);
      EXPECT_EQ(frame.line, expected[i].line) << i;
      EXPECT_EQ(frame.column, expected[i].column) << i;
      EXPECT_EQ(frame.source_line, expected[i].text) << i;
      EXPECT_EQ(frame.source_url, "/orvandel/frames.js");
      // Frames carry the whole script, line breaks included, besides their own line.
      EXPECT_EQ(frame.source, code);
    }
    EXPECT_EQ(engine.context_errors.size(), 1u);
  });
}

TEST(BridgeErrors, HandledErrorSkipsTheContextCallback) {
  OnFreshThread([] {
    Engine engine;
    Call call(engine.isolate, engine.context);
    // Has to be set before the evaluation, as the error is delivered while Eval runs.
    call.mark_handled = true;
    EXPECT_FALSE(engine.Eval("throw new TypeError('handled here')", nullptr, &call));
    ASSERT_EQ(call.errors.size(), 1u);
    EXPECT_EQ(call.errors[0].error, "Uncaught TypeError: handled here");
    EXPECT_TRUE(engine.context_errors.empty());
    EXPECT_EQ(call.TakeError(), "Uncaught TypeError: handled here");  // set either way
  });
}

TEST(BridgeErrors, TextErrorWithoutScriptHasNoPosition) {
  OnFreshThread([] {
    Engine engine;
    // The member exists but holds a number, so the call fails for want of a function, not of a
    // property.
    V8Object object = engine.Object("({ value: 1 })");
    Call call(engine.isolate, engine.context);
    EXPECT_FALSE(v8_object_function_call(call.get(), object, u"value", nullptr, 0, nullptr));
    ASSERT_EQ(call.errors.size(), 1u);
    const ErrorCopy& error = call.errors[0];
    EXPECT_EQ(error.error, "Member Object.value is not a function.");
    EXPECT_EQ(error.line, -1);
    EXPECT_EQ(error.column, -1);
    // The URL and the source line are null here, which the copy records apart from an empty
    // string.
    EXPECT_TRUE(error.source_url_null);
    EXPECT_TRUE(error.source_line_null);
    EXPECT_TRUE(error.frames.empty());
    v8_object_template_free(object);
  });
}

TEST(BridgeErrors, StackAndScriptNameOutsideScriptsAreEmpty) {
  OnFreshThread([] {
    Engine engine;
    TStackFrameInfo frames[3];
    std::memset(frames, 0, sizeof(frames));
    EXPECT_EQ(v8_stack_info_get(engine.isolate, 3, frames), 0);
    char16_t buffer[264];
    // Filling the buffer with a marker shows which units the call writes. It has 264 units, so
    // index 260 can be read without leaving the array.
    std::fill(std::begin(buffer), std::end(buffer), u'x');
    v8_function_script_name_or_source_url(engine.isolate, nullptr, buffer);
    EXPECT_EQ(buffer[0], u'\0');
    EXPECT_EQ(buffer[259], u'\0');
    EXPECT_EQ(buffer[260], u'x') << "only 260 units are written";
  });
}

TEST(BridgeErrors, FreeingExports) {
  // The clearing functions must accept null; these three calls pass by returning.
  v8_error_clear(nullptr);
  v8_error_data_clear(nullptr);
  v8_stack_info_clear(0, nullptr);

  // A record copied onto the library's heap is freed field by field.
  const V8Alloc alloc = Init().platform._alloc;
  TErrorData data{};
  auto copy = [&](const char16_t* text) {
    // The extra unit is the terminator: "message" has 7 units, so 8 are copied, 16 bytes.
    const size_t bytes = (std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t);
    auto* out = static_cast<char16_t*>(alloc(int32_t(bytes)));
    std::memcpy(out, text, bytes);
    return out;
  };
  data._error = copy(u"message");
  data._source_url = copy(u"url");
  data._source_line = copy(u"line");
  data._call_stack = static_cast<TStackFrameInfo*>(alloc(2 * sizeof(TStackFrameInfo)));
  data._call_stack_size = 2;
  data._line = 4;
  data._column = 2;
  v8_error_data_clear(&data);
  // EXPECT_EQ binds its arguments by reference, so the checks below refer to these copies and not
  // to fields of the record.
  const int32_t line = data._line, column = data._column, size = data._call_stack_size;
  // Clearing resets the position to -1, the value an error without a position carries, and not to
  // 0.
  EXPECT_EQ(line, -1);
  EXPECT_EQ(column, -1);
  EXPECT_EQ(size, 0);
  // As void pointers, fields of different types fit into one array. Null in all four means that
  // the cleared record keeps no address of freed memory.
  const void* pointers[] = {data._error, data._source_url, data._source_line, data._call_stack};
  for (const void* p : pointers) EXPECT_EQ(p, nullptr);
}

}  // namespace
}  // namespace orv::bridge_test
