#pragma once
// What a navigation node does when double-clicked without a handler of its
// own: it generates a small launcher script for its kind of application (a
// web application with an HTML page, a web application whose script makes
// the content, or an ordinary application) and evaluates it in the
// session's script context. The texts are built here, apart from the node,
// so that they can be checked as they are.
#include <string>

namespace orv {

enum class TNavigationLaunch { Html, ScriptWeb, Default };

// The values spliced into a launcher. Every value that lands in a
// double-quoted literal is escaped for it; the class name lands in code and
// must be an identifier.
struct TNavigationLaunchValues {
  std::string app;       // the application's name
  std::string appClass;  // its script class name (the name after its last dot)
  std::string label, description, id;
  std::string url;        // the HTML launch's page
  std::string lastWrite;  // the main file's last write, ISO 8601 UTC, or empty
  bool reload = false;    // drop a loaded module older than the main file
  bool reshow = false;    // show a running instance's first view instead
};

// The launcher text; EClientError when the class name is no identifier.
// All placeholders are replaced in one pass, so a value is never read as a
// placeholder again.
std::string NavigationLaunchText(TNavigationLaunch kind, const TNavigationLaunchValues& values);

// "/web/" and the name without its leading "WEB." (else "WEB").
std::string NavigationWebUrl(const std::string& name);

// The script name of a launch: "__run.<name>.js" (one safe path segment) in
// the folder.
std::string NavigationLaunchScriptName(const std::string& folder, const std::string& name);

// The recent-applications list ("#_#"-separated, most recent first, at most
// six, no duplicates) with the name put first.
std::string RecentAppsWith(const std::string& recent, const std::string& name);

// Where the recent list lives in the local settings.
inline constexpr const char* kRecentAppsSetting = "System.Dashboard.recentApps";

}  // namespace orv
