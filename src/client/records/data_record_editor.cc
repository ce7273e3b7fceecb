// TDataRecord: showing a record in the editor its script class names.
#include "client/records/data_record.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"

namespace orv {

void TDataRecord::ShowEditor(TSuccessCallback<Variant> on_success, TErrorCallback on_error) {
  // The call never waits for the editor: it settles through the callbacks,
  // so a success callback is always given.
  if (!on_success) on_success = [](const Variant&) {};
  Tv8ObjectHelper::Call<Variant>(*this, "edit", std::move(on_success), std::move(on_error));
}

}  // namespace orv
