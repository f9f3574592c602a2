#!/usr/bin/env bash
# Lays out the release folder and zips one archive per platform:
#
#   OUT/Vambrix-VERSION-windows/       x64/ and x86/ with both DLLs each,
#                                      presets/, README.md, INSTALL.txt
#   OUT/Vambrix-VERSION-linux-ARCH/    the two .so files, presets/,
#                                      README.md, INSTALL.txt
#   OUT/Vambrix-VERSION-windows.zip, OUT/Vambrix-VERSION-linux-ARCH.zip
#
# Usage: make-dist.sh OUT SOURCE VERSION LINUX_ARCH
#          LINUX_VST LINUX_DSP WIN64_VST WIN64_DSP WIN32_VST WIN32_DSP
# The CMake target `dist` (make dist) calls it with the built files.
set -euo pipefail

fail() {
  echo "make-dist: $*" >&2
  exit 1
}

[ $# -eq 10 ] || fail "expected 10 arguments, got $#"
out=$1 source=$2 version=$3 linux_arch=$4
linux_vst=$5 linux_dsp=$6 win64_vst=$7 win64_dsp=$8 win32_vst=$9 win32_dsp=${10}

for file in "$linux_vst" "$linux_dsp" "$win64_vst" "$win64_dsp" "$win32_vst" "$win32_dsp"; do
  [ -f "$file" ] || fail "$file is missing (the Windows files need the Windows builds, which VAMBRIX_SKIP_WINDOWS turns off)"
done
presets=("$source"/presets/*.in)
[ -f "${presets[0]}" ] || fail "$source/presets holds no settings files (*.in)"
command -v zip >/dev/null || fail "zip is not installed: run cmake/install-deps.sh"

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

mkdir -p "$out"

windows=Vambrix-$version-windows
rm -rf "${out:?}/$windows"
mkdir -p "$out/$windows/x64" "$out/$windows/x86"
cp "$win64_vst" "$win64_dsp" "$out/$windows/x64/"
cp "$win32_vst" "$win32_dsp" "$out/$windows/x86/"
copy_common "$out/$windows" $'\r'
zip_folder "$windows"

linux=Vambrix-$version-linux-$linux_arch
rm -rf "${out:?}/$linux"
mkdir -p "$out/$linux"
cp "$linux_vst" "$linux_dsp" "$out/$linux/"
copy_common "$out/$linux" ""
zip_folder "$linux"
