// Object templates and the release of handle cells.
#include "bridge.h"

using namespace orv::bridge;

extern "C" {

V8ObjectTemplate v8_object_template_new(V8Isolate handle, int32_t internal_field_count) {
  return Guarded("v8_object_template_new", V8ObjectTemplate(nullptr), [&]() -> V8ObjectTemplate {
    v8::Isolate* isolate = IsolateOf(handle);
    if (isolate == nullptr) return nullptr;
    IsolateFrame frame(isolate);
    v8::Local<v8::ObjectTemplate> object_template = v8::ObjectTemplate::New(isolate);
    object_template->SetInternalFieldCount(internal_field_count > 0 ? internal_field_count : 0);
    return NewCell(isolate, object_template);
  });
}

// One routine releases every kind of cell: dispose the reference, free the block.
void v8_object_template_free(V8Handle cell) { FreeCell(cell); }
void v8_class_template_free(V8Handle cell) { FreeCell(cell); }

}  // extern "C"
