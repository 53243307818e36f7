#!/usr/bin/env bash
# The run command's settings merge (scripts/merge_settings.awk): what the
# tree changed since the last run wins, what the program saved stays, keys
# taken out of the tree go, the tree's comments and order stay.
#   merge_settings_test.sh <merge_settings.awk>
set -euo pipefail
merge="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
expect() { # name, expected file, actual file
  if ! diff -u "$2" "$3" >diff.txt; then
    echo "FAIL: $1"
    cat diff.txt
    failures=$((failures + 1))
  else
    echo "ok: $1"
  fi
}

cat >base.ini <<'INI'
[URL]
; the map a dedicated server serves
LocalMap=Depot_VS.mgx
Rate=10000
Gone=1

[Core.System]
SystemPaths=..\System\*.u
SystemPaths=..\System\*.utx
INI
# The tree now: another map, a key taken out, one more path.
cat >tree.ini <<'INI'
[URL]
; the map a dedicated server serves
LocalMap=Yard_VS.mgx
Rate=10000

[Core.System]
SystemPaths=..\System\*.u
SystemPaths=..\System\*.utx
SystemPaths=..\System\*.usx
INI
# The program's copy: no comments, CR LF, a value and keys it saved.
printf '[url]\r\nlocalmap=Depot_VS.mgx\r\nRate=20000\r\nGone=1\r\nName=Bo\r\n[Core.System]\r\nSystemPaths=..\\System\\*.u\r\nSystemPaths=..\\System\\*.utx\r\n[FirstRun]\r\nFirstRun=1\r\n' >game.ini
cat >expected.ini <<'INI'
[URL]
; the map a dedicated server serves
LocalMap=Yard_VS.mgx
Rate=20000
Name=Bo

[Core.System]
SystemPaths=..\System\*.u
SystemPaths=..\System\*.utx
SystemPaths=..\System\*.usx

[FirstRun]
FirstRun=1
INI
awk -f "$merge" tree.ini base.ini game.ini >merged.ini
expect "the tree's change wins, the program's value and keys stay, a removed key goes" expected.ini merged.ini

# Merged again with nothing changed in the tree: the same file.
cp tree.ini base2.ini
awk -f "$merge" tree.ini base2.ini merged.ini >again.ini
expect "a second run keeps the merged file" merged.ini again.ini

# The first run: no game folder copy, no earlier tree: the tree as it is.
awk -f "$merge" tree.ini /dev/null /dev/null >first.ini
expect "the first run installs the tree's file" tree.ini first.ini

# No record of the last run: the tree's values win (the old copy may hold
# what an older tree said), the program's own keys stay.
cat >expected-nobase.ini <<'INI'
[URL]
; the map a dedicated server serves
LocalMap=Yard_VS.mgx
Rate=10000
Gone=1
Name=Bo

[Core.System]
SystemPaths=..\System\*.u
SystemPaths=..\System\*.utx
SystemPaths=..\System\*.usx

[FirstRun]
FirstRun=1
INI
awk -f "$merge" tree.ini /dev/null game.ini >nobase.ini
expect "without the last run's tree the tree wins" expected-nobase.ini nobase.ini

exit $((failures > 0))
