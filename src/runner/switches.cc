/*
 * Turns the runner's command-line parameters into a TRunnerSwitches and splits a host text into
 * name and port. ParseRunnerSwitches asks one of three lookups per switch, depending on how that
 * switch may carry its value; all of them ignore case and share no state, so the order of the
 * switches matters only when one is repeated. Malformed input raises nothing here: it yields an
 * empty text, an empty optional or a default field.
 */
#include "runner/switches.h"

#include <charconv>
#include <vector>

#include "rtl/text.h"

namespace orv::runner {

namespace {

bool IsSwitchParam(std::string_view param) { return !param.empty() && param.front() == '-'; }

// The parameter is "-" + name, ignoring case.
bool IsExactly(std::string_view param, std::string_view name) {
  return IsSwitchParam(param) && SameText(param.substr(1), name);
}

}  // namespace

bool HasSwitch(std::span<const std::string> params, std::string_view name) {
  for (const std::string& param : params) {
    if (IsExactly(param, name)) return true;
  }
  return false;
}

// The first match wins. The next parameter is taken even when it starts with "-", so a password
// such as "-x1" gets through; a switch in last place gives an empty text, a missing one nullopt.
std::optional<std::string> NextParamSwitch(std::span<const std::string> params,
                                           std::string_view name) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (!IsExactly(params[i], name)) continue;
    return i + 1 < params.size() ? params[i + 1] : std::string();
  }
  return std::nullopt;
}

// Matches by prefix: for "in", each of "-in:a.txt", "-ina.txt" and "-in a.txt" gives "a.txt".
std::optional<std::string> AppendedOrNextSwitch(std::span<const std::string> params,
                                                std::string_view name) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    const std::string_view param = params[i];
    if (!IsSwitchParam(param) || param.size() < 1 + name.size() ||
        !SameText(param.substr(1, name.size()), name)) {
      continue;
    }
    std::string_view appended = param.substr(1 + name.size());
    if (!appended.empty()) {
      // Only one colon goes, so "-out:C:\r.txt" keeps its drive colon.
      if (appended.front() == ':') appended.remove_prefix(1);
      return std::string(appended);
    }
    if (i + 1 < params.size() && !params[i + 1].empty() && !IsSwitchParam(params[i + 1])) {
      return params[i + 1];
    }
    return std::string();
  }
  return std::nullopt;
}

TRunnerSwitches ParseRunnerSwitches(std::span<const std::string> params) {
  TRunnerSwitches s;
  s.Help = HasSwitch(params, "help") || HasSwitch(params, "h") || HasSwitch(params, "?");
  s.Debug = HasSwitch(params, "debug");
  s.User = NextParamSwitch(params, "user").value_or("");
  if (std::optional<std::string> password = NextParamSwitch(params, "password")) {
    s.Password = std::move(*password);
    // Tells an empty password that was given from no password at all.
    s.HasPassword = true;
  }
  s.LoginToken = NextParamSwitch(params, "logintoken");
  // Needs the exact match, since "-apprunner" also begins with "-app".
  s.App = NextParamSwitch(params, "app").value_or("");
  s.In = AppendedOrNextSwitch(params, "in").value_or("");
  s.Out = AppendedOrNextSwitch(params, "out").value_or("");
  s.AppRunner = AppendedOrNextSwitch(params, "apprunner").value_or("");
  s.Host = NextParamSwitch(params, "host");
  return s;
}

THostPort ParseHost(std::string_view value) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t colon = value.find(':', start);
    parts.push_back(value.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  THostPort result;
  if (parts.size() == 1) {
    result.Host = parts[0];
  } else if (parts.size() == 2) {
    result.Host = parts[0];
    std::string_view digits = parts[1];
    // std::from_chars accepts no leading plus, so it is stepped over.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    int port = 0;
    const auto [end, error] = std::from_chars(parts[1].data() + (parts[1].size() - digits.size()),
                                              parts[1].data() + parts[1].size(), port);
    // The whole part must be a number that fits an int: "srv:80x" keeps the host and the default
    // port.
    if (error == std::errc() && end == parts[1].data() + parts[1].size() && !parts[1].empty()) {
      result.Port = port;
    }
  }
  return result;
}

}  // namespace orv::runner
