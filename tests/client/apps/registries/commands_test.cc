// Commands against the stand-in with the seed tests/fixtures/registries and
// a session's own script context: running a command's action, the static
// "commands" of an application's class (Tests.Saver) and the commands a
// record declares for its files.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "client/apps/application.h"
#include "client/apps/application_arguments.h"
#include "client/apps/command.h"
#include "client/apps/registries/registries_session.h"
#include "client/documents/files.h"
#include "client/script_promise.h"
#include "client/session/session_records.h"

namespace orv::test {
namespace {

// Checks how commands written in script reach native code and how their actions report back. A
// command comes from evaluated script, from the static list of an application's class, from a
// running instance, or from the fileCommands property of a record. Execute only starts an action;
// the outcome arrives through callbacks while the test pumps the session's messages, so each
// helper that waits also sets a limit. The last test covers the one place where pumping cannot
// help, a callback that itself runs inside a promise continuation.
class CommandsTest : public RegistriesSessionTest {
 protected:
  RefPtr<TCommand> CommandOf(std::string_view code) {
    return TCommand::From(session_.get(), nullptr, Eval<Variant>(code));
  }
  // Runs the action and pumps the engine until one callback fired (or the
  // rounds are over, for the action that calls neither).
  CallOutcome Execute(TCommand& command, int rounds = 2000) {
    // Shared between this function and the callbacks, since a callback may still come after the
    // rounds are over and Execute has returned.
    auto outcome = std::make_shared<CallOutcome>();
    command.Execute(Counted(outcome), Noted(outcome));
    // The loop ends at the first callback, success or error. The limit counts rounds, not time, so
    // an action that never settles still lets the test go on.
    for (int i = 0; i < rounds && !outcome->settled(); ++i)
      session_->JSContextProcessMessages(false);
    return *outcome;
  }
  // Finds the application by its name in a freshly opened list. The returned reference holds the
  // application after the local list is gone; callers check it for null, as the name may not be
  // found.
  RefPtr<TApplication> AppNamed(const char* name) {
    RefPtr<TDataRecords> list = session_->NewRecords<TDataRecords>(session_->GetAppDataClass());
    list->Open();
    return RefPtr<TApplication>(static_cast<TApplications*>(list.get())->GetByName(name));
  }
};

TEST_F(CommandsTest, ExecuteReportsTheActionsOutcome) {
  // The await puts the assignment into a continuation. Success must therefore wait for the promise
  // to resolve, and globalThis.ran shows that the body ran to its end.
  RefPtr<TCommand> done = CommandOf(
      "new Command({ label: 'Later', command: async () => { await null; globalThis.ran = 1; } })");
  ASSERT_TRUE(done);
  CallOutcome outcome = Execute(*done);
  EXPECT_EQ(outcome.successes, 1);
  EXPECT_TRUE(outcome.errors.empty());
  EXPECT_EQ(Eval<int>("globalThis.ran"), 1);

  RefPtr<TCommand> rejected = CommandOf(
      "new Command({ label: 'No', command: async () => { throw new Error('refused'); } })");
  outcome = Execute(*rejected);
  EXPECT_EQ(outcome.successes, 0);
  ASSERT_EQ(outcome.errors.size(), 1u);
  EXPECT_NE(outcome.errors[0].find("refused"), std::string::npos) << outcome.errors[0];

  // This action is no async function, so it throws during the call itself and leaves no promise.
  // The error still arrives through the same callback as a rejection.
  RefPtr<TCommand> thrown =
      CommandOf("new Command({ label: 'Throws', command() { throw new Error('at once'); } })");
  outcome = Execute(*thrown);
  EXPECT_EQ(outcome.successes, 0);
  ASSERT_EQ(outcome.errors.size(), 1u) << "a throw is reported once";
  EXPECT_NE(outcome.errors[0].find("at once"), std::string::npos) << outcome.errors[0];

  // Nothing will ever settle here, so 20 rounds take the place of the default 2000, which would
  // all be spent waiting.
  RefPtr<TCommand> inert = CommandOf("new Command({ commands: [] })");
  outcome = Execute(*inert, 20);
  EXPECT_EQ(outcome.successes, 0) << "no action, no callback";
  EXPECT_TRUE(outcome.errors.empty());
}

TEST_F(CommandsTest, AnApplicationsClassHandsOutItsStaticCommands) {
  RefPtr<TApplication> saver = AppNamed("Tests.Saver");
  ASSERT_TRUE(saver);
  const std::vector<RefPtr<TCommand>> commands = saver->Commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0]->Label(), "Save all");
  EXPECT_EQ(commands[0]->Icon(), "save");
  // The second entry is a group: it carries commands of its own, which are read in the same way as
  // the outer list.
  ASSERT_EQ(commands[1]->Commands().size(), 1u);
  EXPECT_EQ(commands[1]->Commands()[0]->Label(), "First");
  EXPECT_EQ(Execute(*commands[0]).successes, 1);
  EXPECT_EQ(Eval<int>("globalThis.saved"), 1);

  RefPtr<TApplication> shelf = AppNamed("Tests.Shelf");
  ASSERT_TRUE(shelf);
  EXPECT_TRUE(shelf->Commands().empty()) << "no main file";
}

TEST_F(CommandsTest, AnInstanceHandsOutItsOwnCommands) {
  RefPtr<TApplication> saver = AppNamed("Tests.Saver");
  ASSERT_TRUE(saver);
  EXPECT_THROW(saver->InstanceCommands(), EAssertionFailed) << "a record is no instance";
  // The record acts as the factory: the instance is a separate application object, and only that
  // one has commands of its own to hand out.
  RefPtr<IApplication> instance =
      saver->NewAppInstance(New<TApplicationArguments>(session_.get(), "{}").get());
  auto* running = dynamic_cast<TApplication*>(instance.get());
  ASSERT_NE(running, nullptr);
  const std::vector<RefPtr<TCommand>> commands = running->InstanceCommands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0]->Label(), "Stop");
  // A command of an instance has no subject, unlike the file commands below, whose owner is the
  // object that was asked.
  EXPECT_EQ(commands[0]->Owner(), nullptr);
  EXPECT_EQ(Eval<std::string>("JSON.stringify(App.instances)"), "[]") << "no instance shows a view";
}

TEST_F(CommandsTest, ARecordDeclaresCommandsForItselfAndForItsFiles) {
  RefPtr<TApplication> saver = AppNamed("Tests.Saver");
  ASSERT_TRUE(saver);
  // The array is set on the record's own script object, so it belongs to this one record and not
  // to its class.
  Tv8ObjectHelper::Set<Variant>(
      *saver, "fileCommands",
      Eval<Variant>("[{ label: 'Open', command() {} }, { label: 'Print', command() {} }]"));
  TDocumentFiles* files = saver->Files();
  ASSERT_NE(files, nullptr);
  ASSERT_GT(files->Count(), 0);
  TDocumentFile* file = files->Get(0);

  const std::vector<RefPtr<TCommand>> ofFile = file->Commands();
  ASSERT_EQ(ofFile.size(), 2u);
  EXPECT_EQ(ofFile[0]->Label(), "Open");
  EXPECT_EQ(ofFile[1]->Label(), "Print");
  EXPECT_EQ(ofFile[0]->Owner(), file) << "the file is the commands' subject";

  // The same array serves both calls; only the owner differs. Asked through the file, the commands
  // belong to the file; asked through the record, to the record.
  const std::vector<RefPtr<TCommand>> ofRecord = saver->FileCommands();
  ASSERT_EQ(ofRecord.size(), 2u);
  EXPECT_EQ(ofRecord[0]->Owner(), saver.get());

  // The property is read again at each call, so the new value counts at once although commands
  // were handed out before.
  Tv8ObjectHelper::Set<Variant>(*saver, "fileCommands", Variant(3));
  EXPECT_THROW(file->Commands(), EClientError) << "not an array";

  // With no document there is no record whose fileCommands could be read, so the list is empty and
  // nothing is raised.
  RefPtr<TDocumentFile> loose = session_->NewFile();
  EXPECT_TRUE(loose->Commands().empty()) << "a file of no document";
}

// The static "commands" of an application's class asked for from a native
// callback that runs in a promise continuation (the success callback of an
// asynchronous evaluation): the import cannot be waited for there, so a
// class not loaded yet is refused, and never waited on for ever; once a
// read outside the continuation has loaded it, the continuation gets its
// commands.
TEST_F(CommandsTest, CommandsInAContinuationNeverWaitForTheImport) {
  RefPtr<TApplication> saver = AppNamed("Tests.Saver");
  ASSERT_TRUE(saver);
  const auto inContinuation = [&] {
    // This text stays if the success callback does not run, so an evaluation that fails or hangs
    // cannot pass for either expected outcome.
    std::string outcome = "never called";
    bool done = false;
    session_->GetJSContext()->Eval<Variant>(
        "/test/registries.js", "(async () => { await null; return 1; })()",
        [&](const Variant&) {
          // The exception is turned into text here, so that it does not leave the callback through
          // the engine and can be compared below.
          try {
            outcome = std::to_string(saver->Commands().size()) + " commands";
          } catch (const std::exception& e) {
            outcome = e.what();
          }
          done = true;
        },
        [&](TErrorData*) { done = true; });
    // Bounded by time, so that an import which is waited for in vain fails the test and does not
    // hang it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && std::chrono::steady_clock::now() < deadline)
      session_->JSContextProcessMessages(false);
    return outcome;
  };
  // This call has to come first: the read that follows loads the class, and after it the refusal
  // can no longer be seen.
  EXPECT_EQ(inContinuation(),
            "App Tests.Saver cannot be loaded while a script waits: its commands can only be "
            "read from an application whose module is loaded already. Use newInstanceAsync to "
            "load it.");
  EXPECT_EQ(saver->Commands().size(), 2u) << "outside a continuation the read waits";
  EXPECT_EQ(inContinuation(), "2 commands");
}

}  // namespace
}  // namespace orv::test
