// The members of the script class OS: programs and documents started and
// printed through the desktop's helpers, shortcuts, the last system error
// and its texts, the printers of the UI host, and the end of the session.
#include <utility>

#include "client/api/registration/script_api_chains.h"
#include "client/api/classes/runtime_js.h"
#include "client/session/session.h"
#include "client/ui/ui_manager.h"
#include "common/exceptions.h"
#include "common/log.h"
#include "common/shell_link.h"
#include "rtl/main_thread_queue.h"
#include "rtl/shell_execute.h"
#include "rtl/system_error.h"

namespace orv {

namespace {

TSession& ClientSession(Tv8Context& context) {
  auto* session = dynamic_cast<TSession*>(context.Session());
  if (session == nullptr) throw EClientError("The script context has no client session");
  return *session;
}

// Logs the session's user out on the server once the script code running
// now has returned: the step waits in the main thread's queue even when
// called there. The client's session objects stay as they are. A failure of
// the logout is logged, since no script is left to hear of it.
void Halt(Tv8Context& context) {
  RefPtr<ISession> server(ClientSession(context).op());
  Queue([server = std::move(server)] {
    try {
      server->GranteeLogOut();
    } catch (const std::exception& e) {
      Log().LogError("The logout asked for by OS.halt failed", e.what());
    }
  });
}

}  // namespace

void AddOSBodies(TScriptChain<TOSJS>& chain) {
  using Args = std::vector<std::string>;
  chain
      .StaticMethodOpenArray<std::int32_t, std::string, std::string>(
          "exec", [](Tv8Context&, const std::string& program,
                     const Args& args) { return ShellOpen(program, args); })
      .StaticMethodOpenArray<std::int32_t, std::string, std::string>(
          "execAsync", [](Tv8Context&, const std::string& program,
                          const Args& args) { return ShellOpen(program, args); })
      .StaticMethod<bool, std::string, std::string, std::string, std::string>(
          "createShortcut",
          [](Tv8Context&, const std::string& location, const std::string& name,
             const std::string& path,
             const std::string& args) { return CreateShellLink(location, name, path, args); })
      .StaticMethod<void>("halt", Halt)
      .StaticProperty<std::int32_t>("lastError", [](Tv8Context&) { return LastSystemError(); })
      .StaticProperty<std::string>(
          "lastErrorMessage", [](Tv8Context&) { return SystemErrorMessage(LastSystemError()); })
      .StaticMethod<std::string, std::int32_t>(
          "errorMessage",
          [](Tv8Context&, const std::int32_t& code) { return SystemErrorMessage(code); })
      .StaticMethodOpenArray<bool, std::string, std::string>(
          "print",
          [](Tv8Context&, const std::string& file, const Args& args) {
            return ShellPrint(file, args) > 32;
          })
      .StaticMethod<std::string>(
          "selectPrinter",
          [](Tv8Context& context) { return ClientSession(context).GetUIManager()->SelectPrinter(); })
      .StaticProperty<Variant>(
          "printers",
          [](Tv8Context& context) { return ClientSession(context).GetUIManager()->Printers(); })
      .StaticProperty<std::string>(
          "defaultPrinter",
          [](Tv8Context& context) {
            return ClientSession(context).GetUIManager()->GetDefaultPrinter();
          },
          [](Tv8Context& context, const std::string& name) {
            ClientSession(context).GetUIManager()->SetDefaultPrinter(name);
          });
}

}  // namespace orv
