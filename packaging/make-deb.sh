#!/usr/bin/env bash
# Makes the Debian package from the install rules:
#   make-deb.sh BUILD OUT VERSION MAINTAINER
# installs BUILD with the prefix /usr into a staging folder, fills in
# packaging/debian/control.in (version, maintainer, architecture, size and
# the run-time dependencies from dpkg-shlibdeps, by Debian package name),
# and writes
# OUT/vambrix_VERSION_ARCH.deb. Prints the package's path.
source "$(dirname "$0")/script-common.sh"

[ $# -eq 4 ] || fail "usage: make-deb.sh BUILD OUT VERSION MAINTAINER"
build=$1 out=$2 version=$3 maintainer=$4
template=$(dirname "$0")/debian/control.in
require_tools dpkg-deb dpkg-shlibdeps

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/root
mkdir -p "$stage/DEBIAN"
chmod 0755 "$stage" "$stage/DEBIAN"
DESTDIR=$stage cmake --install "$build" --prefix /usr --strip >"$work/install.log" ||
  fail "cmake --install failed: $(tail -1 "$work/install.log")"

# dpkg-shlibdeps reads the package's name from a debian/control of its own.
mkdir -p "$work/src/debian"
printf 'Source: vambrix\n\nPackage: vambrix\nArchitecture: any\n' >"$work/src/debian/control"
mapfile -t objects < <(find "$stage" -type f \( -perm -u+x -o -name '*.so' \) | sort)
depends=$(cd "$work/src" && dpkg-shlibdeps -O "${objects[@]}" 2>"$work/shlibdeps.log") ||
  fail "dpkg-shlibdeps failed: $(cat "$work/shlibdeps.log")"
depends=${depends#shlibs:Depends=}

architecture=$(dpkg --print-architecture)
size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
sed -e "s|@VERSION@|$version|" -e "s|@MAINTAINER@|$maintainer|" \
  -e "s|@ARCHITECTURE@|$architecture|" -e "s|@INSTALLED_SIZE@|$size|" \
  -e "s|@DEPENDS@|$depends|" "$template" >"$stage/DEBIAN/control"
if grep -q '@[A-Z_]*@' "$stage/DEBIAN/control"; then fail "unfilled field in $template"; fi
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

mkdir -p "$out"
package=$out/vambrix_${version}_${architecture}.deb
dpkg-deb --root-owner-group --build "$stage" "$package" >/dev/null
echo "$package"
