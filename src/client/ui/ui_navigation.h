#pragma once
// The navigation: the tree of applications a desktop shell shows as its
// launcher (script classes `UINavigation`, `UINavigationNode`,
// `UINavigationNodes`). Without a host the tree is a plain in-memory
// structure. This part holds the tree itself and its searches; building it
// from the server's applications comes with the rest of the navigation.
#include <functional>
#include <string>
#include <vector>

#include "client/apps/application.h"
#include "client/ui/ui_host.h"
#include "common/v8_object.h"

namespace orv {

class TUIManager;
class TUINavigation;
class TUINavigationNode;

using TUINavigationNodePredicate = std::function<bool(TUINavigationNode* node)>;

class TUINavigationNodes : public Tv8Object {
 public:
  TUINavigationNodes(TUINavigation* ANavigation, TUINavigationNode* AParentNode)
      : _Navigation(ANavigation), _ParentNode(AParentNode) {}
  ~TUINavigationNodes() override;

  // A new node of the application and file, appended; returns it.
  TUINavigationNode* Add(TApplication* AApp, TDocumentFile* AFile = nullptr);
  // Makes this list the node's owner and appends it.
  TUINavigationNode* Add(TUINavigationNode* ANode);
  // Appends without changing the owner.
  void Append(TUINavigationNode* ANode);
  void Delete(TUINavigationNode* ANode);
  void Clear();
  std::int32_t Count() const { return static_cast<std::int32_t>(_Nodes.size()); }
  TUINavigationNode* Get(std::int32_t index) const { return _Nodes.at(index).get(); }
  TUINavigation* Navigation() const { return _Navigation; }
  TUINavigationNode* Parent() const { return _ParentNode; }

 private:
  friend class TUINavigationNode;
  TUINavigation* _Navigation;      // cleared by DetachFromManager
  TUINavigationNode* _ParentNode;  // the node owning the list; none for a loose list
  std::vector<RefPtr<TUINavigationNode>> _Nodes;
};

class TUINavigationNode : public Tv8Object {
 public:
  TUINavigationNode(TUINavigation* ANavigation, TUINavigationNodes* AOwner)
      : _Navigation(ANavigation), _Owner(AOwner) {}
  ~TUINavigationNode() override;

  TUINavigation* Navigation() const { return _Navigation; }
  TUINavigationNodes* Owner() const { return _Owner; }
  // The child list, made on first call.
  TUINavigationNodes* Nodes();
  TUINavigationNode* Parent() const { return _Owner ? _Owner->Parent() : nullptr; }
  bool IsRoot() const { return _Owner == nullptr; }
  TApplication* App() const { return _App.get(); }
  // A root that has an application refuses an unforced change.
  void App(TApplication* AApp, bool AForce = false);
  TDocumentFile* File() const { return _File.get(); }
  const std::string& Text() const { return _Text; }
  void Text(const std::string& value);

  // Depth first, the node before its children: the first node whose
  // application's name equals the name exactly, resp. that the predicate
  // accepts; and all of them.
  TUINavigationNode* FindApp(const std::string& app);
  TUINavigationNode* FindApp(const TUINavigationNodePredicate& compare);
  std::vector<TUINavigationNode*> FindApps(const std::string& app);
  std::vector<TUINavigationNode*> FindApps(const TUINavigationNodePredicate& compare);
  // Forgets the navigation, here and in every child, recursively.
  void DetachFromManager();

 private:
  friend class TUINavigationNodes;
  void Collect(const TUINavigationNodePredicate& compare, bool first,
               std::vector<TUINavigationNode*>& found);
  void NotifyUpdate();

  TUINavigation* _Navigation;
  TUINavigationNodes* _Owner;
  RefPtr<TUINavigationNodes> _Nodes;
  RefPtr<TApplication> _App;
  RefPtr<TDocumentFile> _File;
  std::string _Text;
};

class TUINavigation : public Tv8Object {
 public:
  explicit TUINavigation(TUIManager* AUI) : _UI(AUI) {}
  ~TUINavigation() override;

  TUIManager* UI() const { return _UI; }
  // The root node; none until one is attached.
  TUINavigationNode* RootCreated() const { return _Root.get(); }
  // Takes the node as the root (kept strong); the tree built elsewhere.
  void AttachRoot(RefPtr<TUINavigationNode> root);
  // Drops the root and the source list.
  void Clear();
  TUINavigationNode* FindApp(const std::string& app);
  TUINavigationNode* FindApp(const TUINavigationNodePredicate& compare);
  std::vector<TUINavigationNode*> FindApps(const std::string& app);
  std::vector<TUINavigationNode*> FindApps(const TUINavigationNodePredicate& compare);
  void DetachFromManager() { _UI = nullptr; }
  // The host's navigation interface when notifications are on; else none.
  IUINavigationEvents* Notify() const;

 private:
  TUIManager* _UI;  // cleared by DetachFromManager
  RefPtr<TUINavigationNode> _Root;
  RefPtr<TApplications> _Source;
};

}  // namespace orv
