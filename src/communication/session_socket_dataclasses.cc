// Data classes as stored on the server: adding, editing and deleting a class
// with its definition, attribute layout, script and files; reading and
// writing the class metadata; saving the script alone; reading and editing
// the dependencies between classes.
#include "common/data/attributes.h"
#include "common/data/class_definition.h"
#include "common/file_transfer.h"
#include "common/variant_utils.h"
#include "communication/session_exchange.h"
#include "communication/session_socket.h"

namespace orv {
namespace {

// Carries data classes to and from the server, one TSessionExchange per call. Each method opens
// the exchange with its request number and the caller's transaction, adds named values, posts, and
// reads any answer from the same exchange, so values must be added before Post and results read
// after it. Adding and editing share AddClassParts and AttachManifestAsText, and both refresh the
// caller's file manifest from the answer. Methods given an IDataClass send either its id or its
// name, depending on the request.
constexpr std::int32_t kDataClassAdd = 302;
constexpr std::int32_t kDataClassEdit = 303;
constexpr std::int32_t kDataClassDelete = 304;
constexpr std::int32_t kDataClassMetadata = 305;
constexpr std::int32_t kDataClassMetadataSet = 306;
constexpr std::int32_t kDataClassDependencyEdit = 330;
constexpr std::int32_t kDataClassDependencyRead = 331;
constexpr std::int32_t kDataClassScript = 332;

// A class's three stored parts travel as byte arrays, each the whole stream
// from its start; a missing stream travels without a value.
void AddClassParts(TSessionExchange& exchange, TStream* definition, TStream* layout,
                   TStream* script) {
  // The keys are the same ones DataClassSetMetadata uses for its strings; "SCRIPT" is upper case
  // while the other two are lower case. All three keys are added even for null streams, so a
  // caller passing no script still sends "SCRIPT", only without a value.
  exchange.Add("definition", TVarUtils::StreamToVariant(definition));
  exchange.Add("layout", TVarUtils::StreamToVariant(layout));
  exchange.Add("SCRIPT", TVarUtils::StreamToVariant(script));
}

// The manifest's files go as attachments, the manifest itself as its JSON
// text (where the document operations send the object).
void AttachManifestAsText(TSessionExchange& exchange, IFileTransfer& files) {
  // The order matters: the text is assigned to "files" after AttachFileTransfer has prepared the
  // request, so the text is what remains under that key. Taking the text last also means it
  // reflects the manifest as it stands after attaching.
  AttachFileTransfer(exchange.Request(), files);
  exchange.Request().Params().PValue("files") = Variant(files.ToString());
}

// The name is discarded; the call is there for its check, which has to come before GetID is called
// through the pointer.
std::string ClassIDOf(IDataClass* dataClass, const char* method) {
  ClassNameOf(dataClass, method);  // raises for a missing class
  return dataClass->GetID();
}

}  // namespace

// The change log and the file transfer are optional, and a null pointer leaves their keys out. The
// attributes are added without a null check here.
void TClientSession::DataClassAdd(ITransaction* ATransaction, const std::string& ADataClassID,
                                  IParameters* AAttributes, TStream* ADefinition,
                                  TStream* AAttributesLayout, TStream* AScript,
                                  IFileTransfer* AFileTransfer, ILogAttributes* AChangeLog) {
  TSessionExchange exchange(*fSocketConnection, kDataClassAdd, ATransaction);
  exchange.Add("ID", ADataClassID);
  exchange.AddObject("fields", AAttributes);
  AddClassParts(exchange, ADefinition, AAttributesLayout, AScript);
  if (AChangeLog) exchange.AddObject("changedFields", AChangeLog);
  if (AFileTransfer) AttachManifestAsText(exchange, *AFileTransfer);
  exchange.Post();
  // Replaces the contents of the caller's own manifest object. If Post throws, this line is not
  // reached and the answer is not applied.
  if (AFileTransfer) AFileTransfer->FromString(V2Str(exchange.Result("files")));
}

// Sends what DataClassAdd sends, plus the version id under "VER" and the unlock flag. The three
// streams are always part of the request, so an edit that concerns only the script is better
// matched by DataClassSaveScript, which sends no other part.
void TClientSession::DataClassEdit(ITransaction* ATransaction, const std::string& ADataClassID,
                                   const std::string& ADataClassVersionID, IParameters* AAttributes,
                                   TStream* ADefinition, TStream* AAttributesLayout,
                                   TStream* AScript, IFileTransfer* AFileTransfer,
                                   bool AUnlockRecord, ILogAttributes* AChangeLog) {
  TSessionExchange exchange(*fSocketConnection, kDataClassEdit, ATransaction);
  exchange.Add("ID", ADataClassID);
  exchange.Add("unlock", AUnlockRecord);
  exchange.AddObject("fields", AAttributes);
  exchange.Add("VER", ADataClassVersionID);
  AddClassParts(exchange, ADefinition, AAttributesLayout, AScript);
  if (AChangeLog) exchange.AddObject("changedFields", AChangeLog);
  if (AFileTransfer) AttachManifestAsText(exchange, *AFileTransfer);
  exchange.Post();
  if (AFileTransfer) AFileTransfer->FromString(V2Str(exchange.Result("files")));
}

// "fields" has two meanings in this group of requests: the attributes when adding or editing, the
// change log when deleting. Its counterpart elsewhere is "changedFields", so the two keys are not
// interchangeable.
void TClientSession::DataClassDelete(ITransaction* ATransaction, const std::string& ADataClassID,
                                     const std::string& ADataClassName,
                                     ILogAttributes* AChangeLog) {
  TSessionExchange exchange(*fSocketConnection, kDataClassDelete, ATransaction);
  exchange.Add("ID", ADataClassID);
  exchange.Add("NAME", ADataClassName);
  // The change log of a class deletion travels under "fields".
  if (AChangeLog) exchange.AddObject("fields", AChangeLog);
  exchange.Post();
}

// Both filters are optional: a null class sends no "ID", and a time of 0 sends no "MDAT". With
// fValue 45000.5 the time is sent; with 0.0 or -0.0 it is not, since both compare equal to zero.
RefPtr<IClassMetadatas> TClientSession::DataClassGetMetadata(ITransaction* ATransaction,
                                                             IDataClass* ADataClass,
                                                             TDateTime AModifiedAfter) {
  TSessionExchange exchange(*fSocketConnection, kDataClassMetadata, ATransaction);
  if (ADataClass) exchange.Add("ID", ADataClass->GetID());
  // Any value but 0 filters, a NaN included.
  if (!(AModifiedAfter.fValue == 0.0)) exchange.Add("MDAT", AModifiedAfter);
  exchange.Post();
  // Without a "meta" result the caller gets an empty reference, not an empty list, and has to test
  // for it before use.
  if (!exchange.HasResult("meta")) return {};
  RefPtr<TClassMetadatas> metadatas = New<TClassMetadatas>();
  metadatas->FromString(V2Str(exchange.Result("meta")));
  return RefPtr<IClassMetadatas>(metadatas);
}

// Takes the three parts as strings and sends them as they are, whereas adding and editing convert
// streams to byte arrays. An empty string is still sent under its key.
void TClientSession::DataClassSetMetadata(ITransaction* ATransaction, IDataClass* ADataClass,
                                          const std::string& ADefinition,
                                          const std::string& AAttributesLayout,
                                          const std::string& AScript) {
  TSessionExchange exchange(*fSocketConnection, kDataClassMetadataSet, ATransaction);
  exchange.Add("ID", ClassIDOf(ADataClass, "DataClassSetMetadata"));
  exchange.Add("definition", ADefinition);
  exchange.Add("layout", AAttributesLayout);
  exchange.Add("SCRIPT", AScript);
  exchange.Post();
}

// A null class raises while the request is being filled, before Post is reached. A null stream
// does not stop the call; "SCRIPT" then goes without a value.
void TClientSession::DataClassSaveScript(ITransaction* ATransaction, IDataClass* ADataClass,
                                         TStream* AScript) {
  TSessionExchange exchange(*fSocketConnection, kDataClassScript, ATransaction);
  exchange.Add("ID", ClassIDOf(ADataClass, "DataClassSaveScript"));
  exchange.Add("SCRIPT", TVarUtils::StreamToVariant(AScript));
  exchange.Post();
}

RefPtr<IData> TClientSession::DataClassDependencysRead(
    ITransaction* ATransaction, IDataClass* ADataClass,
    TDataClassTypes::DependencyRelation ARelation) {
  TSessionExchange exchange(*fSocketConnection, kDataClassDependencyRead, ATransaction);
  exchange.Add("CLASS_NAME", ClassNameOf(ADataClass, "DataClassDependencysRead"));
  // The enum travels as one byte, so its enumerators must stay within 0 to 255; a value of 256
  // would arrive as 0.
  exchange.Add("DEPEND_RELATION", static_cast<std::uint8_t>(ARelation));
  exchange.Post();
  return exchange.Table();
}

// The argument order differs from the order of the keys below: label and script name come first in
// the call but are added late. Match arguments to keys by name when changing either.
void TClientSession::DataClassDependencyEdit(
    ITransaction* ATransaction, const std::string& ALabel, const std::string& AJSName,
    IDataClass* ADataClass, const std::string& AFieldName, IDataClass* ARefDataClass,
    const std::string& ARefFieldName, TDataClassTypes::DependencyType AType,
    TDataClassTypes::DependencyRelation ARelation, std::int32_t APosition) {
  TSessionExchange exchange(*fSocketConnection, kDataClassDependencyEdit, ATransaction);
  exchange.Add("CLASS_NAME", ClassNameOf(ADataClass, "DataClassDependencyEdit"));
  exchange.Add("FIELD_NAME", AFieldName);
  // Both classes are required, and a missing one raises before the post. The two checks pass the
  // same method name, so that name alone does not tell which class was missing.
  exchange.Add("REF_CLASS_NAME", ClassNameOf(ARefDataClass, "DataClassDependencyEdit"));
  exchange.Add("REF_FIELD_NAME", ARefFieldName);
  exchange.Add("REF_TYPE", static_cast<std::uint8_t>(AType));
  exchange.Add("LABEL", ALabel);
  exchange.Add("JS", AJSName);
  exchange.Add("DEPEND_RELATION", static_cast<std::uint8_t>(ARelation));
  // The position is passed on unchanged; no range is checked here.
  exchange.Add("POS", APosition);
  exchange.Post();
}

}  // namespace orv
