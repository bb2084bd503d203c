#!/usr/bin/env bash
# Prints the one time every packaged file, the cabinet and the installer's
# summary carry, in seconds since 1970: SOURCE_DATE_EPOCH when set, else the
# time of the source tree's last commit. So the same sources and bundle give
# the same bytes on any day and any machine.
# Zip and cabinet times start in 1980, so an earlier date is refused.
set -euo pipefail
if [[ -n ${SOURCE_DATE_EPOCH:-} ]]; then
  date=$SOURCE_DATE_EPOCH
elif ! date=$(git -C "$(dirname "$0")" log -1 --format=%ct 2>/dev/null); then
  echo "source-date: not a git checkout; set SOURCE_DATE_EPOCH to the sources' date" >&2
  exit 1
fi
if ! [[ $date =~ ^[0-9]+$ ]] || ((date < 315619200)); then
  echo "source-date: '$date' is not a time after 1980-01-02 in seconds since 1970" >&2
  exit 1
fi
echo "$date"
