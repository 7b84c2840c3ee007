#!/usr/bin/env bash
# scripts/check-layers on a stand-in tree of two layers: a downward include passes, an upward
# one and a folder that is no layer fail, each named.
set -uo pipefail
script=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/src/low" "$tree/src/high/tests"
cat >"$tree/CMakeLists.txt" <<'CMAKE'
set(MARROWVALE_MODULES
  platform/p2p
  src/low
  src/high
  tests
)
CMAKE
echo '#include "src/low/a.hpp"' >"$tree/src/high/b.hpp"
echo '#include "platform/p2p/x.hpp"' >"$tree/src/low/a.hpp"

fail() { echo "FAIL: $*"; exit 1; }
"$script" "$tree" >/dev/null 2>&1 || fail "a tree without upward includes is refused"

echo '  #include "src/high/b.hpp"' >>"$tree/src/low/a.hpp"
out=$("$script" "$tree" 2>&1) && fail "an upward include passes"
grep -q 'src/low/a.hpp:2: low includes high' <<<"$out" || fail "the upward include is not named: $out"

sed -i '$d' "$tree/src/low/a.hpp"
echo '#include "src/high/b.hpp"' >"$tree/src/low/tests_of_low.cpp"
"$script" "$tree" >/dev/null 2>&1 && fail "an upward include of a second file passes"
rm "$tree/src/low/tests_of_low.cpp"

mkdir "$tree/src/stray"
out=$("$script" "$tree" 2>&1) && fail "a folder outside the layers passes"
grep -q 'src/stray is not listed' <<<"$out" || fail "the stray folder is not named: $out"
echo "check-layers: all cases pass"
