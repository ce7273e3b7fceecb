/*
 * Backs the script classes and global functions of the bridge tests with host objects and
 * callbacks, so that a test can watch construction, access, collection and promise settlement from
 * the host side. Register stores the NativeClasses in Engine::user, and the callbacks get from
 * context_data to the Engine and from there through ClassesOf to the counters and the queue.
 * Arguments and results travel in TArg slots that point at locals of the callback. The promise
 * functions only queue a job, which settles the promise when DrainQueue runs it. Descriptors are
 * filled in the constructor and handed out by address in Register, so a NativeClasses must outlive
 * its engine.
 */
#include "bridge/call_fixture.h"

#include <gtest/gtest.h>

#include "orvandel_v8_events.h"

namespace orv::bridge_test {
namespace {

// Adds the way back to the counters for the free callback. Callbacks read the same pointer either
// as PointHost or as PointObject, so PointHost has to stay the first and only base and the type
// must not gain virtual functions. A bare PointHost is enough for the callbacks that touch x and y
// alone, but FreePoint needs a whole PointObject.
struct PointObject : PointHost {
  NativeClasses* owner = nullptr;
};
// Follows the pattern of PointObject: NewList sets owner, FreeList reads it, and the element
// callbacks see the ListHost part only.
struct ListObject : ListHost {
  NativeClasses* owner = nullptr;
};
// Here too owner serves the release count alone; the named handler works on the BagHost part.
struct BagObject : BagHost {
  NativeClasses* owner = nullptr;
};

// The context data of a callback is the Engine itself, so the isolate is read from it at the time
// of the call.
V8Isolate IsolateOf(void* context_data) { return static_cast<Engine*>(context_data)->isolate; }
V8Context ContextOf(void* context_data) { return static_cast<Engine*>(context_data)->context; }

// Raises an error for the script, but returns to its C++ caller like any other call. The caller
// has to return by itself if nothing more may happen.
void ThrowText(void* context_data, int32_t type, std::string_view text) {
  const std::u16string message = U(text);
  v8_throw_exception(IsolateOf(context_data), type, message.c_str());
}

// ---- Point ------------------------------------------------------------------------

ExternalObject NewPoint(V8Persistent, V8FunctionCallbackInfo info, const char16_t* class_name,
                        void* context_data, void*) {
  NativeClasses& classes = ClassesOf(context_data);
  auto* point = new PointObject;
  point->owner = &classes;
  // IntArgument yields 0 for an absent argument, so new Point() from script starts at (0, 0) and
  // new Point(5) at (5, 0).
  point->x = IntArgument(IsolateOf(context_data), info, 0);
  point->y = IntArgument(IsolateOf(context_data), info, 1);
  // Accepts the name of the script subclass Point3 beside the class's own. EXPECT does not leave
  // the function, so with another name the test fails but the point is still made and returned.
  EXPECT_TRUE(Utf8(class_name) == "Point" || Utf8(class_name) == "Point3") << Utf8(class_name);
  // Only this path counts as made. Points from Point.make or NewPointHost leave points_made alone,
  // which lets a test tell whether _new ran.
  ++classes.points_made;
  return point;
}

// Deletes a point of any origin that was allocated as PointObject: by NewPoint, PointMake or
// NewPointHost. The counter is reached through the point, so it has to be raised before the
// delete.
void FreePoint(ExternalObject object, V8Persistent) {
  auto* point = static_cast<PointObject*>(object);
  ++point->owner->points_freed;
  delete point;
}

void PointSum(ExternalObject object, V8FunctionCallbackInfo info, void* context_data, void*) {
  // Cast to the base on purpose of use: x and y are all it needs, so it also works for a PointHost
  // that a test keeps on its own stack.
  auto* point = static_cast<PointHost*>(object);
  SetIntResult(IsolateOf(context_data), info, point->x + point->y);
}

void PointScale(ExternalObject object, V8FunctionCallbackInfo info, void* context_data, void*) {
  auto* point = static_cast<PointHost*>(object);
  const int32_t factor = IntArgument(IsolateOf(context_data), info, 0);
  // A missing factor reads as 0 and ends here as well, so scale() throws like scale(0). The return
  // leaves the coordinates as they were; with a factor of 2 the point (3, 4) becomes (6, 8).
  if (factor == 0) {
    ThrowText(context_data, V8E_RANGE_ERROR, "bad scale");
    return;
  }
  point->x *= factor;
  point->y *= factor;
}

void PointHidden(ExternalObject, V8FunctionCallbackInfo info, void* context_data, void*) {
  SetIntResult(IsolateOf(context_data), info, 1);
}

// Reports where the script that called it stands: "line:column:url|name|frames".
void PointWhere(ExternalObject, V8FunctionCallbackInfo info, void* context_data, void*) {
  const V8Isolate isolate = IsolateOf(context_data);
  TStackFrameInfo frames[3];
  // Asks for three frames at most. The returned count bounds what may be read from the array and
  // is passed on to the clearing call.
  const int32_t count = v8_stack_info_get(isolate, 3, frames);
  std::string text;
  if (count > 0) {
    const int32_t line = frames[0]._line, column = frames[0]._column;
    text = std::to_string(line) + ":" + std::to_string(column) + ":" + Utf8(frames[0]._source_line);
  }
  // Has to follow the building of the text above, which still reads the source line out of the
  // first frame.
  v8_stack_info_clear(count, frames);
  // Zeroed, so that the name reads as an empty text if nothing gets written to it. The path buffer
  // below is set up the same way.
  char16_t name[264] = {};
  v8_function_script_name_or_source_url(isolate, nullptr, name);
  char16_t path[264] = {};
  v8_function_script_name_or_source_path(isolate, ContextOf(context_data), path);
  // Completes the text to line:column:source line|name|path|count. Without a frame the part before
  // the first bar stays empty, and the three parts appended here are still present.
  for (const std::string& part : {Utf8(name), Utf8(path), std::to_string(count)}) {
    text.append("|").append(part);
  }
  const std::u16string result = U(text);
  // A string slot takes the address of a pointer to the characters, so both this pointer and the
  // text behind it must live until the result is set.
  const char16_t* storage = result.c_str();
  TArg slot = Slot(V8T_STRING, &storage);
  v8_function_result_set(isolate, ContextOf(context_data), info, &slot);
}

void PointGetX(ExternalObject object, V8PropertyCallbackInfo info, void* context_data, void*) {
  int32_t value = static_cast<PointHost*>(object)->x;
  TArg slot = Slot(V8T_INT32, &value);
  v8_property_value_set(IsolateOf(context_data), ContextOf(context_data), info, &slot);
}

void PointSetX(ExternalObject object, V8PropertyCallbackInfo, V8Value value, void* context_data,
               void*) {
  int32_t converted = 0;
  TArg slot = Slot(V8T_INT32, &converted);
  char16_t* mismatch = v8_property_value_get(IsolateOf(context_data), ContextOf(context_data),
                                             nullptr, value, &slot);
  // A non-null return is the text of a failed conversion. It becomes the message of a TypeError
  // and is released only after the throw has read it. The early return keeps the old x.
  if (mismatch != nullptr) {
    v8_throw_exception(IsolateOf(context_data), V8E_TYPE_ERROR, mismatch);
    v8_error_clear(mismatch);
    return;
  }
  static_cast<PointHost*>(object)->x = converted;
}

void PointGetY(ExternalObject object, V8PropertyCallbackInfo info, void* context_data, void*) {
  int32_t value = static_cast<PointHost*>(object)->y;
  TArg slot = Slot(V8T_INT32, &value);
  v8_property_value_set(IsolateOf(context_data), ContextOf(context_data), info, &slot);
}

// Point.make(x, y): a point made natively and bound with the creating mark.
void PointMake(V8FunctionCallbackInfo info, void* context_data, void*) {
  NativeClasses& classes = ClassesOf(context_data);
  const V8Isolate isolate = IsolateOf(context_data);
  auto* point = new PointObject;
  point->owner = &classes;
  point->x = IntArgument(isolate, info, 0);
  point->y = IntArgument(isolate, info, 1);
  // The creating mark says that the host object exists already, so NewPoint does not run and
  // points_made does not change. Without the owned flag the point belongs to the wrapper from here
  // on and comes back through FreePoint.
  V8Persistent wrapper = v8_object_new(isolate, ContextOf(context_data), classes.point._template,
                                       nullptr, point, &classes.point, V8F_CREATING);
  TArg slot = Slot(V8T_OBJECT, &wrapper);
  v8_function_result_set(isolate, ContextOf(context_data), info, &slot);
}

// Static getter of the class: it gets no host object and reports the shared counter of
// constructions, the same number that the tests read from the host side.
void PointMade(V8PropertyCallbackInfo info, void* context_data, void*) {
  int32_t value = ClassesOf(context_data).points_made;
  TArg slot = Slot(V8T_INT32, &value);
  v8_property_value_set(IsolateOf(context_data), ContextOf(context_data), info, &slot);
}

// ---- List (indexed handler) ---------------------------------------------------------

ExternalObject NewList(V8Persistent, V8FunctionCallbackInfo, const char16_t*, void* context_data,
                       void*) {
  auto* list = new ListObject;
  list->owner = &ClassesOf(context_data);
  // Known contents for the tests: indexes 0 to 2 hold values, and a read at 3 finds nothing until
  // something is stored there.
  list->items = {10, 20, 30};
  return list;
}

void FreeList(ExternalObject object, V8Persistent) {
  auto* list = static_cast<ListObject*>(object);
  // Counted through the list's own owner pointer, hence before the delete.
  ++list->owner->lists_freed;
  delete list;
}

void ListGet(ExternalObject object, int32_t index, V8PropertyCallbackInfo info, void* context_data,
             void*) {
  auto* list = static_cast<ListHost*>(object);
  if (index < 0 || size_t(index) >= list->items.size()) return;  // undefined
  int32_t value = list->items[size_t(index)];
  TArg slot = Slot(V8T_INT32, &value);
  v8_property_value_set(IsolateOf(context_data), ContextOf(context_data), info, &slot);
}

void ListSet(ExternalObject object, int32_t index, V8PropertyCallbackInfo, V8Value value,
             void* context_data, void*) {
  auto* list = static_cast<ListHost*>(object);
  int32_t converted = 0;
  TArg slot = Slot(V8T_INT32, &converted);
  // The conversion text, if there is one, is released unread: unlike the setter of x, a store into
  // the list raises no error for a value that does not convert.
  v8_error_clear(v8_property_value_get(IsolateOf(context_data), ContextOf(context_data), nullptr,
                                       value, &slot));
  // A store past the end grows the list up to that index and fills the gap with zeros. With three
  // items, list[5] = 7 resizes to 6, leaves 0 at 3 and 4, and puts 7 at 5.
  if (size_t(index) >= list->items.size()) list->items.resize(size_t(index) + 1);
  list->items[size_t(index)] = converted;
}

// Only counts the request. The items stay in place, so neither the length nor a later read of that
// index changes.
void ListDelete(ExternalObject object, int32_t, V8PropertyCallbackInfo, void*, void*) {
  ++static_cast<ListHost*>(object)->deletes;
}

int32_t ListLength(ExternalObject object, V8PropertyCallbackInfo, void*, void*) {
  return int32_t(static_cast<ListHost*>(object)->items.size());
}

// ---- Bag (named handler) ---------------------------------------------------------------

ExternalObject NewBag(V8Persistent, V8FunctionCallbackInfo, const char16_t*, void* context_data,
                      void*) {
  auto* bag = new BagObject;
  bag->owner = &ClassesOf(context_data);
  return bag;
}

void FreeBag(ExternalObject object, V8Persistent) {
  auto* bag = static_cast<BagObject*>(object);
  // As with points and lists, the count goes through owner and must come before the delete.
  ++bag->owner->bags_freed;
  delete bag;
}

void BagGet(ExternalObject object, const char16_t* name, V8PropertyCallbackInfo info,
            void* context_data, void*) {
  if (name == nullptr) return;  // symbols
  auto& values = static_cast<BagHost*>(object)->values;
  auto found = values.find(name);
  // An unknown name sets no result at all, which is different from answering with 0: the bag does
  // not claim the property.
  if (found == values.end()) return;
  int32_t value = found->second;
  TArg slot = Slot(V8T_INT32, &value);
  v8_property_value_set(IsolateOf(context_data), ContextOf(context_data), info, &slot);
}

void BagSet(ExternalObject object, const char16_t* name, V8PropertyCallbackInfo, V8Value value,
            void* context_data, void*) {
  // Stores under symbols are dropped, because the map is keyed by text and a null pointer cannot
  // become a key.
  if (name == nullptr) return;
  int32_t converted = 0;
  TArg slot = Slot(V8T_INT32, &converted);
  v8_error_clear(v8_property_value_get(IsolateOf(context_data), ContextOf(context_data), nullptr,
                                       value, &slot));
  // Creates the entry or overwrites it. The key is a copy of the name, so the map does not depend
  // on the caller's characters.
  static_cast<BagHost*>(object)->values[name] = converted;
}

void BagEnumerate(ExternalObject object, V8PropertyCallbackInfo info, void* context_data, void*) {
  // Collects borrowed pointers to the map's keys, which stay valid as long as the map is not
  // changed before the export returns. The names come in the map's sorted order, not in the order
  // of insertion: after b and then a were stored, the list is a, b.
  std::vector<const char16_t*> names;
  for (const auto& [name, value] : static_cast<BagHost*>(object)->values)
    names.push_back(name.c_str());
  v8_property_enums_set(IsolateOf(context_data), ContextOf(context_data), info, names.data(),
                        int32_t(names.size()));
}

void BagSize(ExternalObject object, V8FunctionCallbackInfo info, void* context_data, void*) {
  SetIntResult(IsolateOf(context_data), info,
               int32_t(static_cast<BagHost*>(object)->values.size()));
}

// ---- Global functions ----------------------------------------------------------------------

void Twice(V8FunctionCallbackInfo info, void* context_data, void*) {
  SetIntResult(IsolateOf(context_data), info, 2 * IntArgument(IsolateOf(context_data), info, 0));
}

// asyncValue(n): a promise that the host settles later, from its queue, with n + 1.
void AsyncValue(V8FunctionCallbackInfo info, void* context_data, void*) {
  NativeClasses& classes = ClassesOf(context_data);
  const int32_t value = IntArgument(IsolateOf(context_data), info, 0);
  V8PromiseResolver resolver = v8_function_result_promise_resolver(info);
  // The job runs after this callback has returned, so it copies what it needs; info is not
  // captured, as it belongs to the call. It holds the engine as a raw pointer and must therefore
  // run while the engine is alive. asyncValue(41) settles with 42.
  classes.queue.push_back([context_data, resolver, value] {
    int32_t result = value + 1;
    TArg slot = Slot(V8T_INT32, &result);
    // The last argument gives the resolver up together with the settlement, so the job must run
    // once at most.
    v8_promise_resolve(IsolateOf(context_data), ContextOf(context_data), resolver, &slot, true);
  });
  // A synchronous wait sleeps until it is woken: the queue has work.
  v8_isolate_wake(IsolateOf(context_data));
}

// asyncFail(): a promise that the host rejects later, from its queue.
void AsyncFail(V8FunctionCallbackInfo info, void* context_data, void*) {
  V8PromiseResolver resolver = v8_function_result_promise_resolver(info);
  ClassesOf(context_data).queue.push_back([context_data, resolver] {
    v8_promise_reject(IsolateOf(context_data), ContextOf(context_data), resolver, u"async failure",
                      true);
  });
  // Comes after the push, so that a wait that wakes up finds the job in the queue.
  v8_isolate_wake(IsolateOf(context_data));
}

// callMissing(): calls a member that the global object lacks; the text
// error it causes is thrown on to the script with its position.
void CallMissing(V8FunctionCallbackInfo, void* context_data, void*) {
  const V8Isolate isolate = IsolateOf(context_data);
  const V8Context context = ContextOf(context_data);
  // Collects the errors of the nested call, so that they can be inspected here instead of going
  // straight to the script.
  Call call(isolate, context);
  V8Object global = v8_global_object(isolate, context);
  EXPECT_FALSE(v8_object_function_call(call.get(), global, u"nope", nullptr, 0, nullptr));
  // Handles of objects are given back through this export too, not only those of templates. The
  // error below was copied into call and does not need the handle.
  v8_object_template_free(global);
  // ASSERT leaves the callback when the count is wrong, so the access to the first error below
  // cannot run on an empty list; the script then sees no exception.
  ASSERT_EQ(call.errors.size(), 1u);
  const ErrorCopy& error = call.errors[0];
  // The message has the form error@line:column:source line:frame count, which lets the script
  // compare every part of the position in one string.
  ThrowText(context_data, V8E_ERROR,
            error.error + "@" + std::to_string(error.line) + ":" + std::to_string(error.column) +
                ":" + error.source_line + ":" + std::to_string(error.frames.size()));
}

// argumentProbe(...): how the callback-side exports see the call.
void ArgumentProbe(V8FunctionCallbackInfo info, void* context_data, void*) {
  const V8Isolate isolate = IsolateOf(context_data);
  const int32_t count = v8_function_argument_count(info);
  std::string text = "count=" + std::to_string(count) + ";types=";
  // Runs one step past the arguments at both ends. For a call with two arguments it asks for the
  // types at -1, 0, 1 and 2 and so writes four entries.
  for (int32_t i = -1; i <= count; ++i) {
    text += std::to_string(v8_function_argument_get_type(isolate, nullptr, info, i)) + ",";
  }
  // Beyond the arguments: the slot is reset. Before them: nothing written.
  int32_t beyond = 77, before = 77;
  TArg beyond_slot = Slot(V8T_INT32, &beyond), before_slot = Slot(V8T_INT32, &before);
  // Both numbers start at 77, so a 77 in the text means that the slot was left alone and any other
  // number that it was written.
  EXPECT_EQ(v8_function_argument_get(isolate, nullptr, info, count, &beyond_slot), nullptr);
  EXPECT_EQ(v8_function_argument_get(isolate, nullptr, info, -1, &before_slot), nullptr);
  text += ";beyond=" + std::to_string(beyond) + ";before=" + std::to_string(before);
  int64_t receiver = 0;
  // The variant type leaves the choice to the export, which reports the type it found in _v8VType.
  TArg this_slot = Slot(V8T_VARIANT, &receiver);
  v8_error_clear(v8_function_this_get(isolate, nullptr, info, &this_slot));
  // Copied out before the slot is cleared below, since the type is read from the slot itself.
  const int32_t this_type = this_slot._v8VType;
  text += ";this=" + std::to_string(this_type);
  v8_value_clear(&this_slot);
  const std::u16string result = U(text);
  const char16_t* storage = result.c_str();
  TArg slot = Slot(V8T_STRING, &storage);
  v8_function_result_set(isolate, nullptr, info, &slot);
}

// throwAs(type, message): v8_throw_exception on the script's behalf.
void ThrowAs(V8FunctionCallbackInfo info, void* context_data, void*) {
  const V8Isolate isolate = IsolateOf(context_data);
  const char16_t* message = nullptr;
  TArg slot = Slot(V8T_STRING, &message);
  v8_error_clear(v8_function_argument_get(isolate, nullptr, info, 1, &slot));
  // The message points at text that the slot holds, so the slot may be cleared only after the
  // throw. If the argument gave no text, the pointer is still the null it started with.
  v8_throw_exception(isolate, IntArgument(isolate, info, 0), message);
  v8_value_clear(&slot);
}

// The descriptor keeps the bare name pointer, so names must outlast it; the literals used in the
// constructor do. The entry must have the member set that fits its registration: method,
// static_method or function.
TClassTemplateFunctionData Function(const char16_t* name, TV8FunctionEntry entry, int32_t args) {
  TClassTemplateFunctionData data{};
  data._name = name;
  data._func = entry;
  data._args_count = args;
  return data;
}

TClassTemplatePropertyData Property(const char16_t* name, TV8PropertyGetEntry get,
                                    TV8PropertySetEntry set) {
  TClassTemplatePropertyData data{};
  data._name = name;
  data._get = get;
  data._set = set;
  return data;
}

// Both callbacks may be null, as for Plain, whose script objects then have no host object behind
// them.
TClassTemplateClassData Class(const char16_t* name, int32_t id, ObjectNewCallback make,
                              ObjectFreeCallback free, int32_t args) {
  TClassTemplateClassData data{};
  data._id = id;
  data._name = name;
  data._new = make;
  data._free = free;
  data._new_args_count = args;
  return data;
}

}  // namespace

// Leaves points_made alone. The caller holds the point until a wrapper takes it over; its release
// goes through FreePoint, which knows the full type and raises points_freed.
PointHost* NewPointHost(NativeClasses& classes, int32_t x, int32_t y) {
  auto* point = new PointObject;
  point->owner = &classes;
  point->x = x;
  point->y = y;
  return point;
}

// Works only after Register has set Engine::user. The pointer is untyped there, so nothing but a
// NativeClasses may be stored in it.
NativeClasses& ClassesOf(void* context_data) {
  return *static_cast<NativeClasses*>(static_cast<Engine*>(context_data)->user);
}

// A failed conversion is swallowed: its text is released and the caller gets what the slot holds,
// so an absent argument cannot be told from a real 0.
int32_t IntArgument(V8Isolate isolate, V8FunctionCallbackInfo info, int32_t index) {
  int32_t value = 0;
  TArg slot = Slot(V8T_INT32, &value);
  v8_error_clear(v8_function_argument_get(isolate, nullptr, info, index, &slot));
  return value;
}

void SetIntResult(V8Isolate isolate, V8FunctionCallbackInfo info, int32_t value) {
  TArg slot = Slot(V8T_INT32, &value);
  v8_function_result_set(isolate, nullptr, info, &slot);
}

NativeClasses::NativeClasses() {
  point = Class(u"Point", 0x10001, NewPoint, FreePoint, 2);
  list = Class(u"List", 2, NewList, FreeList, -1);
  bag = Class(u"Bag", 3, NewBag, FreeBag, -1);
  plain = Class(u"Plain", 4, nullptr, nullptr, -1);
  // Descriptors must not move once registered: reserve everything up front.
  functions_ = {
      Function(u"sum", {.method = PointSum}, 0),
      Function(u"scale", {.method = PointScale}, 1),
      Function(u"__hidden", {.method = PointHidden}, -1),
      Function(u"where", {.method = PointWhere}, -1),
      Function(u"make", {.static_method = PointMake}, 2),
      Function(u"size", {.method = BagSize}, 0),
      Function(u"sum", {.method = PointSum}, 0),  // on Plain
      Function(u"twice", {.function = Twice}, 1),
      Function(u"asyncValue", {.function = AsyncValue}, 1),
      Function(u"asyncFail", {.function = AsyncFail}, 0),
      Function(u"callMissing", {.function = CallMissing}, 0),
      Function(u"argumentProbe", {.function = ArgumentProbe}, -1),
      Function(u"throwAs", {.function = ThrowAs}, 2),
  };
  // Register picks these by index. The second x gives Plain a descriptor of its own, and y and
  // made come with a null setter.
  properties_ = {
      Property(u"x", {.instance = PointGetX}, {.instance = PointSetX}),
      Property(u"y", {.instance = PointGetY}, {.instance = nullptr}),
      Property(u"made", {.static_property = PointMade}, {.static_property = nullptr}),
      Property(u"x", {.instance = PointGetX}, {.instance = PointSetX}),  // on Plain
  };
  // Handler entries that are not assigned here keep the null they got from the value
  // initialisation in the class, such as an enumerator for the list.
  list_items_._get = ListGet;
  list_items_._set = ListSet;
  list_items_._delete = ListDelete;
  list_items_._length = ListLength;
  bag_values_._get = BagGet;
  bag_values_._set = BagSet;
  bag_values_._enum = BagEnumerate;
}

void NativeClasses::Register(Engine& e) {
  engine = &e;
  // The callbacks find this object through user, so it has to be set before any script can call
  // one of them.
  e.user = this;
  const V8Isolate isolate = e.isolate;
  // The class templates are built with a null isolate: the current one.
  point._template = v8_class_template_new(nullptr, &point);
  list._template = v8_class_template_new(isolate, &list);
  bag._template = v8_class_template_new(isolate, &bag);
  plain._template = v8_class_template_new(isolate, &plain);
  // The engine releases these cells, so the _template fields are borrowed handles and must not be
  // freed here or by a test.
  for (V8Handle cell : {point._template, list._template, bag._template, plain._template}) {
    e.owned_cells.push_back(cell);
  }

  // The indexes follow the order of the constructor's lists: functions_ 0 to 4 belong to Point, 5
  // to Bag, 6 to Plain, and the globals start at 7. An entry inserted in the middle shifts the
  // uses below, including the start of the loop.
  v8_class_template_method(nullptr, point._template, &functions_[0], false);
  v8_class_template_method(isolate, point._template, &functions_[1], false);
  v8_class_template_method(isolate, point._template, &functions_[2], true);
  v8_class_template_method(isolate, point._template, &functions_[3], false);
  v8_class_template_static_method(isolate, point._template, &functions_[4], false);
  v8_class_template_property(isolate, point._template, &properties_[0], false);
  v8_class_template_property(isolate, point._template, &properties_[1], false);
  v8_class_template_static_property(isolate, point._template, &properties_[2]);
  int32_t dimensions = 2;
  TArg constant = Slot(V8T_INT32, &dimensions);
  v8_class_template_const(isolate, point._template, u"DIMENSIONS", &constant);

  v8_class_template_indexed_property(isolate, list._template, &list_items_);
  v8_class_template_named_property(isolate, bag._template, &bag_values_);
  v8_class_template_method(isolate, bag._template, &functions_[5], false);
  v8_class_template_method(isolate, plain._template, &functions_[6], false);
  v8_class_template_property(isolate, plain._template, &properties_[3], false);

  v8_global_add_class(isolate, e.global, u"Point", point._template);
  v8_global_add_class(isolate, e.global, u"List", list._template);
  v8_global_add_class(isolate, e.global, u"Bag", bag._template);
  v8_global_add_class(isolate, e.global, u"Plain", plain._template);
  // Publishes everything from twice onwards under the name in its descriptor, so a new global
  // function appended to the list needs no further line here.
  for (size_t i = 7; i < functions_.size(); ++i) {
    V8FunctionTemplate function = v8_function_template_new(nullptr, &functions_[i]);
    v8_global_add_function(isolate, e.global, functions_[i]._name, function);
    e.owned_cells.push_back(function);
  }
  const char16_t* version = u"1.2.3";
  TArg text = Slot(V8T_STRING, &version);
  v8_global_add_constant(isolate, e.global, u"BRIDGE_VERSION", &text);
}

void NativeClasses::DrainQueue() {
  while (!queue.empty()) {
    // Taken out of the queue before it runs, because a job may push further jobs. Those run in the
    // same call, as the loop ends only when the queue is empty.
    auto job = std::move(queue.front());
    queue.pop_front();
    job();
  }
}

}  // namespace orv::bridge_test
