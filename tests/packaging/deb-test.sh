#!/usr/bin/env bash
# make deb: the package's name and dependencies, installed by dpkg into a
# throw-away root, run from there and purged, and lintian's verdict.
#   deb-test.sh BUILD SOURCE VERSION
source "$(dirname "$0")/test-setup.sh"
command -v lintian >/dev/null || fail "lintian is not installed: run cmake/install-deps.sh"
deb=$(bash "$source/packaging/make-deb.sh" "$build" "$work/out" "$version" \
  "Vambrix tests <tests@vambrix.org>")
architecture=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "vambrix_${version}_${architecture}.deb" ] || fail "named $(basename "$deb")"

# Every library a binary of the package links to directly belongs to a
# package that the control file names.
depends=$(dpkg-deb -f "$deb" Depends)
declare -A named=()
for entry in ${depends//,/ }; do
  case $entry in [a-z0-9]*) named[$entry]=1 ;; esac
done
# Installed by dpkg into an empty root of its own (the libraries it needs
# are this machine's, so dependencies are not checked there: the loop below
# checks them); without root, only unpacked.
root=$work/root
installed_by_dpkg=0
if [ "$(id -u)" -eq 0 ]; then
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
  touch "$root/var/lib/dpkg/status"
  dpkg --root="$root" --force-depends -i "$deb" >"$work/dpkg.log" 2>&1 ||
    fail "dpkg -i failed: $(grep -i error "$work/dpkg.log")"
  installed_by_dpkg=1
else
  echo "deb-test: not root, so the package is unpacked, not installed and removed by dpkg"
  dpkg-deb -x "$deb" "$root"
fi
mapfile -t objects < <(find "$root/usr/bin" "$root/usr/lib" -type f \( -perm -u+x -o -name '*.so' \))
[ ${#objects[@]} -ge 3 ] || fail "the package holds only ${objects[*]}"
for object in "${objects[@]}"; do
  needed=$(readelf -d "$object" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  while read -r library; do
    owner=$(dpkg -S "$library" 2>/dev/null || dpkg -S "/usr$library" 2>/dev/null ||
      dpkg -S "${library#/usr}" 2>/dev/null) || fail "no package owns $library (needed by $object)"
    owner=${owner%%:*}
    [ -n "${named[$owner]:-}" ] || fail "$object needs $library from $owner, which Depends lacks: $depends"
  done < <(ldd "$object" | awk -v needed="$needed" '
    BEGIN { split(needed, names, "\n"); for (i in names) direct[names[i]] = 1 }
    $2 == "=>" && $3 ~ /^\// && ($1 in direct) { print $3 }')
done
for package in libsndfile1 libsoxr0 libebur128-1 libcpp-httplib0.11; do
  [ -n "${named[$package]:-}" ] || fail "Depends lacks $package: $depends"
done

# The LV2 bundle, where this build makes it, found there by a real LV2 host.
if [ -d "$build/lib/lv2/Vambrix.lv2" ]; then
  for file in Vambrix.so manifest.ttl Vambrix.ttl; do
    [ -f "$root/usr/lib/lv2/Vambrix.lv2/$file" ] || fail "usr/lib/lv2/Vambrix.lv2/$file is missing"
  done
  command -v lv2info >/dev/null || fail "lv2info is not installed: run cmake/install-deps.sh"
  uri=$(sed -n 's/^<\(.*\)>$/\1/p' "$root/usr/lib/lv2/Vambrix.lv2/manifest.ttl" | head -1)
  LV2_PATH=$root/usr/lib/lv2 lv2info "$uri" >"$work/lv2info.txt" 2>&1 ||
    fail "lv2info does not find $uri in the package: $(head -3 "$work/lv2info.txt")"
  grep -qF "$root/usr/lib/lv2/Vambrix.lv2/" "$work/lv2info.txt" ||
    fail "lv2info found $uri elsewhere than in the package: $(grep -i bundle "$work/lv2info.txt")"
fi

vambrix=$root/usr/bin/vambrix
[ "$("$vambrix" --version)" = "vambrix $version" ] || fail "--version says $("$vambrix" --version)"
"$vambrix" generate-demo "$work/in.wav" >/dev/null
"$vambrix" process "$work/in.wav" "$work/out.wav" --preset speech --preroll 0 -q ||
  fail "a render with the unpacked program failed"
[ -s "$work/out.wav" ] || fail "the render wrote nothing"

# The manual page names the presets folder the package installs.
gzip -dc "$root/usr/share/man/man1/vambrix.1.gz" | grep -qxF '\fI/usr/share/vambrix/presets\fR' ||
  fail "the manual page does not name /usr/share/vambrix/presets"

# Purged, the package leaves nothing behind but dpkg's own records.
if [ "$installed_by_dpkg" -eq 1 ]; then
  dpkg --root="$root" -P vambrix >"$work/dpkg.log" 2>&1 ||
    fail "dpkg -P failed: $(cat "$work/dpkg.log")"
  left=$(cd "$root" && find . -mindepth 1 -not -path './var' -not -path './var/lib' -not -path './var/lib/dpkg*')
  [ -z "$left" ] || fail "removing the package left: $left"
fi

lintian --fail-on error,warning "$deb" >"$work/lintian.txt" 2>&1 ||
  fail "lintian: $(grep -v 'root privileges' "$work/lintian.txt")"
echo "deb-test: $(basename "$deb") installs, runs, purges cleanly and passes lintian (Depends: $depends)"
