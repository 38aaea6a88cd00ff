#!/usr/bin/env bash
# Builds Velmora Quellspan, installs the plug-ins where Linux hosts look for them and the renderer on
# the PATH, then ducks the built-in demo bass line by its kick pattern with the renderer. One line per
# stage; each stage's full output is in build/logs/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/stages.sh

demo="$root/demo"

install_everything() {
  mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$HOME/.local/bin"
  # Earlier versions installed the LV2 bundle under a name with a space.
  rm -rf "$HOME/.vst3/$(basename "$qsp_vst3_bundle")" "$HOME/.lv2/$qsp_lv2_bundle_name" \
         "$HOME/.lv2/Velmora Quellspan.lv2"
  cp -R "$qsp_vst3_bundle" "$HOME/.vst3/"
  cp -R "$qsp_lv2_bundle" "$HOME/.lv2/$qsp_lv2_bundle_name"
  # The factory presets for VST3 hosts' preset lists (the LV2 bundle carries its own).
  mkdir -p "$HOME/.vst3/presets"
  rm -rf "$HOME/.vst3/presets/Velmora/Velmora Quellspan"
  cp -R "$qsp_vst3_presets"/. "$HOME/.vst3/presets/"
  install -m 755 "$qsp_standalone" "$HOME/.local/bin/velmora-quellspan"
  install -m 755 "$qsp_render" "$HOME/.local/bin/quellspan-render"
}

# Other copies of the product where hosts look for plug-ins (the package's in /usr/lib, an older copy
# elsewhere): a host may then take parts from either copy, so the user should know and keep one.
other_installations() {
  local dir bundle
  local vst3_dirs=("$HOME/.vst3" /usr/lib/vst3 /usr/local/lib/vst3)
  local lv2_dirs=("$HOME/.lv2" /usr/lib/lv2 /usr/local/lib/lv2 /usr/lib/x86_64-linux-gnu/lv2)
  IFS=: read -r -a extra <<< "${VST3_PATH:-}"; vst3_dirs+=("${extra[@]}")
  IFS=: read -r -a extra <<< "${LV2_PATH:-}"; lv2_dirs+=("${extra[@]}")
  for dir in "${vst3_dirs[@]}"; do
    [ -n "$dir" ] && [ -d "$dir" ] || continue
    bundle="$dir/$(basename "$qsp_vst3_bundle")"
    [ -d "$bundle" ] && [ "$(realpath "$dir")" != "$(realpath "$HOME/.vst3")" ] && echo "$bundle"
  done
  for dir in "${lv2_dirs[@]}"; do
    [ -n "$dir" ] && [ -d "$dir" ] || continue
    [ "$(realpath "$dir")" = "$(realpath "$HOME/.lv2")" ] && continue
    { grep -l -s -F "<urn:velmora:quellspan>" "$dir"/*.lv2/manifest.ttl || true; } | xargs -r -n1 dirname
  done | sort -u
  return 0
}

# The demo: synthesised material (no recordings), ducked with the "Kick to Bass - Tight" preset.
render_demo() {
  build/release/bin/quellspan-demo-material "$demo"
  "$HOME/.local/bin/quellspan-render" --main "$demo/bass.wav" --sidechain "$demo/kick.wav" \
    --out "$demo/bass-ducked.wav" --preset "Kick to Bass - Tight" \
    --report "$demo/report.json" --plot "$demo/reduction.png"
  # The plug-in's window as it looks while the demo plays, just after a kick.
  build/release/bin/quellspan-editor-snapshot "$demo/editor.png"
}

./scripts/setup.sh
# Only what is installed and run here; the test command builds the tests and benchmarks.
./scripts/build.sh release --target release_contents quellspan-demo-material quellspan-editor-snapshot
source build/release/artefacts.sh   # where the build put each part
run_stage "run: install plug-ins and tools" run-install install_everything
others=$(other_installations)
if [ -n "$others" ]; then
  echo "run: note: another installation of Velmora Quellspan is where hosts look for plug-ins:"
  echo "$others" | sed 's/^/  /'
  echo "  Hosts may load parts of either copy; keep one (remove the package, or delete the other bundles)."
fi
run_stage "run: render the demo" run-demo render_demo

echo
echo "Installed:"
echo "  VST3        $HOME/.vst3/$(basename "$qsp_vst3_bundle")"
echo "  LV2         $HOME/.lv2/$qsp_lv2_bundle_name"
echo "  Presets     $HOME/.vst3/presets/Velmora/Velmora Quellspan (VST3; LV2's are in its bundle)"
echo "  Standalone  $HOME/.local/bin/velmora-quellspan"
echo "  Renderer    $HOME/.local/bin/quellspan-render"
echo
echo "Demo in $demo:"
echo "  main        bass.wav          (bass line, stereo)"
echo "  sidechain   kick.wav          (kick pattern, mono)"
echo "  output      bass-ducked.wav   (preset \"Kick to Bass - Tight\")"
echo "  report      report.json"
echo "  picture     reduction.png"
echo "  window      editor.png        (the plug-in's window while the demo plays)"
python3 - "$demo/report.json" <<'PY'
import json, sys
from decimal import Decimal, ROUND_HALF_UP

def one_decimal(x):
    # Ties away from zero, as the plug-in shows numbers.
    d = Decimal(repr(x)).quantize(Decimal("0.1"), rounding=ROUND_HALF_UP)
    return str(abs(d) if d == 0 else d)

t = json.load(open(sys.argv[1]))["transparency"]
def mean_reduction(low, high):
    bands = [b for b in t["thirdOctaveBands"] if low <= b["centreHz"] <= high]
    return sum(b["meanDb"] for b in bands) / len(bands), max(b["p95Db"] for b in bands)
kick, kick95 = mean_reduction(40, 125)
top, top95 = mean_reduction(1000, 20000)
print(f"  Kick band (40-125 Hz): {one_decimal(kick)} dB average reduction (95th percentile {one_decimal(kick95)} dB)")
print(f"  Above 1 kHz:           {one_decimal(top)} dB average reduction (95th percentile {one_decimal(top95)} dB)")
PY
