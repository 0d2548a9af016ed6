#!/usr/bin/env bash
# Runs COMMAND as root in the chroot DIR with /proc, a fresh /dev/shm and
# the given folders bound in, in a mount namespace of its own: every mount
# goes when the command ends, however it ends, so that nothing of the host
# is reachable below DIR afterwards. The environment inside is a plain
# one, plus CI and QF_JOBS. Needs root.
#   scripts/in-chroot.sh DIR [--bind|--ro-bind HOST:INSIDE]... -- COMMAND...
set -euo pipefail
if [ -z "${QF_IN_CHROOT_NAMESPACE:-}" ]; then
  QF_IN_CHROOT_NAMESPACE=1 exec unshare --mount --propagation private \
    bash "$0" "$@"
fi
usage() {
  echo "usage: $0 DIR [--bind|--ro-bind HOST:INSIDE]... -- COMMAND..." >&2
  exit 2
}
[ $# -ge 1 ] || usage
dir=$(realpath "$1")
shift
binds=()
while [ $# -gt 0 ]; do
  case $1 in
    --bind | --ro-bind) [ $# -ge 2 ] || usage; binds+=("$1" "$2"); shift 2 ;;
    --) shift; break ;;
    *) usage ;;
  esac
done
[ $# -ge 1 ] || usage

mount -t proc proc "$dir/proc"
mkdir -p "$dir/dev/shm" "$dir/dev/pts"
mount -t tmpfs -o mode=1777 shm "$dir/dev/shm"
# Pseudo-terminals of its own (the kernel finds them beside /dev/ptmx).
mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$dir/dev/pts"
for ((i = 0; i < ${#binds[@]}; i += 2)); do
  kind=${binds[i]} pair=${binds[i + 1]}
  host=${pair%%:*} inside=$dir${pair#*:}
  mkdir -p "$inside"
  mount --bind "$host" "$inside"
  [ "$kind" = --ro-bind ] && mount -o remount,bind,ro "$inside"
done
[ -e /etc/resolv.conf ] && cp -L /etc/resolv.conf "$dir/etc/resolv.conf"

exec chroot "$dir" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  DEBIAN_FRONTEND=noninteractive CI="${CI:-}" QF_JOBS="${QF_JOBS:-}" "$@"
