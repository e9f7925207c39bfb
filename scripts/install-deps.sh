#!/bin/sh
# Install the Debian packages a job needs, only when one is missing.
#   install-deps.sh demo   building the programs and running the demo door
#   install-deps.sh test   that, and what the tests and the fuzz targets need
#   install-deps.sh bench  building and running, and the tools the benchmarks run beside the door
#   install-deps.sh deb    building the programs and the Debian package
set -eu
BUILD="cmake g++ make pkg-config libvterm-dev libtelnet-dev libarchive-dev libgtest-dev python3 p7zip-full bzip2 xz-utils"
RUN="zip unzip arc lhasa jlha-utils unar lrzsz arj"
TEST="python3-pytest python3-pexpect python3-pyte socat tmux telnet clang libclang-rt-14-dev libarchive-tools util-linux mount binutils lintian hjson-go systemd dpkg-dev"
BENCH="strace time util-linux libarchive-tools"

case "${1:-test}" in
demo) PACKAGES="$BUILD $RUN" ;;
test) PACKAGES="$BUILD $RUN $TEST" ;;
bench) PACKAGES="$BUILD $RUN $BENCH" ;;
deb) PACKAGES="$BUILD dpkg-dev" ;;
*) echo "usage: install-deps.sh demo|test|bench|deb" >&2; exit 2 ;;
esac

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
