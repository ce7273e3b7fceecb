#pragma once
// The runner's command line: which switches it reads and how each takes its
// value, and the server address given with -host.
//
// A switch is a parameter that begins with "-" followed by its name, the
// name compared without regard to case ("/" begins a path, never a switch).
// The first matching occurrence of a switch wins. Two ways of taking a value:
//   next parameter   "-user Alice": the parameter must be exactly the switch;
//                    its value is the following parameter, whatever it
//                    begins with (a password may begin with "-"); "-userX"
//                    is not the switch.
//   appended or next "-out:/x/r.json", "-out/x/r.json" or "-out /x/r.json":
//                    one ":" right after the name is skipped; a following
//                    parameter is the value only when it is not empty and
//                    does not begin with "-".
// A switch present without a value has the empty value.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orv::runner {

inline constexpr int kDefaultPort = 8090;

// Presence only: a parameter that is "-" followed by exactly the name.
bool HasSwitch(std::span<const std::string> params, std::string_view name);
// Next-parameter switch; nothing when absent.
std::optional<std::string> NextParamSwitch(std::span<const std::string> params,
                                           std::string_view name);
// Appended-or-next switch; nothing when absent.
std::optional<std::string> AppendedOrNextSwitch(std::span<const std::string> params,
                                                std::string_view name);

struct TRunnerSwitches {
  bool Help = false;  // -help, -h or -?
  bool Debug = false;
  std::string User;
  std::string Password;
  bool HasPassword = false;
  std::optional<std::string> LoginToken;
  std::string App;  // reaches the application with every other switch
  std::string In;
  std::string Out;
  std::string AppRunner;  // the parent channel's identifier; not empty: apprunner mode
  std::optional<std::string> Host;
};

TRunnerSwitches ParseRunnerSwitches(std::span<const std::string> params);

struct THostPort {
  std::string Host;
  int Port = kDefaultPort;
};

// "name" gives (name, 8090); "name:9000" (name, 9000); a port that is not a
// decimal integer leaves 8090; any other number of ":"-separated parts leaves
// the host empty and the port 8090.
THostPort ParseHost(std::string_view value);

}  // namespace orv::runner
