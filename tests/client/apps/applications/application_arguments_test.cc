// Application arguments: switches, the lazy "in" merge, the array form,
// invalid JSON, and values set before the first read, with a real engine.
#include <gtest/gtest.h>

#include <fstream>

#include "client/apps/application_arguments.h"
#include "client/fake_session.h"
#include "client/session/session.h"
#include "client/v8/class_template_of.h"
#include "client/v8/context.h"
#include "client/v8/engine_support.h"
#include "common/variant_utils.h"
#include "rtl/scratch_dir.h"

namespace orv::test {
namespace {

// The script class the merge function writes through, as the script API
// registers it: a named property per argument.
void AddArgumentsClass(Tv8Engine& engine) {
  // The constructor ignores the arguments script passes and builds from the context's session
  // alone. The named property supplies read, write and list callbacks, so script can enumerate
  // argument names as well as get and set them.
  engine.AddClass<TApplicationArguments>("AppArguments")
      .New([](Tv8Context& ctx, const std::string&,
              V8Persistent) { return New<TApplicationArguments>(ctx.Session()); },
           "constructor()")
      .NamedProperty<Variant>(
          [](Tv8Context&, TApplicationArguments& args, const std::string& name) {
            return args.Value(name);
          },
          [](Tv8Context&, TApplicationArguments& args, const std::string& name,
             const Variant& value) { args.Value(name, value); },
          [](Tv8Context&, TApplicationArguments& args) { return args.NameList(); },
          "[x: string]: any");
}

// Flattens the script array into strings, so that one vector comparison checks the names, their
// order and the absence of duplicates.
std::vector<std::string> NamesOf(TApplicationArguments& args) {
  const Variant names = args.Names();
  std::vector<std::string> out;
  for (std::int32_t i = 0; i < names.ArrayCount(); ++i) out.push_back(V2Str(names.GetElement(i)));
  return out;
}

void WithSession(const std::function<void(TSession&)>& body) {
  engine_test::WithContext(
      [&](engine_test::EngineRun& run) {
        RefPtr<FakeSession> fake = New<FakeSession>();
        TSession session(RefPtr<ISession>(fake.get()));
        // The session only borrows the run's context. The pointer is set before the body and
        // cleared after it, so the session is destroyed without a context attached.
        session._js_context = &run.context();
        body(session);
        session._js_context = nullptr;
      },
      AddArgumentsClass);
}

TEST(ApplicationArguments, SwitchesAndTheLazyFileMerge) {
  ScratchDir dir;
  // The stream that writes the file is a temporary, so the content is flushed and closed before
  // anything reads it.
  const std::string file = dir.path() + "/args.json";
  { std::ofstream(file) << "{\"user\":\"v\",\"x\":1}"; }
  WithSession([&](TSession& session) {
    RefPtr<TApplicationArguments> plain = New<TApplicationArguments>(
        &session, std::vector<std::pair<std::string, std::string>>{{"user", "u"}, {"debug", ""}});
    EXPECT_EQ(V2Str(plain->Value("USER")), "u");
    // A switch given without a value is stored as an empty string yet reads as true.
    EXPECT_TRUE(V2Bool(plain->Value("debug")));
    EXPECT_TRUE(plain->Value("missing").IsEmpty());

    // The second spelling, "IN", must neither replace the pending file nor add a name of its own.
    RefPtr<TApplicationArguments> merged = New<TApplicationArguments>(
        &session, std::vector<std::pair<std::string, std::string>>{
                      {"user", "u"}, {"in", file}, {"IN", "not a file"}});
    // Checked before any Value read, because the first read consumes the pending file.
    EXPECT_EQ(merged->PendingFile(), file) << "\"in\" is case-sensitive";
    // Writing does not trigger the merge, so x is 5 for now. The first read below loads the file,
    // which overwrites x with 1 but leaves "user" at the switch's "u" instead of its own "v".
    merged->Value("x", Variant(5));  // before the first read: the file's wins
    EXPECT_EQ(V2Str(merged->Value("user")), "u") << "a file never changes a switch";
    EXPECT_EQ(V2Int(merged->Value("x")), 1);
    // Switches keep their order and come first; the name that was set later follows them.
    EXPECT_EQ(NamesOf(*merged), (std::vector<std::string>{"user", "in", "x"}));
    EXPECT_TRUE(merged->PendingFile().empty());
  });
}

TEST(ApplicationArguments, TheArrayFormAndInvalidJson) {
  ScratchDir dir;
  const std::string bad = dir.path() + "/bad.json";
  { std::ofstream(bad) << "{not json"; }
  WithSession([&](TSession& session) {
    // The second element has a value but no name, so it is skipped and only "a" remains.
    RefPtr<TApplicationArguments> array =
        New<TApplicationArguments>(&session, std::string("[{\"name\":\"a\",\"value\":2},{\"value\":3}]"));
    EXPECT_EQ(NamesOf(*array), std::vector<std::string>{"a"});
    EXPECT_EQ(V2Int(array->Value("A")), 2);

    // A file that does not parse must not make the read throw; the switches stay readable as if no
    // file had been named.
    RefPtr<TApplicationArguments> broken = New<TApplicationArguments>(
        &session, std::vector<std::pair<std::string, std::string>>{{"user", "u"}, {"in", bad}});
    EXPECT_EQ(V2Str(broken->Value("user")), "u");
    { std::ofstream(bad) << "{\"user\":\"late\"}"; }
    EXPECT_EQ(V2Str(broken->Value("user")), "u") << "read once";
  });
}

}  // namespace
}  // namespace orv::test
