#!/bin/sh
# Runs the given command with a private PulseAudio server whose devices are a null sink named
# "dictation" and a microphone "microphone" that hears that sink's monitor: what is played into
# the sink is what a recorder hears, and silence otherwise. Nothing touches the user's own server.
set -eu
scratch=$(mktemp -d)
mkdir -p "$scratch/home" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/home/.config"
socket="$scratch/runtime/native"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes --log-target=stderr --log-level=error \
  -L "module-native-protocol-unix socket=$socket auth-anonymous=1" \
  -L "module-null-sink sink_name=dictation" \
  -L "module-remap-source master=dictation.monitor source_name=microphone" 2>"$scratch/pulse.log" &
server=$!
cleanup() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
export PULSE_SERVER="unix:$socket"
i=0
until pactl info >/dev/null 2>&1; do
  i=$((i + 1))
  if [ "$i" -gt 200 ]; then echo "with_sound_server: the sound server did not start" >&2; cat "$scratch/pulse.log" >&2; exit 1; fi
  sleep 0.05
done
pactl set-default-source microphone
status=0
"$@" || status=$?
exit "$status"
