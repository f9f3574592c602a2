#!/usr/bin/env bash
# make dist's Linux release, laid out from the build's list of files into a
# throw-away folder: everything a Linux user installs, in the folder and in
# its zip, and the renderer in it runs.
#   dist-test.sh BUILD SOURCE VERSION
source "$(dirname "$0")/test-setup.sh"
mapfile -t files <"$build/packaging/dist-linux-files"
arch=$(uname -m)
bash "$source/packaging/make-dist.sh" linux "$work" "$source" "$version" "$arch" "${files[@]}" \
  >"$work/log" || fail "make-dist.sh failed: $(cat "$work/log")"
name=Vambrix-$version-linux-$arch
folder=$work/$name
listing=$(cd "$work" && zip -sf "$name.zip")

expected=(vambrix vambrix.1.gz Vambrix.so dsp_Vambrix.so README.md INSTALL.txt)
for preset in "$source"/presets/*.in; do expected+=("presets/$(basename "$preset")"); done
if [ -d "$build/lib/lv2/Vambrix.lv2" ]; then
  expected+=(Vambrix.lv2/Vambrix.so Vambrix.lv2/manifest.ttl Vambrix.lv2/Vambrix.ttl)
fi
for file in "${expected[@]}"; do
  [ -f "$folder/$file" ] || fail "$name/$file is missing"
  grep -qxF "  $name/$file" <<<"$listing" || fail "$name.zip lacks $name/$file"
done
[ "$("$folder/vambrix" --version)" = "vambrix $version" ] || fail "the released renderer does not run"
echo "dist-test: $name holds ${#expected[@]} files and runs"
