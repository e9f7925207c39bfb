#!/bin/sh
# Install the Debian packages that building and testing need, only when one is missing.
set -eu
PACKAGES="cmake g++ make pkg-config libgtest-dev libvterm-dev \
python3-pytest python3-pexpect python3-pyte \
zip unzip arc lhasa jlha-utils unar lrzsz socat tmux clang libclang-rt-14-dev"

missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
# shellcheck disable=SC2086
$SUDO apt-get install -y --no-install-recommends $missing </dev/null
