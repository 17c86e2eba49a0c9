#!/usr/bin/env bash
# Puts back the lane, stopped, from the newest ~/lane-backup-<day>-<time>.tar.gz that reads back
# whole, saying which it restored and which it passed over and why. Each is checked newest first,
# then unpacked beside the data folder; nothing is moved until one is whole there. Then the lane's
# own log goes into it, the data folder is set aside by the day and time of the restore (beside an
# earlier one, never inside it) and the unpacked one takes its place, with its machine secret
# where that differs (the one there set aside likewise).
set -euo pipefail
source "$(dirname "$0")/lane-archive.sh"
umask 077
find_lane_folders
hold_lane restore

shopt -s nullglob
backups=("$home"/lane-backup-????-??-??-??????.tar.gz)
if ((${#backups[@]} == 0)); then
  echo "no backup to restore: $home holds no lane-backup-<day>-<time>.tar.gz; nothing was moved" >&2
  exit 1
fi

staging=""
trap 'rm -rf -- "$staging"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir -p -- "$(dirname "$lane")"

# The newest backup by its name (the day and time it was made, which a copy keeps) that reads back
# whole and unpacks whole, unpacked in $staging.
restoring=""
for ((i = ${#backups[@]} - 1; i >= 0; i--)); do
  backup=${backups[i]}
  archive_problem "$backup"
  if [[ -z $problem ]]; then
    staging=$(mktemp -d "$lane.restoring-XXXXXX")
    if ! said=$(tar -xzf "$backup" -C "$staging" --no-same-owner --no-same-permissions 2>&1); then
      problem="it could not be unpacked (${said##*$'\n'})"
    elif [[ ! -s $staging/$archived_lane/lane.db ]]; then
      problem="its lane.db is empty"
    fi
  fi
  if [[ -z $problem ]]; then
    restoring=$backup
    break
  fi
  echo "passed over $backup: $problem"
  rm -rf -- "$staging"
  staging=""
done
if [[ -z $restoring ]]; then
  echo "no backup reads back whole, so none was restored; nothing was moved" >&2
  exit 1
fi
echo "restoring $restoring"

stamp=$(date +%F-%H%M%S)
# Where $1 is set aside: named by the day and time of the restore, and never an earlier one's.
aside_of() {
  local name=$1.before-restore-$stamp n=1
  while [[ -e $name || -L $name ]]; do
    n=$((n + 1))
    name=$1.before-restore-$stamp-$n
  done
  echo "$name"
}

restored=$staging/$archived_lane
# The lane's own log says what happened since the backup and why it was restored: it stays.
if [[ -f $lane/logs/varnetica-pos.log ]]; then
  mkdir -p -- "$restored/logs"
  cp --remove-destination -p -- "$lane/logs/varnetica-pos.log" "$restored/logs/"
fi
# The database key is sealed with the machine secret it was backed up with.
if [[ -n $archived_config ]] && ! cmp -s -- "$staging/$archived_config/machine.secret" "$config/machine.secret"; then
  if [[ -e $config || -L $config ]]; then
    config_aside=$(aside_of "$config")
    mv -T -- "$config" "$config_aside"
    echo "the machine secret as it stood is in $config_aside"
  fi
  mkdir -p -- "$(dirname "$config")"
  mv -T -- "$staging/$archived_config" "$config"
fi
if [[ -e $lane || -L $lane ]]; then
  aside=$(aside_of "$lane")
  mv -T -- "$lane" "$aside"
  echo "the lane as it stood is in $aside"
fi
mv -T -- "$restored" "$lane"
sync
echo "restored $restoring into $lane"
