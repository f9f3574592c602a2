#!/usr/bin/env bash
# What a new user meets on a fresh Debian 12 machine that has only git:
# a minbase root made with debootstrap, a fresh clone of this project, the
# README's first set-up command, the plain CMake build with what it
# installed, then the release, the installation, the Debian package and
# the installed program. With --full, also the README's second set-up
# command (every test: 25 minutes or more on 2 cores).
#
#   packaging/bare-machine-check.sh [--full] [--repo REPO] [--branch BRANCH] [--jobs N]
#                                   [--trust-local-certificates] [--keep]
#
#   --repo REPO      the repository to clone (a folder or a URL); by default
#                    the repository this script lives in, at its checked-out
#                    branch
#   --branch BRANCH  the branch to clone
#   --jobs N         build with N jobs (make's JOBS; by default every core)
#   --trust-local-certificates
#                    trust in the root the certificate authorities this
#                    machine adds to Debian's (/usr/local/share/ca-certificates),
#                    for a network that reaches the npm registry only through
#                    a proxy with an authority of its own
#   --keep           keep the scratch root afterwards (its path is printed)
#
# It downloads Debian's packages, so it is no part of the test command.
# Run it as root (debootstrap, chroot and the mounts need it). It prints
# one line per step with its wall time, stops at the first failure with a
# non-zero exit and the end of that step's log, and always unmounts what
# it mounted and ends the processes still running in the root.
set -euo pipefail

full=0
keep=0
repo=""
branch=""
jobs=""
local_certificates=0
while [ $# -gt 0 ]; do
  case "$1" in
    --full) full=1 ;;
    --keep) keep=1 ;;
    --repo) repo="$2"; shift ;;
    --branch) branch="$2"; shift ;;
    --jobs) jobs="$2"; shift ;;
    --trust-local-certificates) local_certificates=1 ;;
    -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
    *) echo "bare-machine-check: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done

if [ "$(id -u)" -ne 0 ]; then
  echo "bare-machine-check: run it as root (debootstrap, chroot and bind mounts need it)" >&2
  exit 2
fi
for tool in debootstrap chroot mountpoint; do
  command -v "$tool" >/dev/null || { echo "bare-machine-check: $tool is missing (apt-get install debootstrap)" >&2; exit 2; }
done

here=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "$repo" ]; then
  repo=$(git -C "$here" rev-parse --show-toplevel)
  [ -n "$branch" ] || branch=$(git -C "$repo" symbolic-ref --short HEAD 2>/dev/null || true)
fi

# The mirror the machine itself uses, so the root gets the same packages.
mirror=""
if [ -r /etc/apt/sources.list.d/debian.sources ]; then
  mirror=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources)
fi
if [ -z "$mirror" ] && [ -r /etc/apt/sources.list ]; then
  mirror=$(awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' /etc/apt/sources.list)
fi
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian
# A folder here is cloned through a read-only mount inside the root.
if [ -d "$repo" ]; then clone_from=/mnt/source; else clone_from=$repo; fi

scratch=$(mktemp -d /var/tmp/vambrix-bare.XXXXXX)
root=$scratch/root
logs=$scratch/logs
mkdir -p "$root" "$logs"
step_pid=""

cleanup() {
  local status=$?
  if [ -n "${step_pid:-}" ]; then
    echo "interrupted during a step"
    kill -TERM -- "-$step_pid" 2>/dev/null || true
  fi
  # Whatever still runs inside the root (a server a step left, an apt run
  # cut short) ends before its mounts go.
  local pid
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ] && kill -TERM "$pid" 2>/dev/null || true
  done
  sleep 1
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ] && kill -KILL "$pid" 2>/dev/null || true
  done
  # Every mount under the root, the deepest first (the steps run in
  # processes of their own, so the list comes from the system's).
  local point
  for point in $(awk -v root="$root" 'index($2, root "/") == 1 { print $2 }' /proc/mounts | sort -r); do
    umount "$point" 2>/dev/null || umount -l "$point" 2>/dev/null || true
  done
  if [ "$keep" -eq 1 ]; then
    echo "kept: $root (logs in $logs)"
  else
    # Nothing may still be mounted under the root before it is removed.
    if ! awk -v root="$root" 'index($2, root "/") == 1 { found = 1 } END { exit !found }' /proc/mounts; then
      mkdir -p /var/tmp/vambrix-bare-logs
      rm -rf /var/tmp/vambrix-bare-logs/last && mv "$logs" /var/tmp/vambrix-bare-logs/last
      rm -rf "$scratch"
      echo "logs: /var/tmp/vambrix-bare-logs/last"
    else
      echo "bare-machine-check: mounts remain under $root; not removed" >&2
    fi
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

set -m
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { print b - a }'; }
started=$(date +%s.%N)
# step NAME COMMAND...: runs COMMAND with its output in a log named for NAME and
# prints NAME, ok or FAILED, and its wall time.
step() {
  local name=$1; shift
  local t0 t1 status=0 log
  log=$logs/$(printf '%s' "$name" | tr -c 'A-Za-z0-9-' '_').log
  t0=$(date +%s.%N)
  # In the background, in a process group of its own (set -m), so that a
  # signal reaches the trap at once and the whole step can be ended.
  "$@" >"$log" 2>&1 &
  step_pid=$!
  wait "$step_pid" || status=$?
  step_pid=""
  t1=$(date +%s.%N)
  if [ "$status" -eq 0 ]; then
    printf '%-28s ok      %7.1f s\n' "$name" "$(elapsed "$t0" "$t1")"
  else
    printf '%-28s FAILED  %7.1f s (exit %d)\n' "$name" "$(elapsed "$t0" "$t1")" "$status"
    echo "--- the end of $log:"
    tail -n 30 "$log"
    exit 1
  fi
}

# in_root COMMAND: a login-like shell in the root, as root, in the clone.
# npm (node) reads Debian's certificate store only when pointed at it.
in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    DEBIAN_FRONTEND=noninteractive ${jobs:+JOBS=$jobs} \
    NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt \
    bash -c "cd /root/vambrix 2>/dev/null || cd /root; $1"
}

bind() {
  mkdir -p "$root$2"
  mount --bind "$1" "$root$2"
}

make_root() {
  debootstrap --variant=minbase bookworm "$root" "$mirror"
  # The machine's own package sources and name service.
  if [ -r /etc/apt/sources.list.d/debian.sources ]; then
    cp /etc/apt/sources.list.d/debian.sources "$root/etc/apt/sources.list.d/"
    : >"$root/etc/apt/sources.list"
  fi
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
}

mount_system() {
  bind /proc /proc
  bind /sys /sys
  bind /dev /dev
  bind /dev/pts /dev/pts
  # The repository to clone, read-only, when it is a folder here.
  if [ -d "$repo" ]; then
    bind "$repo" /mnt/source
    mount -o remount,bind,ro "$root/mnt/source"
  fi
}

install_git() {
  in_root "apt-get update -qq && apt-get install -y -qq --no-install-recommends git ca-certificates"
  if [ "$local_certificates" -eq 1 ]; then
    mkdir -p "$root/usr/local/share/ca-certificates"
    cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
    in_root "update-ca-certificates"
  fi
}

clone() {
  local args=(git clone -q)
  [ -z "$branch" ] || args+=(--branch "$branch")
  in_root "${args[*]} $clone_from /root/vambrix && git -C /root/vambrix log -1 --format='%h %s'"
}

echo "bare machine: Debian bookworm minbase from $mirror, clone of $repo${branch:+ ($branch)}"
step debootstrap make_root
step mounts mount_system
step install-git install_git
step clone clone
echo "  at $(tail -n 1 "$logs/clone.log")"
step "./setup demo" in_root "./setup demo"
# With the demo's packages alone, the plain CMake build of every target
# (the renderer, both Linux plug-ins, the LV2 bundle, the Linux tests).
step "cmake plain build" in_root "cmake -S . -B build-plain >/dev/null && cmake --build build-plain -j \${JOBS:-\$(nproc)} && test -x build-plain/cli/vambrix && test -f build-plain/lib/lv2/Vambrix.lv2/Vambrix.so"
step "make dist" in_root "make dist"
grep -h 'Windows release' "$logs/make_dist.log" | sed 's/^/  /' || true
step "make install DESTDIR" in_root "make install DESTDIR=/tmp/staged && test -x /tmp/staged/usr/local/bin/vambrix"
step "make deb" in_root "make deb"
step "apt-get install ./dist/*.deb" in_root "apt-get install -y -qq ./dist/vambrix_*.deb"
step "vambrix --version" in_root "cd / && command -v vambrix && vambrix --version"
sed 's/^/  /' "$logs/vambrix_--version.log"
if [ "$full" -eq 1 ]; then
  step "./setup test" in_root "./setup test"
fi
printf '%-28s ok      %7.1f s\n' "all" "$(elapsed "$started" "$(date +%s.%N)")"
