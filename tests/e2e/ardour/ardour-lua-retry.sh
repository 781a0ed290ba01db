#!/usr/bin/env bash
# ardour_lua (ardour-home.sh) with a stand-in for Ardour's Lua interpreter, so without Ardour:
# the stand-in writes an export and a recorder's take (unfinished, as NAME.tmp, until it closes),
# prints the export's line and then, on the attempts a case lists, dies by SIGABRT the way
# Ardour 7.3 does in its close. A case passes when ardour_lua tried as often as it should and
# left the export folder and the data folder as the last attempt made them on top of what was
# there before the first: the earlier take byte for byte with its time, no trace of a dead
# attempt. Ardour counts only when it ended by itself with exit status 0 after its line, or with
# --final-at-line when it printed its line at all.
#   ardour-lua-retry.sh WORKDIR
# Exit codes: 0 passed, 1 failed, 2 usage.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -eq 1 ] || { sed -n '10p' "$0" >&2; exit 2; }
work="$1"
rm -rf "$work"; mkdir -p "$work"
. "$here/ardour-home.sh"
ardour_retry_pause=0

lua="$work/stand-in-lua"
cat > "$lua" <<'SH'
#!/usr/bin/env bash
# Attempt N (counted in $TL_CALLS): an export and a take; dies after its line when N is in
# $TL_DIE, prints no line when N is in $TL_MUTE; else finishes the take and ends with 0.
n=$(( $(cat "$TL_CALLS" 2>/dev/null || echo 0) + 1 )); echo $n > "$TL_CALLS"
mkdir -p "$TL_OUT" "$TL_DATA"
echo "attempt $n" > "$TL_OUT/render-$n.wav"
echo "take of attempt $n" > "$TL_DATA/take.wav.tmp$$-$n"
case " $TL_MUTE " in *" $n "*) exit 0 ;; esac
echo "tl: export ok: true"
case " $TL_DIE " in *" $n "*) kill -ABRT $$ ;; esac
mv "$TL_DATA/take.wav.tmp$$-$n" "$TL_DATA/take.wav"
SH
chmod +x "$lua"

fail=0
# name | ardour_lua's options | attempts that die after the export | attempts without the
# export's line | ardour_lua's status | attempts made | the attempt whose files stay
while IFS='|' read -r name options die mute status calls last; do
  d="$work/$name"; mkdir -p "$d/out/session" "$d/data"
  echo "the session" > "$d/out/session/tl.ardour"
  echo "an earlier take" > "$d/data/take-1.wav"; touch -d 2021-01-01 "$d/data/take-1.wav"
  cp -a "$d/data" "$d/data-before"; cp -a "$d/out" "$d/out-before"
  TL_CALLS="$d/calls" TL_DIE="$die" TL_MUTE="$mute" TL_OUT="$d/out" TL_DATA="$d/data" \
    ardour_lua $options tl_session.lua "$d/session.log" "$d/out" "$d/data" > "$d/ardour_lua.log" 2>&1
  got_status=$?; got_calls=$(cat "$d/calls")
  result="ardour_lua $got_status after $got_calls attempts"
  ok=1
  [ "$got_status" = "$status" ] && [ "$got_calls" = "$calls" ] || ok=0
  if [ "$status" = 0 ] && [[ " $die " != *" $last "* ]]; then
    # What was there before, exactly, and only the last attempt's files beside it.
    echo "attempt $last" > "$d/out-before/render-$last.wav"
    echo "take of attempt $last" > "$d/data-before/take.wav"
    touch -r "$d/out/render-$last.wav" "$d/out-before/render-$last.wav" 2> /dev/null
    touch -r "$d/data/take.wav" "$d/data-before/take.wav" 2> /dev/null
    touch -r "$d/out" "$d/out-before"; touch -r "$d/data" "$d/data-before"
    for f in out data; do
      diff -r "$d/$f-before" "$d/$f" > /dev/null &&
        [ "$(cd "$d/$f-before" && find . -printf '%p %T@ %m\n' | sort)" = "$(cd "$d/$f" && find . -printf '%p %T@ %m\n' | sort)" ] ||
        { ok=0; result+="; $f differs: $(cd "$d/$f" && find . -type f -printf '%p ' | sort)"; }
    done
  fi
  [ $ok = 1 ] && echo "ok: $name: $result" || { echo "FAIL: $name: $result (expected $status after $calls)"; fail=1; }
  [ -e "$d/session.log.before" ] && { echo "FAIL: $name: ardour_lua left its saved copy"; fail=1; }
done <<'CASES'
first-attempt||||0|1|1
death-in-close-twice||1 2||0|3|3
no-export-line||2|1|0|3|3
death-every-time||1 2 3 4 5||1|5|
final-at-line-death-in-close|--final-at-line|1||0|1|1
final-at-line-no-export-line|--final-at-line||1 2|0|3|3
CASES
[ $fail = 0 ] && echo "passed: ardour_lua retries Ardour from the state before its first attempt ($work)"
exit $fail
