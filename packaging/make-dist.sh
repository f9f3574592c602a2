#!/usr/bin/env bash
# Lays out one platform's release folder and zips it:
#
#   make-dist.sh linux OUT SOURCE VERSION ARCH FILE...
#     OUT/Vambrix-VERSION-linux-ARCH/     the FILEs (the renderer, its manual
#                                         page, the plug-ins; a folder such
#                                         as an LV2 bundle is copied whole),
#                                         presets/, README.md, INSTALL.txt
#   make-dist.sh windows OUT SOURCE VERSION WIN64_VST WIN64_DSP WIN32_VST WIN32_DSP
#     OUT/Vambrix-VERSION-windows/        x64/ and x86/ with both DLLs each,
#                                         presets/, README.md, INSTALL.txt
#
# and OUT/<folder>.zip beside each folder. The CMake target `dist` (make
# dist) calls it with the built files.
source "$(dirname "$0")/script-common.sh"

[ $# -ge 5 ] || fail "usage: make-dist.sh linux|windows OUT SOURCE VERSION ..."
platform=$1 out=$2 source=$3 version=$4
shift 4

presets=("$source"/presets/*.in)
[ -f "${presets[0]}" ] || fail "$source/presets holds no settings files (*.in)"
require_tools zip

# The files every platform's folder shares; INSTALL.txt gets CR LF line
# ends on Windows, for the editors there.
copy_common() {
  local folder=$1 line_end=$2
  mkdir -p "$folder/presets"
  cp "${presets[@]}" "$folder/presets/"
  cp "$source/README.md" "$folder/"
  sed "s/\$/$line_end/" "$source/packaging/INSTALL.txt" >"$folder/INSTALL.txt"
}

zip_folder() {
  local name=$1
  rm -f "$out/$name.zip"
  (cd "$out" && zip -q -r -X "$name.zip" "$name")
  echo "made $out/$name.zip"
}

# Checks that each named file was built.
require() {
  for file in "$@"; do
    [ -e "$file" ] || fail "$file is missing"
  done
}

mkdir -p "$out"
case $platform in
  linux)
    [ $# -ge 2 ] || fail "linux: expected ARCH and the files"
    name=Vambrix-$version-linux-$1
    shift
    require "$@"
    rm -rf "${out:?}/$name"
    mkdir -p "$out/$name"
    cp -R "$@" "$out/$name/"
    copy_common "$out/$name" ""
    ;;
  windows)
    [ $# -eq 4 ] || fail "windows: expected 4 DLLs, got $#"
    require "$@"
    name=Vambrix-$version-windows
    rm -rf "${out:?}/$name"
    mkdir -p "$out/$name/x64" "$out/$name/x86"
    cp "$1" "$2" "$out/$name/x64/"
    cp "$3" "$4" "$out/$name/x86/"
    copy_common "$out/$name" $'\r'
    ;;
  *) fail "unknown platform $platform (linux or windows)" ;;
esac
zip_folder "$name"
