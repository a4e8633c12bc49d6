#!/bin/bash
# The standalone app on a Linux machine with JACK: with a JACK server running
# (the dummy backend, no sound card needed) a first start picks JACK, opens
# it, and its output port carries the corrected voice; without any audio
# device the window says so. Run under a display (xvfb-run).
#
#   check-jack.sh STANDALONE VOICE.wav WORK_DIR
set -euo pipefail
app=$1 voice=$2 work=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in jackd jack_lsp jack_connect jack_disconnect jack-play jack_capture aubiopitch import; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (see the Makefile's APT_PACKAGES)"
done

rm -rf "$work"
mkdir -p "$work/home/.config"
# A home of its own: a first start, the plug-in's files kept here. The
# input is muted by default against feedback; this run unmutes it as a user
# would in the audio settings.
export HOME=$work/home
cat >"$HOME/.config/Quavel.settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
XML
# A server name of its own, so that parallel runs never meet.
export JACK_DEFAULT_SERVER=quavel-test-$$
export JACK_NO_AUDIO_RESERVATION=1

pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap cleanup EXIT

# Waits up to $1 seconds for a JACK port matching $2.
wait_for_port() {
    for _ in $(seq $(($1 * 10))); do
        jack_lsp 2>/dev/null | grep -q "$2" && return 0
        sleep 0.1
    done
    return 1
}

jackd --no-realtime -d dummy -r 44100 -p 512 >"$work/jackd.log" 2>&1 &
pids+=($!)
wait_for_port 10 '^system:playback_1$' || { cat "$work/jackd.log"; fail "the dummy JACK server did not start"; }

"$app" >"$work/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)
wait_for_port 20 '^Quavel:out_1$' || { jack_lsp; cat "$work/app.log"; fail "the app did not open JACK on its first start"; }
jack_lsp >"$work/ports.txt"
grep -q '^Quavel:in_1$' "$work/ports.txt" || fail "no JACK input port: $(cat "$work/ports.txt")"

# The voice into the app's input instead of the silent system capture; its
# output recorded while the voice plays (real time on the dummy server).
for port in $(jack_lsp -c Quavel:in_1 | sed -n 's/^ \+//p'); do jack_disconnect "$port" Quavel:in_1 || true; done
seconds=$(soxi -D "$voice")
duration=$(awk -v s="$seconds" 'BEGIN { printf "%d", s + 2 }')
jack_capture -d "$duration" -c 1 -p Quavel:out_1 -f wav -dc -s "$work/out.wav" </dev/null >"$work/capture.log" 2>&1 &
capture_pid=$!
pids+=($capture_pid)
sleep 0.5
JACK_PLAY_CONNECT_TO='Quavel:in_%d' jack-play "$voice" >"$work/play.log" 2>&1 || fail "jack-play failed: $(cat "$work/play.log")"
import -window root "$work/jack-window.png" || true
wait "$capture_pid" || fail "jack_capture failed: $(cat "$work/capture.log")"

kill "$app_pid"
wait "$app_pid" 2>/dev/null || true

# In tune: the share of voiced frames within 15 cents of a C major note (the
# app starts on its first preset, in C major), input against output.
in_tune() {
    aubiopitch -i "$1" -p yinfft -u midi -l 0.6 2>/dev/null | awk '
        $2 > 30 && $2 < 100 { n++; c = ($2 - int($2 + 0.5)) * 100; if (c < 0) c = -c;
            pc = int($2 + 0.5) % 12; if (c <= 15 && (pc == 0 || pc == 2 || pc == 4 || pc == 5 || pc == 7 || pc == 9 || pc == 11)) t++ }
        END { if (n < 50) print -1; else printf "%d\n", 100 * t / n }'
}
before=$(in_tune "$voice")
after=$(in_tune "$work/out.wav")
echo "in tune: input $before %, JACK output $after %"
[ "$after" -ge 70 ] || fail "the JACK output is not the corrected voice (in tune $after %, input $before %)"
[ "$after" -ge $((before + 30)) ] || fail "the JACK output is no more in tune than the input ($after % against $before %)"

# No audio device at all (no server, no sound card): the window says so.
kill "${pids[0]}"
wait "${pids[0]}" 2>/dev/null || true
rm -f "$HOME/.config/Quavel.settings"
"$app" >"$work/app-nodevice.log" 2>&1 &
app_pid=$!
pids+=($app_pid)
sleep 4
import -window root "$work/no-device-window.png" || true
kill "$app_pid"
echo "screenshots: $work/jack-window.png $work/no-device-window.png"
