#include "client/api/classes/class_schema_js.h"

#include "client/api/classes/data_class_js.h"
#include "client/api/classes/transaction_scope_js.h"
#include "client/records/data_class.h"
#include "client/session/session.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "common/exceptions.h"
#include "common/serializer.h"
#include "rtl/main_thread_queue.h"

namespace orv {

RefPtr<ISchema> TDataClassSchemaJS::Open(Tv8Context& context, TDataClassJS& handle) {
  TDataClass& dataClass = TDataClassJS::CurrentClass(context, handle);
  TSession* session = dataClass.ClientSession();
  if (!session) throw EClientError("The data class " + dataClass.GetName() + " has no session");
  const RefPtr<ITransaction> transaction = TTransactionScopeJS::WorkTransaction(*session);
  RefPtr<IStorage> storage = dataClass.GetPrimaryStorage();
  return transaction->Schema(storage.get(), static_cast<IDataClass*>(&dataClass));
}

Variant TDataClassSchemaJS::ToScript(Tv8Context& context, ISchema& schema) {
  auto* object = dynamic_cast<TObject*>(&schema);
  if (!object) throw EClientError("The schema cannot be written");
  // Every value written, defaults and empty lists included, so that the
  // script finds each member; the text passes to the script as data.
  const std::string text = ObjectToString(*object, soJSON | soPreferText);
  RefPtr<Tv8Function> parse =
      context.Eval<RefPtr<Tv8Function>>("schema.js", "(text) => JSON.parse(text)");
  RefPtr<Tv8JsObject> value = parse->CallAsFunction<RefPtr<Tv8JsObject>>(nullptr, {}, {}, text);
  return value ? Variant::FromInterface(
                     RefPtr<IInterface>(static_cast<IBaseInterface*>(value.get())), varJsObject)
               : Variant();
}

Variant TDataClassSchemaJS::Read(Tv8Context& context, TDataClassJS& handle) {
  RefPtr<ISchema> schema = Open(context, handle);
  schema->Read();
  return ToScript(context, *schema);
}

TAsyncWork<Variant> TDataClassSchemaJS::ReadAsync(Tv8Context& context, TDataClassJS& handle) {
  // The schema holds the class and its storage: it goes on the engine
  // thread, with the work, as it came.
  RefPtr<ISchema> schema = Open(context, handle);
  // A transaction scope open now cannot end before the server answered.
  TDataClass& dataClass = TDataClassJS::CurrentClass(context, handle);
  TScopeStack::TTrackedRequest tracked =
      dataClass.ClientSession()->Scopes()->Track("schemaAsync of " + dataClass.GetName());
  return {[schema, held = RefPtr<TDataClassJS>(&handle), tracked]() mutable {
    try {
      // Never sent once the scope's transaction has ended.
      if (tracked) tracked->CheckTransactionOpen();
      schema->Read();
    } catch (...) {
      tracked.reset();
      throw;
    }
    tracked.reset();
    Variant value;
    Synchronize([&] {
      // The context may have gone while the server answered.
      Tv8Context* current = held->js_context();
      if (!current) throw EClientError("The script context has gone");
      value = ToScript(*current, *schema);
    });
    return value;
  }};
}

}  // namespace orv
