#pragma once
// The command line as switches: every parameter that begins with "-" is a
// switch. Only "-" introduces one, so "/x/r.json" is a path, never a switch.
//
//   orvandel.command -user Alice -out /x/r.json -debug -in:/x/args.json
//   -> (user, Alice) (out, /x/r.json) (debug, "") (in, /x/args.json)
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

struct TCmdLineSwitch {
  std::string Key;    // the parameter without its "-" (and without ":value")
  std::string Value;  // empty when the switch has none

  friend bool operator==(const TCmdLineSwitch&, const TCmdLineSwitch&) = default;
};

using TCmdLineSwitches = std::vector<TCmdLineSwitch>;

// The parameters of the running program after the program name, as the
// kernel kept them (/proc/self/cmdline) when this was first called: the
// first call reads them (thread-safe), later calls return that copy.
std::vector<std::string> CommandLineParams();

// Whether the parameter is a switch whose value is a secret: "-password" or
// "-logintoken", letter case ignored, the value following as the next
// parameter.
bool IsSecretSwitch(std::string_view param);

// The parameters with the value of every secret switch emptied: the
// parameter after "-password" or "-logintoken", and an inline value
// ("-password:x" becomes "-password:"). The switches themselves stay.
std::vector<std::string> WithoutSecretValues(std::span<const std::string> params);

// The switches of the running program, in command-line order, as scripts
// get them: secret switches keep their names but carry no value (a secret
// given as a parameter that begins with "-" makes no switch of its own).
TCmdLineSwitches CmdLineSwitches();

// The switches of a parameter list (without the program name). For each
// parameter that begins with "-": the key is the rest of it; "-name:value"
// carries its value after the first ":". Otherwise the value is that of the
// first parameter naming the same key (letter case ignored): its inline
// value, or the parameter after it whatever that looks like, or empty when
// it is the last one. A repeated switch therefore always gets the value of
// its first occurrence.
TCmdLineSwitches CmdLineSwitches(std::span<const std::string> params);

}  // namespace orv
