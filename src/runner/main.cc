// orvandel.command: runs a script application of an Orvandel server.
#include <cstdio>
#include <iostream>
#include <string>

namespace {

constexpr const char* kUsage[] = {
    "parameters:",
    "   -host <HOST>:<PORT>       - IP address, name or url of the Orvandel server PC.",
    "   -user <USER NAME>         - Internal user name to login to the system.",
    "   -password <USER PASSWORD> - User's password.",
    "   -app <APP FULL NAME>      - Application to run.",
    "   -in <APP ARGS PATH>       - Application's JSON arguments file path.",
    "   -out <RESULT PATH>        - Application's run() method result stored to `out` path",
    "(Press any key to continue)",
};

void PrintUsageAndWait() {
  for (const char* line : kUsage) std::cout << line << '\n';
  std::cout.flush();
  std::string ignored;
  std::getline(std::cin, ignored);
}

}  // namespace

int main() {
  PrintUsageAndWait();
  return 0;
}
