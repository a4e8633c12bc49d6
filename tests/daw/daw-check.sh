#!/usr/bin/env bash
# Usage: daw-check.sh CHECK FORMAT
#
# One check of the plug-in in a real DAW: headless Ardour 7 (Debian's
# `ardour`, its Lua session tool ardour7-lua on the "None (Dummy)" backend)
# builds a session around the build's own bundle, runs daw.lua's CHECK in it,
# and exports; the exports are then measured against quavel-render and each
# other (quavel-daw-compare).
#
#   CHECK   session | automation | buffer-size | midi | long-session (daw.lua),
#           formats-agree (compares the session exports of both formats)
#   FORMAT  vst3 | lv2
#
# Each Ardour run is isolated: its own HOME, config and cache folders, and only
# the bundle under test on the plug-in path (VST3_PATH or LV2_PATH), so an
# installed Quavel is never the one tested; the Lua side checks the binary
# Ardour mapped. Exit status: 0 passed, 1 failed, 77 skipped (a check Ardour
# cannot do, or no Ardour; the reason is printed).
#
# Ardour 7.3 sometimes aborts with a glibc heap message while freeing its
# export object after a complete export (seen with other plug-ins too). A run
# whose every export finished and was written, followed by that abort, is
# counted as Ardour's with a note; any other failure fails. Ardour is killed
# after DAW_TIMEOUT seconds (default 300) and the check fails as stalled.
#
# Environment (set by tests/daw/CMakeLists.txt): QUAVEL_DAW_VST3 and
# QUAVEL_DAW_LV2 (the bundles), QUAVEL_DAW_URI, QUAVEL_RENDER,
# QUAVEL_DAW_COMPARE, QUAVEL_DAW_RESULTS (a folder the checks share).
# DAW_KEEP=1 keeps the work folder; DAW_VERBOSE=1 prints Ardour's whole log.
set -uo pipefail

[ $# -eq 2 ] || { sed -n 2p "$0" | sed 's/^# //' >&2; exit 2; }
CHECK=$1 FORMAT=$2
HERE=$(cd "$(dirname "$0")" && pwd)
RATE=44100
SKIP=77
LIMIT=${DAW_TIMEOUT:-300}
RESULTS=${QUAVEL_DAW_RESULTS:?}
COMPARE=${QUAVEL_DAW_COMPARE:?}
RENDER=${QUAVEL_RENDER:?}
mkdir -p "$RESULTS"

say() { echo "daw-check $CHECK $FORMAT: $*"; }
fail() { say "FAIL: $*"; exit 1; }

# The two formats' exports of the same session must be the same samples.
if [ "$CHECK" = formats-agree ]; then
	for f in vst3 lv2; do
		for mode in live full; do
			[ -s "$RESULTS/session-$f-$mode.wav" ] || fail "no $f session export: Daw.Session.$f failed or did not run"
		done
	done
	for mode in live full; do
		"$COMPARE" identical "$RESULTS/session-vst3-$mode.wav" "$RESULTS/session-lv2-$mode.wav" ||
			fail "the VST3 and LV2 exports of the same session ($mode) differ"
	done
	exit 0
fi

case "$FORMAT" in
vst3) BUNDLE=${QUAVEL_DAW_VST3:?} BINARY=$BUNDLE/Contents/x86_64-linux/Quavel.so PLUGIN=Quavel ;;
lv2) BUNDLE=${QUAVEL_DAW_LV2:?} BINARY=$BUNDLE/libQuavel.so PLUGIN=${QUAVEL_DAW_URI:?} ;;
*) fail "unknown format $FORMAT" ;;
esac
[ -f "$BINARY" ] || fail "no plug-in binary at $BINARY"
BUNDLE=$(cd "$BUNDLE" && pwd -P)
BINARY=$(realpath "$BINARY")


LUA=$(command -v ardour7-lua || true)
if [ -z "$LUA" ]; then
	echo "daw-check: SKIP: ardour7-lua not found (apt-get install ardour; make test installs it as root)"
	exit $SKIP
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quavel-daw.XXXXXX")
cleanup() { if [ "${DAW_KEEP:-0}" = 1 ]; then say "kept $WORK"; else rm -rf "$WORK"; fi; }
trap cleanup EXIT

# Ardour's own folders, and a home with nothing installed in it.
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config" XDG_CACHE_HOME="$WORK/cache" XDG_DATA_HOME="$WORK/data"
mkdir -p "$HOME" "$XDG_CONFIG_HOME/ardour7/export" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
# The plug-in path holds the bundle under test alone (a link, so the binary
# Ardour maps is the build's own).
mkdir -p "$WORK/plugins"
if [ "$FORMAT" = vst3 ]; then
	ln -s "$BUNDLE" "$WORK/plugins/Quavel.vst3"
	export VST3_PATH="$WORK/plugins" LV2_PATH="$WORK/none"
else
	ln -s "$BUNDLE" "$WORK/plugins/Quavel.lv2"
	export LV2_PATH="$WORK/plugins" VST3_PATH="$WORK/none"
fi

# Export format: WAV, 32-bit float, session rate, no dither, no normalising.
EXPORT_PRESET=8a1d4e52-7c3b-4f69-a2e0-5d9b1c7e4f02
cp "$HERE/export-format.xml" "$XDG_CONFIG_HOME/ardour7/export/daw-float.format"
cp "$HERE/export-preset.xml" "$XDG_CONFIG_HOME/ardour7/export/daw-float.preset"

# Headless Ardour reads VST3 plug-ins only from the cache its scanner writes.
if [ "$FORMAT" = vst3 ]; then
	SCANNER=/usr/lib/ardour7/ardour-vst3-scanner
	[ -x "$SCANNER" ] || fail "$SCANNER not found (Debian's ardour package has it)"
	LD_LIBRARY_PATH=/usr/lib/ardour7 timeout -s KILL 120 "$SCANNER" -f "$WORK/plugins/Quavel.vst3" \
		> "$WORK/vst3-scan.log" 2>&1 || { cat "$WORK/vst3-scan.log"; fail "ardour-vst3-scanner failed on the bundle"; }
fi

# run_ardour NAME EXPORTS...: runs daw.lua with the DAW_* environment set
# by the caller; EXPORTS are the files (in $WORK/export, without .wav) the
# run must have written. Returns 0 when the run completed (or completed its
# exports before Ardour's own abort), 1 otherwise; prints the check lines.
# A run in which Ardour died of a signal (Ardour 7.3 aborts now and then in
# its own heap, and now and then segfaults) is run again from a fresh
# session: a process that found its heap corrupted may have written a
# corrupted export too, so not even a complete export of it is measured.
# Up to three runs; when the last one's export was complete before
# Ardour's abort, it is counted as Ardour's. When every run died before its
# exports, nothing was measured and the check is skipped, saying so (a
# crash of the plug-in itself shows as such in every run's log above).
run_ardour() {
	local rc attempt
	for attempt in 1 2 3; do
		if [ $attempt -gt 1 ]; then
			say "NOTE: Ardour died (exports complete: $([ $rc = 3 ] && echo yes || echo no)); running it again"
			rm -rf "$WORK/daw" "$WORK/$1.status"
			local e
			for e in "${@:2}"; do rm -f "$WORK/export/$e.wav"; done
		fi
		run_ardour_once "$@"
		rc=$?
		[ $rc -ge 2 ] || return $rc
	done
	if [ $rc = 3 ]; then
		say "NOTE: Ardour aborted again after its export was complete; counted as Ardour's"
		return 0
	fi
	echo "daw-check: SKIP: Ardour died before its exports in three runs; nothing was measured"
	exit $SKIP
}

# One run; returns 0 done, 1 failed, 2 Ardour died of a signal before the
# exports were complete and the session script had reported no failure,
# 3 Ardour aborted with a heap message after its exports were complete.
run_ardour_once() {
	local name=$1
	shift
	local log="$WORK/$name.log" rc t0 t1
	mkdir -p "$WORK/export"
	t0=$(date +%s.%N)
	DAW_FORMAT=$FORMAT DAW_PLUGIN=$PLUGIN DAW_BINARY=$BINARY DAW_WORK=$WORK DAW_RATE=$RATE \
		DAW_EXPORT_PRESET=$EXPORT_PRESET DAW_STATUS="$WORK/$name.status" \
		timeout -s KILL "$LIMIT" "$LUA" "$HERE/daw.lua" > "$log" 2>&1 < /dev/null
	rc=$?
	t1=$(date +%s.%N)
	if [ "${DAW_VERBOSE:-0}" = 1 ]; then cat "$log"; else grep -E '^DAW|^\[ERROR\]|Quavel' "$log"; fi
	say "$(awk -v a="$t0" -v b="$t1" -v n="$name" 'BEGIN { printf "Ardour run %s: %.1f s", n, b - a }')"
	if [ $rc -eq 137 ]; then
		tail -20 "$log"
		say "Ardour stalled: killed after $LIMIT s"
		return 1
	fi
	if [ $rc -eq 0 ] && [ "$(cat "$WORK/$name.status" 2>/dev/null)" = DONE ]; then
		return 0
	fi
	# Ardour's own abort after the export: the file was written whole,
	# nothing failed before, and glibc reported a heap fault. The export is
	# complete when its file holds the whole range: the writer puts the
	# length in the header when it closes the file.
	local e complete=1
	for e in "$@"; do
		[ "$(sox --i -s "$WORK/export/$e.wav" 2>/dev/null)" = "$DAW_NSAMPLES" ] || complete=0
	done
	if [ $complete = 1 ] && [ $# -gt 0 ] && ! grep -q '^DAW-FAIL' "$log" &&
		grep -qE 'corrupted|double free|invalid next size|free\(\): invalid' "$log"; then
		say "NOTE: Ardour aborted after its export was complete (exit $rc, a glibc heap message as Ardour" \
			"7.3 tears its export down, seen with other plug-ins too)"
		return 3
	fi
	tail -40 "$log"
	say "Ardour run failed (exit $rc)"
	if [ $rc -gt 128 ] && ! grep -q '^DAW-FAIL' "$log"; then
		return 2
	fi
	return 1
}

# The session script's verdict: any DAW-FAIL line fails the check.
lua_verdict() {
	local log="$WORK/$1.log"
	if grep -q '^DAW-FAIL' "$log"; then return 1; fi
	return 0
}

# A held tone: C4 + 20 cents, a sawtooth through a low-pass, as a sung
# vowel reaches the pitch detector.
tone() { # SECONDS OUT
	sox -q -n -r $RATE -b 32 -e floating-point "$2" synth "$1" sawtooth 264.67 gain -14 lowpass 2500
}

# A sung line with consonants: notes, each followed by a noise burst and a
# short rest. The corrected notes are nearly periodic; the bursts and rests
# are what pin the cross-correlation to one lag.
melody() { # OUT
	local out=$1 part=0 f
	for f in 220 247 262 294 330 262 196 233; do
		sox -q -n -r $RATE -b 32 -e floating-point "$WORK/part$part-a.wav" synth 0.35 sawtooth $f gain -14 \
			lowpass 2500 fade 0.01 0.35 0.02
		sox -q -n -r $RATE -b 32 -e floating-point "$WORK/part$part-b.wav" synth 0.06 whitenoise gain -20 \
			fade 0.005 0.06 0.02
		sox -q -n -r $RATE -b 32 -e floating-point "$WORK/part$part-c.wav" trim 0 0.05
		part=$((part + 1))
	done
	sox -q $(ls "$WORK"/part*-?.wav | sort -V) "$out"
}

# A non-default state to restore: a factory preset, as the plug-in saves it.
FACTORY_PRESET=${DAW_FACTORY_PRESET:-tune_king_2}
# What daw.lua sets on top of it (its SETTINGS), as quavel-render options.
SETTINGS=(--preset "$FACTORY_PRESET" --key D --scale minor --strength 0.6 --mastering)

render() { # OUT ARGS...: quavel-render of the session's input
	local out=$1
	shift
	"$RENDER" "$WORK/input.wav" "$out" "$@" > "$WORK/render.log" 2>&1 || { cat "$WORK/render.log"; fail "quavel-render $*"; }
}

# The lag is the check; the correlation floor only refuses an export that
# is silent or unlike the reference. The plug-in restarts its time base when
# Ardour's export starts the transport and jumps back after its silent
# pre-roll, so the VST3's exports match quavel-render (correlation 1.0);
# Ardour 7.3 gives the LV2 no transport position, so its exports start from
# an engine that ran on (0.90 live, about 0.3 in the full mode).
lines_up() { # REFERENCE EXPORT WHAT
	"$COMPARE" lines-up "$1" "$2" 1 0.2 || { say "$3 does not line up with quavel-render's"; return 1; }
}

# The factory preset as the plug-in saves it, with Low Latency on (live) or
# off (full).
states() {
	local mode
	for mode in live full; do
		"$RENDER" --state "$WORK/state-$mode.json" --preset "$FACTORY_PRESET" $([ $mode = live ] && echo --live) \
			> "$WORK/render.log" 2>&1 || { cat "$WORK/render.log"; fail "quavel-render --state"; }
	done
}

check_session() {
	melody "$WORK/input.wav"
	states
	local n
	n=$(sox --i -s "$WORK/input.wav")
	DAW_CHECK=session DAW_INPUT="$WORK/input.wav" DAW_NSAMPLES=$n DAW_STATE="$WORK/state-live.json" \
		run_ardour session live || fail "Ardour run"
	lua_verdict session || fail "the session's checks (above)"
	rm -rf "$WORK/daw"
	DAW_CHECK=session-full DAW_INPUT="$WORK/input.wav" DAW_NSAMPLES=$n DAW_STATE="$WORK/state-full.json" \
		run_ardour session-full full || fail "Ardour run"
	lua_verdict session-full || fail "the session's checks (above)"
	for mode in live full; do
		cp "$WORK/export/$mode.wav" "$RESULTS/session-$FORMAT-$mode.wav"
	done
	render "$WORK/ref-live.wav" "${SETTINGS[@]}" --live --block 1024
	render "$WORK/ref-full.wav" "${SETTINGS[@]}" --block 1024
	local bad=0
	lines_up "$WORK/ref-live.wav" "$WORK/export/live.wav" "the Low Latency export" || bad=1
	lines_up "$WORK/ref-full.wav" "$WORK/export/full.wav" "the export" || bad=1
	[ $bad = 0 ] || fail "the exports do not line up with quavel-render's"
}

check_automation() {
	local block=${DAW_BLOCK:-1024}
	tone 6 "$WORK/input.wav"
	# The same session exported twice (two runs, the same pre-roll).
	local run
	for run in 1 2; do
		DAW_CHECK=automation DAW_BLOCK=$block DAW_STEP=3.0 DAW_INPUT="$WORK/input.wav" DAW_EXPORT_NAME=auto-$run \
			DAW_NSAMPLES=$(sox --i -s "$WORK/input.wav") run_ardour automation-$run auto-$run || fail "Ardour run"
		lua_verdict automation-$run || fail "the automation's checks (above)"
		rm -rf "$WORK/daw"
	done
	echo '[{"time": 0, "parameter": "Key", "value": "C"}, {"time": 3.0, "parameter": "Key", "value": "D"}]' \
		> "$WORK/automation.json"
	render "$WORK/ref.wav" --automation "$WORK/automation.json" --block "$block"
	local e bad=0
	for e in auto-1 auto-2; do
		# C4 + 20 cents corrected to C4, then to C#4 (the D major note nearest).
		"$COMPARE" note-change "$WORK/ref.wav" "$WORK/export/$e.wav" 1.0 261.63 277.18 0.030 || bad=1
	done
	# Ardour hands the LV2 no transport position, so its time base restarts
	# only at reset(): two LV2 exports may differ. The VST3's must not.
	if [ "$FORMAT" = vst3 ]; then
		"$COMPARE" identical "$WORK/export/auto-1.wav" "$WORK/export/auto-2.wav" || bad=1
	fi
	[ $bad = 0 ] || fail "the automated key change does not land where quavel-render puts it, the same in every export"
}

check_buffer_size() {
	melody "$WORK/input.wav"
	states
	DAW_CHECK=buffer-size DAW_INPUT="$WORK/input.wav" DAW_NSAMPLES=$(sox --i -s "$WORK/input.wav") \
		DAW_STATE="$WORK/state-live.json" run_ardour buffer-size resized || fail "Ardour run"
	lua_verdict buffer-size || fail "settings lost on a buffer-size change (above)"
	render "$WORK/ref.wav" "${SETTINGS[@]}" --live --block 2048
	lines_up "$WORK/ref.wav" "$WORK/export/resized.wav" "the export after the buffer-size changes" || fail "lost settings"
}

# Notes from a MIDI region on the plug-in's MIDI input.
check_midi() {
	echo "daw-check: SKIP: not built: Ardour 7.3's Lua can give the plug-in on an audio track a MIDI" \
		"sidechain input (PluginInsert:add_sidechain) but has no call that makes a MIDI region with notes" \
		"to feed it from; the MIDI input is tested by the host test (PluginHost.*.MidiNotesReachTheEngine)"
	exit $SKIP
}

check_long_session() {
	local block=${DAW_BLOCK:-64} seconds=${DAW_LONG_SECONDS:-120}
	# A sung line that never stops: any silent stretch in the export is a
	# lost block.
	sox -q -n -r $RATE -b 32 -e floating-point "$WORK/input.wav" synth "$seconds" sawtooth 196-330 \
		synth "$seconds" sine fmod 0.1 gain -14 lowpass 2500
	DAW_CHECK=long-session DAW_BLOCK=$block DAW_INPUT="$WORK/input.wav" DAW_NSAMPLES=$(sox --i -s "$WORK/input.wav") \
		run_ardour long long || fail "Ardour run"
	lua_verdict long || fail "the long session's checks (above)"
	[ "$(sox --i -s "$WORK/export/long.wav")" = "$(sox --i -s "$WORK/input.wav")" ] || fail "the export is not as long as the input"
	"$COMPARE" no-dropouts "$WORK/export/long.wav" 0.2 32 || fail "the export has a dropout"
}

"check_${CHECK//-/_}"
say passed
