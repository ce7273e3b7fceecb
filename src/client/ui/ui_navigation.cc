// The navigation tree: building it from the applications, the nodes and
// their files, the searches and what the host is told.
#include "client/ui/ui_navigation.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "client/apps/icons.h"
#include "client/documents/files.h"
#include "client/records/lookup_relations.h"
#include "client/session/session.h"
#include "client/ui/ui_manager.h"
#include "client/v8/js_object.h"
#include "common/exceptions.h"
#include "common/variant_utils.h"
#include "rtl/exception.h"
#include "rtl/text.h"

namespace orv {

// ---------------------------------------------------------------------------
// TUINavigationNodes: a listed node's script twin is held strongly.

TUINavigationNodes::~TUINavigationNodes() {
  // No notifications from a list that goes: its nodes just lose the hold.
  _Navigation = nullptr;
  // Emptying through Delete, rather than letting the vector die, clears _Owner in the nodes this
  // list owns and makes their script twins weak again. A node that a script still holds would
  // otherwise keep a pointer to a freed list.
  Clear();
}

// The node is built with this list as owner, so Parent() already answers before it is appended.
// App has to come before File because App drops the file; a null AFile leaves the application's
// label and icon in place. The returned pointer is kept alive by the list's reference alone.
TUINavigationNode* TUINavigationNodes::Add(TApplication* AApp, TDocumentFile* AFile) {
  RefPtr<TUINavigationNode> node = New<TUINavigationNode>(_Navigation, this);
  node->App(AApp);
  node->File(AFile);
  Append(node.get());
  return node.get();
}

// Only the owner changes here: the node is not taken out of a list it was in before, and its
// navigation stays as it was.
TUINavigationNode* TUINavigationNodes::Add(TUINavigationNode* ANode) {
  ANode->_Owner = this;
  Append(ANode);
  return ANode;
}

// The list takes a counted reference first, then pins the script twin, and tells the host last, so
// the host sees a list that already contains the node.
void TUINavigationNodes::Append(TUINavigationNode* ANode) {
  _Nodes.emplace_back(ANode);
  Tv8ObjectHelper::MakeStrong(*ANode);
  if (_Navigation)
    if (IUINavigationEvents* events = _Navigation->Notify()) events->OnNodeAdd(_ParentNode, ANode);
}

void TUINavigationNodes::Delete(TUINavigationNode* ANode) {
  // Nodes are matched by identity and the first match goes. A node that is not in the list is
  // ignored, without a notification.
  auto it = std::find_if(_Nodes.begin(), _Nodes.end(),
                         [ANode](const auto& node) { return node.get() == ANode; });
  if (it == _Nodes.end()) return;
  // This local reference keeps the node alive after the erase, through the twin change and the
  // host's OnNodeDelete; the list's reference may have been the last one.
  RefPtr<TUINavigationNode> removed = std::move(*it);
  _Nodes.erase(it);
  // A node that left its list must not point at it: the list may go first.
  if (removed->_Owner == this) removed->_Owner = nullptr;
  Tv8ObjectHelper::MakeWeak(*removed);
  if (_Navigation)
    if (IUINavigationEvents* events = _Navigation->Notify())
      events->OnNodeDelete(_ParentNode, removed.get());
}

// Each pass shortens the vector by one, even when a node is listed twice, so the loop ends. The
// host hears one OnNodeDelete per entry while the list has a navigation with notifications on.
void TUINavigationNodes::Clear() {
  while (!_Nodes.empty()) Delete(_Nodes.back().get());
}

// ---------------------------------------------------------------------------
// TUINavigationNode

TUINavigationNode::~TUINavigationNode() {
  // A script may hold the child list longer than its node, so the list's uncounted back pointer is
  // cleared here.
  if (_Nodes) _Nodes->_ParentNode = nullptr;
}

TUINavigationNodes* TUINavigationNode::Nodes() {
  if (!_Nodes) _Nodes = New<TUINavigationNodes>(_Navigation, this);
  return _Nodes.get();
}

// The walk starts at the parent, so the node's own application does not count. Letter case
// matters.
bool TUINavigationNode::IsChildOf(const std::string& app) const {
  for (const TUINavigationNode* node = Parent(); node != nullptr; node = node->Parent())
    if (node->_App && node->_App->GetName() == app) return true;
  return false;
}

void TUINavigationNode::App(TApplication* AApp, bool AForce) {
  // A node without an owner counts as root, and that includes the fresh nodes in
  // TUINavigation::Source. They pass because they have no application yet; replacing the
  // application of a real root needs AForce.
  if (!AForce && IsRoot() && _App) throw EClientError(kRootApplication);
  _File.reset();
  _App = RefPtr<TApplication>(AApp);
  _Text.clear();
  _Icon.reset();
  _StateIcon.reset();
  _OverlayIcon.reset();
  // A null application leaves the node blank, and the host is not told.
  if (!_App) return;
  _Text = _App->GetLabel();
  _Icon = _App->GetIcon();
  // A developer sees which of the applications checked out to him have
  // unsaved changes.
  TSession* session = _App->ClientSession();
  if (session && session->IsDeveloperMode() && _App->IsCheckedOutByMe() && _App->IsChanged())
    if (TIcons* icons = session->GetIcons())
      _StateIcon = RefPtr<IIcon>(static_cast<IIcon*>(icons->GetByName("isModified")));
  NotifyUpdate();
}

void TUINavigationNode::File(TDocumentFile* AFile) {
  _File = RefPtr<TDocumentFile>(AFile);
  // Null clears the file but keeps the text and icons that App set, which is what Add relies on
  // for nodes without a file.
  if (!_File) return;
  // The application stays set on file nodes and placeholders alike, so _App alone does not tell an
  // application node from a file node.
  if (_Navigation && _Navigation->IsDummyFile(AFile)) {
    _Text = "...";
    _Icon.reset();
    _StateIcon.reset();
    _OverlayIcon.reset();
    return;
  }
  _Text = _File->GetShortName();
  _Icon = _File->GetIcon();
  _StateIcon.reset();
  _OverlayIcon.reset();
  NotifyUpdate();
}

void TUINavigationNode::Text(const std::string& value) {
  // Setting the same text again is silent; the host hears of real changes only.
  if (value == _Text) return;
  _Text = value;
  NotifyUpdate();
}

void TUINavigationNode::SetIcon(RefPtr<IIcon>& slot, IIcon* value) {
  // Icons are compared by identity, so an equal icon in another object still counts as a change.
  if (slot.get() == value) return;
  slot = RefPtr<IIcon>(value);
  NotifyUpdate();
}

void TUINavigationNode::Icon(IIcon* value) { SetIcon(_Icon, value); }
void TUINavigationNode::StateIcon(IIcon* value) { SetIcon(_StateIcon, value); }
void TUINavigationNode::OverlayIcon(IIcon* value) { SetIcon(_OverlayIcon, value); }

void TUINavigationNode::NotifyUpdate() {
  if (_Navigation)
    if (IUINavigationEvents* events = _Navigation->Notify()) events->OnNodeUpdate(this);
}

void TUINavigationNode::Focus() {
  if (_Navigation) _Navigation->Focused(this);
}

bool TUINavigationNode::Focused() { return _Navigation && _Navigation->Focused() == this; }

void TUINavigationNode::Expand(bool recursive, bool fireOnNodeExpand) {
  if (!_Navigation || !_Navigation->UI()) return;
  TSession* session = _Navigation->UI()->Session();
  // Files are listed before the host hears of the expansion, so the children exist when it reacts.
  // `recursive` is only passed on to the host; just this node's files are listed here.
  if (session && session->IsIDEMode() && !_FilesPopulated) PopulateFiles();
  if (fireOnNodeExpand)
    if (IUINavigationEvents* events = _Navigation->Notify())
      events->OnNodeExpand(this, true, recursive);
}

void TUINavigationNode::PopulateFiles() {
  // The flag is set before any work, so an Expand that comes back from a host callback does not
  // list the files a second time.
  _FilesPopulated = true;
  RefPtr<TUINavigationNode> self(this);
  if (_Nodes) {
    for (const RefPtr<TUINavigationNode>& child : _Nodes->_Nodes) {
      if (_Navigation->IsDummyFile(child->File())) {
        // `child` refers to an element of the vector that Delete erases from, hence the counted
        // copy. The erase also invalidates the loop's iterators, so the loop must stop right after
        // it.
        RefPtr<TUINavigationNode> placeholder = child;
        _Nodes->Delete(placeholder.get());
        break;
      }
    }
  }
  // A file node lists the files below its own file; only a node without a file lists those of its
  // application.
  TDocumentFiles* files = _File ? _File->Files() : (_App ? _App->Files() : nullptr);
  if (!files) return;
  for (std::int32_t i = 0; i < files->Count(); ++i) {
    TDocumentFile* file = files->Get(i);
    if (file->GetShortName().empty()) {
      TUIManager* ui = _Navigation->UI();
      ui->LockUI();
      // The lock is released on the failing path too, before the exception goes on; otherwise the
      // host would stay locked after a failed Retrieve.
      try {
        file->Retrieve();
      } catch (...) {
        ui->UnlockUI();
        throw;
      }
      ui->UnlockUI();
      continue;
    }
    TUINavigationNode* child = Nodes()->Add(_App.get(), file);
    // The placeholder lets the host offer the folder for expansion. It goes when that folder node
    // is expanded and runs PopulateFiles itself.
    if (file->GetIsFolder()) child->Nodes()->Add(_App.get(), _Navigation->DummyFile());
  }
  // This runs after the loop because it skips paths that already have a node; run earlier, it
  // would add files the loop then lists again.
  AddLocalFiles(files->CacheDir());
}

void TUINavigationNode::AddLocalFiles(const std::string& AFolder) {
  namespace fs = std::filesystem;
  std::error_code error;
  // The overload with an error code answers false for a missing folder instead of throwing, so an
  // application without a cache folder simply adds nothing.
  if (AFolder.empty() || !_App || !fs::is_directory(AFolder, error)) return;
  // Names are the paths below the application's files folder, as the
  // server's files of the application are named.
  const std::string base = _App->FilesCacheDir();
  std::vector<std::string> folders;
  std::vector<std::string> plain;
  for (const fs::directory_entry& entry : fs::directory_iterator(AFolder, error)) {
    // Links are not followed: the tree shows what lies in the cache itself.
    const fs::file_status status = entry.symlink_status(error);
    if (fs::is_directory(status))
      folders.push_back(entry.path().string());
    else if (fs::is_regular_file(status))
      plain.push_back(entry.path().string());
  }
  // The directory iterator gives no fixed order. Sorting compares bytes, so "B.js" comes before
  // "a.js"; folders are added before files.
  std::sort(folders.begin(), folders.end());
  std::sort(plain.begin(), plain.end());
  // The search covers the whole tree when there is a root, so a path shown under another node is
  // not added here again.
  TUINavigationNode* root = _Navigation->RootCreated() ? _Navigation->RootCreated() : this;
  auto add = [&](const std::string& APath, bool AFolderFile) {
    // A path outside the base is skipped, since the name is the path with the base cut off: with
    // base "/c/app/", "/c/app/css/x.css" becomes "css/x.css".
    if (!APath.starts_with(base)) return;
    RefPtr<TDocumentFile> file = New<TDocumentFile>(
        _Navigation->UI()->Session(), nullptr, TDocumentFilesOwner{_App.get(), nullptr},
        _File.get());
    // A listing entry, not an edit of the application's files: no hooks.
    file->InternalSetValueByIndex(file->IndexOfField("NAME"),
                                  Variant::UString(APath.substr(base.size())), false);
    if (AFolderFile) file->SetIsFolder(true);
    TUINavigationNode* child = Nodes()->Add(_App.get(), file.get());
    if (AFolderFile) child->Nodes()->Add(_App.get(), _Navigation->DummyFile());
  };
  // FindPath also matches application cache folders, so the folder of an application already in
  // the tree is not listed as a plain folder.
  for (const std::string& folder : folders)
    if (!root->FindPath(folder)) add(folder, true);
  for (const std::string& path : plain)
    if (!root->FindFile(path)) add(path, false);
}

void TUINavigationNode::Collapse(bool recursive, bool fireOnNodeExpand) {
  // Collapsing changes nothing in the tree; it exists only as a message to the host.
  if (!fireOnNodeExpand || !_Navigation) return;
  if (IUINavigationEvents* events = _Navigation->Notify())
    events->OnNodeExpand(this, false, recursive);
}

bool TUINavigationNode::Expanded() {
  // The expanded state lives in the host. While notifications are off, Notify gives null and the
  // answer is false.
  IUINavigationEvents* events = _Navigation ? _Navigation->Notify() : nullptr;
  return events && events->OnGetNodeExpanded(this);
}

void TUINavigationNode::Delete() {
  // Remove drops the list's reference, which may be the last one, so the node holds itself until
  // the method returns.
  RefPtr<TUINavigationNode> self(this);
  // File nodes carry an application too, so the file has to be tested first; otherwise deleting a
  // file node would delete the application record.
  if (_File && _App) {
    if (_File.get() == _App->Main()) throw EClientError(kDeleteMainFile);
    _File->Delete();
  } else if (_App) {
    _App->Delete();
  }
  // The node leaves the tree last: if the deletion throws, it stays in its list.
  Remove();
}

void TUINavigationNode::Remove() {
  // A root has no owner, so this does nothing for it.
  if (_Owner) _Owner->Delete(this);
}

// Pre-order walk shared by the searches. With `first`, a non-empty `found` means a hit and unwinds
// every level, so the caller must pass in an empty vector.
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
  // The name is captured by value because the predicate outlives this call.
  return [app](TUINavigationNode* node) { return node->App() && node->App()->GetName() == app; };
}

// A node's own file (never the placeholder) with that path, letter case
// ignored; only nodes of a navigation count.
bool HasFilePath(TUINavigationNode* node, const std::string& path) {
  TDocumentFile* file = node->File();
  return node->Navigation() && file && !node->Navigation()->IsDummyFile(file) &&
         SameText(file->Path(), path);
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

TUINavigationNode* TUINavigationNode::FindFile(TDocumentFile* AFile) {
  // Compared by identity, so a null AFile matches the first node without a file.
  return FindApp([AFile](TUINavigationNode* node) { return node->File() == AFile; });
}

TUINavigationNode* TUINavigationNode::FindFile(const std::string& APath) {
  return FindApp([&APath](TUINavigationNode* node) { return HasFilePath(node, APath); });
}

TUINavigationNode* TUINavigationNode::FindPath(const std::string& APath) {
  // Application cache folders are compared with a trailing slash and file paths without one: for
  // "/c/app1", CacheDir() is tested against "/c/app1/" and Path() against "/c/app1".
  const std::string folder = APath + "/";
  return FindApp([&](TUINavigationNode* node) {
    if (!node->Navigation()) return false;
    if (node->App() && SameText(node->App()->CacheDir(), folder)) return true;
    return HasFilePath(node, APath);
  });
}

void TUINavigationNode::DetachFromManager() {
  // Nodes and lists held by scripts can outlive the navigation, and their pointers to it are not
  // counted, so each one is cleared.
  _Navigation = nullptr;
  if (!_Nodes) return;
  _Nodes->_Navigation = nullptr;
  for (const RefPtr<TUINavigationNode>& child : _Nodes->_Nodes) child->DetachFromManager();
}

// ---------------------------------------------------------------------------
// TUINavigation

TUINavigation::~TUINavigation() {
  _DummyFile.reset();
  _OrphansApp.reset();
  if (_Root) {
    _Root->DetachFromManager();
    Tv8ObjectHelper::MakeWeak(*_Root);
  }
}

TSession* TUINavigation::Session() const {
  // Callers use the session without checking it, so a navigation with neither manager nor session
  // must not get past this point.
  TSession* session = _UI ? _UI->Session() : nullptr;
  Assert(session != nullptr, "The navigation has no session");
  return session;
}

IUISessionEvents* TUINavigation::SessionHost() const {
  return _UI ? _UI->SessionEvents() : nullptr;
}

TUINavigationNode* TUINavigation::Root() {
  if (_Root) return _Root.get();
  // Without an owner the node counts as root. App accepts the record below unforced because the
  // node has no application yet.
  _Root = New<TUINavigationNode>(this, nullptr);
  Tv8ObjectHelper::MakeStrong(*_Root);
  TSession* session = Session();
  RefPtr<TApplications> apps = New<TApplications>(session, nullptr);
  apps->GetCondition()->Where("PARENT", coIsNull, Variant());
  apps->Open();
  if (apps->Count() == 0) throw EClientError(kRootMissing);
  _Root->App(apps->First());
  if (session->IsIDEMode())
    if (IUINavigationEvents* events = Notify()) events->OnNodeAdd(nullptr, _Root.get());
  return _Root.get();
}

void TUINavigation::AttachRoot(RefPtr<TUINavigationNode> root) {
  // The old root and the source list go first. `root` is passed by value, so attaching the current
  // root again does not free it.
  Clear();
  _Root = std::move(root);
  if (_Root) Tv8ObjectHelper::MakeStrong(*_Root);
}

namespace {

// Whether `node` lies on the way from `from` up to the top.
bool OnTheWayUp(TUINavigationNode* from, const TUINavigationNode* node) {
  // The walk includes `from` itself, so a record that names itself as parent is caught as well.
  for (TUINavigationNode* up = from; up != nullptr; up = up->Parent())
    if (up == node) return true;
  return false;
}

}  // namespace

void TUINavigation::Source(TApplications* apps) {
  _Source = RefPtr<TApplications>(apps);
  // An existing root is kept and only its children go. Notifications are still on, so the host
  // hears these removals one by one.
  if (_Root) _Root->Nodes()->Clear();
  TUINavigationNode* root = Root();
  RefPtr<TUINavigationNode> rootHeld(root);
  TSession* session = Session();
  if (apps) {
    if (session->IsIDEMode() && apps->Count() == 1) {
      TApplication* app = apps->Get(0);
      // The root already has an application, hence the forced change. This branch leaves
      // notifications on, so its steps reach the host as they happen and it returns without
      // AnnounceTree or OnSetSource.
      root->App(app, true);
      root->Nodes()->Add(app, DummyFile());
      root->Expand(true, true);
      root->Focus();
      return;
    }
    // The folder node is built up front but joins the tree only at the end, when it has children
    // and the user is an administrator.
    RefPtr<TUINavigationNode> orphans = New<TUINavigationNode>(this, nullptr);
    orphans->App(OrphansApp());
    if (TIcons* icons = session->GetIcons())
      orphans->Icon(static_cast<IIcon*>(icons->GetByName("folder")));
    // The tree is built without telling the host, then announced at once.
    struct EventsOff {
      TUIManager* ui;
      explicit EventsOff(TUIManager* manager) : ui(manager) {
        if (ui) ui->SetNavigationEventsEnabled(false);
      }
      // The destructor runs at the end of the enclosing block, also after an exception, so
      // notifications are back on before Notify is asked below.
      ~EventsOff() {
        if (ui) ui->SetNavigationEventsEnabled(true);
      }
    } eventsOff(_UI);
    std::map<std::string, RefPtr<TUINavigationNode>> nodes;
    const auto parentOf = [](TApplication* app) {
      const Variant& value = app->GetValueByName("PARENT");
      return VarIsNullOrEmptyOrClear(value) ? std::string() : V2Str(value);
    };
    // All nodes are made before any is linked, so a child may precede its parent in the list. For
    // C (parent B), B (parent R), R: this pass maps C and B to new nodes and R to the root, and
    // the next puts C under B and B under the root.
    for (std::int32_t i = 0; i < apps->Count(); ++i) {
      TApplication* app = apps->Get(i);
      if (parentOf(app).empty()) {
        nodes[app->GetID()] = rootHeld;
      } else {
        RefPtr<TUINavigationNode> node = New<TUINavigationNode>(this, nullptr);
        node->App(app);
        nodes[app->GetID()] = node;
      }
    }
    for (std::int32_t i = 0; i < apps->Count(); ++i) {
      TApplication* app = apps->Get(i);
      const std::string parentID = parentOf(app);
      if (parentID.empty()) continue;
      RefPtr<TUINavigationNode> node = nodes[app->GetID()];
      // Example of a loop: A has parent B, and B has parent A. A is linked below B first; for B,
      // the way up from A then reaches B, so B goes to the orphans with A still below it.
      auto parent = nodes.find(parentID);
      // A record that is its own ancestor joins the orphans rather than
      // closing a loop of nodes.
      if (parent != nodes.end() && !OnTheWayUp(parent->second.get(), node.get())) {
        // The record's parent lookup points at the parent node's record.
        if (TDataRecordLookupRelation* parentLookup = app->GetLookupInfo("PARENT"))
          parentLookup->SetLookupRecord(parent->second->App());
        parent->second->Nodes()->Add(node.get());
        const std::string type = app->GetType();
        if (session->IsIDEMode() && (type == "A" || type == "M" || type == "W") &&
            node->Nodes()->Count() == 0)
          node->Nodes()->Add(app, DummyFile());
      } else {
        orphans->Nodes()->Add(node.get());
      }
    }
    // For other users the folder stays out of the tree and goes when this block ends, along with
    // orphan nodes nobody else holds.
    if (session->IsLoggedUserAdministrator() && orphans->Nodes()->Count() > 0)
      root->Nodes()->Add(orphans.get());
  }
  // The flag is read anew here, after the silent build. OnSetSource comes after the whole tree,
  // and its source is null when no list was given.
  if (IUINavigationEvents* events = Notify()) {
    AnnounceTree(*root, *events);
    events->OnSetSource(_Source.get());
  }
}

void TUINavigation::AnnounceTree(TUINavigationNode& node, IUINavigationEvents& events) {
  // Reads the member rather than Nodes(), which would make an empty list for every leaf.
  if (!node._Nodes) return;
  // A counted copy, because a host callback may change the child list during the walk; the nodes
  // being announced stay alive.
  const std::vector<RefPtr<TUINavigationNode>> children = node._Nodes->_Nodes;
  for (const RefPtr<TUINavigationNode>& child : children) {
    events.OnNodeAdd(&node, child.get());
    AnnounceTree(*child, events);
  }
}

// The host gets no OnNodeDelete here, unlike when a node list is cleared. The placeholder file and
// the orphans' application are kept, and the next Root() loads a new root.
void TUINavigation::Clear() {
  if (!_Root) return;
  Tv8ObjectHelper::MakeWeak(*_Root);
  _Root.reset();
  _Source.reset();
}

TUINavigationNode* TUINavigation::FindApp(const std::string& app) {
  // Searches never make the root: before one exists they answer nothing instead of querying the
  // application records.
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

TUINavigationNode* TUINavigation::FindFile(const std::string& APath) {
  return _Root ? _Root->FindFile(APath) : nullptr;
}

TUINavigationNode* TUINavigation::Focused() {
  // Focus goes to the host interface directly, not through Notify, so it works while notifications
  // are switched off.
  IUINavigationEvents* events = _UI ? _UI->NavigationEvents() : nullptr;
  return events ? events->OnGetFocused() : nullptr;
}

void TUINavigation::Focused(TUINavigationNode* node) {
  if (IUINavigationEvents* events = _UI ? _UI->NavigationEvents() : nullptr)
    events->OnSetFocused(node);
}

void TUINavigation::Show() {
  // The flag is kept even without a host, so Visible() answers the last request either way.
  _Visible = true;
  if (IUISessionEvents* host = SessionHost()) host->OnNavigationShow(true);
}

void TUINavigation::Hide() {
  _Visible = false;
  if (IUISessionEvents* host = SessionHost()) host->OnNavigationShow(false);
}

void TUINavigation::Visible(bool value) {
  // Only a change reaches the host from here, while calling Show or Hide directly tells it each
  // time.
  if (value == _Visible) return;
  value ? Show() : Hide();
}

void TUINavigation::ShowSearchBox(bool value) {
  // Unlike Visible, an unchanged value is also passed on to the host.
  _ShowSearchBox = value;
  if (IUINavigationEvents* events = Notify()) events->OnShowSearchBox(this, value);
}

void TUINavigation::LockUI() {
  if (IUISessionEvents* host = SessionHost()) host->OnNavigationViewLock();
}

void TUINavigation::UnlockUI() {
  if (IUISessionEvents* host = SessionHost()) host->OnNavigationViewUnlock();
}

IUINavigationEvents* TUINavigation::Notify() const {
  // Null covers a detached manager, switched-off notifications and a missing host alike, so
  // callers need just one check.
  if (!_UI || !_UI->NavigationEventsEnabled()) return nullptr;
  return _UI->NavigationEvents();
}

TDocumentFile* TUINavigation::DummyFile() {
  // One file object serves all placeholder nodes and is recognised by its address, so it must stay
  // the same object for the navigation's lifetime.
  if (!_DummyFile)
    _DummyFile = New<TDocumentFile>(Session(), nullptr, TDocumentFilesOwner{}, nullptr);
  return _DummyFile.get();
}

TApplication* TUINavigation::OrphansApp() {
  // Made in memory, not loaded, and reused by later Source calls.
  if (!_OrphansApp) {
    _OrphansApp = New<TApplication>(Session(), nullptr, std::string("App"));
    _OrphansApp->SetName("Orphans");
    _OrphansApp->SetLabel("Orphans");
  }
  return _OrphansApp.get();
}

}  // namespace orv
