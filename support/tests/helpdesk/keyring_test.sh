#!/bin/sh
# The help-desk set-up command against a real keyring on a private session bus:
#   keyring_test.sh PROGRAM IDENTIFIER PROBE WORK-FOLDER
# The command stores the credential; another process reads it back; no file under the test home
# holds it in the clear; without a session bus the command fails and says why.
set -u
program=$1 identifier=$2 probe=$3 work=$4
credential='token:Kr-test-7f3a9c'
rm -rf "$work" && mkdir -p "$work/home/run" && chmod 700 "$work/home/run" || exit 1
home=$work/home
fail() { echo "FAIL: $*"; exit 1; }
# The sanitizer builds: the keyring libraries keep some memory until exit.
export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
run() {
  env -i PATH="$PATH" HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" ASAN_OPTIONS="$ASAN_OPTIONS" \
    TSAN_OPTIONS="${TSAN_OPTIONS:-}" "$@"
}

run dbus-run-session -- sh -c '
  printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 10
  printf "%s\n" "$1" | "$2" --configure-help-desk https://desk.example.com agent@example.com > "$5/configure.out" 2>&1 || exit 11
  printf "%s\n" "$1" | "$3" "$4.helpdesk" agent@example.com > "$5/probe.out" 2>&1 || exit 12
' sh "$credential" "$program" "$probe" "$identifier" "$work" 2>"$work/bus.err"
status=$?
[ $status -eq 10 ] && fail "the keyring daemon did not start"
[ $status -eq 11 ] && fail "the set-up command failed: $(cat "$work/configure.out")"
[ $status -eq 12 ] && fail "another process did not read the credential back: $(cat "$work/probe.out")"
[ $status -eq 0 ] || fail "the session ended with $status: $(cat "$work/bus.err")"
grep -q 'Help desk configured: https://desk.example.com as agent@example.com' "$work/configure.out" \
  || fail "unexpected output: $(cat "$work/configure.out")"
grep -q -F "$credential" "$work/configure.out" "$work/probe.out" && fail "the credential was printed"
grep -r -q -F "$credential" "$home" && fail "a file under the test home holds the credential in the clear"
grep -q -F 'https://desk.example.com' "$home/.config/Plenwick Media/$identifier.plist" || fail "the address was not stored"

# Without a session bus: a clear failure, and nothing stored.
rm -rf "$home/.config"
printf '%s\n' "$credential" | run DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-bus" \
  "$program" --configure-help-desk https://desk.example.com agent@example.com > "$work/nobus.out" 2>&1
status=$?
[ $status -eq 1 ] || fail "without a bus the command ended with $status: $(cat "$work/nobus.out")"
grep -q 'keyring' "$work/nobus.out" || fail "the failure does not name the keyring: $(cat "$work/nobus.out")"
[ -e "$home/.config/Plenwick Media/$identifier.plist" ] && fail "the preferences were written without a credential"
echo "PASS"
