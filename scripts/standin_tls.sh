# Sourced by the scripts that run the program against the stand-in server:
# a throw-away CA with a localhost certificate, and the stand-in started
# over TLS on a free port.
#
#   source scripts/standin_tls.sh
#   make_test_ca "$work"                 # $work/ca.pem, $work/localhost.{pem,key}
#   start_standin "$work" <seed folder>  # sets standin_pid and standin_port
#   stop_standin                         # in the caller's exit trap

standin_pid=
standin_port=

# A private CA and a certificate for localhost, valid for one day.
make_test_ca() {
  local dir=$1
  cat >"$dir/openssl.cnf" <<'CNF'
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
  local newkey=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  openssl req -x509 "${newkey[@]}" -config "$dir/openssl.cnf" -keyout "$dir/ca.key" \
    -out "$dir/ca.pem" -days 1 -subj "/CN=Orvandel test CA" -extensions ca 2>/dev/null
  openssl req -new "${newkey[@]}" -config "$dir/openssl.cnf" -keyout "$dir/localhost.key" \
    -out "$dir/localhost.csr" -subj "/CN=localhost" 2>/dev/null
  openssl x509 -req -in "$dir/localhost.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
    -CAcreateserial -out "$dir/localhost.pem" -days 1 -extfile "$dir/openssl.cnf" \
    -extensions localhost 2>/dev/null
}

# The stand-in on a free port with the certificate of make_test_ca; it names
# the port in its ready file. Returns non-zero when it does not come up.
start_standin() {
  local dir=$1 seed=$2 repo
  repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  python3 "$repo/tools/standin/standin.py" --port 0 --ready-file "$dir/ready.json" \
    --seed "$seed" --tls-cert "$dir/localhost.pem" --tls-key "$dir/localhost.key" \
    >"$dir/standin.log" 2>&1 &
  standin_pid=$!
  local _
  for _ in $(seq 1 600); do  # up to a minute on a loaded machine
    [ -s "$dir/ready.json" ] && break
    if ! kill -0 "$standin_pid" 2>/dev/null; then
      cat "$dir/standin.log" >&2
      echo "the stand-in server did not start" >&2
      standin_pid=
      return 1
    fi
    sleep 0.1
  done
  standin_port=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["port"])' \
    "$dir/ready.json")
}

stop_standin() {
  if [ -n "$standin_pid" ]; then
    kill "$standin_pid" 2>/dev/null || true
    wait "$standin_pid" 2>/dev/null || true
    standin_pid=
  fi
}
