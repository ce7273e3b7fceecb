// TSession: data classes as the server stores them. The definition, the
// attribute layout and the script travel as streams (the definition in its
// XML form, the texts as their UTF-8 bytes); the streams live for the call.
#include "client/session/session.h"
#include "rtl/stream.h"

namespace orv {

namespace {

// The given transaction, or a new one that is not started: the server then
// sees transaction 0 and runs the change in a transaction of its own.
RefPtr<ITransaction> GivenOrNew(TSession& session, ITransaction* ATransaction) {
  // AcquireTransaction runs only when the caller gave none. Both branches yield a counted
  // reference, so callers pass it on in one way, and a new transaction is let go when the caller's
  // local goes out of scope.
  return ATransaction ? RefPtr<ITransaction>(ATransaction) : session.AcquireTransaction();
}

}  // namespace

// Adds a data class from its definition, layout and script. A null transaction is replaced through
// GivenOrNew, so the server call receives a transaction object either way.
void TSession::DataClassAdd(ITransaction* ATransaction, const std::string& ADataClassID,
                            IParameters* AAttributes, TClassDefinition& ADefinition,
                            const std::string& AAttributesLayout, const std::string& AScript,
                            IFileTransfer* AFileTransfer, ILogAttributes* AChangeLog) {
  TMemoryStream definition;
  // The definition is serialized before the server session is touched; if that throws, nothing has
  // been sent.
  ADefinition.SaveToStream(definition);
  TMemoryStream layout(AAttributesLayout);
  TMemoryStream script(AScript);
  const RefPtr<ITransaction> transaction = GivenOrNew(*this, ATransaction);
  // Declared after the streams and the transaction, so it is destroyed first: the session
  // reference goes, then the transaction, and the streams that the call was given by address go
  // last.
  RefPtr<ISession> session(op());
  session->DataClassAdd(transaction.get(), ADataClassID, AAttributes, &definition, &layout,
                        &script, AFileTransfer, AChangeLog);
}

// Works as DataClassAdd does, with the version to change and the unlock choice added. The class ID
// comes before the version ID; both are strings, so the compiler does not notice a swap.
void TSession::DataClassEdit(ITransaction* ATransaction, const std::string& ADataClassID,
                             const std::string& ADataClassVersionID, IParameters* AAttributes,
                             TClassDefinition& ADefinition, const std::string& AAttributesLayout,
                             const std::string& AScript, IFileTransfer* AFileTransfer,
                             bool AUnlockRecord, ILogAttributes* AChangeLog) {
  TMemoryStream definition;
  ADefinition.SaveToStream(definition);
  TMemoryStream layout(AAttributesLayout);
  TMemoryStream script(AScript);
  const RefPtr<ITransaction> transaction = GivenOrNew(*this, ATransaction);
  RefPtr<ISession> session(op());
  // The streams are locals passed by address, so the callee must be done with them when it
  // returns.
  session->DataClassEdit(transaction.get(), ADataClassID, ADataClassVersionID, AAttributes,
                         &definition, &layout, &script, AFileTransfer, AUnlockRecord, AChangeLog);
}

// Needs no streams, since the class is named by ID and name alone, but it replaces a null
// transaction as the add and the edit do.
void TSession::DataClassDelete(ITransaction* ATransaction, const std::string& ADataClassID,
                               const std::string& ADataClassName, ILogAttributes* AChangeLog) {
  const RefPtr<ITransaction> transaction = GivenOrNew(*this, ATransaction);
  RefPtr<ISession> session(op());
  session->DataClassDelete(transaction.get(), ADataClassID, ADataClassName, AChangeLog);
}

// Differs from the add and the edit in two ways: the texts travel as strings instead of streams,
// and the transaction is passed on as given, so a null one stays null.
void TSession::DataClassSetMetadata(ITransaction* ATransaction, IDataClass* ADataClass,
                                    TClassDefinition& ADefinition,
                                    const std::string& AAttributesLayout,
                                    const std::string& AScript) {
  const std::string definition = ADefinition.ToString();
  RefPtr<ISession> session(op());
  session->DataClassSetMetadata(ATransaction, ADataClass, definition, AAttributesLayout, AScript);
}

// Callers cannot supply a transaction here; a fresh one is acquired for the call and released on
// return. The returned data holds its own reference and does not depend on these locals.
RefPtr<IData> TSession::DataClassDependencysRead(IDataClass* ADataClass,
                                                 TDataClassTypes::DependencyRelation ARelation) {
  const RefPtr<ITransaction> transaction = AcquireTransaction();
  RefPtr<ISession> session(op());
  return session->DataClassDependencysRead(transaction.get(), ADataClass, ARelation);
}

void TSession::DataClassDependencyEdit(const std::string& ALabel, const std::string& AJSName,
                                       IDataClass* ADataClass, const std::string& AFieldName,
                                       IDataClass* ARefDataClass,
                                       const std::string& ARefFieldName,
                                       TDataClassTypes::DependencyType AType,
                                       TDataClassTypes::DependencyRelation ARelation,
                                       std::int32_t APosition) {
  // As in the read above, the transaction belongs to this call alone, so the edit cannot be joined
  // to a transaction the caller has open.
  const RefPtr<ITransaction> transaction = AcquireTransaction();
  RefPtr<ISession> session(op());
  session->DataClassDependencyEdit(transaction.get(), ALabel, AJSName, ADataClass, AFieldName,
                                   ARefDataClass, ARefFieldName, AType, ARelation, APosition);
}

}  // namespace orv
