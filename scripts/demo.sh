#!/usr/bin/env bash
# The main road end to end: builds orvandel.command, starts the stand-in
# server over TLS with the main-road seed (a throw-away CA and localhost
# certificate made here), and runs the sample application Samples.Hello as
# the user "demo". Prints the result and exits with the runner's code.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target orvandel.command

work=$(mktemp -d)  # mode 0700: private to this user
source scripts/standin_tls.sh
cleanup() {
  stop_standin
  rm -rf "$work"
}
trap cleanup EXIT

make_test_ca "$work"
start_standin "$work" tools/standin/seed-main-road
port=$standin_port

# The runner in a home of its own, trusting the demo CA; the password comes
# through the environment, so no process list shows it.
mkdir -p "$work/home"
set +e
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_DOCUMENTS_DIR \
  HOME="$work/home" SSL_CERT_FILE="$work/ca.pem" ORVANDEL_PASSWORD=demo \
  "$repo/build/bin/orvandel.command" -host "localhost:$port" -user demo -app Samples.Hello \
  -out "$work/result.json" </dev/null
code=$?
set -e

echo
if [ -f "$work/result.json" ]; then
  echo "Result of Samples.Hello:"
  # The result file starts with a UTF-8 byte-order mark.
  tail -c +4 "$work/result.json"
  echo
elif [ -f "$work/result.error" ]; then
  echo "The run failed:"
  tail -c +4 "$work/result.error"
  echo
fi
exit "$code"
