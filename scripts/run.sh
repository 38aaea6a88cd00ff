#!/usr/bin/env bash
# Builds Velmora Quellspan and installs the plug-ins where Linux hosts look for them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

./scripts/setup.sh
./scripts/build.sh release

artefacts="build/release/VelmoraQuellspan_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$HOME/.local/bin"
rm -rf "$HOME/.vst3/Velmora Quellspan.vst3" "$HOME/.lv2/Velmora Quellspan.lv2"
cp -R "$artefacts/VST3/Velmora Quellspan.vst3" "$HOME/.vst3/"
cp -R "$artefacts/LV2/Velmora Quellspan.lv2" "$HOME/.lv2/"
install -m 755 "$artefacts/Standalone/Velmora Quellspan" "$HOME/.local/bin/velmora-quellspan"

echo "Installed:"
echo "  VST3        $HOME/.vst3/Velmora Quellspan.vst3"
echo "  LV2         $HOME/.lv2/Velmora Quellspan.lv2"
echo "  Standalone  $HOME/.local/bin/velmora-quellspan"
