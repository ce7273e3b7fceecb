// The navigation tree and its searches.
#include "client/ui/ui_navigation.h"

#include <algorithm>

#include "client/ui/ui_manager.h"
#include "client/v8/js_object.h"
#include "common/exceptions.h"
#include "rtl/exception.h"

namespace orv {

// ---------------------------------------------------------------------------
// TUINavigationNodes: a listed node's script twin is held strongly.

TUINavigationNodes::~TUINavigationNodes() {
  // No notifications from a list that goes: its nodes just lose the hold.
  _Navigation = nullptr;
  Clear();
}

TUINavigationNode* TUINavigationNodes::Add(TApplication* AApp, TDocumentFile* AFile) {
  RefPtr<TUINavigationNode> node = New<TUINavigationNode>(_Navigation, this);
  node->App(AApp);
  node->_File = RefPtr<TDocumentFile>(AFile);
  Append(node.get());
  return node.get();
}

TUINavigationNode* TUINavigationNodes::Add(TUINavigationNode* ANode) {
  ANode->_Owner = this;
  Append(ANode);
  return ANode;
}

void TUINavigationNodes::Append(TUINavigationNode* ANode) {
  _Nodes.emplace_back(ANode);
  Tv8ObjectHelper::MakeStrong(*ANode);
  if (_Navigation)
    if (IUINavigationEvents* events = _Navigation->Notify()) events->OnNodeAdd(_ParentNode, ANode);
}

void TUINavigationNodes::Delete(TUINavigationNode* ANode) {
  auto it = std::find_if(_Nodes.begin(), _Nodes.end(),
                         [ANode](const auto& node) { return node.get() == ANode; });
  if (it == _Nodes.end()) return;
  RefPtr<TUINavigationNode> removed = std::move(*it);
  _Nodes.erase(it);
  Tv8ObjectHelper::MakeWeak(*removed);
  if (_Navigation)
    if (IUINavigationEvents* events = _Navigation->Notify())
      events->OnNodeDelete(_ParentNode, removed.get());
}

void TUINavigationNodes::Clear() {
  while (!_Nodes.empty()) Delete(_Nodes.back().get());
}

// ---------------------------------------------------------------------------
// TUINavigationNode

TUINavigationNode::~TUINavigationNode() {
  if (_Nodes) _Nodes->_ParentNode = nullptr;
}

TUINavigationNodes* TUINavigationNode::Nodes() {
  if (!_Nodes) _Nodes = New<TUINavigationNodes>(_Navigation, this);
  return _Nodes.get();
}

void TUINavigationNode::App(TApplication* AApp, bool AForce) {
  if (!AForce && IsRoot() && _App) throw EClientError("Cannot change the Root Application!");
  _File.reset();
  _App = RefPtr<TApplication>(AApp);
  _Text.clear();
  if (!_App) return;
  _Text = _App->GetLabel();
  NotifyUpdate();
}

void TUINavigationNode::Text(const std::string& value) {
  if (value == _Text) return;
  _Text = value;
  NotifyUpdate();
}

void TUINavigationNode::NotifyUpdate() {
  if (_Navigation)
    if (IUINavigationEvents* events = _Navigation->Notify()) events->OnNodeUpdate(this);
}

void TUINavigationNode::Collect(const TUINavigationNodePredicate& compare, bool first,
                                std::vector<TUINavigationNode*>& found) {
  if (compare(this)) {
    found.push_back(this);
    if (first) return;
  }
  if (!_Nodes) return;
  for (const RefPtr<TUINavigationNode>& child : _Nodes->_Nodes) {
    child->Collect(compare, first, found);
    if (first && !found.empty()) return;
  }
}

namespace {

TUINavigationNodePredicate NamedApp(const std::string& app) {
  return [app](TUINavigationNode* node) { return node->App() && node->App()->GetName() == app; };
}

}  // namespace

TUINavigationNode* TUINavigationNode::FindApp(const TUINavigationNodePredicate& compare) {
  std::vector<TUINavigationNode*> found;
  Collect(compare, true, found);
  return found.empty() ? nullptr : found.front();
}

TUINavigationNode* TUINavigationNode::FindApp(const std::string& app) {
  return FindApp(NamedApp(app));
}

std::vector<TUINavigationNode*> TUINavigationNode::FindApps(
    const TUINavigationNodePredicate& compare) {
  std::vector<TUINavigationNode*> found;
  Collect(compare, false, found);
  return found;
}

std::vector<TUINavigationNode*> TUINavigationNode::FindApps(const std::string& app) {
  return FindApps(NamedApp(app));
}

void TUINavigationNode::DetachFromManager() {
  _Navigation = nullptr;
  if (!_Nodes) return;
  _Nodes->_Navigation = nullptr;
  for (const RefPtr<TUINavigationNode>& child : _Nodes->_Nodes) child->DetachFromManager();
}

// ---------------------------------------------------------------------------
// TUINavigation

TUINavigation::~TUINavigation() {
  if (_Root) {
    _Root->DetachFromManager();
    Tv8ObjectHelper::MakeWeak(*_Root);
  }
}

void TUINavigation::AttachRoot(RefPtr<TUINavigationNode> root) {
  Clear();
  _Root = std::move(root);
  if (_Root) Tv8ObjectHelper::MakeStrong(*_Root);
}

void TUINavigation::Clear() {
  if (!_Root) return;
  Tv8ObjectHelper::MakeWeak(*_Root);
  _Root.reset();
  _Source.reset();
}

TUINavigationNode* TUINavigation::FindApp(const std::string& app) {
  return _Root ? _Root->FindApp(app) : nullptr;
}

TUINavigationNode* TUINavigation::FindApp(const TUINavigationNodePredicate& compare) {
  return _Root ? _Root->FindApp(compare) : nullptr;
}

std::vector<TUINavigationNode*> TUINavigation::FindApps(const std::string& app) {
  return _Root ? _Root->FindApps(app) : std::vector<TUINavigationNode*>{};
}

std::vector<TUINavigationNode*> TUINavigation::FindApps(const TUINavigationNodePredicate& compare) {
  return _Root ? _Root->FindApps(compare) : std::vector<TUINavigationNode*>{};
}

IUINavigationEvents* TUINavigation::Notify() const {
  if (!_UI || !_UI->NavigationEventsEnabled()) return nullptr;
  return _UI->NavigationEvents();
}

}  // namespace orv
