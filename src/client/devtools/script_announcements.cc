/*
 * Rewrites the traffic between the inspector and each front end session so that a pause never
 * names a script the session has not heard of. Outgoing reads the inspector's events, records
 * script and context ids per session, and puts made-up announcements ahead of a pause. Answer then
 * replies to source requests for just those made-up scripts, and returns nothing for the rest.
 * Both work only between SessionStarted and SessionEnded for an id; outside that span messages
 * pass unchanged.
 */
#include "client/devtools/script_announcements.h"

#include <utility>

#include "common/json.h"

namespace orv {

namespace {

// Events of the inspector begin so; answers begin with their id.
constexpr std::string_view kEventStart = R"({"method":")";

// The view owns no text: copy it before the document it came from goes.
std::string_view TextOf(const TJSONValue* value) {
  return value != nullptr && (value->IsString() || value->IsNumber()) ? value->Text()
                                                                      : std::string_view();
}

// Accepts null, so lookups can be nested and a missing step anywhere ends as null.
const TJSONValue* Member(const TJSONValue* value, std::string_view name) {
  return value != nullptr && value->IsObject() ? value->Find(name) : nullptr;
}

std::string Quoted(std::string_view text) {
  std::string out;
  AppendJSONString(out, text, true);
  return out;
}

// The context id goes in without quotes because the protocol has a number there; the script id is
// a string and gets them.
std::string ScriptParsed(std::string_view script_id, std::string_view url,
                         std::string_view context_id) {
  return R"({"method":"Debugger.scriptParsed","params":{"scriptId":)" + Quoted(script_id) +
         R"(,"url":)" + Quoted(url) +
         R"(,"startLine":0,"startColumn":0,"endLine":0,"endColumn":0,"executionContextId":)" +
         std::string(context_id) + R"(,"hash":"","isModule":false,"length":0}})";
}

// The leading slashes make the text a valid JavaScript comment when shown as source.
std::string SourceUnavailable(std::string_view url) {
  return "// " + std::string(url.empty() ? "This script" : url) +
         " is node's own script: its source is not available to this debugger.\n";
}

}  // namespace

std::vector<std::string> TScriptAnnouncements::Outgoing(std::int32_t session_id,
                                                        std::string message) {
  std::vector<std::string> out;
  if (message.starts_with(kEventStart)) {
    TJSONDocument document;
    try {
      document.Parse(std::string_view(message));
    } catch (const EJSONError&) {
      // Not ours to judge: the front end gets it as it is.
      document.Clear();
    }
    const std::string_view method = TextOf(Member(document.Root(), "method"));
    const TJSONValue* params = Member(document.Root(), "params");
    std::lock_guard lock(lock_);
    const auto found = sessions_.find(session_id);
    if (found == sessions_.end()) {
      out.push_back(std::move(message));
      return out;
    }
    TSession& session = found->second;
    if (method == "Debugger.scriptParsed") {
      session.announced.emplace(TextOf(Member(params, "scriptId")));
    } else if (method == "Runtime.executionContextCreated") {
      const std::string_view id = TextOf(Member(Member(params, "context"), "id"));
      // The newest context wins, and later announcements carry its id.
      if (!id.empty()) session.contextId = id;
    } else if (method == "Debugger.paused") {
      const TJSONValue* frames = Member(params, "callFrames");
      for (const TJSONValue* frame :
           frames != nullptr ? frames->Children() : std::span<TJSONValue* const>()) {
        const std::string script_id(TextOf(Member(Member(frame, "location"), "scriptId")));
        // The insert both tests and records: with 40 already announced, frames of scripts 12, 40,
        // 12 yield one announcement, for 12.
        if (script_id.empty() || !session.announced.insert(script_id).second) continue;
        const std::string_view url = TextOf(Member(frame, "url"));
        session.added.emplace(script_id, url);
        out.push_back(ScriptParsed(script_id, url, session.contextId));
      }
    }
  }
  // The event goes last, so its scripts are known when it arrives.
  out.push_back(std::move(message));
  return out;
}

std::optional<std::string> TScriptAnnouncements::Answer(std::int32_t session_id,
                                                        std::string_view request) {
  // A cheap test that spares most requests the parse; the text may also occur inside a parameter,
  // hence the exact comparison below.
  if (request.find("Debugger.getScriptSource") == std::string_view::npos) return std::nullopt;
  TJSONDocument document;
  try {
    document.Parse(request);
  } catch (const EJSONError&) {
    return std::nullopt;
  }
  const TJSONValue* id = Member(document.Root(), "id");
  if (id == nullptr || !id->IsNumber() ||
      TextOf(Member(document.Root(), "method")) != "Debugger.getScriptSource")
    return std::nullopt;
  const std::string script_id(TextOf(Member(Member(document.Root(), "params"), "scriptId")));
  std::lock_guard lock(lock_);
  const auto session = sessions_.find(session_id);
  if (session == sessions_.end()) return std::nullopt;
  // Looks in added, not announced: the inspector itself serves the scripts it announced.
  const auto script = session->second.added.find(script_id);
  if (script == session->second.added.end()) return std::nullopt;
  // Request id 7 is echoed as 7, which lets the front end match the reply.
  return R"({"id":)" + std::string(id->Text()) + R"(,"result":{"scriptSource":)" +
         Quoted(SourceUnavailable(script->second)) + "}}";
}

void TScriptAnnouncements::SessionStarted(std::int32_t session_id) {
  std::lock_guard lock(lock_);
  // Assigning, not inserting, also clears whatever an earlier use of the id left.
  sessions_[session_id] = TSession();
}

void TScriptAnnouncements::SessionEnded(std::int32_t session_id) {
  std::lock_guard lock(lock_);
  sessions_.erase(session_id);
}

}  // namespace orv
