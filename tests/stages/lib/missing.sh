# Sourced by the stages: the one rule for a tool or capability that a stage
# lacks. Under CI (CI=true) it must be there, so its absence is a failure;
# elsewhere what needs it is skipped. Either way the reason is said.

# lacking WHY: prints "FAILED: WHY" and returns 1 under CI; elsewhere prints
# "skipped: WHY" and returns 0. A stage that cannot go on ends with
# `lacking WHY; exit`, a part of one adds a failure when it returns 1.
lacking()
{
  if [ "${CI:-}" = true ]; then
    echo "FAILED: $1 (CI must have it)" >&2
    return 1
  fi
  echo "skipped: $1"
}
