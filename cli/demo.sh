#!/usr/bin/env bash
# Renders a demo signal through the default preset: cli/demo.sh BUILD_DIR
set -euo pipefail
build="${1:?usage: cli/demo.sh BUILD_DIR}"
vambrix="$build/cli/vambrix"
out="$build/demo"
mkdir -p "$out"
"$vambrix" generate-demo "$out/demo-input.wav"
"$vambrix" process "$out/demo-input.wav" "$out/demo-default.wav"
echo "demo signal:   $out/demo-input.wav"
echo "rendered:      $out/demo-default.wav"
