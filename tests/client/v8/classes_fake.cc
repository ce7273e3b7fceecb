// The registration of the fake classes: one chain per class, one line per
// member, as the script API registers its classes.
#include "client/v8/classes_fake.h"

#include "client/v8/class_template_of.h"
#include "common/exceptions.h"

namespace orv::engine_test {

namespace {

// Publishes six native classes to scripts for the class template tests. Each class is first added
// to the engine, then described by one chain that binds its constructor, properties and element
// access to lambdas working directly on the native objects. Shape and Circle share static state,
// so constructing one can be seen through the other. Bag stores what scripts assign and, for named
// assignments, also the loss report that this helper and its sibling read from the context while
// the setter runs.
std::string LossText(const Tv8Context& context) {
  const TScriptValueLoss* loss = context.AssignedValueLoss();
  return loss ? loss->type + "|" + loss->text + "|" + loss->why : std::string();
}

// Reports on the property name, not the assigned value, so a test can tell a key altered on its
// way in from an altered value. A null loss gives an empty text.
std::string NameLossText(const Tv8Context& context) {
  const TScriptValueLoss* loss = context.AccessedNameLoss();
  return loss ? loss->type + "|" + loss->text + "|" + loss->why : std::string();
}

}  // namespace

// All six references are taken before the first chain starts and are used after later AddClass
// calls, so they have to stay valid while the engine adds classes. Circle's chain needs the one
// for Shape as its parent.
void RegisterFakeClasses(Tv8Engine& engine) {
  auto& shape = engine.AddClass<TShape>("Shape");
  auto& circle = engine.AddClass<TCircle>("Circle");
  auto& bag = engine.AddClass<TBag>("Bag");
  auto& box = engine.AddClass<TBox>("Box");
  auto& registry = engine.AddClass<TRegistry>("Registry");
  auto& gallery = engine.AddClass<TGallery>("Gallery");

  shape
      .New<std::string>(
          [](Tv8Context&, const std::string& class_name, V8Persistent,
             const std::string& label) -> RefPtr<TShape> {
            // Two labels answer other objects: the last shape made, and a
            // new circle.
            if (label == "last") return RefPtr<TShape>(TShape::last_made);
            // Returns before the assignments below, so this circle keeps an empty label and
            // made_as, and last_made still names the earlier object. The lambda spells out its
            // return type because its branches yield different RefPtr types.
            if (label == "circle") return New<TCircle>();
            RefPtr<TShape> made = New<TShape>();
            made->label = label;
            made->made_as = class_name;
            TShape::last_made = made.get();
            return made;
          },
          "constructor(label?: string)")
      .Property<std::string>(
          "label", [](Tv8Context&, TShape& s) { return s.label; },
          [](Tv8Context&, TShape& s, const std::string& v) { s.label = v; }, "label: string")
      .Property<std::string>(
          "kind", [](Tv8Context&, TShape& s) { return s.ClassName(); }, nullptr,
          "readonly kind: string")
      .Property<std::string>(
          "__secret", [](Tv8Context&, TShape& s) { return s.secret; },
          [](Tv8Context&, TShape& s, const std::string& v) { s.secret = v; }, "")
      .Property<std::int32_t>(
          "corners", [](Tv8Context&, TShape&) -> std::int32_t { throw EClientError("no corners"); },
          [](Tv8Context&, TShape&, std::int32_t) { throw Tv8Exception(3, "corners are fixed"); },
          "get corners(): number")
      .StaticProperty<std::int32_t>(
          "created", [](Tv8Context&) { return TShape::created; },
          [](Tv8Context&, std::int32_t v) { TShape::created = v; }, "static created: number")
      .Const("SIDES", 0)
      .Const("UNIT", "cm")
      .FunctionDescription("area", "area(): number")
      .TypeDefine("readonly [Symbol.toStringTag]: string");

  circle
      .New<double>(
          [](Tv8Context&, const std::string& class_name, V8Persistent, double radius) {
            RefPtr<TCircle> made = New<TCircle>();
            made->radius = radius;
            made->made_as = class_name;
            // Stored in the field that Shape's constructor also uses: after `new Circle(2)`, `new
            // Shape('last')` answers that circle.
            TShape::last_made = made.get();
            return made;
          },
          "constructor(radius?: number)")
      .Inherits(shape)
      .Property<double>(
          "radius", [](Tv8Context&, TCircle& c) { return c.radius; },
          [](Tv8Context&, TCircle& c, double v) { c.radius = v; }, "radius: number")
      .Property<RefPtr<TShape>>(
          "neighbour", [](Tv8Context&, TCircle& c) { return c.neighbour; },
          [](Tv8Context&, TCircle& c, const RefPtr<TShape>& v) { c.neighbour = v; },
          "neighbour: Shape | undefined")
      .StaticFunctionDescription("unit", "static unit(): Circle");

  // Deleting an element only notes its index in `deleted`; `items` keeps both its value and its
  // length, so `size` does not change.
  bag.New([](Tv8Context&, const std::string&, V8Persistent) { return New<TBag>(); },
          "constructor()")
      .Property<std::int32_t>(
          "size", [](Tv8Context&, TBag& b) { return std::int32_t(b.items.size()); }, nullptr,
          "readonly size: number")
      .IndexedProperty<Variant>(
          [](Tv8Context&, TBag& b, std::int32_t i) {
            return i < std::int32_t(b.items.size()) ? b.items[i] : Variant();
          },
          [](Tv8Context&, TBag& b, std::int32_t i, const Variant& v) {
            // Writing past the end fills the gap with default Variants: with 2 items, assigning
            // index 5 resizes to 6 and leaves 2 to 4 empty.
            if (i >= std::int32_t(b.items.size())) b.items.resize(i + 1);
            b.items[i] = v;
          },
          [](Tv8Context&, TBag& b) { return std::int32_t(b.items.size()); },
          [](Tv8Context&, TBag& b, std::int32_t i) { b.deleted.push_back(i); },
          "[index: number]: any")
      .NamedProperty<Variant>(
          [](Tv8Context&, TBag& b, const std::string& name) {
            // Looks up with find because operator[] would insert the missing name, which the name
            // list below would then report.
            auto it = b.fields.find(name);
            return it != b.fields.end() ? it->second : Variant();
          },
          [](Tv8Context& context, TBag& b, const std::string& name, const Variant& v) {
            b.fields[name] = v;
            // Both reports are stored on every assignment, so a later one without loss replaces an
            // earlier report with an empty text.
            b.losses[name] = LossText(context);
            b.nameLosses[name] = NameLossText(context);
          },
          [](Tv8Context&, TBag& b) {
            // Names come in the map's sorted order, not in order of assignment: setting b and then
            // a lists a, b.
            std::vector<std::string> names;
            for (const auto& [name, value] : b.fields) names.push_back(name);
            return names;
          },
          "[name: string]: any");

  box.New([](Tv8Context&, const std::string&, V8Persistent) { return New<TBox>(); }, "")
      .IndexedProperty<Variant>(
          [](Tv8Context&, TBox& b, std::int32_t i) {
            // Box starts with the items 1 and 2, so index 2 already yields an empty Variant.
            return i < std::int32_t(b.items.size()) ? b.items[i] : Variant();
          },
          nullptr, [](Tv8Context&, TBox& b) { return std::int32_t(b.items.size()); }, nullptr,
          "readonly [index: number]: number")
      .NamedProperty<Variant>([](Tv8Context&, TBox&, const std::string&) { return Variant(); },
                              nullptr,
                              [](Tv8Context&, TBox&) { return std::vector<std::string>(); }, "");

  registry
      .New(
          [](Tv8Context&, const std::string&, V8Persistent) -> RefPtr<TRegistry> {
            // The lambda only throws, so its return type has to be written out; it would otherwise
            // be deduced as void.
            throw EClientError("Registry has static members only: use Registry.version");
          },
          "")
      .StaticProperty<std::string>(
          "version", [](Tv8Context&) { return TRegistry::version; }, nullptr,
          "static readonly version: string");

  gallery.NewOpenArray<std::string>(
      [](Tv8Context&, const std::string&, V8Persistent, const std::vector<std::string>& names) {
        // The script's arguments arrive as one vector: `new Gallery('a', 'b')` gives names of size
        // 2.
        RefPtr<TGallery> made = New<TGallery>();
        made->names = names;
        return made;
      },
      "interface Gallery");
}

}  // namespace orv::engine_test
