#!/usr/bin/env bash
# The LV2 in PipeWire's filter-chain, the way Linux users duck the desktop's audio under a microphone: a
# private headless PipeWire (dummy driver, a null sink), the filter-chain configuration the README shows
# with depth and sensitivity set from it, a tone on the main inputs and the same tone louder on the
# sidechain. The main tone must come out ducked by the sidechain and untouched without it.
#   pipewire-filter-chain.sh <the LV2 bundle> <plug-in URI>
# Exits 77 (skipped) when PipeWire, WirePlumber or sox is not installed.
set -euo pipefail
bundles=$(dirname "$1") uri=$2
for tool in pipewire wireplumber pw-play pw-record pw-cli pw-link dbus-run-session sox soxi; do
  command -v "$tool" > /dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
chmod 700 "$work"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2> /dev/null || true; done; wait 2> /dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
export XDG_RUNTIME_DIR=$work PIPEWIRE_RUNTIME_DIR=$work LV2_PATH=$bundles PIPEWIRE_DEBUG=1 HOME=$work
unset DBUS_SESSION_BUS_ADDRESS

cat > "$work/daemon.conf" <<EOF
context.properties = { core.daemon = true core.name = pipewire-0 default.clock.rate = 48000 }
context.spa-libs = { audio.convert.* = audioconvert/libspa-audioconvert support.* = support/libspa-support }
context.modules = [
  { name = libpipewire-module-protocol-native }
  { name = libpipewire-module-access }
  { name = libpipewire-module-metadata }
  { name = libpipewire-module-spa-node-factory }
  { name = libpipewire-module-client-node }
  { name = libpipewire-module-adapter }
  { name = libpipewire-module-link-factory }
]
context.objects = [
  { factory = spa-node-factory args = { factory.name = support.node.driver node.name = dummy-driver priority.driver = 8000 } }
  { factory = adapter args = { factory.name = support.null-audio-sink node.name = qsp-test-sink
                               media.class = Audio/Sink audio.position = [ FL FR ] } }
]
EOF

# The configuration a user writes (see the README): music on the main inputs, the microphone on the
# sidechain, the plug-in's values as controls.
cat > "$work/duck.conf" <<EOF
context.modules = [
  { name = libpipewire-module-protocol-native }
  { name = libpipewire-module-client-node }
  { name = libpipewire-module-adapter }
  { name = libpipewire-module-filter-chain
    args = {
      node.description = "Ducked music"
      filter.graph = {
        nodes = [
          { type = lv2 name = duck plugin = "$uri" control = { depth = 12.0 sensitivity = -60.0 } }
        ]
        inputs = [ "duck:audio_in_1" "duck:audio_in_2" "duck:sidechain_l" "duck:sidechain_r" ]
        outputs = [ "duck:audio_out_1" "duck:audio_out_2" ]
      }
      capture.props = { node.name = qsp-duck media.class = Audio/Sink audio.position = [ FL FR RL RR ] }
      playback.props = { node.name = qsp-duck.output audio.position = [ FL FR ] target.object = qsp-test-sink
                         node.dont-reconnect = true }
    }
  }
]
EOF

# Waits up to 30 s for a command to succeed; on a timeout, says what did not happen and shows the logs.
await() {
  local what=$1; shift
  for _ in $(seq 150); do "$@" > /dev/null 2>&1 && return 0; sleep 0.2; done
  echo "$what did not happen within 30 s"; tail -n 20 "$work"/*.log; exit 1
}

pipewire -c "$work/daemon.conf" > "$work/daemon.log" 2>&1 & pids+=($!)
await "the PipeWire daemon's start" pw-cli info 0
dbus-run-session -- wireplumber > "$work/wireplumber.log" 2>&1 & pids+=($!)
await "the session manager's start" sh -c 'pw-cli ls Client | grep -qi wireplumber'
pipewire -c "$work/duck.conf" > "$work/duck.log" 2>&1 & pids+=($!)
await "the filter-chain's sink with its sidechain inputs" sh -c 'pw-link -i | grep -q "qsp-duck:playback_RR"'

# 100 Hz on the main inputs; the sidechain silent, then the same tone 12 dB louder.
sox -n -r 48000 -c 1 "$work/main.wav" synth 3 sine 100 vol 0.125
sox -n -r 48000 -c 1 "$work/silence.wav" trim 0 3
sox -n -r 48000 -c 1 "$work/tone.wav" synth 3 sine 100 vol 0.5
sox -M "$work/main.wav" "$work/main.wav" "$work/silence.wav" "$work/silence.wav" "$work/alone.wav"
sox -M "$work/main.wav" "$work/main.wav" "$work/tone.wav" "$work/tone.wav" "$work/ducked.wav"
sox -M "$work/main.wav" "$work/main.wav" "$work/music.wav"

# The level of what reaches the sink while one file plays through the filter, in dBFS (the middle second).
# A 4-channel file goes to the inputs in order; a stereo one is played as a music player would.
level() {
  local file=$1 channels
  channels=$(soxi -c "$work/$file.wav")
  pw-record --target qsp-test-sink -P '{ stream.capture.sink = true }' --rate 48000 --channels 2 "$work/$file.out.wav" \
    > /dev/null 2>&1 & local recorder=$!
  sleep 0.5
  if [ "$channels" = 4 ]; then
    pw-play --target qsp-duck --channels 4 --channel-map FL,FR,RL,RR -P '{ node.dont-reconnect = true }' "$work/$file.wav"
  else
    pw-play --target qsp-duck -P '{ node.dont-reconnect = true }' "$work/$file.wav"
  fi
  sleep 0.3
  kill "$recorder"; wait "$recorder" 2> /dev/null || true
  sox "$work/$file.out.wav" -n trim 1.5 1 stats 2>&1 | awk '/RMS lev dB/ { print $4 }'
}

alone=$(level alone)
ducked=$(level ducked)
music=$(level music)
echo "main tone alone: $alone dBFS, with the sidechain: $ducked dBFS, from a stereo player: $music dBFS"
python3 - "$alone" "$ducked" "$music" <<'EOF'
import sys
alone, ducked, music = (float(v) for v in sys.argv[1:])
# The tone alone passes at its level (-21 dBFS RMS); with the louder tone on the sidechain it ducks by
# the 12 dB depth the configuration sets (24 dB, the default, would mean the control never arrived).
if not -23.0 < alone < -19.0:
    sys.exit(f"the main tone did not pass the filter at its level: {alone} dBFS")
if not 10.0 < alone - ducked < 14.0:
    sys.exit(f"the sidechain ducked the main tone by {alone - ducked:.1f} dB, not by the configured 12 dB depth")
# A stereo player's channels go to the main inputs only (PipeWire does not spread them to the rear, the
# sidechain): the music is not ducked by itself.
if abs(music - alone) > 1.0:
    sys.exit(f"a stereo player's music came out at {music} dBFS, not as the tone alone at {alone} dBFS")
EOF
