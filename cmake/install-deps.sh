#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# VAMBRIX_SKIP_WINDOWS=1 leaves out the Windows tool chain (cross compilers,
# wine, Xvfb), for machines that run only the Linux tests; VAMBRIX_SKIP_HOSTS=1
# leaves out the third-party plug-in hosts and the programs the tests check
# with (for the demo, make install and make deb, which run no tests).
set -euo pipefail

packages=(
  cmake g++ make pkg-config zip dpkg-dev
  # objdump, for the test that the baseline code holds no AVX instruction.
  binutils
  libgtest-dev libgmock-dev libbenchmark-dev
  libsndfile1-dev libsoxr-dev libebur128-dev libcli11-dev
  # The stream's console: its HTTP server and JSON; the render report's JSON.
  libcpp-httplib-dev nlohmann-json3-dev
  # The LV2 plug-in's headers (the plug-in itself links nothing of them).
  lv2-dev
  locales
)

# Third-party VST 2 hosts and plug-ins the VST tests load the plug-in with
# (Ardour's and Qtractor's plug-in scanners, LSP's plug-ins), and the
# programs the tests check with: ffmpeg's ebur128 meter cross-checks the
# renderer's true-peak ceiling, lintian the Debian package. Big, but
# installed as well: CI runs every test.
hosts=(
  ardour qtractor lsp-plugins-vst
  ffmpeg lintian
  # The live programs the LV2 plug-in and vambrix stream are tested in:
  # lilv's lv2info and lv2apply, the LV2 schema check (lv2_validate needs
  # sordi's sord_validate), Liquidsoap, an Icecast server and curl as its
  # listener.
  lilv-utils sordi liquidsoap icecast2 curl
  # The README's recipe between two sox commands, which its test runs.
  sox
  # The web pages' tests: Debian's chromium, headless, driven from node by
  # playwright-core (tests/browser/package.json; npm ci below).
  chromium nodejs
)
if [ -z "${VAMBRIX_SKIP_HOSTS:-}" ]; then
  packages+=("${hosts[@]}")
  # Some builds of nodejs carry npm themselves; Debian's comes apart.
  command -v npm >/dev/null || packages+=(npm)
fi

# The benchmarks' peers and tools, for make bench and bench/*.sh only
# (VAMBRIX_BENCH=1): sox with all its formats (its mcompand is a peer, and
# real_material.sh converts with it), Liquidsoap, ffmpeg, valgrind for the
# instruction counts, python3 for the timings.
bench_packages=(sox libsox-fmt-all liquidsoap ffmpeg valgrind python3)
if [ -n "${VAMBRIX_BENCH:-}" ]; then
  packages+=("${bench_packages[@]}")
fi

# The Windows builds and their runs under wine: mingw-w64 with POSIX threads,
# 64-bit and 32-bit wine (wine32 needs the i386 architecture), and a virtual
# X display with xdotool for the VST effect's message box; GoogleTest's
# sources for the Windows test hosts.
windows_packages=(
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  wine wine64 wine32:i386
  xvfb xdotool
  googletest
)

needs_i386=0
if [ -z "${VAMBRIX_SKIP_WINDOWS:-}" ]; then
  packages+=("${windows_packages[@]}")
  if ! dpkg --print-foreign-architectures | grep -qx i386; then needs_i386=1; fi
fi

# The fuzzers and the sanitizer builds of the tests: clang with its
# sanitizer and libFuzzer runtimes, and llvm for llvm-symbolizer, without
# which the sanitizers print bare addresses and the leak suppressions
# (tests/lsan.supp names functions) match nothing. Installed unless the
# hosts are left out (the demo runs no tests).
checks=(clang-14 libclang-rt-14-dev llvm)
if [ -z "${VAMBRIX_SKIP_HOSTS:-}" ]; then
  packages+=("${checks[@]}")
fi

# Real music for the soak test: a 185 s track that Debian ships inside a
# game's package (Expat licence), taken out of the package file with
# apt-get download; the game is not installed. Without it (not root, or
# no package lists yet) the soak runs on generated material alone.
SOAK_MUSIC=/var/cache/vambrix/soak-music.ogg
fetch_soak_music() {
  [ -n "${VAMBRIX_SKIP_HOSTS:-}" ] || [ -s "$SOAK_MUSIC" ] || [ "$(id -u)" -ne 0 ] && return 0
  local tmp
  tmp=$(mktemp -d)
  if (cd "$tmp" && apt-get download -qq funnyboat >/dev/null 2>&1 && dpkg-deb -x funnyboat_*.deb x); then
    mkdir -p "$(dirname "$SOAK_MUSIC")"
    cp "$tmp/x/usr/share/games/funnyboat/data/JDruid-Trip_on_the_Funny_Boat.ogg" "$SOAK_MUSIC"
  fi
  rm -rf "$tmp"
}

# The browser tests' node packages, exactly as the lockfile pins them, into
# tests/browser/node_modules (never a browser download: the tests run
# Debian's chromium). Again only when the lockfile changed.
browser_dir="$(cd "$(dirname "$0")/.." && pwd)/tests/browser"
install_browser_modules() {
  [ -z "${VAMBRIX_SKIP_HOSTS:-}" ] || return 0
  command -v npm >/dev/null || return 0
  local stamp="$browser_dir/node_modules/.vambrix-lock"
  if [ -f "$stamp" ] && cmp -s "$stamp" "$browser_dir/package-lock.json"; then
    return 0
  fi
  echo "installing the browser tests' node packages (npm ci in tests/browser)"
  (cd "$browser_dir" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
  cp "$browser_dir/package-lock.json" "$stamp"
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  fetch_soak_music
  install_browser_modules
  exit 0
fi
# sudo clears the environment: the setting that keeps apt from asking
# questions goes on its command line.
sudo_cmd=(env DEBIAN_FRONTEND=noninteractive)
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "install-deps: these packages are missing and installing them needs root (no sudo here): ${missing[*]}" >&2
    exit 1
  fi
  sudo_cmd=(sudo DEBIAN_FRONTEND=noninteractive)
fi
echo "installing: ${missing[*]}"
# Another apt run on a shared machine holds the lock for a while: wait for it.
apt_lock_wait=(-o DPkg::Lock::Timeout=900)
if [ "$needs_i386" -eq 1 ]; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
"${sudo_cmd[@]}" apt-get "${apt_lock_wait[@]}" update -qq
"${sudo_cmd[@]}" apt-get "${apt_lock_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fetch_soak_music
install_browser_modules
