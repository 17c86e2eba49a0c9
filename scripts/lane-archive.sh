# What scripts/backup.sh and scripts/restore.sh share: where the lane's folders are, keeping a
# running lane out, and what an archive must hold to restore a lane. Sourced, never run.

# The folders as the lane finds them: XDG_DATA_HOME and XDG_CONFIG_HOME where they are full
# paths (a relative one is ignored, as the XDG rules ask), else the home: HOME where it is a full
# path, else the user's own in the system's list. Sets home, lane (the data folder) and config (the
# machine secret's folder).
find_lane_folders() {
  home=${HOME:-}
  [[ $home == /* ]] || home=$(getent passwd "$(id -u)" | cut -d: -f6)
  if [[ $home != /* ]]; then
    echo "no home folder is known for this user (HOME is unset), so the lane's folders are unknown" >&2
    exit 1
  fi
  local data_home=$home/.local/share config_home=$home/.config
  [[ ${XDG_DATA_HOME:-} != /* ]] || data_home=$XDG_DATA_HOME
  [[ ${XDG_CONFIG_HOME:-} != /* ]] || config_home=$XDG_CONFIG_HOME
  # As plain paths (no "//", no trailing "/"): they name the folders inside the archive too.
  lane=$(realpath -ms -- "$data_home/com.varnetica.pos")
  config=$(realpath -ms -- "$config_home/com.varnetica.pos")
  home=$(realpath -ms -- "$home")
}

# Stops the script while a lane runs on the data folder, and keeps one from starting until the
# script ends (a start meanwhile says the lane is already running): a lane holds a lock on its data
# folder while it runs, and on lane.lock in it, as the releases before did. $1 says what to run
# again once the lane is stopped.
hold_lane() {
  local folder_fd file_fd
  [[ -e $lane ]] || return 0
  exec {folder_fd}<"$lane" || exit 1
  flock -n "$folder_fd" || lane_runs "$1"
  # A lane.lock that is a link, or another user's, no lane starts on.
  if [[ -f $lane/lane.lock && ! -L $lane/lane.lock && -r $lane/lane.lock ]]; then
    exec {file_fd}<"$lane/lane.lock" || exit 1
    flock -n "$file_fd" || lane_runs "$1"
  fi
}

lane_runs() {
  echo "Varnetica POS is running on the lane in $lane: stop it (close its window), then run the $1 again; nothing was changed" >&2
  exit 1
}

# Why the archive $1 cannot restore a lane, in `problem` (empty when it reads back whole and holds
# one): the gzip stream whole, and tar's list of it whole, holding one lane's database and
# settings, with the database key and the machine secret that unseals it (where the key comes from
# POS_DB_KEY, there is no key file). Sets archived_lane and archived_config to the two folders'
# names inside it.
archive_problem() {
  local said list lanes secrets
  problem=""
  if ! said=$(gzip -t -- "$1" 2>&1); then
    problem="it does not read back whole (${said##*: })"
    return
  fi
  if ! list=$(tar -tzf "$1" 2>/dev/null); then
    problem="the archive inside it does not read back whole"
    return
  fi
  lanes=$(grep -E '(^|/)com\.varnetica\.pos/lane\.db$' <<<"$list") || true
  secrets=$(grep -E '(^|/)com\.varnetica\.pos/machine\.secret$' <<<"$list") || true
  archived_lane=${lanes%/lane.db}
  archived_config=${secrets%/machine.secret}
  if [[ -z $lanes ]]; then
    problem="it holds no lane.db"
  elif [[ $lanes == *$'\n'* || $secrets == *$'\n'* ]]; then
    problem="it holds more than one lane"
  elif ! grep -qxF "$archived_lane/lane.config.json" <<<"$list"; then
    problem="it holds no lane.config.json beside lane.db"
  elif [[ -z ${POS_DB_KEY:-} ]] && ! grep -qxF "$archived_lane/db.key.dpapi" <<<"$list"; then
    problem="it holds no db.key.dpapi, the key of its lane.db"
  elif [[ -z ${POS_DB_KEY:-} && -z $secrets ]]; then
    problem="it holds no machine.secret, which unseals db.key.dpapi"
  fi
}
