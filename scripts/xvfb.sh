# Sourced by scripts/test and scripts/run: starts a private Xvfb and sets `display` and `xvfb_pid`.
#
# The server picks a free display itself and names it once it accepts connections. A display
# chosen by looking for lock files can be taken by another server between the look and the start,
# and in a chroot the lock files are private while the servers' abstract socket names are the
# host's: the server then fails to start, and the tests talk to whichever host server holds that
# name until it goes away.
start_private_xvfb() {
    local geometry=$1 named
    named=$(mktemp)
    # -noreset: a server that resets when its last client leaves drops whoever connects meanwhile.
    Xvfb -displayfd 3 -noreset -screen 0 "$geometry" -nolisten tcp 3>"$named" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 100); do
        [ -s "$named" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    display=$(head -n 1 "$named")
    rm -f "$named"
    if [ -z "$display" ]; then
        echo "$(basename "$0"): the private X server did not start" >&2
        return 1
    fi
    display=":$display"
}
