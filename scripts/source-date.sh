# Sourced by the build and packaging scripts: the last commit's time stands for "now" wherever a build
# would record one (compilers' __DATE__, archive and file time stamps), so a commit builds the same files
# at any time in any folder. A copy without git history brings its own SOURCE_DATE_EPOCH.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$(dirname "${BASH_SOURCE[0]}")/.." log -1 --format=%ct 2>/dev/null || true)
fi
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  export SOURCE_DATE_EPOCH
else
  unset SOURCE_DATE_EPOCH
fi
