#pragma once
// What the script classes of applications (`__app`, `__apps`) do beyond a
// plain forward to TApplication: the setters of `base` and `icon`, which
// take several kinds of value, the handler methods that register with a
// handler and act without one, `close()` as a promise, and the runs on the
// server.
#include <string>

#include "client/apps/application.h"
#include "rtl/variant.h"

namespace orv {

class Tv8Context;
class Tv8Promise;
class TApplications;

// The messages of an unusable value for `icon` and `base`.
extern const char* const kAppIconMessage;
extern const char* const kAppBaseMessage;

// `base = v`: none, a base name, an application class (its "__desc.__name"
// or its "name") or an application object; anything else raises the base
// message and changes nothing.
void SetAppBase(TApplication& app, const Variant& value);
// The name of the application's icon; unassigned when it has none.
Variant AppIconName(TApplication& app);
// A name (unknown: none, clearing ICON), an icon record, else the icon
// message.
void SetAppIcon(TApplication& app, const Variant& value);
// `isSingleInstance`: bit 0x10 of FLAGS, the other bits kept.
bool AppIsSingleInstance(TApplication& app);
void SetAppIsSingleInstance(TApplication& app, bool value);

// A handler method with a handler registers it under its event and answers
// the previous one; a value that is no function counts as none.
Variant SetAppHandler(TApplication& app, TAppEvent event, const Variant& handler);
// `close()` without handler: a promise that resolves to true once the
// application has closed, to false when its close handler cancelled, and is
// rejected with the message when closing raises.
RefPtr<Tv8Promise> CloseAppAsPromise(Tv8Context& context, TApplication& app);

// `new __apps()`: the list of the session's "SYS$APP" class.
RefPtr<TApplications> NewScriptApplications(Tv8Context& context);

// Runs the application on the server (by ID, else by NAME) and answers its
// result text.
std::string RunAppOnServer(TSessionBase* session, const std::string& id, const std::string& name,
                           const std::string& appArgs, bool wait);
void ResetServerAppRunners(TSessionBase* session);

}  // namespace orv
