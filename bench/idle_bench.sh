#!/usr/bin/env bash
# Idle processor time of the program over a fixed window, signed out and then signed in, against
# the demo service. The program and the service come from a demo-configured build folder (the
# service address and the demo authority are read from its CMake cache). Each round starts the
# program in a fresh home, lets it settle on the sign-in view, measures the window, signs in
# with X input as a user would, waits for the first pulse to reach the service, lets the admin
# page settle and measures the same window again. Processor time is user + system time of the
# program and all its descendants (the WebKit web and network processes), from /proc.
#
#   xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
#     bash bench/idle_bench.sh build/bench-demo [--rounds N] [--window-s S] [--settle-s S]
#
# --gtk-setting NAME=VALUE (repeatable) goes into the fresh home's GTK settings.ini, e.g.
# gtk-enable-animations=false, which WebKit passes on to the pages as the reduced-motion
# preference (no CSS animations), or gtk-cursor-blink=false (a steady text caret).
#
# Needs xdotool, a display and a session bus. Everything it starts is ended on the way out.
set -euo pipefail

usage() {
  echo "usage: idle_bench.sh <demo build folder> [--rounds N] [--window-s S] [--settle-s S] [--gtk-setting NAME=VALUE]..." >&2
  exit 2
}

[[ $# -ge 1 ]] || usage
build=$(cd "$1" && pwd)
shift
rounds=1
window_s=60
settle_s=5
gtk_settings=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --window-s) window_s=$2; shift 2 ;;
    --settle-s) settle_s=$2; shift 2 ;;
    --gtk-setting) gtk_settings+=("$2"); shift 2 ;;
    *) usage ;;
  esac
done

program="$build/belvora-desktop"
service="$build/belvora-demo-service"
cache="$build/CMakeCache.txt"
for file in "$program" "$service" "$cache"; do
  [[ -e $file ]] || { echo "idle_bench: $file is missing; build belvora-desktop and belvora-demo-service there" >&2; exit 1; }
done
[[ -n ${DISPLAY:-} && -n ${DBUS_SESSION_BUS_ADDRESS:-} ]] ||
  { echo "idle_bench: needs a display and a session bus (xvfb-run ... dbus-run-session -- ...)" >&2; exit 1; }
command -v xdotool >/dev/null || { echo "idle_bench: xdotool is missing" >&2; exit 1; }

base_url=$(sed -n 's/^BELVORA_SERVICE_BASE_URL:[A-Z]*=//p' "$cache")
ca_file=$(sed -n 's/^BELVORA_EXTRA_ROOTS:[A-Z]*=//p' "$cache")
port=${base_url##*:}
if [[ ! $base_url =~ ^https://localhost:[0-9]+$ || -z $ca_file ]]; then
  echo "idle_bench: $build is no demo build (service $base_url, extra roots '$ca_file')" >&2
  exit 1
fi
ca_dir=$(dirname "$ca_file")
ticks_per_s=$(getconf CLK_TCK)

# The program's client and web view talk to localhost directly.
unset https_proxy HTTPS_PROXY http_proxy HTTP_PROXY all_proxy ALL_PROXY

work=$(mktemp -d "${TMPDIR:-/tmp}/belvora-idle-XXXXXX")
service_log="$work/service.log"
program_log="$work/program.log"
service_pid=""
program_pid=""
sleeper=""

# Sleeps in the background and waits for it, so that a signal ends the run at once rather
# than after the sleep.
pause() {
  sleep "$1" &
  sleeper=$!
  wait "$sleeper"
  sleeper=""
}

# The process and every descendant of it, one pid a line.
tree_of() {
  ps -e -o pid=,ppid= | awk -v root="$1" '
    { parent[$1] = $2 }
    END {
      if (!(root in parent)) exit
      member[root] = 1
      for (grown = 1; grown;) {
        grown = 0
        for (p in parent) if (!(p in member) && (parent[p] in member)) { member[p] = 1; grown = 1 }
      }
      for (p in member) print p
    }'
}

end_program() {
  [[ -n $program_pid ]] || return 0
  local pids
  pids=$(tree_of "$program_pid")
  # shellcheck disable=SC2086
  [[ -z $pids ]] || kill -KILL $pids 2>/dev/null || true
  kill -KILL -- "-$program_pid" 2>/dev/null || true  # its process group, for any stray
  wait "$program_pid" 2>/dev/null || true
  program_pid=""
}

clean_up() {
  [[ -z $sleeper ]] || kill "$sleeper" 2>/dev/null || true
  end_program
  if [[ -n $service_pid ]]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap clean_up EXIT
trap 'exit 130' INT TERM HUP

fail() {
  echo "idle_bench: $*" >&2
  echo "--- service, last lines:" >&2
  tail -n 15 "$service_log" >&2 || true
  echo "--- program, last lines:" >&2
  tail -n 15 "$program_log" >&2 || true
  exit 1
}

# How many requests for the path the service has answered so far.
count() { grep -c -- " $1 -> " "$service_log" || true; }

# Waits up to $2 seconds until the service has answered more than $3 (default 0) requests for $1.
wait_for_request() {
  local path=$1 deadline=$((SECONDS + $2)) before=${3:-0}
  while ((SECONDS < deadline)); do
    (($(count "$path") > before)) && return 0
    sleep 0.2
  done
  return 1
}

# "pid name ticks" for every process of the tree; ticks are user + system time, with that of
# reaped children.
cpu_snapshot() {
  local pid stat rest name fields
  for pid in $(tree_of "$program_pid"); do
    stat=$(cat "/proc/$pid/stat" 2>/dev/null) || continue
    rest=${stat##*) }
    name=${stat#*(}
    name=${name%)*}
    read -r -a fields <<<"$rest"
    echo "$pid ${name// /_} $((fields[11] + fields[12] + fields[13] + fields[14]))"
  done
}

# Measures the window into the file $1: "<seconds of CPU> <pulses>" on the first line, then one
# line per process "<name> <seconds>".
measure_window() {
  local before after pulses_before pulses_after
  before=$(cpu_snapshot)
  pulses_before=$(count /desktop/api/pulse)
  pause "$window_s"
  after=$(cpu_snapshot)
  pulses_after=$(count /desktop/api/pulse)
  kill -0 "$program_pid" 2>/dev/null || fail "the program ended during the window"
  awk -v tck="$ticks_per_s" -v pulses=$((pulses_after - pulses_before)) '
    NR == FNR { start[$1] = $3; next }
    { used[$2] += $3 - ($1 in start ? start[$1] : 0); total += $3 - ($1 in start ? start[$1] : 0) }
    END {
      printf "%.2f %d\n", total / tck, pulses
      for (n in used) printf "%s %.2f\n", n, used[n] / tck
    }' <(echo "$before") <(echo "$after") >"$1"
}

# X input as a user at the screen gives it; a step that hangs is given up.
x() { timeout 10 xdotool "$@" || fail "xdotool $1 failed"; }

# Types the demo account into the sign-in view and submits it, again from a known focus until
# the service sends the window on (the view may still be on its way when the first try comes).
sign_in() {
  local window=$1 email password logins deadline=$((SECONDS + 90))
  email=$(sed -n 's/^Demo account: \(.*\) \/ .*$/\1/p' "$service_log")
  password=$(sed -n 's/^Demo account: .* \/ \(.*\)$/\1/p' "$service_log")
  [[ -n $email && -n $password ]] || fail "the service named no demo account"
  while ((SECONDS < deadline)); do
    logins=$(count /desktop/api/login)
    x windowfocus --sync "$window"
    x mousemove --window "$window" 8 8 click 1
    x key --delay 30 Tab Tab Tab ctrl+a
    x type --delay 30 -- "$email"
    x key --delay 30 Tab ctrl+a
    x type --delay 30 -- "$password"
    x key --delay 30 Return
    wait_for_request /desktop/enter 3 && return 0
    if (($(count /desktop/api/login) > logins)) && wait_for_request /desktop/enter 10; then return 0; fi
  done
  fail "the typed sign-in never reached /desktop/enter"
}

start_service() {
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "idle_bench: port $port is taken (another demo service or benchmark?)" >&2
    exit 1
  fi
  "$service" --dir "$ca_dir" --port "$port" --log-requests >"$service_log" 2>&1 &
  service_pid=$!
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
    kill -0 "$service_pid" 2>/dev/null || fail "the demo service did not start"
    sleep 0.1
  done
  fail "the demo service does not listen on $port"
}

# Starts the program in a fresh home, in a process group of its own; waits for its window and
# sets `window` to it.
start_program() {
  local home="$work/home-$1"
  window=""
  mkdir -p "$home"/{config,data,cache,state,runtime}
  chmod 700 "$home/runtime"
  if ((${#gtk_settings[@]})); then
    mkdir -p "$home/config/gtk-3.0"
    printf '[Settings]\n' >"$home/config/gtk-3.0/settings.ini"
    printf '%s\n' "${gtk_settings[@]}" >>"$home/config/gtk-3.0/settings.ini"
  fi
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home/runtime" \
    setsid "$program" >"$program_log" 2>&1 </dev/null &
  program_pid=$!
  for _ in $(seq 150); do
    window=$(xdotool search --onlyvisible --name '^Belvora$' 2>/dev/null | head -n 1 || true)
    [[ -n $window ]] && break
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended before it showed its window"
    sleep 0.2
  done
  [[ -n $window ]] || fail "the program showed no window"
}

print_window() {
  local label=$1 figures=$2
  local total pulses
  read -r total pulses <"$figures"
  printf '  %-10s %6.2f s CPU in %s s, %d pulses;' "$label" "$total" "$window_s" "$pulses"
  tail -n +2 "$figures" | sort | while read -r name seconds; do printf ' %s %s' "$name" "$seconds"; done
  echo
}

start_service
echo "demo service on $base_url; window ${window_s} s after ${settle_s} s settling; $rounds round(s)${gtk_settings[*]:+; GTK settings: ${gtk_settings[*]}}"
out_totals=()
in_totals=()
for round in $(seq "$rounds"); do
  resumes=$(count /desktop/resume)
  start_program "$round"
  # Signed out: the start page has asked the service and gone on to the sign-in view.
  wait_for_request /desktop/resume 30 "$resumes" || fail "the program never reached the service"
  pause "$settle_s"
  measure_window "$work/signed-out"

  pulses=$(count /desktop/api/pulse)
  sign_in "$window"
  wait_for_request /desktop/api/pulse 60 "$pulses" || fail "no pulse reached the service after the sign-in"
  wait_for_request /admin 30 || fail "the admin page was never asked for"
  pause "$settle_s"
  measure_window "$work/signed-in"
  end_program

  echo "round $round:"
  print_window "signed out" "$work/signed-out"
  print_window "signed in" "$work/signed-in"
  out_totals+=("$(head -n 1 "$work/signed-out" | cut -d' ' -f1)")
  in_totals+=("$(head -n 1 "$work/signed-in" | cut -d' ' -f1)")
done

awk -v outs="${out_totals[*]}" -v ins="${in_totals[*]}" -v window="$window_s" '
  function median(list, n,    sorted, i, j, t) {
    for (i = 1; i <= n; i++) sorted[i] = list[i]
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (sorted[j] < sorted[i]) { t = sorted[i]; sorted[i] = sorted[j]; sorted[j] = t }
    return n % 2 ? sorted[(n + 1) / 2] : (sorted[n / 2] + sorted[n / 2 + 1]) / 2
  }
  BEGIN {
    n = split(outs, out, " "); split(ins, in_, " ")
    o = median(out, n); s = median(in_, n)
    printf "median over %d round(s), %s s each: signed out %.2f s CPU (%.2f %% of one core), signed in %.2f s (%.2f %%)\n",
      n, window, o, 100 * o / window, s, 100 * s / window
    printf "ratio signed in / signed out: %s\n", (o > 0 ? sprintf("%.3f", s / o) : "n/a")
  }'
