#pragma once
// The members of the script classes `TransactionScope`, `Command` and
// `Timer`, for the chains of their areas.
namespace orv {

template <class T>
class TScriptChain;
class TCommand;
class TTimerJS;
class TTransactionScopeJS;

void TransactionScopeBodies(TScriptChain<TTransactionScopeJS>& chain);
void CommandBodies(TScriptChain<TCommand>& chain);
void TimerBodies(TScriptChain<TTimerJS>& chain);

}  // namespace orv
