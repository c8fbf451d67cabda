# shellcheck shell=bash
# The frame of a stepwise end-to-end test (sourced): a time budget below ctest's, steps run by
# name, each failure logged with a screenshot of the moment, and the tally at the end.
# The test sets art (the artifacts' folder) and defines steps_shot FILE before calling these.
# shellcheck disable=SC2154  # art is the test's

STEP=start
failed=()
started=$SECONDS
watchdog=""

log() { printf '[%3ds] %s\n' $((SECONDS - started)) "$*"; }

# Records the failure of the current step and keeps a screenshot of it.
fail() {
  log "FAIL [$STEP]: $*"
  steps_shot "$art/fail-$STEP.png" 2>/dev/null && log "  screenshot: $art/fail-$STEP.png"
  failed+=("$STEP")
  return 1
}

run_step() {
  STEP=$1
  log "step $1"
  "step_$1"
}

# steps_budget SECS: ends the test with a failure after SECS, so that a stuck run still cleans up
# after itself (its EXIT trap runs) before ctest's TIMEOUT kills it.
steps_budget() {
  local budget=$1
  ( trap 'kill "$s" 2>/dev/null; exit 0' TERM; sleep "$budget" & s=$!; wait "$s"; kill -USR1 $$ ) &
  watchdog=$!
  # shellcheck disable=SC2064  # the budget is known now
  trap "fail 'out of time: the whole test may take $budget s'; exit 1" USR1
}

steps_stop_budget() { [ -z "$watchdog" ] || kill "$watchdog" 2>/dev/null; }

# The tally; the test's status.
steps_result() {
  log "finished in $((SECONDS - started)) s; artifacts in $art"
  if ((${#failed[@]})); then
    log "FAILED steps: ${failed[*]}"
    return 1
  fi
  log "all steps passed"
}
