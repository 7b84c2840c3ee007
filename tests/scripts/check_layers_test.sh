#!/usr/bin/env bash
# scripts/check-layers on stand-in trees. The base tree keeps the declared order in every include
# form the check reads and passes; each case of the table adds one file to a fresh copy of it,
# and the script must let the copy pass or fail it naming the file, its line and the folders.
set -uo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

base=$work/base
put() {
  mkdir -p "$(dirname "$1")"
  printf '%s\n' "$2" >"$1"
}
walk_parts() {
  printf 'set(%s\n%s\n)\nforeach(part IN LISTS %s)\n  add_subdirectory(${part})\nendforeach()\n' \
    "$1" "$2" "$1"
}
put "$base/CMakeLists.txt" "$(walk_parts MARROWVALE_MODULES '  platform/net
  src/low
  src/high
  tests  # the suites that use them all')"
put "$base/platform/net/CMakeLists.txt" "$(walk_parts NET_PARTS '  core
  wire')"
put "$base/tests/CMakeLists.txt" "$(walk_parts TEST_PARTS '  unit
  suite')"
put "$base/platform/net/error.hpp" '#include <string>'
put "$base/platform/net/core/core.hpp" '#include "platform/net/error.hpp"'
put "$base/platform/net/core/testing/fake_core.hpp" '#include "core.hpp"'
put "$base/platform/net/testing/fake_error.hpp" '#include "../error.hpp"'
put "$base/platform/net/wire/wire.hpp" '#include "platform/net/core/core.hpp"
#include "../error.hpp"'
put "$base/platform/net/wire/tests/wire_test.cpp" '#include "platform/net/core/testing/fake_core.hpp"
#include "platform/net/testing/fake_error.hpp"
#include "platform/net/wire/wire.hpp"'
put "$base/src/low/a.hpp" '#include <vector>
#include "platform/net/wire/wire.hpp"
#include "a_detail.hpp"
#include "generated.pb.h"'
put "$base/src/low/a_detail.hpp" '#include <gtest/gtest.h>'
put "$base/src/low/testing/fixture.hpp" '#include "src/low/a.hpp"'
put "$base/src/low/tests/a_test.cpp" '#include "src/low/testing/fixture.hpp"'
put "$base/src/high/b.hpp" '#  include "src/low/a.hpp"
#include <src/low/a_detail.hpp>
#include "../low/a.hpp"'
put "$base/tests/unit/unit.hpp" '#include "src/high/b.hpp"'
put "$base/tests/suite/suite.cpp" '#include "tests/unit/unit.hpp"'

fail() {
  echo "FAIL: $*"
  exit 1
}
trim() {
  local text=${1#"${1%%[![:space:]]*}"}
  printf '%s' "${text%"${text##*[![:space:]]}"}"
}
out=$("$script" "$base" 2>&1) || fail "the base tree is refused: $out"

# expected outcome | file added to the base tree | its one line
cases='pass | src/high/c.cpp | #include "src/low/a.hpp"
pass | src/high/tests/c_test.cpp | #include "../../low/testing/fixture.hpp"
src/low/up.hpp:1: src/low includes src/high | src/low/up.hpp | #include "src/high/b.hpp"
src/low/up.hpp:1: src/low includes src/high | src/low/up.hpp | #include "../high/b.hpp"
src/low/up.hpp:1: src/low includes src/high | src/low/up.hpp | #   include "src/high/b.hpp"
src/low/up.hpp:1: src/low includes src/high | src/low/up.hpp | #include <src/high/b.hpp>
src/low/tests/up_test.cpp:1: src/low includes src/high | src/low/tests/up_test.cpp | #include "src/high/b.hpp"
src/low/testing/up.hpp:1: src/low includes src/high | src/low/testing/up.hpp | #include "../../high/b.hpp"
platform/net/core/up.hpp:1: platform/net/core includes platform/net/wire | platform/net/core/up.hpp | #include "platform/net/wire/wire.hpp"
platform/net/up.hpp:1: platform/net includes platform/net/core | platform/net/up.hpp | #include "core/core.hpp"
platform/net/testing/up.hpp:1: platform/net includes platform/net/wire | platform/net/testing/up.hpp | #include "platform/net/wire/wire.hpp"
platform/net/wire/up.hpp:1: platform/net/wire includes src/low | platform/net/wire/up.hpp | #include "src/low/a.hpp"
tests/unit/up.cpp:1: tests/unit includes tests/suite | tests/unit/up.cpp | #include "tests/suite/suite.cpp"
src/stray: holds src/stray/x.cpp | src/stray/x.cpp | #include "src/low/a.hpp"
platform/net/stray: holds platform/net/stray/x.hpp | platform/net/stray/x.hpp | #include "platform/net/error.hpp"
src/high/c.cpp:1: includes src/gone/x.hpp, which names no folder | src/high/c.cpp | #include "src/gone/x.hpp"
src/high/c.cpp:1: includes a path outside the tree | src/high/c.cpp | #include "../../../x.hpp"'

while IFS='|' read -r expected added text; do
  expected=$(trim "$expected") added=$(trim "$added") text=$(trim "$text")
  tree=$work/case
  rm -rf "$tree" && cp -r "$base" "$tree"
  put "$tree/$added" "$text"
  out=$("$script" "$tree" 2>&1)
  status=$?
  if [ "$expected" = pass ]; then
    [ "$status" -eq 0 ] || fail "$added ($text) is refused: $out"
  else
    [ "$status" -eq 1 ] || fail "$added ($text) passes (status $status)"
    grep -qF "$expected" <<<"$out" || fail "$added ($text) is not named as '$expected': $out"
  fi
done <<<"$cases"
echo "check-layers: all cases pass"
