#pragma once
// The database schema of a data class as scripts read it (__class.schema
// and schemaAsync): the structure the server reports for the class in its
// primary storage, read inside the session's open transaction scope or a
// transaction of its own, handed to the script as a plain object with the
// schema's published values under their own names ("__supported",
// "__tables" with each table's "__table", "__fields", "__indices" and
// "__constraints", and the change lists "__create", "__alter", "__drop",
// "__delete"), every list present even when empty.
#include "client/v8/async.h"
#include "common/data/query_schema.h"
#include "rtl/variant.h"

namespace orv {

class TDataClassJS;
class Tv8Context;

class TDataClassSchemaJS {
 public:
  // The class's schema object in its primary storage, not yet read, in the
  // context's current session (engine thread: it resolves the session, the
  // transaction and the storage).
  static RefPtr<ISchema> Open(Tv8Context& context, TDataClassJS& handle);
  // The schema in its script form (engine thread).
  static Variant ToScript(Tv8Context& context, ISchema& schema);

  // schema: open, read and convert, all on the engine thread.
  static Variant Read(Tv8Context& context, TDataClassJS& handle);
  // schemaAsync: opened in the call (in the transaction the call would
  // use), read on a worker, converted on the engine thread.
  static TAsyncWork<Variant> ReadAsync(Tv8Context& context, TDataClassJS& handle);
};

}  // namespace orv
