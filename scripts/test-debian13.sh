#!/usr/bin/env bash
# The build and the test suite on Debian 13 (trixie: FFmpeg 7.1, GCC 14),
# in a chroot made with debootstrap --variant=minbase from the Debian
# archive that this machine's apt sources name. The chroot is kept in
# build-debian13/ (QF_DEBIAN13_DIR) and reused; scripts/install-deps.sh
# installs the build dependencies there, the source is bound in read-only
# at /src, and scripts/test.sh builds into /build inside and runs ctest
# (extra arguments go to it). Needs root: debootstrap, chroot, mounts.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=CI,QF_JOBS,QF_DEBIAN13_DIR,QF_DEBIAN_ARCHIVE \
    bash "$0" "$@"
fi
dir=${QF_DEBIAN13_DIR:-$root/build-debian13}
chroot=$dir/chroot

"$root/scripts/make-chroot.sh" "$chroot" trixie
"$root/scripts/in-chroot.sh" "$chroot" --ro-bind "$root:/src" -- \
  env QF_BUILD_DIR=/build bash /src/scripts/test.sh "$@"
