#!/usr/bin/env bash
# Builds the Debian package (scripts/build-deb.sh) and installs it with
# apt-get, dependencies and all, into a fresh minimal chroot of this
# machine's Debian release (build-deb/chroot), then, in a folder of its
# own there: writes a sample with the installed sample maker, runs
# `quarryflow info` on it, reads frames through the installed program and
# the Python module, and checks that the headers and the CMake package are
# in place. Needs root: debootstrap, chroot, mounts.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=CI,QF_JOBS,QF_DEB_BUILD_DIR,QF_DEBIAN_ARCHIVE \
    bash "$0" "$@"
fi
package=$("$root/scripts/build-deb.sh")
chroot=$(dirname "$package")/chroot
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
"$root/scripts/make-chroot.sh" --fresh "$chroot" "$codename"

cp "$package" "$chroot/tmp/"
"$root/scripts/in-chroot.sh" "$chroot" -- bash -euo pipefail -c '
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "/tmp/$1" >/tmp/apt.log ||
    { tail -n 30 /tmp/apt.log; exit 1; }
  mkdir /tmp/clips && cd /tmp/clips
  samplemaker clip.avi --container avi --size 176x144 --frames 30
  info=$(quarryflow info clip.avi)
  echo "$info"
  grep -q "^numFrames: *30$" <<<"$info"
  [ "$(quarryflow --version | sed -n 2p)" = \
    /usr/lib/x86_64-linux-gnu/libquarryflow.so ]
  quarryflow read clip.avi 10 19 --raw frames.raw
  [ "$(stat -c %s frames.raw)" = $((10 * 3 * 176 * 144)) ]
  python3 -c "import quarryflow; print(\"Python:\", quarryflow.open(\"clip.avi\").read(0, 29).shape)"
  for file in /usr/include/quarryflow/lumbrixplugin/control.h \
      /usr/include/quarryflow/qf_ext/shared_picture.h \
      /usr/include/quarryflow/loader/find_plugin.h \
      /usr/lib/x86_64-linux-gnu/cmake/quarryflow/quarryflowConfig.cmake \
      /usr/lib/x86_64-linux-gnu/pkgconfig/quarryflow.pc; do
    [ -f "$file" ] || { echo "missing: $file"; exit 1; }
  done
  echo "The Debian package installs and reads in a clean chroot."
' _ "$(basename "$package")"
