#!/usr/bin/env bash
# The layering check on the tree itself, and on small trees of its own that break one rule each:
# the check reads what git lists, so each case is a scratch repository holding a copy of it.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
checker=$here/../check-layering
failures=0

fail() {
    echo "FAIL [$case_name]: $*" >&2
    failures=$((failures + 1))
}

# A scratch tree of downward includes only, which the check passes.
make_tree() {
    scratch=$(mktemp -d)
    mkdir -p "$scratch/scripts"
    cp "$checker" "$scratch/scripts/check-layering"
    add "framework/value/geometry.h"
    add "framework/text/line_layout.h" '#include "framework/value/geometry.h"'
    add "framework/app/app.h" '#include "framework/window/window.h"'
    add "framework/window/window.h" '#include "framework/app/app.h"' '#include "framework/text/line_layout.h"'
    add "framework/elements/div.h" '#include "framework/window/window.h"'
    add "lok/protocol/frame_kind.h"
    add "lok/client/lok_client.h" '#include "lok/protocol/frame_kind.h"'
    add "lok/worker/dispatch.cpp" '#include "lok/protocol/frame_kind.h"'
}

# Writes a file of the scratch tree holding the given lines.
add() {
    local name=$1
    shift
    mkdir -p "$(dirname "$scratch/$name")"
    printf '%s\n' "#pragma once" "$@" >"$scratch/$name"
}

# Runs the check on the scratch tree; sets `status` and `out`.
check() {
    git -C "$scratch" init -q
    git -C "$scratch" add -A
    out=$(python3 "$scratch/scripts/check-layering" 2>&1)
    status=$?
    rm -rf "$scratch"
}

expect_fault() {
    local wanted=$1
    if [ "$status" -eq 0 ]; then
        fail "passed; expected a fault naming: $wanted"
    elif ! grep -qF -- "$wanted" <<<"$out"; then
        fail "no fault names '$wanted'; got: $out"
    fi
}

case_name="the tree"
out=$(python3 "$checker" 2>&1)
[ $? -eq 0 ] || fail "faults in the tree: $out"

case_name="downward includes, the centre's own loop and a test using a higher layer"
make_tree
add "framework/text/tests/line_painter_test.cpp" '#include "framework/window/window.h"' '#include "framework/elements/div.h"'
check
[ "$status" -eq 0 ] || fail "expected no fault; got: $out"

case_name="an upward include inside the framework"
make_tree
add "framework/value/geometry.h" '#include "framework/text/line_layout.h"'
check
expect_fault 'framework/value/geometry.h:2: framework/value/ may not include framework/text/, a layer above it'

case_name="the centre including the layer above it"
make_tree
add "framework/window/touch_gestures.h" '#include "framework/elements/div.h"'
check
expect_fault 'framework/window/touch_gestures.h:2: framework/window/ may not include framework/elements/'

case_name="a framework subfolder the layers do not know"
make_tree
add "framework/gadgets/gadget.h" '#include "framework/value/geometry.h"'
check
expect_fault 'framework/gadgets/gadget.h: framework/gadgets/ is no subfolder'

for pair in "lok/client/lok_client.cpp lok/worker/dispatch.h" "lok/worker/dispatch.cpp lok/client/lok_client.h"; do
    read -r from to <<<"$pair"
    case_name="$from including $to"
    make_tree
    add "$from" "#include \"$to\""
    check
    expect_fault "$from:2: ${from%/*}/ and ${to%/*}/ never include each other"
done

case_name="the framework including a folder above it"
make_tree
add "framework/text/line_layout.h" '#include "components/theme/theme.h"'
check
expect_fault 'framework/text/line_layout.h:2: framework/ may not include components/'

[ "$failures" -eq 0 ] || exit 1
echo "all layering cases pass"
