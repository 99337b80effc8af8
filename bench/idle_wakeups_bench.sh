#!/bin/sh
# Idle wake-ups per second of keyRouter, keyWarden and the device host, beside two X hot-key
# daemons holding one binding each (sxhkd, xbindkeys; installed by scripts/setup --peers
# when missing): voluntary context switches of all of a program's
# threads over a quiet period, from /proc/PID/task/*/status. Runs on a private Xvfb and
# device root; nothing touches the display while it counts.
#   bench/idle_wakeups_bench.sh [BUILD_DIR]      (KW_IDLE_SECONDS: the period, default 20)
set -u
build=$(cd "${1:-build}" && pwd) || exit 1
seconds=${KW_IDLE_SECONDS:-20}
. "$(dirname "$0")/session.inc"

switches() { # pid: voluntary context switches of every thread, empty when it is gone
    [ -d "/proc/$1" ] || return
    cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches:/ { n += $2 } END { print n + 0 }'
}

install_peers
start_display
export QT_QPA_PLATFORM=xcb

"$build/bin/devhost" >/dev/null 2>&1 &
host=$!
pids="$pids $host"
sleep 1
"$build/bin/keyRouter" >/dev/null 2>&1 &
router=$!
pids="$pids $router"
# keyWarden finds the running service and only tells it to reload its keys.
"$build/bin/keyWarden" >/dev/null 2>&1 &
warden=$!
pids="$pids $warden"
start_peers
sleep 5  # keyRouter's pause at start, keyWarden's first frame, then quiet

names="keyRouter keyWarden devhost sxhkd xbindkeys"
pid_of() {
    case $1 in
        keyRouter) echo "$router" ;; keyWarden) echo "$warden" ;; devhost) echo "$host" ;;
        sxhkd) echo "${sx:-}" ;; xbindkeys) echo "${xb:-}" ;;
    esac
}
for n in $names; do
    p=$(pid_of "$n")
    [ -n "$p" ] && eval "before_$n=\$(switches $p)"
done
sleep "$seconds"
for n in $names; do
    p=$(pid_of "$n")
    after=$( [ -n "$p" ] && switches "$p" )
    eval "before=\${before_$n:-}"
    if [ -n "$after" ] && [ -n "$before" ]; then
        rate=$(awk -v a="$after" -v b="$before" -v s="$seconds" 'BEGIN { printf "%.2f", (a - b) / s }')
    else
        rate=-
    fi
    eval "rate_$n=$rate"
    printf '%-10s %s wake-ups per second over %s s\n' "$n" "$rate" "$seconds"
done
echo "goal: 0 for keyRouter, keyWarden and the device host, as for the peers"
# Machine-readable lines for scripts/bench: figure|this project|floor or peer|goal.
echo "BENCH|keyRouter idle wake-ups per second (peer sxhkd)|$rate_keyRouter|$rate_sxhkd|0"
echo "BENCH|keyWarden idle wake-ups per second (peer xbindkeys)|$rate_keyWarden|$rate_xbindkeys|0"
echo "BENCH|devhost idle wake-ups per second (peer sxhkd)|$rate_devhost|$rate_sxhkd|0"
