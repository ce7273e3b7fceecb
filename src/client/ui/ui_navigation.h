#pragma once
// The navigation: the tree of applications (and, in IDE mode, of their
// files) that a desktop shell shows as its launcher (script classes
// `UINavigation`, `UINavigationNode`, `UINavigationNodes`). The root node
// carries the system's init application; `Source` builds the tree from a
// list of application records by their PARENT field. Each change is told to
// the host's navigation interface; without a host the tree is a plain
// in-memory structure that scripts query and change. What a node does when
// clicked or double-clicked is in navigation_launch.cc.
//
// Who may keep what. A node list holds its nodes by counted reference, and
// a node its child list, application and file. The node pointers that Add,
// Get, FindApp, FindFile and Focused hand out stay valid while the node is
// in its list: Remove, Delete, Clear, a new Source or the navigation's
// Clear may free it. A caller that keeps a node beyond that (a script does,
// through its twin) holds a counted reference; a node out of its list has
// no owner, and a list whose parent node went has no parent.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/apps/application.h"
#include "client/ui/ui_host.h"
#include "common/v8_object.h"

namespace orv {

class IIcon;
class TCommand;
class Tv8Callable;
class TUIManager;
class TUINavigation;
class TUINavigationNode;

using TUINavigationNodePredicate = std::function<bool(TUINavigationNode* node)>;

class TUINavigationNodes : public Tv8Object {
 public:
  // Without arguments: a loose list (the script API probes its classes so).
  explicit TUINavigationNodes(TUINavigation* ANavigation = nullptr,
                              TUINavigationNode* AParentNode = nullptr)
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
  friend class TUINavigation;
  TUINavigation* _Navigation;      // cleared by DetachFromManager
  TUINavigationNode* _ParentNode;  // the node owning the list; none for a loose list
  std::vector<RefPtr<TUINavigationNode>> _Nodes;
};

class TUINavigationNode : public Tv8Object {
 public:
  static constexpr const char* kRootApplication = "Cannot change the Root Application!";
  static constexpr const char* kDeleteMainFile = "Cannot delete app's index.(m)js file!";

  explicit TUINavigationNode(TUINavigation* ANavigation = nullptr,
                             TUINavigationNodes* AOwner = nullptr)
      : _Navigation(ANavigation), _Owner(AOwner) {}
  ~TUINavigationNode() override;

  TUINavigation* Navigation() const { return _Navigation; }
  TUINavigationNodes* Owner() const { return _Owner; }
  // The child list, made on first call.
  TUINavigationNodes* Nodes();
  TUINavigationNode* Parent() const { return _Owner ? _Owner->Parent() : nullptr; }
  bool IsRoot() const { return _Owner == nullptr; }
  // Whether an ancestor's application has exactly this name.
  bool IsChildOf(const std::string& app) const;
  TApplication* App() const { return _App.get(); }
  // A root that has an application refuses an unforced change. Drops the
  // file; the text becomes the application's label.
  void App(TApplication* AApp, bool AForce = false);
  TDocumentFile* File() const { return _File.get(); }
  // The navigation's placeholder shows "..."; another file its short name.
  void File(TDocumentFile* AFile);
  const std::string& Text() const { return _Text; }
  void Text(const std::string& value);
  IIcon* Icon() const { return _Icon.get(); }
  void Icon(IIcon* value);
  IIcon* StateIcon() const { return _StateIcon.get(); }
  void StateIcon(IIcon* value);
  IIcon* OverlayIcon() const { return _OverlayIcon.get(); }
  void OverlayIcon(IIcon* value);

  // Focus through the host; without one nothing is focused.
  void Focus();
  bool Focused();
  // With a host: in IDE mode the first expansion lists the node's files;
  // the host hears of it when asked to.
  void Expand(bool recursive, bool fireOnNodeExpand);
  void Collapse(bool recursive, bool fireOnNodeExpand);
  bool Expanded();
  // Deletes the node's file (never the application's main file), else its
  // application record, then removes the node.
  void Delete();
  // Leaves the owner list; no record or file is touched.
  void Remove();

  // Depth first, the node before its children: the first node whose
  // application's name equals the name exactly, resp. that the predicate
  // accepts; and all of them.
  TUINavigationNode* FindApp(const std::string& app);
  TUINavigationNode* FindApp(const TUINavigationNodePredicate& compare);
  std::vector<TUINavigationNode*> FindApps(const std::string& app);
  std::vector<TUINavigationNode*> FindApps(const TUINavigationNodePredicate& compare);
  // The node of that file object; by path (letter case ignored) among nodes
  // of a navigation; FindPath also matches an application's cache folder.
  TUINavigationNode* FindFile(TDocumentFile* AFile);
  TUINavigationNode* FindFile(const std::string& APath);
  TUINavigationNode* FindPath(const std::string& APath);
  // Forgets the navigation, here and in every child, recursively.
  void DetachFromManager();

  // --- Launch (navigation_launch.cc)
  // Handler setters: answer the previous handler (unassigned when none);
  // a script function becomes the handler, anything else removes it.
  Variant Click(const Variant& handler);
  Variant DblClick(const Variant& handler);
  Variant ContextMenu(const Variant& handler);
  // The click handler's result; unassigned without one.
  Variant Click();
  // The double-click handler's result, else the launch of the node's
  // application (unassigned; the outcome shows through the session).
  Variant DblClick();
  // The handler's commands, else the application's.
  std::vector<RefPtr<TCommand>> ContextMenu();
  // A launch of this node is in progress: until its outcome, or until the
  // script context it runs in is torn down.
  bool RunningApp() const { return _RunningApp; }

 private:
  friend class TUINavigationNodes;
  friend class TUINavigation;
  void Collect(const TUINavigationNodePredicate& compare, bool first,
               std::vector<TUINavigationNode*>& found);
  void NotifyUpdate();
  void SetIcon(RefPtr<IIcon>& slot, IIcon* value);
  // Lists the files of the node's file or application as children (IDE).
  void PopulateFiles();
  // What lies in the file list's cache folder without a node yet: folders
  // (with a placeholder below) and files, as new local files.
  void AddLocalFiles(const std::string& AFolder);
  // The launches (navigation_launch.cc).
  Variant CallHandler(Tv8Callable& handler);
  void Launch(const std::string& text, const std::string& folder, bool recent);

  TUINavigation* _Navigation;
  TUINavigationNodes* _Owner;
  RefPtr<TUINavigationNodes> _Nodes;
  bool _FilesPopulated = false;
  RefPtr<TApplication> _App;
  RefPtr<TDocumentFile> _File;
  std::string _Text;
  RefPtr<IIcon> _Icon, _StateIcon, _OverlayIcon;
  RefPtr<Tv8Callable> _ClickHandler, _DblClickHandler, _ContextMenuHandler;
  bool _RunningApp = false;
};

class TUINavigation : public Tv8Object {
 public:
  static constexpr const char* kRootMissing =
      "Init (root) Application is missing. Client cannot be initializaed!";

  explicit TUINavigation(TUIManager* AUI = nullptr) : _UI(AUI) {}
  ~TUINavigation() override;

  TUIManager* UI() const { return _UI; }
  // The root node, made on first call with the init application (the one
  // application record without PARENT); kRootMissing without it.
  TUINavigationNode* Root();
  // The root node; none until one is made or attached.
  TUINavigationNode* RootCreated() const { return _Root.get(); }
  // Takes the node as the root (kept strong); the tree built elsewhere.
  void AttachRoot(RefPtr<TUINavigationNode> root);
  TApplications* Source() const { return _Source.get(); }
  // Builds the tree from the list by the records' PARENT; none keeps the
  // root with an empty child list.
  void Source(TApplications* apps);
  // Drops the root and the source list.
  void Clear();
  TUINavigationNode* FindApp(const std::string& app);
  TUINavigationNode* FindApp(const TUINavigationNodePredicate& compare);
  std::vector<TUINavigationNode*> FindApps(const std::string& app);
  std::vector<TUINavigationNode*> FindApps(const TUINavigationNodePredicate& compare);
  TUINavigationNode* FindFile(const std::string& APath);
  // The host's focused node; none without host.
  TUINavigationNode* Focused();
  void Focused(TUINavigationNode* node);
  void Show();
  void Hide();
  bool Visible() const { return _Visible; }
  void Visible(bool value);
  bool ShowSearchBox() const { return _ShowSearchBox; }
  void ShowSearchBox(bool value);
  void LockUI();
  void UnlockUI();
  void DetachFromManager() { _UI = nullptr; }
  // The host's navigation interface when notifications are on; else none.
  IUINavigationEvents* Notify() const;
  // The file of placeholder nodes (a node that can be expanded), and the
  // application of the folder node for applications whose parent is
  // missing ("Orphans", not runnable); each made on first use.
  TDocumentFile* DummyFile();
  bool IsDummyFile(const TDocumentFile* file) const {
    return file != nullptr && file == _DummyFile.get();
  }
  TApplication* OrphansApp();

 private:
  TSession* Session() const;
  IUISessionEvents* SessionHost() const;
  // Every node below the root told to the host, parents first.
  void AnnounceTree(TUINavigationNode& node, IUINavigationEvents& events);

  TUIManager* _UI;  // cleared by DetachFromManager
  RefPtr<TUINavigationNode> _Root;
  RefPtr<TApplications> _Source;
  bool _ShowSearchBox = true;
  bool _Visible = true;
  RefPtr<TDocumentFile> _DummyFile;
  RefPtr<TApplication> _OrphansApp;
};

}  // namespace orv
