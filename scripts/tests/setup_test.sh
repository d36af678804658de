#!/usr/bin/env bash
# The set-up's package check and install steps, run against stand-ins for dpkg-query and apt-get
# that share a small package database: what apt-get installs, dpkg-query then reports.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
failures=0

fail() {
    echo "FAIL [$case_name]: $*" >&2
    failures=$((failures + 1))
}

# One case: the names dpkg knows as installed, those it knows but are not installed, and how
# apt-get behaves ("works", "fails" or "installs nothing"), then the set-up's own arguments. Sets
# `status`, `out` and `calls`.
run_case() {
    local installed=$1 known=$2 apt_mode=$3
    shift 3
    scratch=$(mktemp -d)
    printf '%s\n' $installed >"$scratch/installed"
    printf '%s\n' $known >"$scratch/known"
    : >"$scratch/calls"
    (
        # shellcheck source=../setup
        # Sourced, the script keeps its own shell options: main runs as it does for real.
        source "$here/../setup"
        dpkg-query() {
            local format=$2
            shift 2
            local name found=0
            # Read once per call, not a grep per name: that forked hundreds of times and ran near
            # the test's time limit on a busy machine.
            local -A is_installed=() is_known=()
            while read -r name; do [ -n "$name" ] && is_installed[$name]=1; done <"$scratch/installed"
            while read -r name; do [ -n "$name" ] && is_known[$name]=1; done <"$scratch/known"
            for name in "$@"; do
                if [[ -v is_installed[$name] ]]; then
                    if [[ $format == *Version* ]]; then printf '4:25.2.3-2~bpo12+1'; else echo "$name installed"; fi
                elif [[ -v is_known[$name] ]]; then
                    [[ $format == *Version* ]] || echo "$name not-installed"
                else
                    echo "dpkg-query: no packages found matching $name" >&2
                    found=1
                fi
            done
            return $found
        }
        apt-get() {
            echo "apt-get $*" >>"$scratch/calls"
            case $apt_mode in
            fails) [ "$1" = install ] && return 100 ;;
            works) [ "$1" = install ] && printf '%s\n' "${@:2}" | grep -v '^-' >>"$scratch/installed" ;;
            esac
            return 0
        }
        as_root() { "$@"; }
        add_backports() { echo "backports" >>"$scratch/calls"; }
        install_bundled() { :; }
        main "$@"
    ) >"$scratch/out" 2>&1
    status=$?
    out=$(cat "$scratch/out")
    calls=$(cat "$scratch/calls")
    rm -rf "$scratch"
}

# The package lists, read from the script itself.
mapfile -t regular < <(bash -c "source '$here/../setup'; printf '%s\n' \"\${PACKAGES[@]}\"")
mapfile -t engine < <(bash -c "source '$here/../setup'; printf '%s\n' \"\${ENGINE_PACKAGES[@]}\"")
mapfile -t references < <(bash -c "source '$here/../setup'; printf '%s\n' \"\${REFERENCE_PACKAGES[@]}\"")
mapfile -t benchmarks < <(bash -c "source '$here/../setup'; printf '%s\n' \"\${BENCHMARK_PACKAGES[@]}\"")
all="${regular[*]} ${engine[*]}"
[ "${#regular[@]}" -gt 10 ] && [ "${#engine[@]}" -gt 0 ] && [ "${#references[@]}" -gt 0 ] && [ "${#benchmarks[@]}" -gt 0 ] || { echo "the package lists were not read"; exit 1; }

case_name="dpkg knows none of the names"
run_case "" "" works
[ "$status" -eq 0 ] || fail "exit $status: $out"
grep -qxF "apt-get install -y -qq --no-install-recommends ${regular[*]}" <<<"$calls" || fail "not every regular package was installed: $calls"
grep -qxF "apt-get install -y -qq --no-install-recommends -t bookworm-backports ${engine[*]}" <<<"$calls" || fail "the engine was not installed from backports: $calls"
grep -qF "installing from bookworm: ${regular[*]}" <<<"$out" || fail "it did not say what it installs: $out"
[ "$(head -1 <<<"$calls")" = backports ] || fail "backports were not added before the index update: $calls"

case_name="dpkg knows all of the names, all installed"
run_case "$all" "" works
[ "$status" -eq 0 ] || fail "exit $status: $out"
[ -z "$calls" ] || fail "package work on a complete machine: $calls"
[ -z "$out" ] || fail "it spoke on a complete machine: $out"

case_name="some installed, some known only, some never seen"
run_case "${regular[*]:2} ${engine[*]}" "${regular[0]}" works
[ "$status" -eq 0 ] || fail "exit $status: $out"
grep -qxF "apt-get install -y -qq --no-install-recommends ${regular[0]} ${regular[1]}" <<<"$calls" || fail "the two missing packages were not installed alone: $calls"
! grep -q bookworm-backports <<<"$calls" || fail "the installed engine was installed again: $calls"

case_name="apt-get fails"
run_case "" "" fails
[ "$status" -ne 0 ] || fail "a failed apt-get passed: $out"
grep -qF "apt-get install" <<<"$out" && grep -qF "failed" <<<"$out" || fail "the failure does not name apt-get: $out"
[ "$(grep -c '^apt-get install' <<<"$calls")" -eq 1 ] || fail "it went on after the failure: $calls"

case_name="apt-get reports success but installs nothing"
run_case "" "" "installs nothing"
[ "$status" -ne 0 ] || fail "a machine still lacking packages passed: $out"
grep -qF "still missing after apt-get: ${regular[0]}" <<<"$out" || fail "the missing packages are not named: $out"

# Each optional set is installed alone when asked for, and never by the default set-up.
for extra in references benchmarks; do
    declare -n wanted="$extra"
    case_name="the $extra' tools are asked for on a complete machine"
    run_case "$all" "" works "$extra"
    [ "$status" -eq 0 ] || fail "exit $status: $out"
    grep -qxF "apt-get install -y -qq --no-install-recommends ${wanted[*]}" <<<"$calls" || fail "the $extra' packages were not installed alone: $calls"
    ! grep -q bookworm-backports <<<"$calls" || fail "the installed engine was installed again: $calls"

    case_name="the $extra' tools are not asked for"
    run_case "$all" "" works
    for p in "${wanted[@]}"; do
        ! grep -qw -- "$p" <<<"$calls" || fail "the default set-up installed $p: $calls"
    done
    unset -n wanted
done

case_name="an unknown argument"
run_case "" "" works chrome
[ "$status" -eq 2 ] || fail "exit $status for an unknown argument: $out"
[ -z "$calls" ] || fail "package work for an unknown argument: $calls"
grep -qF "usage: scripts/setup [references|benchmarks]" <<<"$out" || fail "no usage told: $out"

[ "$failures" -eq 0 ] && echo "setup checks passed"
exit $((failures > 0))
