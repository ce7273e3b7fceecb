// The navigation script classes' searches, icons and list changes.
#include "client/api/classes/navigation_js.h"

#include <cmath>
#include <span>

#include "client/apps/application.h"
#include "client/apps/icons.h"
#include "client/session/session.h"
#include "client/ui/ui_manager.h"
#include "client/v8/context.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "common/variant_utils.h"

namespace orv {

namespace {

// A script value as a condition takes it: false for undefined, null, false,
// 0, NaN and the empty text; true for anything else.
bool Truthy(const Variant& result) {
  // A reference is followed first, so that the value behind it is judged and not the reference.
  const Variant value = result.Deref();
  if (value.IsEmpty() || value.IsNull()) return false;
  if (value.VarType() == varBoolean) return value.ToBool();
  if (VarTypeIsNumeric(value.VarType())) {
    const double number = value.ToDouble();
    // NaN compares unequal to 0, so without the second test it would count as true.
    return number != 0 && !std::isnan(number);
  }
  if (value.IsString()) return !V2Str(value).empty();
  return true;
}

// The function a value holds; null for any other value.
Tv8Callable* FunctionIn(const Variant& value) {
  return TTypeHelper::VariantAsObject<Tv8Callable>(value);
}

// A script class, told from a plain function by its source text or by an
// own `__desc` object.
bool IsScriptClass(Tv8Callable& function) {
  const Variant key(std::string("__desc"));
  // Asks for an own property because a class also sees what its base class holds. A class without
  // one is still recognised by its source text, which starts with "class"; a plain function's
  // starts with "function" or its parameters.
  if (Tv8ObjectHelper::Call<bool, Variant>(function, "hasOwnProperty", std::span(&key, 1)) &&
      TTypeHelper::VariantAsObject<Tv8JsObject>(function.Get<Variant>("__desc")))
    return true;
  return Tv8ObjectHelper::Call<std::string>(function, "toString").starts_with("class");
}

// The application name a script class stands for.
std::string ClassAppName(Tv8Callable& cls) {
  // The description's `__name` takes precedence over the name of the class. `held` stays in scope
  // while `desc`, a bare pointer to the object it holds, is in use.
  const Variant held = cls.Get<Variant>("__desc");
  if (auto* desc = TTypeHelper::VariantAsObject<Tv8JsObject>(held))
    return V2Str(desc->Get<Variant>("__name"));
  return V2Str(cls.Get<Variant>("name"));
}

// The name is captured by value, since the predicate outlives the caller's string: `Criterion`
// returns it after its own local is gone. Nodes that show no application never match.
TUINavigationNodePredicate NamedApp(const std::string& name) {
  return [name](TUINavigationNode* node) {
    return node->App() != nullptr && node->App()->GetName() == name;
  };
}

// The application name a text, a script class or an application object
// stands for; `empty` (a class without name) or `other` (no such value)
// raised otherwise. A plain function gives false, leaving the name alone.
bool AppNameOf(const Variant& value, std::string& name, const char* empty, const char* other) {
  // A text is taken as it stands, even an empty one; only a class is required to have a name.
  if (value.IsString()) {
    name = V2Str(value);
    return true;
  }
  Tv8Callable* function = FunctionIn(value);
  if (function != nullptr && IsScriptClass(*function)) {
    name = ClassAppName(*function);
    if (name.empty()) throw Tv8Exception(3, empty);
    return true;
  }
  if (auto* app = TTypeHelper::VariantAsObject<TApplication>(value)) {
    name = app->GetName();
    return true;
  }
  // Reached with a function only when it is neither a class nor an application. This is the single
  // way to get false, and callers rely on it.
  if (function != nullptr) return false;
  throw Tv8Exception(3, other);
}

std::vector<Variant> NodeArray(const std::vector<TUINavigationNode*>& nodes) {
  std::vector<Variant> items;
  items.reserve(nodes.size());
  for (TUINavigationNode* node : nodes) items.push_back(Variant::FromObject(node));
  return items;
}

TSession* ClientSession(Tv8Context& context) { return dynamic_cast<TSession*>(context.Session()); }

}  // namespace

// ---- TUINavigationNodeJS --------------------------------------------------------------------

TUINavigationNodePredicate TUINavigationNodeJS::Criterion(const Variant& criterion) {
  // Turns whatever a script may search by into one predicate, so that `_find` and `_find_all`
  // accept the same values and fail with the same messages.
  std::string name;
  if (AppNameOf(criterion, name, kClassWithoutName, kNoCriterion)) return NamedApp(name);
  // Not null here: `AppNameOf` gives false for a function only and raises for any other unusable
  // value. The predicate holds its own reference, so the function lives as long as any copy of the
  // predicate. What it returns is judged as a script condition, so 1 or a non-empty text also
  // selects the node.
  RefPtr<Tv8Callable> comparer(FunctionIn(criterion));
  return [comparer](TUINavigationNode* node) {
    return Truthy(
        comparer->CallAsFunction<Variant>(nullptr, {}, {}, static_cast<Tv8Object*>(node)));
  };
}

RefPtr<TUINavigationNode> TUINavigationNodeJS::_find(Tv8Context&, TUINavigationNode& node,
                                                     const Variant& criterion) {
  return RefPtr<TUINavigationNode>(node.FindApp(Criterion(criterion)));
}

std::vector<Variant> TUINavigationNodeJS::_find_all(Tv8Context&, TUINavigationNode& node,
                                                    const Variant& criterion) {
  return NodeArray(node.FindApps(Criterion(criterion)));
}

bool TUINavigationNodeJS::_is_child_of(Tv8Context&, TUINavigationNode& node, const Variant& app) {
  std::string name;
  // A plain function cannot name an ancestor, so the false that means "use it as a comparer"
  // elsewhere becomes the same error as any other wrong value.
  if (!AppNameOf(app, name, kNoAncestor, kNoAncestor)) throw Tv8Exception(3, kNoAncestor);
  return node.IsChildOf(name);
}

std::string TUINavigationNodeJS::IconName(IIcon* icon) {
  return icon != nullptr ? icon->Name() : std::string();
}

void TUINavigationNodeJS::_set_icon(Tv8Context& context, TUINavigationNode& node,
                                    const Variant& icon) {
  RefPtr<IIcon> found;
  std::string name;
  // A value that gives no icon is an error here and the node keeps its present icon, whereas
  // `NamedIcon` ignores the outcome and returns whatever was found, possibly nothing.
  if (!IconFromScriptValue(ClientSession(context), icon, found, name))
    throw Tv8Exception(3, kIconValue);
  node.Icon(found.get());
}

RefPtr<IIcon> TUINavigationNodeJS::NamedIcon(Tv8Context& context, const Variant& icon) {
  RefPtr<IIcon> found;
  std::string name;
  IconFromScriptValue(ClientSession(context), icon, found, name);
  return found;
}

// ---- TUINavigationJS ------------------------------------------------------------------------

RefPtr<TUINavigationNode> TUINavigationJS::_find(Tv8Context& context, TUINavigation& navigation,
                                                 const Variant& criterion) {
  return TUINavigationNodeJS::_find(context, *navigation.Root(), criterion);
}

std::vector<Variant> TUINavigationJS::_find_all(Tv8Context& context, TUINavigation& navigation,
                                                const Variant& criterion) {
  return TUINavigationNodeJS::_find_all(context, *navigation.Root(), criterion);
}

// ---- TUINavigationNodesJS -------------------------------------------------------------------

RefPtr<TUINavigationNode> TUINavigationNodesJS::_add(Tv8Context&, TUINavigationNodes& list,
                                                     const Variant& nameOrApp) {
  // Keeps the list alive through the whole call, as saving and deleting below can change the tree
  // it belongs to.
  RefPtr<TUINavigationNodes> held(&list);
  // A text makes a node with a caption and no application; nothing is saved for it here. An
  // application goes through the steps below instead.
  if (nameOrApp.IsString()) {
    RefPtr<TUINavigationNode> node = New<TUINavigationNode>(list.Navigation(), &list);
    node->Text(V2Str(nameOrApp));
    list.Add(node.get());
    return node;
  }
  RefPtr<TApplication> app(TTypeHelper::VariantAsObject<TApplication>(nameOrApp));
  if (!app) throw Tv8Exception(3, kAddValue);
  // Only a list under a node that shows an application gives the added one a new parent. In any
  // other list the record stays as it is and just the node is added.
  TUINavigationNode* owner = list.Parent();
  if (TApplication* parentApp = owner ? owner->App() : nullptr) {
    // The node that shows the application elsewhere goes once it has moved.
    RefPtr<TUINavigationNode> shown;
    if (!VarIsNullOrEmptyOrClear(app->GetValueByName("PARENT")) && list.Navigation())
      shown = RefPtr<TUINavigationNode>(list.Navigation()->FindApp(app->GetName()));
    // The old node has been looked up by now, before the new one exists; a search by name after
    // `list.Add` could find the new node and delete that. The lookup does not depend on the parent
    // changing, so an application already under this parent also loses its old node and gets a
    // fresh one.
    const std::string parentID = parentApp->GetID();
    if (V2Str(app->GetValueByName("PARENT")) != parentID) {
      // Read before the value is set, since setting it may itself start an edit. If the caller was
      // already editing, saving is left to the caller, so that its other unfinished changes are
      // not written early.
      const bool editing = app->IsEditing();
      app->SetValueByName("PARENT", Variant(parentID));
      if (!editing) app->Save();
    }
    if (shown) {
      // Unbound first, so that deleting the node never deletes the record.
      shown->App(nullptr);
      shown->Delete();
    }
  }
  return RefPtr<TUINavigationNode>(list.Add(app.get()));
}

// Refuses a node that is the list's own parent or stands anywhere above it. With A over B over C,
// appending A to C's list climbs C, B, A, meets A and raises before the list is touched.
void TUINavigationNodesJS::_append(Tv8Context&, TUINavigationNodes& list, TUINavigationNode* node) {
  // A node below itself would make every walk of the tree endless.
  for (TUINavigationNode* up = list.Parent(); node != nullptr && up != nullptr; up = up->Parent())
    if (up == node) node = nullptr;
  // Covers both a missing node and one the climb has ruled out, so the two share a message.
  if (node == nullptr) throw Tv8Exception(3, kAppendValue);
  list.Append(node);
}

void TUINavigationNodesJS::_remove(Tv8Context&, TUINavigationNodes& list, const Variant& value) {
  TUINavigationNode* owner = list.Parent();
  // A list without a parent and the list of the root are left alone without an error. This comes
  // before the value is looked at, so even an unusable value raises nothing there.
  if (owner == nullptr || (list.Navigation() && owner == list.Navigation()->RootCreated())) return;
  RefPtr<TUINavigationNodes> held(&list);
  // A node is deleted directly; a text or an application is first reduced to a name and then
  // searched for.
  if (auto* node = TTypeHelper::VariantAsObject<TUINavigationNode>(value)) {
    list.Delete(node);
    return;
  }
  std::string name;
  if (value.IsString()) {
    name = V2Str(value);
  } else if (auto* app = TTypeHelper::VariantAsObject<TApplication>(value)) {
    name = app->GetName();
  } else {
    throw Tv8Exception(3, kRemoveValue);
  }
  // The search starts at the list's owner, so the owner itself is excluded: removing "Orders" from
  // a node that shows "Orders" must not delete that node. When nothing matches, the call ends
  // quietly.
  const TUINavigationNodePredicate named = NamedApp(name);
  TUINavigationNode* found =
      owner->FindApp([&](TUINavigationNode* node) { return node != owner && named(node); });
  if (found != nullptr) list.Delete(found);
}

}  // namespace orv
