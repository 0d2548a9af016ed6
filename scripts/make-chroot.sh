#!/usr/bin/env bash
# Makes DIR a minimal Debian SUITE system (debootstrap --variant=minbase)
# from the Debian archive that this machine's apt sources name, unless DIR
# already holds one made by this script (--fresh: makes it anew anyway).
# QF_DEBIAN_ARCHIVE names another archive. Needs root. The log is DIR.log.
#   scripts/make-chroot.sh [--fresh] DIR SUITE
set -euo pipefail
fresh=false
[ "${1:-}" = --fresh ] && { fresh=true; shift; }
[ $# -eq 2 ] || { echo "usage: $0 [--fresh] DIR SUITE" >&2; exit 2; }
dir=$(realpath -m "$1")
suite=$2
[ "$fresh" = false ] && [ -f "$dir/.qf-made-$suite" ] && exit 0

# The archive of this machine's own release: the one whose suite is its
# codename (not -updates or -security).
archive=${QF_DEBIAN_ARCHIVE:-}
if [ -z "$archive" ]; then
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  archive=$(apt-get indextargets --no-release-info \
      --format '$(REPO_URI) $(RELEASE)' |
    awk -v suite="$codename" '$2 == suite { print $1; exit }')
fi
if [ -z "$archive" ]; then
  echo "No Debian archive for '${codename:-?}' in the apt sources; set" \
    "QF_DEBIAN_ARCHIVE to one" >&2
  exit 1
fi

if ! command -v debootstrap >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    --no-install-recommends debootstrap >&2
fi
# What is mounted below DIR would be removed with it.
if findmnt -rn -o TARGET | grep -q "^$dir\(/\|$\)"; then
  echo "Something is mounted below $dir; not removing it" >&2
  exit 1
fi
rm -rf "$dir"
mkdir -p "$(dirname "$dir")"
# In a mount namespace of its own: what debootstrap mounts goes with it.
if ! unshare --mount --propagation private \
    debootstrap --variant=minbase "$suite" "$dir" "$archive" \
    >"$dir.log" 2>&1; then
  tail -n 30 "$dir.log" >&2
  echo "debootstrap of $suite from $archive failed; the log is $dir.log" >&2
  exit 1
fi
# The archive's checks as this machine makes them (a snapshot archive's
# Release files may be past their Valid-Until date).
eval "$(apt-config shell valid Acquire::Check-Valid-Until)"
if [ "${valid:-}" = false ]; then
  echo 'Acquire::Check-Valid-Until "false";' \
    >"$dir/etc/apt/apt.conf.d/99qf-archive"
fi
echo "deb $archive $suite main" >"$dir/etc/apt/sources.list"
touch "$dir/.qf-made-$suite"
