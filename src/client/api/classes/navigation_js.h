#pragma once
// The routines of the navigation script classes (`UINavigation`,
// `UINavigationNode`, `UINavigationNodes`) beside their native classes in
// the UI model: the searches with the argument forms scripts give, the
// icon setters, and adding and removing nodes of a list. Each takes the
// script context first.
//
// A search criterion is, tried in this order: a text (an application's
// NAME); a script class (a function whose source begins with "class" or
// that has an own `__desc` object), standing for its `__desc.__name`, else
// its `name`; an application object, standing for its NAME; any other
// function, called with each candidate node and taken as a condition.
#include <string>
#include <vector>

#include "client/ui/ui_navigation.h"
#include "rtl/variant.h"

namespace orv {

class Tv8Context;

class TUINavigationNodeJS {
 public:
  static constexpr const char* kClassWithoutName =
      "ui.navigation.find( appOrClassOrComparer ) called with incorect parameter. "
      "\"appNameOrClassOrComparer\" must be text, application class, application object or "
      "comparer function.";
  static constexpr const char* kNoCriterion =
      "ui.navigation.find( appOrClassOrComparer ) called with incorect parameter. "
      "\"appOrClassOrComparer\" must be text, application class, application object or comparer "
      "function.";
  static constexpr const char* kNoAncestor =
      "node.isChildOf( appNameOrClass ) called with incorect parameter. \"appNameOrClass\" must "
      "be text, application class or application object.";
  static constexpr const char* kIconValue =
      "NavigationNode.Icon property accepts either icon name or Icon object. Icon object is "
      "obtained via \"await Icon.where().selectAsync()\" query, or created using \"new Icon()\".";

  // The condition a criterion stands for; the search errors otherwise.
  static TUINavigationNodePredicate Criterion(const Variant& criterion);

  // The first node at or below `node` that matches, or null.
  static RefPtr<TUINavigationNode> _find(Tv8Context& context, TUINavigationNode& node,
                                         const Variant& criterion);
  // Every node at or below `node` that matches, in search order.
  static std::vector<Variant> _find_all(Tv8Context& context, TUINavigationNode& node,
                                        const Variant& criterion);
  // Whether an ancestor's application is the one named by a text, a script
  // class or an application object; kNoAncestor for anything else.
  static bool _is_child_of(Tv8Context& context, TUINavigationNode& node, const Variant& app);

  // The name of an icon of the node, empty when there is none.
  static std::string IconName(IIcon* icon);
  // `icon = v`: a name (unknown: no icon) or an icon record; kIconValue for
  // anything else.
  static void _set_icon(Tv8Context& context, TUINavigationNode& node, const Variant& icon);
  // `stateIcon = v`, `overlayIcon = v`: a name (unknown: no icon) or an icon
  // record; any other value clears the icon.
  static RefPtr<IIcon> NamedIcon(Tv8Context& context, const Variant& icon);
};

class TUINavigationJS {
 public:
  // The searches of the root node (made first, raising when the init
  // application is missing).
  static RefPtr<TUINavigationNode> _find(Tv8Context& context, TUINavigation& navigation,
                                         const Variant& criterion);
  static std::vector<Variant> _find_all(Tv8Context& context, TUINavigation& navigation,
                                        const Variant& criterion);
};

class TUINavigationNodesJS {
 public:
  static constexpr const char* kAddValue =
      "Nodes.add(nameOrAppOrFile) can be called only with app/file object or text.";
  static constexpr const char* kRemoveValue =
      "Nodes.remove(nameOrAppOrFile) can be called only with app object or text.";
  static constexpr const char* kAppendValue =
      "Nodes.append(node) can be called only with a node object that does not hold the list.";

  // A text: a new node with that text. An application: a node bound to it;
  // below a node with an application the application moves there (its
  // PARENT rewritten and saved unless it is being edited, the node that
  // showed it elsewhere deleted).
  static RefPtr<TUINavigationNode> _add(Tv8Context& context, TUINavigationNodes& list,
                                        const Variant& nameOrApp);
  // Appends a node, which keeps its owner; a node that holds the list
  // (itself or above it) is refused.
  static void _append(Tv8Context& context, TUINavigationNodes& list, TUINavigationNode* node);
  // A name, an application or a node leaves the list; nothing at all for the
  // root node's list.
  static void _remove(Tv8Context& context, TUINavigationNodes& list, const Variant& value);
};

}  // namespace orv
