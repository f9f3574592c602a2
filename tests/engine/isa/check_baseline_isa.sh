#!/usr/bin/env bash
# Fails when code outside the engine's AVX2 compilation holds an AVX
# instruction: a ymm or zmm register, or a VEX-encoded operation (whose
# mnemonics begin with v). Such code runs on every x86-64 processor, and
# an AVX instruction there stops a processor without AVX. Functions of the
# AVX2 chain sit in the namespace vambrix::avx2; everything else in the
# binaries must be baseline code.
#   check_baseline_isa.sh OBJDUMP BINARY...
set -euo pipefail

objdump=$1
shift
status=0
for binary in "$@"; do
  if ! listing=$("$objdump" -d -C --no-show-raw-insn "$binary"); then
    echo "could not disassemble $binary" >&2
    exit 2
  fi
  found=$(awk '
    /^[0-9a-f]+ <.*>:$/ { fn = $0; sub(/^[0-9a-f]+ </, "", fn); sub(/>:$/, "", fn); next }
    {
      split($0, field, "\t")
      insn = field[2]
      if (insn == "") next
      if (insn ~ /%[yz]mm[0-9]/ || insn ~ /^v[a-z]/ && insn !~ /^ver[rw] /) {
        if (fn !~ /::avx2::/ && fn !~ /4avx2/ && !(fn in seen)) {
          seen[fn] = 1
          print fn ": " insn
        }
      }
    }' <<<"$listing")
  if [[ -n $found ]]; then
    echo "$binary: AVX instructions outside the AVX2 chain:"
    echo "$found"
    status=1
  fi
done
exit $status
