#!/usr/bin/env bash
# Builds the Debian package and checks it as a user would meet it: control
# fields, file list, the unpacked programs converting corpus documents to the
# same texts as the build tree's, the unpacked dialog keeping its settings in
# the user's config folder, and lintian.
# Usage: package_test.sh BUILD_DIR CORPUS_DIR VERSION [CPACK]
set -uo pipefail
build=$(realpath "$1")
corpus=$2
version=$3
cpack=${4:-cpack}
bin=$build/bin
# Bounds for the parts that wait on another process.
kConvertSeconds=120
kBatchSeconds=600
kDialogSeconds=30

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d "${TMPDIR:-/tmp}/qm-package-XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# -- the package -------------------------------------------------------------
if ! "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi
deb=$(ls "$work"/out/quillmere_*.deb)
arch=$(dpkg --print-architecture)
[[ $(basename "$deb") == "quillmere_${version}_${arch}.deb" ]] || fail "package file name $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == quillmere ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version), expected $version"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture: $(field Architecture)"
[[ -n $(field Maintainer) ]] || fail "no Maintainer"
[[ $(field Section) == text && $(field Priority) == optional ]] || fail "Section/Priority"
depends=$(field Depends)
# From the binaries: the runtime libraries, never their -dev packages.
[[ $depends != *-dev* ]] || fail "Depends names a -dev package: $depends"
dependsOn() { [[ ", $depends," == *", $1 "* || ", $depends," == *", $1,"* ]]; }

# The file list, exactly: a stray install shows here.
expected=(
  ./usr/bin/quillmere
  ./usr/lib/quillmere/quillmere ./usr/lib/quillmere/xto ./usr/lib/quillmere/tco
  ./usr/lib/quillmere/loaddoc ./usr/lib/quillmere/libBrindlecap.so ./usr/lib/quillmere/quillmere-mime.so
  ./usr/lib/quillmere/quillmere-ocr.so ./usr/lib/quillmere/quillmere-pdf.so
  ./usr/lib/quillmere/quillmere-worker
  ./usr/share/applications/quillmere.desktop
  ./usr/share/doc/quillmere/changelog.gz ./usr/share/doc/quillmere/copyright
  ./usr/share/man/man1/quillmere.1.gz ./usr/share/man/man1/quillmere-xto.1.gz
  ./usr/share/man/man1/quillmere-tco.1.gz ./usr/share/man/man1/quillmere-loaddoc.1.gz
  ./usr/share/man/man1/quillmere-worker.1.gz
)
for size in 16 22 24 32 48 64; do expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/quillmere.png"); done
batch=no
if [[ -x $bin/quillmere-batch ]]; then
  batch=yes
  expected+=(./usr/bin/quillmere-batch ./usr/lib/quillmere/quillmere-batch ./usr/share/man/man1/quillmere-batch.1.gz)
fi
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort >"$work/files"
printf '%s\n' "${expected[@]}" | sort >"$work/expected"
diff -u "$work/expected" "$work/files" || fail "file list differs (- expected, + in the package)"

echo "[$SECONDS s] unpacked"
# -- unpacked ----------------------------------------------------------------
root=$work/root
dpkg-deb -x "$deb" "$root"
lib=$root/usr/lib/quillmere
for program in quillmere quillmere-batch; do
  [[ -e $lib/$program ]] || continue
  [[ $(readlink "$root/usr/bin/$program") == "../lib/quillmere/$program" ]] || fail "/usr/bin/$program is not a link to the program"
done
# The unpacked program loads the unpacked library, not the build tree's
# (loaddoc has the extraction linked in, to stream past the library's limit).
for program in quillmere; do
  found=$(ldd "$lib/$program" | awk '/libBrindlecap/ {print $3}')
  [[ $found == "$lib/libBrindlecap.so" ]] || fail "$program loads libBrindlecap.so from '$found'"
done
# The unpacked library finds its MIME module beside itself.
printf 'Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\r\n\r\nunpacked mail\r\n' >"$work/note.eml"
mail=$("$lib/loaddoc" "$work/note.eml" 2>/dev/null) || fail "the unpacked loaddoc cannot read a mail"
[[ $mail == *"Grüße"*"unpacked mail"* ]] || fail "the unpacked loaddoc read a mail as '$mail'"
# Every library a packaged program or library loads comes from a package
# that Depends names: those it needs at start, and those it opens by soname
# on first use, which dpkg-shlibdeps cannot see (the soname is a string in it).
declare -A loadedBy=()
for file in "$lib"/*; do
  readelf -h "$file" >/dev/null 2>&1 || continue
  for soname in $( (readelf -d "$file" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'
                    strings -a "$file" | grep -E '^lib[[:alnum:]_+-]+\.so\.[0-9]+$') | sort -u); do
    [[ $soname == libBrindlecap.so ]] && continue
    # As the loader resolves it; ldd names the dynamic loader by path only.
    path=$(ldd "$file" | awk -v name="$soname" '$1 == name {print $3}')
    [[ -n $path ]] || path=$(ldconfig -p | awk -v name="$soname" '$1 == name {print $NF; exit}')
    loadedBy[$path]+=" $(basename "$file")"
  done
done
# dpkg knows a file by the path it was unpacked to, which after the /usr
# merge may differ from the loader's; one query for all, as dpkg -S is slow.
candidates() { echo "$1"; [[ $1 == /lib* ]] && echo "/usr$1"; realpath "$1"; }
for path in "${!loadedBy[@]}"; do candidates "$path"; done | sort -u >"$work/candidates"
xargs dpkg -S <"$work/candidates" 2>/dev/null | sed 's/^\([^:]*\)[^ ]* \(.*\)$/\1 \2/' >"$work/owners"
for path in "${!loadedBy[@]}"; do
  owner=
  for candidate in $(candidates "$path"); do
    owner=$(awk -v p="$candidate" '$2 == p {print $1; exit}' "$work/owners")
    [[ -n $owner ]] && break
  done
  if [[ -z $owner ]]; then
    fail "${loadedBy[$path]# } load $path, which no package owns"
  elif ! dependsOn "$owner"; then
    fail "${loadedBy[$path]# } load $path from $owner, which Depends does not name"
  fi
done
"$root/usr/bin/quillmere" --help | grep -q '^Usage: quillmere' || fail "quillmere --help through its link"
# The menu entry passes the files opened with it and stands in one main
# category. It claims no type: on a desktop without a file manager or PDF
# viewer, a type the entry listed would open in Quillmere by default (its
# own Open Folder would start a second Quillmere), so installing it makes it
# the default opener of nothing.
entry=$root/usr/share/applications/quillmere.desktop
grep -qx 'Exec=quillmere %F' "$entry" || fail "the desktop entry's Exec is not 'quillmere %F'"
! grep -q '^MimeType=' "$entry" || fail "the desktop entry claims types: $(grep '^MimeType=' "$entry")"
[[ $(sed -n 's/^Categories=//p' "$entry") == "Office;" ]] || fail "the desktop entry is not in the one category Office"
if command -v update-desktop-database >/dev/null; then
  update-desktop-database "$root/usr/share/applications" || fail "update-desktop-database"
fi
xdg=$work/xdg
mkdir -p "$xdg/config" "$xdg/data" "$xdg/config-dirs"
for type in inode/directory application/pdf application/msword text/html application/rtf \
            application/vnd.openxmlformats-officedocument.wordprocessingml.document message/rfc822; do
  opener=$(env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION XDG_CONFIG_HOME="$xdg/config" XDG_DATA_HOME="$xdg/data" \
             XDG_CONFIG_DIRS="$xdg/config-dirs" XDG_DATA_DIRS="$root/usr/share" xdg-mime query default "$type")
  [[ $opener != quillmere.desktop ]] || fail "installing makes Quillmere the default opener of $type"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail "desktop-file-validate"
fi
# Without a display the dialog says so and exits 1 rather than aborting.
noDisplay=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/quillmere" 2>&1)
[[ $? == 1 && $noDisplay == *"no display"* ]] || fail "quillmere without a display: $noDisplay"
# --version needs none.
shownVersion=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/quillmere" --version 2>&1)
[[ $shownVersion == "quillmere $version" ]] || fail "quillmere --version: $shownVersion"

home=$work/home
mkdir -p "$home"
run() { runFor "$kConvertSeconds" "$@"; }
runFor() { local seconds=$1; shift; env -u XDG_CONFIG_HOME HOME="$home" timeout "$seconds" "$@"; }

# Each document through the build tree's program and the unpacked one: same
# exit code, same bytes.
compare() {
  local name=$1 document=$2
  shift 2
  local out=$work/texts/$name
  mkdir -p "$out"
  local args=("$@")
  run "$bin/${args[0]}" "${args[@]:1}" "$document" "$out/build.txt" >/dev/null 2>&1
  local built=$?
  run "$lib/${args[0]}" "${args[@]:1}" "$document" "$out/unpacked.txt" >/dev/null 2>&1
  local unpacked=$?
  compared=$((compared + 1))
  if [[ $built != "$unpacked" ]]; then
    fail "${args[0]} $document: exit $unpacked unpacked, $built in the build tree"
  elif [[ -e $out/build.txt || -e $out/unpacked.txt ]] && ! cmp -s "$out/build.txt" "$out/unpacked.txt"; then
    fail "${args[0]} $document: texts differ"
  fi
}
compared=0
if [[ -d $corpus ]]; then
  n=0
  for document in "$corpus"/pdf/*.pdf; do compare "d$((n++))" "$document" xto -enc UTF-8; done
  for mode in docx odt pptx rtf; do
    for document in "$corpus/$mode"/*."$mode"; do compare "d$((n++))" "$document" tco "$mode"; done
  done
  for document in "$corpus"/doc/*.doc "$corpus"/html/*.htm*; do compare "d$((n++))" "$document" loaddoc; done
  echo "compared $compared conversions"
  [[ $compared -gt 0 ]] || fail "no corpus documents found in $corpus"
  # The whole corpus through quillmere-batch, which finds its converters
  # beside itself: the unpacked one must use the unpacked converters alike.
  if [[ $batch == yes ]]; then
    runFor "$kBatchSeconds" "$bin/quillmere-batch" --tree -o "$work/batch/build" "$corpus" >/dev/null 2>&1
    built=$?
    runFor "$kBatchSeconds" "$lib/quillmere-batch" --tree -o "$work/batch/unpacked" "$corpus" >/dev/null 2>&1
    unpacked=$?
    [[ $built == "$unpacked" ]] || fail "quillmere-batch: exit $unpacked unpacked, $built in the build tree"
    texts=$(find "$work/batch/unpacked" -name '*.txt' | wc -l)
    [[ $texts -gt 0 ]] || fail "the unpacked quillmere-batch wrote no texts"
    # The manifests hold the same records in the order documents finished.
    diff -r --exclude=.quillmere "$work/batch/build" "$work/batch/unpacked" >/dev/null ||
      fail "quillmere-batch: texts differ"
    echo "quillmere-batch wrote $texts texts alike"
  fi
else
  echo "SKIP the text comparison: no corpus at $corpus"
fi

echo "[$SECONDS s] the unpacked dialog"
# -- the unpacked dialog keeps its settings in HOME's config folder ------------
settings=$home/.config/quillmere/app.dat
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 50); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
openbox >/dev/null 2>&1 &
pids+=($!)
# The window manager is ready once it answers for the desktops.
for _ in $(seq $((kDialogSeconds * 10))); do xdotool get_desktop >/dev/null 2>&1 && break; sleep 0.1; done
(cd "$home" && exec env -u XDG_CONFIG_HOME -u QT_QPA_PLATFORM HOME="$home" "$root/usr/bin/quillmere") \
  >"$work/dialog.log" 2>&1 &
dialog=$!
pids+=($dialog)
window=$(timeout "$kDialogSeconds" xdotool search --sync --onlyvisible --name '^Quillmere$' | head -1)
if [[ -z $window ]]; then
  fail "the unpacked dialog never showed"
else
  # The file is written when the dialog starts; take it away so that only
  # the save on closing can bring it back.
  for _ in $(seq 50); do [[ -e $settings ]] && break; sleep 0.1; done
  [[ -e $settings ]] || fail "no settings file at start under $home/.config"
  rm -f "$settings"
  # Alt+F4 through the window manager: the title bar's close, as a person
  # does it. Asked again while the dialog lives, in case a key came before
  # the window had the focus.
  for _ in $(seq "$kDialogSeconds"); do
    xdotool windowactivate --sync "$window" >/dev/null 2>&1
    xdotool key --clearmodifiers alt+F4
    for _ in $(seq 10); do kill -0 "$dialog" 2>/dev/null || break 2; sleep 0.1; done
  done
  if kill -0 "$dialog" 2>/dev/null; then
    fail "the unpacked dialog did not end on Alt+F4"
  else
    wait "$dialog" || fail "the unpacked dialog exited with $?"
    [[ $(head -c 8 "$settings" 2>/dev/null | od -An -tx1 | tr -d ' ') == d0cf11e0a1b11ae1 ]] ||
      fail "closing the dialog wrote no workbook at $settings"
    [[ $(stat -c %a "$home/.config/quillmere") == 700 ]] || fail "the config folder is not private"
  fi
fi
[[ ! -e $lib/app.dat ]] || fail "the unpacked dialog wrote app.dat beside itself"

echo "[$SECONDS s] lintian"
# -- lintian -------------------------------------------------------------------
lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1
grep -E '^[EW]: ' "$work/lintian.log"
if grep -q '^E: ' "$work/lintian.log"; then fail "lintian reports errors"; fi

if ((failures > 0)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "package checks passed"
