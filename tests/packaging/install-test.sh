#!/usr/bin/env bash
# make install staged with DESTDIR under another prefix: every file in its
# place and nothing outside the prefix; the installed program finds the
# installed presets folder, whose files take the place of built-in ones.
#   install-test.sh BUILD SOURCE VERSION
source "$(dirname "$0")/test-setup.sh"
stage=$work/stage
prefix=/opt/vambrix-test
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >"$work/install.log" ||
  fail "cmake --install failed: $(tail -3 "$work/install.log")"
root=$stage$prefix

outside=$(find "$stage" -not -type d -not -path "$root/*")
[ -z "$outside" ] || fail "files outside the prefix: $outside"
[ -x "$root/bin/vambrix" ] || fail "bin/vambrix is missing or not executable"
plugins=(lib/vst/Vambrix.so lib/vambrix/dsp_Vambrix.so)
# The LV2 bundle, where this build makes it.
if [ -d "$build/lib/lv2/Vambrix.lv2" ]; then
  plugins+=(lib/lv2/Vambrix.lv2/Vambrix.so)
  for description in manifest.ttl Vambrix.ttl; do
    [ -f "$root/lib/lv2/Vambrix.lv2/$description" ] || fail "lib/lv2/Vambrix.lv2/$description is missing"
  done
fi
for plugin in "${plugins[@]}"; do
  [ -f "$root/$plugin" ] || fail "$plugin is missing"
  [ "$(stat -c %a "$root/$plugin")" = 644 ] || fail "$plugin is not mode 644"
done
for doc in README.md copyright changelog.gz; do
  [ -f "$root/share/doc/vambrix/$doc" ] || fail "share/doc/vambrix/$doc is missing"
done
for preset in "$source"/presets/*.in; do
  cmp -s "$preset" "$root/share/vambrix/presets/$(basename "$preset")" ||
    fail "share/vambrix/presets/$(basename "$preset") is missing or differs from $preset"
done
man_page=$(gzip -dc "$root/share/man/man1/vambrix.1.gz")
grep -q "^\.TH VAMBRIX 1 .*vambrix $version" <<<"$man_page" || fail "the manual page has no title line"
grep -qF '\fB\-\-version\fR' <<<"$man_page" || fail "the manual page does not list --version"
# It names the presets folder where it was installed (DESTDIR not in it).
grep -qxF "\\fI${prefix//-/\\-}/share/vambrix/presets\\fR" <<<"$man_page" ||
  fail "the manual page does not name $prefix/share/vambrix/presets: $(grep -A1 '^\.SH FILES' <<<"$man_page")"
if grep -qF -e PREFIX -e "$stage" <<<"$man_page"; then
  fail "the manual page names a placeholder or the staging folder: $(grep -F -e PREFIX -e "$stage" <<<"$man_page")"
fi

vambrix=$root/bin/vambrix
[ "$("$vambrix" --version)" = "vambrix $version" ] || fail "--version says $("$vambrix" --version)"

# A preset only in the folder, and one that takes a built-in one's place.
presets=$root/share/vambrix/presets
printf '# Installed only: the default with a quieter final gain.\nFinalGain = 0\n' >"$presets/extra.in"
cat "$source/presets/default.in" >>"$presets/extra.in"
printf '# Replaced in the installed folder.\n' | cat - "$source/presets/stream.in" >"$presets/stream.in"
listed=$("$vambrix" presets)
grep -q '^extra  *Installed only: the default with a quieter final gain\.$' <<<"$listed" ||
  fail "vambrix presets does not list the installed-only preset: $listed"
grep -q '^stream  *Replaced in the installed folder\.$' <<<"$listed" ||
  fail "vambrix presets shows the built-in stream preset, not the installed one: $listed"
grep -q '^speech ' <<<"$listed" || fail "vambrix presets lost the built-in speech preset: $listed"

"$vambrix" generate-demo "$work/in.wav" >/dev/null
"$vambrix" process "$work/in.wav" "$work/out.wav" --preset extra -q ||
  fail "process --preset extra failed"
[ -s "$work/out.wav" ] || fail "process --preset extra wrote nothing"
# The start note names the file a preset is read from, and a built-in
# preset as such once its installed file is gone.
rm "$presets/speech.in"
for case in "stream|the preset 'stream' from $presets/stream.in" "speech|the built-in preset 'speech'"; do
  name=${case%%|*} said=${case#*|}
  "$vambrix" process "$work/in.wav" "$work/out.wav" --preset "$name" 2>"$work/err" >/dev/null ||
    fail "process --preset $name failed: $(cat "$work/err")"
  grep -qxF "vambrix: using $said" "$work/err" || fail "--preset $name notes: $(head -1 "$work/err")"
done
if "$vambrix" process "$work/in.wav" "$work/out2.wav" --preset ../presets/extra -q 2>"$work/err"; then
  fail "a preset name with a folder part was taken"
fi
echo "install-test: all files in place under $prefix"
