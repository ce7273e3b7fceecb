// The members of transaction scopes, commands and timers.
#include "client/api/registration/script_api_scope.h"

#include "client/api/classes/enum_arguments.h"
#include "client/api/registration/script_chain.h"
#include "client/api/classes/timer_js.h"
#include "client/api/classes/transaction_scope_js.h"
#include "client/apps/command.h"
#include "client/session/session.h"
#include "client/v8/js_object.h"
#include "client/v8/script_value_text.h"

namespace orv {

// A scope is tied at construction to the session of the context that creates it. commit and
// rollback take no arguments and act on that scope, and nothing here enforces an order or a single
// call, so Scope itself must decide what a second call does.
void TransactionScopeBodies(TScriptChain<TTransactionScopeJS>& chain) {
  using Scope = TTransactionScopeJS;
  chain.New<>([](Tv8Context& context, const std::string&, V8Persistent) {
    // The cast gives null for a missing session as well as for one that is not a TSession, so the
    // check below must come before the dereference.
    auto* session = dynamic_cast<TSession*>(context.Session());
    if (session == nullptr) throw EClientError("A transaction scope needs a client session");
    return New<Scope>(*session);
  });
  chain.Method<void>("commit", [](Tv8Context&, Scope& scope) { scope.Commit(); });
  chain.Method<void>("rollback", [](Tv8Context&, Scope& scope) { scope.Rollback(); });
}

void CommandBodies(TScriptChain<TCommand>& chain) {
  // An existing command is given back itself, without owner. Anything but a
  // command or its description would make an empty command that shows and
  // does nothing.
  chain.NewOfAnyClass<Variant>(
      [](Tv8Context& context, const std::string&, V8Persistent, const Variant& dict) {
        RefPtr<TCommand> command = TCommand::From(context.Session(), nullptr, dict);
        // An empty result becomes an exception that ends with the text of the rejected value, so
        // the script's author sees what was actually passed.
        if (!command)
          throw EClientError("The argument of new Command must be a command description "
                             "({ label, command, ... }) or a Command, not " +
                             ScriptValueText(dict));
        // The result is returned as the base type because this constructor may hand back an object
        // that already existed. The new pointer takes its own reference, which keeps the command
        // alive when the local one is released.
        return RefPtr<Tv8Object>(command.get());
      });
  // These properties have no setters, and each read asks the command again, so a script sees the
  // state at the moment of reading and not a snapshot from construction.
  chain.Property<std::string>("group", [](Tv8Context&, TCommand& c) { return c.Group(); });
  chain.Property<std::string>("label", [](Tv8Context&, TCommand& c) { return c.Label(); });
  chain.Property<std::string>("shortcut", [](Tv8Context&, TCommand& c) { return c.Shortcut(); });
  chain.Property<std::string>("icon", [](Tv8Context&, TCommand& c) { return c.Icon(); });
  chain.Property<bool>("visible", [](Tv8Context&, TCommand& c) { return c.IsVisible(); });
  chain.Property<bool>("enabled", [](Tv8Context&, TCommand& c) { return c.IsEnabled(); });
  chain.Property<bool>("checked", [](Tv8Context&, TCommand& c) { return c.IsChecked(); });
}

void TimerBodies(TScriptChain<TTimerJS>& chain) {
  // An interval of 1000 / 60 milliseconds runs every 16.
  chain.New<double, RefPtr<Tv8Function>>(
      [](Tv8Context& context, const std::string&, V8Persistent, const double& interval,
         const RefPtr<Tv8Function>& callback) {
        // The interval arrives as a double and loses its fraction before the timer sees it. The
        // function is rewrapped as the more general callable type that the timer takes; both
        // pointers share the same object.
        return New<TTimerJS>(context, WholePartArgument(interval, {"Timer"}),
                             RefPtr<Tv8Callable>(callback.get()));
      });
  // Scripts may call these three in any order and repeatedly, since each one only forwards to the
  // timer. Any rule about the order has to be kept in TTimerJS.
  chain.Method<void>("start", [](Tv8Context&, TTimerJS& timer) { timer.Start(); });
  chain.Method<void>("stop", [](Tv8Context&, TTimerJS& timer) { timer.Stop(); });
  chain.Method<void>("clear", [](Tv8Context&, TTimerJS& timer) { timer.Clear(); });
}

}  // namespace orv
