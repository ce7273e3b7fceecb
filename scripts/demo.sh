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
standin_pid=
cleanup() {
  if [ -n "$standin_pid" ]; then
    kill "$standin_pid" 2>/dev/null || true
    wait "$standin_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A private CA and a certificate for localhost, valid for one day.
cat >"$work/openssl.cnf" <<'CNF'
[req]
distinguished_name = dn
[dn]
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[localhost]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
authorityKeyIdentifier = keyid
CNF
newkey=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
openssl req -x509 "${newkey[@]}" -config "$work/openssl.cnf" -keyout "$work/ca.key" \
  -out "$work/ca.pem" -days 1 -subj "/CN=Orvandel demo CA" -extensions ca 2>/dev/null
openssl req -new "${newkey[@]}" -config "$work/openssl.cnf" -keyout "$work/localhost.key" \
  -out "$work/localhost.csr" -subj "/CN=localhost" 2>/dev/null
openssl x509 -req -in "$work/localhost.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
  -CAcreateserial -out "$work/localhost.pem" -days 1 -extfile "$work/openssl.cnf" \
  -extensions localhost 2>/dev/null

# The stand-in on a free port; it names the port in its ready file.
python3 tools/standin/standin.py --port 0 --ready-file "$work/ready.json" \
  --seed tools/standin/seed-main-road \
  --tls-cert "$work/localhost.pem" --tls-key "$work/localhost.key" >"$work/standin.log" 2>&1 &
standin_pid=$!
for _ in $(seq 1 300); do
  [ -s "$work/ready.json" ] && break
  if ! kill -0 "$standin_pid" 2>/dev/null; then
    cat "$work/standin.log" >&2
    echo "demo: the stand-in server did not start" >&2
    exit 1
  fi
  sleep 0.1
done
port=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["port"])' "$work/ready.json")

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
