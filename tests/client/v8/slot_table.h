// The table of the value slot tests: each row is a property of the native
// class "Values" whose getter hands a native value to the script and whose
// setter takes the value a script assigns. The rows are made in a few files,
// so that their many property types compile side by side.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/v8/class_template_of.h"
#include "client/v8/classes_fake.h"
#include "client/v8/engine_support.h"

namespace orv::engine_test {

inline constexpr const char* kSlotsScript = "/test/slots.js";

class TValues : public Tv8Object {};

// One row: the property `name` of type code `code`. `read` is a script
// condition on the value as the script first reads it (v is the object),
// `write` a script statement assigning to it (w is a plain object the
// statement may keep the value in), `stored` the check of what the setter
// received, `reread` a script condition after the assignment.
struct SlotRow {
  std::string name;
  std::int32_t code;
  std::string read;
  std::string write;
  std::function<bool()> stored;
  std::string reread;
  std::function<void(Tv8Context&)> prepare;
  std::function<void()> clear;
};

class SlotTable {
 public:
  explicit SlotTable(TClassTemplateOf<TValues>& values) : values_(&values) {}

  // A property holding a value of type R, initially `initial`.
  template <class R>
  SlotTable& Row(std::string name, R initial, std::string read, std::string write = {},
                 std::function<bool(const R&)> stored = {}, std::string reread = {}) {
    auto store = std::make_shared<R>(std::move(initial));
    TPropertySetCallback<TValues, R> setter = nullptr;
    if (!write.empty()) setter = [store](Tv8Context&, TValues&, const R& v) { *store = v; };
    values_->Property<R>(
        name, [store](Tv8Context&, TValues&) { return *store; }, setter, "");
    rows_.push_back({name, TTypeHelper::GetV8Type<R>(), std::move(read), std::move(write),
                     stored ? std::function<bool()>([store, stored] { return stored(*store); })
                            : std::function<bool()>(),
                     std::move(reread), nullptr, [store] { *store = R(); }});
    last_store_ = store;
    return *this;
  }
  // A row whose initial value needs the context.
  template <class R>
  SlotTable& Prepared(std::function<R(Tv8Context&)> make) {
    auto store = std::static_pointer_cast<R>(last_store_);
    rows_.back().prepare = [store, make](Tv8Context& context) { *store = make(context); };
    return *this;
  }
  // Text pointers point into storage the row keeps.
  template <class C>
  SlotTable& TextPointerRow(std::string name, std::basic_string<C> initial, std::string read,
                            std::string write, std::basic_string<C> expected) {
    auto store = std::make_shared<std::basic_string<C>>(std::move(initial));
    values_->Property<const C*>(
        name, [store](Tv8Context&, TValues&) { return store->c_str(); },
        [store](Tv8Context&, TValues&, const C* v) { *store = v; }, "");
    rows_.push_back({name,
                     TTypeHelper::GetV8Type<const C*>(),
                     std::move(read),
                     std::move(write),
                     [store, expected] { return *store == expected; },
                     {},
                     nullptr,
                     [store] { store->clear(); }});
    return *this;
  }

  const std::vector<SlotRow>& rows() const { return rows_; }

 private:
  TClassTemplateOf<TValues>* values_;
  std::vector<SlotRow> rows_;
  std::shared_ptr<void> last_store_;
};

template <class T>
std::function<bool(const T&)> Is(T expected) {
  return [expected](const T& value) { return value == expected; };
}

// Whether an object's label is `label`.
inline auto LabelIs(std::string label) {
  return [label](const auto& object) { return object && object->Label() == label; };
}

// The rows, in this order: numbers, dates and texts; objects, script values
// and variants (they read the object `shape` first as w.native); arrays.
void AddScalarRows(SlotTable& table);
void AddObjectRows(SlotTable& table, const RefPtr<TShape>& shape);
void AddArrayRows(SlotTable& table, const RefPtr<TShape>& shape);

}  // namespace orv::engine_test
