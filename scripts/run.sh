#!/usr/bin/env bash
# Builds Velmora Quellspan, installs the plug-ins where Linux hosts look for them and the renderer on
# the PATH, then ducks the built-in demo bass line by its kick pattern with the renderer. One line per
# stage; each stage's full output is in build/logs/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/stages.sh

artefacts="build/release/VelmoraQuellspan_artefacts/Release"
demo="$root/demo"

install_everything() {
  mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$HOME/.local/bin"
  rm -rf "$HOME/.vst3/Velmora Quellspan.vst3" "$HOME/.lv2/Velmora Quellspan.lv2"
  cp -R "$artefacts/VST3/Velmora Quellspan.vst3" "$HOME/.vst3/"
  cp -R "$artefacts/LV2/Velmora Quellspan.lv2" "$HOME/.lv2/"
  # The factory presets for VST3 hosts' preset lists (the LV2 bundle carries its own).
  mkdir -p "$HOME/.vst3/presets"
  rm -rf "$HOME/.vst3/presets/Velmora/Velmora Quellspan"
  cp -R build/release/presets/vst3/. "$HOME/.vst3/presets/"
  install -m 755 "$artefacts/Standalone/Velmora Quellspan" "$HOME/.local/bin/velmora-quellspan"
  install -m 755 build/release/bin/quellspan-render "$HOME/.local/bin/quellspan-render"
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
./scripts/build.sh release
run_stage "run: install plug-ins and tools" run-install install_everything
run_stage "run: render the demo" run-demo render_demo

echo
echo "Installed:"
echo "  VST3        $HOME/.vst3/Velmora Quellspan.vst3"
echo "  LV2         $HOME/.lv2/Velmora Quellspan.lv2"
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
