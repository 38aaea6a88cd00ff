# Sourced by the other scripts: runs each stage with its output in a log under build/logs and shows one
# line per stage. On a terminal the line carries a live progress indication (ninja's and CTest's step
# counts, or the elapsed time); when a stage fails, the end of its log and the log's path are printed.
#   QSP_VERBOSE=1 ./scripts/test.sh   streams every stage's full output as well
stage_log_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/logs"
stage_tail_lines=40

stage_clock() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

# "[ 42%] 1:05": from the last step count in the log ("[12/80]" from ninja, "3/9 Test" from CTest), else
# from the expected duration, else the elapsed time alone.
stage_progress() {
  local log=$1 elapsed=$2 expected=$3 step
  step=$(tail -c 4096 "$log" 2>/dev/null | tr '\r' '\n' \
         | grep -oE '^\[[0-9]+/[0-9]+\]|^ *[0-9]+/[0-9]+ Test' | tail -n 1 | grep -oE '[0-9]+/[0-9]+' || true)
  if [ -n "$step" ] && [ "${step#*/}" -gt 0 ]; then
    printf '[%3d%%] ' $((100 * ${step%/*} / ${step#*/}))
  elif [ "$expected" -gt 0 ]; then
    printf '[%3d%%] ' $((elapsed >= expected ? 99 : 100 * elapsed / expected))
  fi
  stage_clock "$elapsed"
}

# Redraws the stage's line until killed, or until the script that started it has gone.
stage_monitor() {
  local title=$1 log=$2 start=$3 expected=$4 owner=$5
  while kill -0 "$owner" 2>/dev/null; do
    printf '\r\033[K%-44s %s' "$title" "$(stage_progress "$log" $((SECONDS - start)) "$expected")"
    sleep 0.5
  done
}

# run_stage [--expect SECONDS] TITLE LOG-NAME COMMAND...
# The command (a program or a shell function) runs in the foreground, with errexit, so Ctrl-C and
# failures behave as without the wrapper.
run_stage() {
  local expected=0
  if [ "$1" = "--expect" ]; then expected=$2; shift 2; fi
  local title=$1 log="$stage_log_dir/$2.log" start=$SECONDS status monitor=""
  shift 2
  mkdir -p "$stage_log_dir"

  if [ "${QSP_VERBOSE:-0}" = 1 ]; then
    echo "== $title"
  elif [ -t 1 ]; then
    stage_monitor "$title" "$log" "$start" "$expected" $$ &
    monitor=$!
  fi

  set +e
  if [ "${QSP_VERBOSE:-0}" = 1 ]; then
    (set -e; "$@") 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
  else
    (set -e; "$@") >"$log" 2>&1 </dev/null
    status=$?
  fi
  set -e

  if [ -n "$monitor" ]; then
    kill "$monitor" 2>/dev/null || true
    wait "$monitor" 2>/dev/null || true
    printf '\r\033[K'
  fi

  local took
  took=$(stage_clock $((SECONDS - start)))
  if [ "$status" -eq 0 ]; then
    printf '%-44s ok (%s)\n' "$title" "$took"
    return 0
  fi

  printf '%-44s FAILED (exit %d after %s)\n' "$title" "$status" "$took"
  echo "---- last $stage_tail_lines lines of $log"
  tail -n "$stage_tail_lines" "$log"
  echo "---- full log: $log"
  return "$status"
}
