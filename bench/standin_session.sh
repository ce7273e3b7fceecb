# Sourced by the whole-program benchmarks after they set $repo: a private
# work folder ($work, removed at exit), the stand-in over TLS with the
# main-road seed on a free port ($standin_port), and the environment the
# runner then runs in: a home of its own, the test CA, the password of "demo".
source "$repo/scripts/standin_tls.sh"
work=$(mktemp -d)  # mode 0700: private to this user
cleanup() {
  stop_standin
  rm -rf "$work"
}
trap cleanup EXIT

make_test_ca "$work"
# A benchmark with a seed of its own defines make_seed, which makes it in
# the folder it is given.
seed="$repo/tools/standin/seed-main-road"
if declare -F make_seed >/dev/null; then
  seed="$work/seed"
  make_seed "$seed"
fi
start_standin "$work" "$seed"

mkdir -p "$work/home"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_DOCUMENTS_DIR
export HOME="$work/home" SSL_CERT_FILE="$work/ca.pem" ORVANDEL_PASSWORD=demo
