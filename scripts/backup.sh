#!/usr/bin/env bash
# Backs up the lane, stopped, into ~/lane-backup-<day>-<time>.tar.gz (mode 600): its data folder
# with the machine secret that unseals its database key, found as the lane finds them. The archive
# is written under a name no restore takes (lane-backup-<day>-<time>.partial-XXXXXX) and given its
# own only once it is on the disk and reads back whole, so a backup cut short (a stop, a power cut)
# never passes for a whole one; a name already taken is never written over.
set -euo pipefail
source "$(dirname "$0")/lane-archive.sh"
umask 077
find_lane_folders
if [[ ! -f $lane/lane.db ]]; then
  echo "no lane to back up: $lane holds no lane.db" >&2
  exit 1
fi
hold_lane backup

stamp=$(date +%F-%H%M%S)
archive=$home/lane-backup-$stamp.tar.gz
if [[ -e $archive || -L $archive ]]; then
  echo "$archive is there already (a backup of the same second): run the backup again" >&2
  exit 1
fi
partial=$(mktemp "$home/lane-backup-$stamp.partial-XXXXXX")
# A stop of the backup takes the part written with it; only a kill or a power cut leaves it.
trap 'rm -f -- "$partial"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

folders=("$lane")
[[ ! -d $config ]] || folders+=("$config")
echo "backing up ${folders[0]}${folders[1]:+ and ${folders[1]}}"
tar -czf "$partial" -C / -- "${folders[@]#/}"
# On the disk before it is read back: after a power cut, a name given to it still means a whole archive.
sync -- "$partial"
archive_problem "$partial"
if [[ -n $problem ]]; then
  echo "the backup was not kept: $problem" >&2
  exit 1
fi
if ! ln -T -- "$partial" "$archive"; then
  echo "the backup was not kept: $archive could not be given its name" >&2
  exit 1
fi
rm -f -- "$partial"
trap - EXIT
sync -- "$home"
echo "backed up into $archive: it reads back whole"
