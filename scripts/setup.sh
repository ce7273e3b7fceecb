#!/usr/bin/env bash
# Installs the Debian 12 packages this project builds and tests with.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config python3 node-typescript
  libnode-dev libssl-dev openssl zlib1g-dev libpugixml-dev libsqlite3-dev
  libzip-dev libicu-dev unzip zip libffi-dev libgtest-dev libgmock-dev libbenchmark-dev
  clang lld libfuzzer-14-dev hyperfine
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# Debian's libnode-dev depends on Debian's own nodejs 18.x; another nodejs
# (for example a NodeSource build) has to give way to it.
debian_node_version() {
  apt-cache madison nodejs 2>/dev/null | awk -F'|' '{gsub(/ /,"",$2)} $2 ~ /^18\./ {print $2; exit}'
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
installed_node=$(dpkg-query -W -f='${Version}' nodejs 2>/dev/null || true)

if [ ${#missing[@]} -eq 0 ] && [[ "$installed_node" == 18.* ]]; then
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
node_version=$(debian_node_version)
if [ -z "$node_version" ]; then
  echo "setup: Debian's nodejs 18.x is not available from the configured sources" >&2
  exit 1
fi
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends --allow-downgrades \
  "nodejs=$node_version" "${packages[@]}"
