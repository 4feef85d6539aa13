#!/usr/bin/env bash
# The long LAN runs of `qx --net` on loopback, each bounded, each a separate game:
#   four    four peers play 5,000 ticks with commands on every side and chat; equal hashes at the end
#   rejoin  one of four peers is killed outright and comes back with its seat while the others play on
#   stall   a peer that stops (SIGSTOP) is dropped after the host's silence limit; the others finish
#   host    the host is killed outright; its guests give up with a clear message
#   long    a guest rejoins after 50,000 ticks from the host's last save point
#   hostile two guests send wrong state hashes, one before and one after the host's first save point: only
#           they stop and come back with the host's state; a guest's burst of lobby actions costs only it
#           its seat
#   big     eight peers on a 512 x 512 map with 2,000 veskers for 10,000 ticks; a guest that quits comes back
#           to the host's save point at turn 4096; prints the save's size, the host's time for the return
#           and every peer's longest stall
#   hold    a guest stops sending input but keeps its link alive with an old hash every second: the host
#           drops it after the silence limit, the honest guest waits it out without taking its host for
#           lost, and the others finish in step
#   crowd   160 connections from 40 loopback addresses that never say a word, opened again whenever the
#           host closes them: three guests still join, and one killed guest comes back at its first try
#   swarm   the same crowd opened afresh: a player whose Hello comes a second after its connect is seated
#           20 times of 20, and a game of two peers keeps at least 70 % of the speed it has without it
#   copy    a second program with a copy of a guest's seat file takes the seat once; the first is told so,
#           stays out, and the others see one return
#   flood   a guest asks to come back as fast as it can for 10 s: a few returns are taken, the others get
#           a few notes, and the game ends in step
#   computers  four peers and two computer players play 5,000 ticks; equal hashes at the end
#   trickle a guest sends each input only at 80 % of the hold limit after the turn before: the host drops it
#           within twice the limit, everyone is told whom the game waits for, and the others finish in step
#   churn   8 loopback addresses join and close over and over while a lobby fills: the members get a few
#           lobbies a second, the last place stays open, and the guest that comes for it is seated at once
#   slow    a guest sends each input 0.6 s after the turn before, holding the game to a fifth of its speed:
#           everyone is told within seconds whom the game waits for, the host drops it within two hold
#           windows, and the others finish in step
#   talk    160 connections from 40 loopback addresses each say Hello with other game data, over and over:
#           a game of two peers keeps at least 70 % of the speed it has without them, and the host starts no
#           more threads than without them
# `scripts/net-play.sh [STAGE...]` runs the stages named (all by default); status 1 when a check failed.
# QX_PRESET=ci runs the sanitizer build (slower); QX_NET_KEEP=1 keeps the peers' outputs.
set -euo pipefail
source "$(dirname "$0")/net-common.sh"

# The number of players whose carrier target in the final line is above 0.
# Waits (at most 60 s) until the peer playing in folder $1 has been given its seat.
seated() {
  local seat="$work/$1/Config/LanSeat.json" limit=$(($(date +%s) + 60))
  until [ -s "$seat" ] || [ "$(date +%s)" -ge "$limit" ]; do sleep 0.05; done
}

raised() { grep -o '\[.*\]' <<<"$1" | tr -d '[] ' | tr , '\n' | grep -vc '^0$' || true; }

stage_four() {
  local f0=$failures
  echo "== four peers, 5,000 ticks"
  local t=(--ticks 5000)
  peer host host:4 h "${t[@]}" --chat 1000@Hallo
  local host=$last g=()
  for i in 1 2 3; do
    if [ "$i" = 2 ]; then peer "gast$i" "gast$i" "g$i" "${t[@]}" --chat 2500@Moin; else peer "gast$i" "gast$i" "g$i" "${t[@]}"; fi
    g+=("$last")
  done
  local ok=0
  for i in 1 2 3; do finish "${g[$((i - 1))]}" 240 || ok=1; done
  finish "$host" 60 || ok=1
  check "four peers end normally" '[ $ok = 0 ]'
  local want
  want=$(final host)
  check "four peers end at tick 5000 with equal hashes" \
    '[[ "$want" == "Tick 5000 "* ]] && [ "$(final gast1)" = "$want" ] && [ "$(final gast2)" = "$want" ] && [ "$(final gast3)" = "$want" ]'
  # Each player raised its carrier target; the map's four other players are not in the game.
  check "every player's commands took effect" '[ "$(raised "$want")" = 4 ]'
  check "chat reaches every other peer" \
    'grep -q "] Host: Hallo" "$work/gast1.out" && grep -q "] Host: Hallo" "$work/gast3.out" && grep -q "] Gast: Moin" "$work/host.out" && grep -q "] Gast: Moin" "$work/gast3.out"'
  [ "$failures" = "$f0" ] || show host gast1 gast2 gast3
  grep -h " Ticks in " "$work"/host.out "$work"/gast?.out
}

stage_rejoin() {
  local f0=$failures
  echo "== four peers, one killed and back"
  local t=(--ticks 5000)
  peer rhost host:4 rh "${t[@]}"
  local host=$last
  peer ra gast ra "${t[@]}"
  local a=$last
  peer rb gast rb "${t[@]}"
  local b=$last
  peer victim opfer rv "${t[@]}"
  local v=$last
  seated rv
  sleep 1  # well into the game
  kill -KILL "$v" 2>/dev/null || true  # one already gone shows in the checks, not as the run's end
  finish "$v" 10 || true
  peer back rejoin rv "${t[@]}"
  local r=$last ok=0
  for p in "$r" "$a" "$b"; do finish "$p" 240 || ok=1; done
  finish "$host" 60 || ok=1
  check "the others and the returning peer end normally" '[ $ok = 0 ]'
  local want
  want=$(final rhost)
  check "the returning peer ends in step" \
    '[[ "$want" == "Tick 5000 "* ]] && [ "$(final back)" = "$want" ] && [ "$(final ra)" = "$want" ] && [ "$(final rb)" = "$want" ]'
  check "the host and the others see it come back" \
    'grep -q "Gast ist wieder im Spiel." "$work/rhost.out" && grep -q "Gast ist wieder im Spiel." "$work/ra.out"'
  grep -h "nachgespielt" "$work/back.out" || true
  [ "$failures" = "$f0" ] || show rhost ra rb victim back
}

stage_stall() {
  local f0=$failures
  echo "== three peers, one stops (about 20 s)"
  local t=(--ticks 2000)
  peer shost host:3 sh "${t[@]}"
  local host=$last
  peer sa gast sa "${t[@]}"
  local a=$last
  peer stopped gast sb "${t[@]}"
  local s=$last
  seated sb
  # A peer that played its game out before the signal came has ended by now: the checks below say so,
  # and the stages after this one still run.
  kill -STOP "$s" 2>/dev/null || true
  local ok=0
  finish "$a" 120 || ok=1
  finish "$host" 60 || ok=1
  kill -KILL "$s" 2>/dev/null || true
  finish "$s" 10 || true
  check "host and the other guest end normally" '[ $ok = 0 ]'
  check "they end in step" '[[ "$(final shost)" == "Tick 2000 "* ]] && [ "$(final sa)" = "$(final shost)" ]'
  check "the host drops the silent peer" 'grep -q "stumm, Spieler geht" "$work/shost.err"'
  check "the other guest learns that it left" 'grep -q "gast: Meldung 2430" "$work/sa.out"'
  [ "$failures" = "$f0" ] || show shost sa stopped
}

stage_host() {
  local f0=$failures
  echo "== the host is killed (about 35 s)"
  peer khost host:3 kh --ticks 1000000
  local host=$last
  peer ka gast ka --ticks 1000000
  local a=$last
  peer kb gast kb --ticks 1000000
  local b=$last
  seated kb
  sleep 2
  kill -KILL "$host" 2>/dev/null || true
  finish "$host" 10 || true
  local sa=0 sb=0
  finish "$a" 60 || sa=$?
  finish "$b" 60 || sb=$?
  check "both guests end by themselves with an error" '[ $sa = 1 ] && [ $sb = 1 ]'
  check "they say why" \
    'grep -q "Verbindung endgültig verloren bei Tick" "$work/ka.err" && grep -q "Verbindung endgültig verloren bei Tick" "$work/kb.err"'
  check "they tried to return first" 'grep -q "nicht erreichbar, Spiel geht allein weiter" "$work/ka.err"'
  [ "$failures" = "$f0" ] || show ka kb
}

stage_long() {
  local f0=$failures
  echo "== a guest back after 50,000 ticks"
  peer lhost host lh --ticks 60000 --net-save 50000
  local host=$last
  peer quits gast lg --ticks 60000 --quit 100
  local q=$last
  finish "$q" 120 || true
  check "the guest quits" 'grep -q "beende bei Tick" "$work/quits.out"'
  # The host plays on alone; its save at 50,000 says when to come back.
  if wait_line lhost "gespeichert als" 180; then
    peer back50 rejoin lg --ticks 60000
    local r=$last ok=0
    finish "$r" 240 || ok=1
    finish "$host" 60 || ok=1
    check "both end normally" '[ $ok = 0 ]'
    check "the returning guest ends in step at 60,000" \
      '[[ "$(final lhost)" == "Tick 60000 "* ]] && [ "$(final back50)" = "$(final lhost)" ]'
    local replay turns
    replay=$(grep -m1 "nachgespielt" "$work/back50.out" || true)
    turns=$(sed -n 's/^[^:]*: \([0-9]*\) Züge.*/\1/p' <<<"$replay")
    echo "        $replay"
    echo "        the host's save at 50,000: $(find "$work/lh" -type f -name 'Netz-host*' -printf '%s' -quit) bytes"
    check "it got the last save point and the turns after it, not every turn" '[ -n "$turns" ] && [ "$turns" -le 1100 ]'
    check "it kept its connection while catching up" \
      '! grep -q "kommt nicht nach" "$work/back50.err" && ! grep -q "Meldung 2418" "$work/back50.out"'
  else
    check "the host saved at 50,000" false
  fi
  [ "$failures" = "$f0" ] || show lhost quits back50
}

stage_hostile() {
  local f0=$failures
  echo "== two guests send wrong hashes, one bursts in the lobby"
  local t=(--ticks 5000)
  peer fhost host:4 fh "${t[@]}"
  local host=$last
  peer honest gast fa "${t[@]}"
  local a=$last
  # In the lobby before the others: its seat comes only with the start, which waits for them.
  wait_line honest "Gast: Spiel" 60 || true
  sleep 0.5
  peer early gast fe "${t[@]}" --forge-hash 1000
  local e=$last
  peer late gast fl "${t[@]}" --forge-hash 3000
  local l=$last
  local ok=0
  for p in "$a" "$e" "$l"; do finish "$p" 240 || ok=1; done
  finish "$host" 60 || ok=1
  check "every peer ends normally" '[ $ok = 0 ]'
  local want
  want=$(final fhost)
  check "all end in step at 5000, the two that lied included" \
    '[[ "$want" == "Tick 5000 "* ]] && [ "$(final honest)" = "$want" ] && [ "$(final early)" = "$want" ] && [ "$(final late)" = "$want" ]'
  check "the host names both" '[ "$(grep -c "weicht in Zug" "$work/fhost.out")" = 2 ]'
  check "only the liars were told" \
    'grep -q "holt den Stand des Hosts" "$work/early.out" && grep -q "holt den Stand des Hosts" "$work/late.out" && ! grep -q "weicht" "$work/honest.out"'
  check "the honest guest saw both leave and come back" \
    '[ "$(grep -c "gast: Meldung 2430" "$work/honest.out")" -ge 2 ] && [ "$(grep -c "ist wieder im Spiel." "$work/honest.out")" -ge 2 ]'
  check "the early one starts over, the late one from the save point" \
    'grep -q "Spiel von vorn aus der Lobby" "$work/early.out" && grep -q "Spielstand „" "$work/late.out"'
  [ "$failures" = "$f0" ] || show fhost honest early late

  f0=$failures
  # Four places, so that the burst's readiness toggles cannot start the game: the last place is taken only
  # once the burst is over.
  peer bhost host:4 bh --ticks 500
  host=$last
  peer calm gast ba --ticks 500
  a=$last
  # In the lobby before the burst comes.
  wait_line calm "Gast: Spiel" 60 || true
  sleep 0.5
  peer burst gast bs --ticks 500 --burst 400
  local s=$last
  finish "$s" 60 || true
  peer third gast bc --ticks 500
  local c=$last
  peer fourth gast bd --ticks 500
  local d=$last
  ok=0
  for p in "$a" "$c" "$d"; do finish "$p" 120 || ok=1; done
  finish "$host" 60 || ok=1
  check "the guest that burst loses its seat" \
    'grep -q "sendet mehr, als verarbeitet wird" "$work/bhost.err" && grep -q "abgewiesen (Text 2418)" "$work/burst.err" && ! grep -q ": Tick " "$work/burst.out"'
  check "the others play the game in step" \
    '[ $ok = 0 ] && [[ "$(final bhost)" == "Tick 500 "* ]] && [ "$(final calm)" = "$(final bhost)" ] && [ "$(final third)" = "$(final bhost)" ] && [ "$(final fourth)" = "$(final bhost)" ]'
  [ "$failures" = "$f0" ] || show bhost calm burst third fourth
}

stage_big() {
  local f0=$failures
  echo "== eight peers on 512 x 512, one back from the save point"
  local map=map/multiplayer/lan8big.map t=(--ticks 10000)
  peer ghost host:8 gh "${t[@]}"
  local host=$last g=()
  for i in 1 2 3 4 5 6; do
    peer "big$i" gast "g$i" "${t[@]}"
    g+=("$last")
  done
  # Back after the host's save point at turn 4096 (tick 8192), whose save no longer fits one message.
  peer gone gast g7 "${t[@]}" --quit 8400
  local q=$last
  finish "$q" 240 || true
  check "the guest quits after the first save point" 'grep -q "beende bei Tick" "$work/gone.out"'
  peer back rejoin g7 "${t[@]}"
  local r=$last ok=0
  for p in "${g[@]}" "$r"; do finish "$p" 600 || ok=1; done
  finish "$host" 60 || ok=1
  check "every peer ends normally" '[ $ok = 0 ]'
  local want
  want=$(final ghost)
  local same=0
  for n in big1 big2 big3 big4 big5 big6 back; do [ "$(final "$n")" = "$want" ] || same=1; done
  check "all end in step at 10000" '[[ "$want" == "Tick 10000 "* ]] && [ $same = 0 ]'
  # A save larger than one message goes in pieces; this game's save point fits one (the line says which).
  check "the host sent the return" 'grep -q "Wiedereinstieg von Platz [0-9]* in " "$work/ghost.err"'
  grep -h "Wiedereinstieg\|kommt zurück" "$work/ghost.err" || true
  grep -h "nachgespielt\|Spielstand „" "$work/back.out" || true
  grep -h " Ticks in " "$work"/ghost.out "$work"/big?.out "$work/back.out" || true
  [ "$failures" = "$f0" ] || show ghost big1 back
}

stage_hold() {
  local f0=$failures
  echo "== a guest sends no more input, only an old hash every second (about 25 s)"
  local t=(--ticks 2000)
  peer hhost host:3 hh "${t[@]}"
  local host=$last
  peer ha gast ha "${t[@]}"
  local a=$last
  rogue zaeh hold 200
  local z=$last
  local ok=0 zs=0
  finish "$a" 120 || ok=1
  finish "$host" 60 || ok=1
  finish "$z" 30 || zs=$?
  check "host and the honest guest end normally" '[ $ok = 0 ]'
  check "they end in step" '[[ "$(final hhost)" == "Tick 2000 "* ]] && [ "$(final ha)" = "$(final hhost)" ]'
  check "the host drops the peer that holds the turn up" 'grep -q "hält Zug [0-9]* auf, Spieler geht" "$work/hhost.err"'
  check "the honest guest hears of the hold only that the holder left" \
    '[ "$(grep -c "gast: Meldung" "$work/ha.out")" = 1 ] && grep -q "gast: Meldung 2430" "$work/ha.out" && ! grep -q "ist wieder im Spiel\|wiederhergestellt" "$work/ha.out"'
  check "the honest guest never took its host for lost" \
    '! grep -q "Host stumm\|zurück zu" "$work/ha.err"'
  local held
  held=$(sed -n 's/.*getrennt nach \([0-9]*\) ms.*/\1/p' "$work/zaeh.out")
  check "the turn was held for the silence limit, no longer" '[ $zs = 0 ] && [ -n "$held" ] && [ "$held" -le 17000 ]'
  local tries taken
  tries=$(sed -n 's/.*, \([0-9]*\) Rückkehrversuche.*/\1/p' "$work/zaeh.out")
  taken=$(sed -n 's/.*, \([0-9]*\) angenommen.*/\1/p' "$work/zaeh.out")
  check "the holder's seat is not taken back at once" \
    '[ -n "$tries" ] && [ "$tries" -ge 5 ] && [ "$taken" = 0 ] && grep -q "darf noch nicht zurück" "$work/hhost.err"'
  cat "$work/zaeh.out"
  grep -h "hält Zug" "$work/hhost.err" || true
  grep -h " Ticks in " "$work/hhost.out" "$work/ha.out" || true
  [ "$failures" = "$f0" ] || show hhost ha zaeh
}

stage_crowd() {
  local f0=$failures
  echo "== 160 silent connections from 40 addresses; joins and a return get through"
  local t=(--ticks 5000)
  peer chost host:4 ch "${t[@]}"
  local host=$last
  wait_line chost "warte auf" 30 || true
  rogue crowd crowd 600
  local m=$last
  sleep 1
  if ! kill -0 "$m" 2>/dev/null && grep -q "keine zweite Loopback-Adresse" "$work/crowd.out"; then
    echo "skipped: no second loopback address"
    kill -KILL "$host" 2>/dev/null || true
    return
  fi
  peer ca gast ca "${t[@]}"
  local a=$last
  peer cb gast cb "${t[@]}"
  local b=$last
  peer cv opfer cv "${t[@]}"
  local v=$last
  seated cv
  sleep 1
  kill -KILL "$v" 2>/dev/null || true  # gone already when its join was refused
  finish "$v" 10 || true
  peer cback rejoin cv "${t[@]}"
  local r=$last ok=0
  for p in "$r" "$a" "$b"; do finish "$p" 240 || ok=1; done
  finish "$host" 60 || ok=1
  kill -TERM "$m" 2>/dev/null || true
  finish "$m" 10 || true
  check "every guest joined, the returning one at its first try, and all end normally" '[ $ok = 0 ]'
  local want
  want=$(final chost)
  check "all end in step at 5000" \
    '[[ "$want" == "Tick 5000 "* ]] && [ "$(final ca)" = "$want" ] && [ "$(final cb)" = "$want" ] && [ "$(final cback)" = "$want" ]'
  check "the host made room by closing silent connections" 'grep -q "wartende Verbindung [0-9]* geschlossen" "$work/chost.err"'
  echo "        silent connections the host closed to make room:" \
    "$(awk '/wartende Verbindung/ { n++; if (match($0, /und [0-9]+ weitere/)) n += substr($0, RSTART + 4, RLENGTH - 12) } END { print n + 0 }' "$work/chost.err")"
  grep -h "Menge:" "$work/crowd.out" || true
  [ "$failures" = "$f0" ] || show chost ca cb cback
}

stage_swarm() {
  local f0=$failures
  # MS of the peer's "N Ticks in MS ms" line.
  local ms='s/^.*: [0-9]* Ticks in \([0-9]*\) ms .*$/\1/p'
  echo "== 160 silent connections from 40 addresses: late Hellos are seated, the game keeps its speed"
  local t=(--ticks 5000)
  # The speed without the crowd, on this machine now.
  peer shost0 host:2 s0 "${t[@]}"
  local host=$last
  wait_line shost0 "warte auf" 30 || true
  peer sgast0 gast s0g "${t[@]}"
  local g=$last ok=0
  finish "$g" 240 || ok=1
  finish "$host" 60 || ok=1
  check "the game without the crowd ends normally" '[ $ok = 0 ]'
  local alone
  alone=$(sed -n "$ms" "$work/shost0.out" | head -1)

  # Hellos a second late into a lobby under the crowd.
  peer shost1 host:3 s1 "${t[@]}"
  host=$last
  wait_line shost1 "warte auf" 30 || true
  rogue swarm1 crowd 600
  local m=$last
  sleep 1
  if ! kill -0 "$m" 2>/dev/null && grep -q "keine zweite Loopback-Adresse" "$work/swarm1.out"; then
    echo "skipped: no second loopback address"
    kill -KILL "$host" 2>/dev/null || true
    return
  fi
  rogue spaet late 20
  local l=$last ls=0
  finish "$l" 200 || ls=$?
  kill -TERM "$m" 2>/dev/null || true
  finish "$m" 10 || true
  kill -KILL "$host" 2>/dev/null || true
  finish "$host" 10 || true
  check "every Hello sent a second after its connect is seated" \
    '[ $ls = 0 ] && grep -q "^Spät: 20 von 20 " "$work/spaet.out"'
  echo "        $(cat "$work/spaet.out")"
  grep -h "Menge:" "$work/swarm1.out" || true

  # A game of two under a fresh crowd that presses on from before the start to the end.
  peer shost2 host:2 s2 "${t[@]}"
  host=$last
  wait_line shost2 "warte auf" 30 || true
  rogue swarm2 crowd 600
  m=$last
  sleep 1
  peer sgast2 gast s2g "${t[@]}"
  g=$last
  ok=0
  finish "$g" 240 || ok=1
  finish "$host" 60 || ok=1
  kill -TERM "$m" 2>/dev/null || true
  finish "$m" 10 || true
  check "the game under the crowd ends normally and in step" \
    '[ $ok = 0 ] && [[ "$(final shost2)" == "Tick 5000 "* ]] && [ "$(final sgast2)" = "$(final shost2)" ]'
  local crowded
  crowded=$(sed -n "$ms" "$work/shost2.out" | head -1)
  echo "        5,000 ticks of two peers: ${alone:-?} ms alone, ${crowded:-?} ms under the crowd"
  grep -h "Menge:" "$work/swarm2.out" || true
  check "the game under the crowd keeps at least 70 % of its speed" \
    '[ -n "$alone" ] && [ -n "$crowded" ] && [ $((crowded * 7)) -le $((alone * 10)) ]'
  [ "$failures" = "$f0" ] || show shost0 shost1 shost2 sgast2 spaet
}

stage_copy() {
  local f0=$failures
  echo "== a copied seat file: the copy takes the seat once, the first holder stays out"
  local t=(--ticks 5000)
  peer phost host:3 ph "${t[@]}"
  local host=$last
  peer pa gast pa "${t[@]}"
  local a=$last
  peer first gast pv "${t[@]}"
  local v=$last
  seated pv
  sleep 1
  cp -r "$work/pv" "$work/pc"
  peer copy rejoin pc "${t[@]}"
  local c=$last ok=0 vs=0
  for p in "$c" "$a"; do finish "$p" 240 || ok=1; done
  finish "$host" 60 || ok=1
  finish "$v" 30 || vs=$?
  check "the host, the other guest and the copy end normally" '[ $ok = 0 ]'
  local want
  want=$(final phost)
  check "they end in step at 5000" \
    '[[ "$want" == "Tick 5000 "* ]] && [ "$(final pa)" = "$want" ] && [ "$(final copy)" = "$want" ]'
  check "the first holder is told it was replaced and stays out" \
    '[ $vs = 1 ] && grep -q "Meldung 2494" "$work/first.out" && ! grep -q "zurück zu" "$work/first.err"'
  check "the seat changed hands once" '[ "$(grep -c "kommt zurück" "$work/phost.err")" = 1 ]'
  check "the other guest got one note of it" '[ "$(grep -c "ist wieder im Spiel." "$work/pa.out")" = 1 ]'
  [ "$failures" = "$f0" ] || show phost pa first copy
}

stage_flood() {
  local f0=$failures
  echo "== a guest asks to come back as fast as it can for 10 s"
  local t=(--ticks 40000)
  peer qhost host:3 qh "${t[@]}"
  local host=$last
  peer qa gast qa "${t[@]}"
  local a=$last
  rogue flut flood 10
  local q=$last ok=0 qs=0
  finish "$q" 120 || qs=$?
  finish "$a" 240 || ok=1
  finish "$host" 60 || ok=1
  check "the host and the honest guest end normally" '[ $ok = 0 ]'
  check "they end in step" '[[ "$(final qhost)" == "Tick 40000 "* ]] && [ "$(final qa)" = "$(final qhost)" ]'
  local tries taken back notes
  tries=$(sed -n 's/^Flut: \([0-9]*\) Rückkehrversuche.*/\1/p' "$work/flut.out")
  taken=$(sed -n 's/.*, \([0-9]*\) angenommen.*/\1/p' "$work/flut.out")
  back=$(grep -c "kommt zurück (" "$work/qhost.err" || true)
  notes=$(grep -c "ist wieder im Spiel." "$work/qa.out" || true)
  check "the flood ran during the game" '[ $qs = 0 ] && [ -n "$tries" ] && [ "$tries" -ge 100 ] && grep -q "kommt zu oft zurück" "$work/qhost.err"'
  check "a few returns were taken" '[ -n "$taken" ] && [ "$taken" -ge 1 ] && [ "$taken" -le 5 ] && [ "$back" -le 5 ]'
  check "the honest guest got a few notes of them" '[ "$notes" -le 5 ]'
  echo "        $(cat "$work/flut.out"); host: $back returns; honest guest: $notes return notes," \
    "$(grep -c "gast: Meldung 2430" "$work/qa.out" || true) leave notes"
  [ "$failures" = "$f0" ] || show qhost qa flut
}

stage_computers() {
  local f0=$failures
  echo "== four peers and two computer players, 5,000 ticks"
  local t=(--ticks 5000)
  peer mhost host:6 mh "${t[@]}" --computers 2
  local host=$last g=()
  for i in 1 2 3; do
    peer "mg$i" gast "mg$i" "${t[@]}"
    g+=("$last")
  done
  local ok=0
  for p in "${g[@]}"; do finish "$p" 240 || ok=1; done
  finish "$host" 60 || ok=1
  check "four peers end normally" '[ $ok = 0 ]'
  local want
  want=$(final mhost)
  check "four peers end at tick 5000 with equal hashes" \
    '[[ "$want" == "Tick 5000 "* ]] && [ "$(final mg1)" = "$want" ] && [ "$(final mg2)" = "$want" ] && [ "$(final mg3)" = "$want" ]'
  check "every peer's world has the computer in the last two slots" \
    'grep -q ": Computer auf Platz 5, 6$" "$work/mhost.out" && grep -q ": Computer auf Platz 5, 6$" "$work/mg1.out" && grep -q ": Computer auf Platz 5, 6$" "$work/mg3.out"'
  check "the four human players' commands took effect" '[ "$(raised "$want")" -ge 4 ]'
  [ "$failures" = "$f0" ] || show mhost mg1 mg2 mg3
  grep -h " Ticks in " "$work"/mhost.out "$work"/mg?.out || true
}

stage_trickle() {
  local f0=$failures
  echo "== a guest sends each input at 80 % of the hold limit (about 45 s)"
  local t=(--ticks 2000)
  peer thost host:3 th "${t[@]}"
  local host=$last
  peer ta gast ta "${t[@]}"
  local a=$last
  rogue tropf trickle 200
  local z=$last ok=0 zs=0
  finish "$a" 180 || ok=1
  finish "$host" 60 || ok=1
  finish "$z" 30 || zs=$?
  check "host and the honest guest end normally" '[ $ok = 0 ]'
  check "they end in step" '[[ "$(final thost)" == "Tick 2000 "* ]] && [ "$(final ta)" = "$(final thost)" ]'
  local held
  held=$(sed -n 's/.*getrennt nach \([0-9]*\) ms.*/\1/p' "$work/tropf.out")
  check "the host drops the trickling guest within twice the limit" \
    '[ $zs = 0 ] && [ -n "$held" ] && [ "$held" -le 30000 ] && grep -q "Spieler geht" "$work/thost.err"'
  check "the host and the honest guest are told whom the game waits for" \
    'grep -q "Warte auf Platz [0-9] (Tropf)" "$work/ta.out" && grep -q "Warte auf Platz [0-9] (Tropf)" "$work/thost.out"'
  cat "$work/tropf.out"
  grep -h "Warte auf\|hält Zug" "$work/ta.out" "$work/thost.err" || true
  [ "$failures" = "$f0" ] || show thost ta tropf
}

# Milliseconds from now (date +%s%N) to the line in the peer's output; empty when it never came.
ms_to_line() {
  local from=$1
  wait_line "$2" "$3" "$4" || return 0
  echo $((($(date +%s%N) - from) / 1000000))
}

stage_churn() {
  local f0=$failures
  echo "== 8 addresses join and close over and over; the last place stays open (about 30 s)"
  local t=(--ticks 500)
  peer uhost host:4 uh "${t[@]}"
  local host=$last
  wait_line uhost "warte auf" 30 || true
  # The first guest comes while the lobby is quiet: how long a guest takes to find the game and its place.
  local t0 first last_place
  t0=$(date +%s%N)
  peer ua gast ua "${t[@]}"
  local a=$last
  first=$(ms_to_line "$t0" ua "Gast: Spiel" 30)
  rogue wechsel churn 12
  local w=$last
  sleep 1
  if ! kill -0 "$w" 2>/dev/null && grep -q "keine zweite Loopback-Adresse" "$work/wechsel.out"; then
    echo "skipped: no second loopback address"
    kill -KILL "$host" "$a" 2>/dev/null || true
    return
  fi
  # The second comes for the last place while it changes hands many times a second.
  sleep 3
  t0=$(date +%s%N)
  peer ub gast ub "${t[@]}"
  local b=$last
  last_place=$(ms_to_line "$t0" ub "Gast: Spiel" 30)
  local ok=0 ws=0
  for p in "$a" "$b"; do finish "$p" 120 || ok=1; done
  finish "$host" 60 || ok=1
  finish "$w" 60 || ws=$?
  check "both guests are seated at their first try and end normally" \
    '[ $ok = 0 ] && ! grep -q abgewiesen "$work/ua.err" "$work/ub.err"'
  check "they end in step" \
    '[[ "$(final uhost)" == "Tick 500 "* ]] && [ "$(final ua)" = "$(final uhost)" ] && [ "$(final ub)" = "$(final uhost)" ]'
  # A second in the release build; the sanitizer build starts every program several times slower.
  local slack=1000
  [ "$preset" = release ] || slack=5000
  check "the guest for the last place finds it open within a second of a quiet lobby's time" \
    '[ -n "$first" ] && [ -n "$last_place" ] && [ "$last_place" -le $((first + slack)) ]'
  local most
  most=$(sed -n 's/.*höchstens \([0-9]*\) in einer Sekunde.*/\1/p' "$work/wechsel.out")
  check "the members get a few lobbies a second, however fast places change hands" \
    '[ $ws = 0 ] && [ -n "$most" ] && [ "$most" -le 6 ]'
  echo "        $(cat "$work/wechsel.out"); guests found the game after $first and $last_place ms"
  [ "$failures" = "$f0" ] || show uhost ua ub wechsel
}

stage_slow() {
  local f0=$failures
  echo "== a guest sends each input 0.6 s after the turn before (about 30 s)"
  local t=(--ticks 2000)
  peer whost host:3 wh "${t[@]}"
  local host=$last
  peer wa gast wa "${t[@]}"
  local a=$last
  rogue langsam slow 600
  local z=$last ok=0 zs=0
  finish "$a" 240 || ok=1
  finish "$host" 60 || ok=1
  finish "$z" 30 || zs=$?
  check "host and the honest guest end normally" '[ $ok = 0 ]'
  check "they end in step" '[[ "$(final whost)" == "Tick 2000 "* ]] && [ "$(final wa)" = "$(final whost)" ]'
  local named held
  named=$(sed -n 's/.*genannt nach \(-\{0,1\}[0-9]*\) ms.*/\1/p' "$work/langsam.out")
  held=$(sed -n 's/.*getrennt nach \([0-9]*\) ms.*/\1/p' "$work/langsam.out")
  check "everyone is told within seconds whom the game waits for" \
    '[ -n "$named" ] && [ "$named" -ge 0 ] && [ "$named" -le 6000 ] && grep -q "Warte auf Platz [0-9] (Langsam)" "$work/wa.out" && grep -q "Warte auf Platz [0-9] (Langsam)" "$work/whost.out"'
  check "the host drops the slow guest within two hold windows" \
    '[ $zs = 0 ] && [ -n "$held" ] && [ "$held" -le 120000 ] && grep -q "Spieler geht" "$work/whost.err"'
  cat "$work/langsam.out"
  grep -h "Warte auf\|hält Zug" "$work/wa.out" "$work/whost.err" || true
  [ "$failures" = "$f0" ] || show whost wa langsam
}

# Samples the thread count of process $1 every 50 ms while process $2 runs; prints the largest.
most_threads() {
  local most=0 n
  while kill -0 "$2" 2>/dev/null && [ "$(ps -o stat= -p "$2" 2>/dev/null | cut -c1)" != Z ]; do
    n=$(awk '/^Threads:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0)
    [ "${n:-0}" -gt "$most" ] && most=$n
    sleep 0.05
  done
  echo "$most"
}

stage_talk() {
  local f0=$failures
  # MS of the peer's "N Ticks in MS ms" line.
  local ms='s/^.*: [0-9]* Ticks in \([0-9]*\) ms .*$/\1/p'
  echo "== 160 connections from 40 addresses say Hello with other game data: the game keeps its speed"
  local t=(--ticks 5000)
  peer xhost0 host:2 x0 "${t[@]}"
  local host=$last
  wait_line xhost0 "warte auf" 30 || true
  peer xgast0 gast x0g "${t[@]}"
  local g=$last ok=0 alone_threads
  alone_threads=$(most_threads "$host" "$g")
  finish "$g" 240 || ok=1
  finish "$host" 60 || ok=1
  check "the game without the crowd ends normally" '[ $ok = 0 ]'
  local alone
  alone=$(sed -n "$ms" "$work/xhost0.out" | head -1)

  peer xhost host:2 x1 "${t[@]}"
  host=$last
  wait_line xhost "warte auf" 30 || true
  rogue gerede talk 600
  local m=$last
  sleep 1
  if ! kill -0 "$m" 2>/dev/null && grep -q "keine zweite Loopback-Adresse" "$work/gerede.out"; then
    echo "skipped: no second loopback address"
    kill -KILL "$host" 2>/dev/null || true
    return
  fi
  peer xgast gast x1g "${t[@]}"
  g=$last
  ok=0
  local crowd_threads
  crowd_threads=$(most_threads "$host" "$g")
  finish "$g" 240 || ok=1
  finish "$host" 60 || ok=1
  kill -TERM "$m" 2>/dev/null || true
  finish "$m" 10 || true
  check "the game under the talking crowd ends normally and in step" \
    '[ $ok = 0 ] && [[ "$(final xhost)" == "Tick 5000 "* ]] && [ "$(final xgast)" = "$(final xhost)" ]'
  local crowded
  crowded=$(sed -n "$ms" "$work/xhost.out" | head -1)
  echo "        5,000 ticks of two peers: ${alone:-?} ms alone, ${crowded:-?} ms under the talking crowd"
  echo "        host threads at most: $alone_threads alone, $crowd_threads under the talking crowd"
  grep -h "Gerede:" "$work/gerede.out" || true
  check "the game under the talking crowd keeps at least 70 % of its speed" \
    '[ -n "$alone" ] && [ -n "$crowded" ] && [ $((crowded * 7)) -le $((alone * 10)) ]'
  check "the talking crowd starts no thread on the host" \
    '[ "$alone_threads" -gt 0 ] && [ "$crowd_threads" -le $((alone_threads + 1)) ]'
  [ "$failures" = "$f0" ] || show xhost xgast gerede
}

stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(four rejoin stall host long hostile big hold crowd swarm copy flood computers trickle churn slow talk)
net_build
net_setup
uptime
for s in "${stages[@]}"; do
  case "$s" in
    four | rejoin | stall | host | long | hostile | big | hold | crowd | swarm | copy | flood | computers | trickle | churn | slow | talk) "stage_$s" ;;
    *)
      echo "usage: scripts/net-play.sh [four|rejoin|stall|host|long|hostile|big|hold|crowd|swarm|copy|flood|computers|trickle|churn|slow|talk]..." >&2
      exit 2
      ;;
  esac
done
if [ "$failures" = 0 ]; then echo "net-play: all checks passed"; else echo "net-play: $failures checks failed"; fi
[ "$failures" = 0 ]
