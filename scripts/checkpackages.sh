#!/bin/sh
# Checks a package as a user would meet it (CI runs it; nothing is installed system-wide):
#   scripts/checkpackages.sh deb FILE.deb   the files it installs, its dependencies, its
#                                           tallyman-cli --version run from the unpacked
#                                           package, the desktop entry, the file types
#                                           (by content where an extension is shared),
#                                           the manual pages and lintian
#   scripts/checkpackages.sh zip FILE.zip   the files of the Windows zip
# Prints what is wrong and exits 1, or prints one line and exits 0.
set -e
cd "$(dirname "$0")/.."
kind=$1
file=$2
version=$(sed -n 's/^project(tallyman VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
fail() { echo "$file: $*"; exit 1; }
[ -f "$file" ] || fail "no such package"
if [ "$kind" = deb ]; then
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    dpkg-deb -c "$file" | awk '{print $6}' | sed 's#^\./##' > "$tmp/list"
    for f in usr/bin/tallyman usr/bin/tallyman-cli usr/share/tallyman/tallyman_readme.txt \
             usr/share/applications/tallyman.desktop usr/share/mime/packages/tallyman.xml \
             usr/share/icons/hicolor/scalable/apps/tallyman.svg usr/share/doc/tallyman/copyright \
             usr/share/doc/tallyman/changelog.gz usr/share/man/man1/tallyman.1.gz \
             usr/share/man/man1/tallyman-cli.1.gz; do
        grep -qx "$f" "$tmp/list" || fail "does not install $f"
    done
    for s in 16 24 32 48 64 128 256; do
        grep -qx "usr/share/icons/hicolor/${s}x${s}/apps/tallyman.png" "$tmp/list" || fail "has no ${s}x${s} icon"
    done
    deps=$(dpkg-deb -f "$file" Depends)
    for d in libc6 libqt6widgets6 zlib1g libzip4; do
        echo "$deps" | grep -q "$d" || fail "does not depend on $d (Depends: $deps)"
    done
    [ "$(dpkg-deb -f "$file" Version)" = "$version" ] || fail "is not version $version"
    dpkg-deb -x "$file" "$tmp/root"
    got=$("$tmp/root/usr/bin/tallyman-cli" --version)
    [ "$got" = "tallyman-cli $version" ] || fail "tallyman-cli --version says '$got'"
    # The window's page holds its keys, menus and first start; the command line's its exit
    # statuses.
    for pair in "tallyman:.SH THE WINDOW" "tallyman:The first start asks" "tallyman:Page Up" \
                "tallyman-cli:exit status: 0 done" "tallyman-cli:2 not done"; do
        zcat "$tmp/root/usr/share/man/man1/${pair%%:*}.1.gz" | grep -qF "${pair#*:}" ||
            fail "the manual page of ${pair%%:*} does not hold '${pair#*:}'"
    done
    desktop-file-validate "$tmp/root/usr/share/applications/tallyman.desktop" || fail "desktop entry not valid"
    mkdir -p "$tmp/mime/packages"
    cp "$tmp/root/usr/share/mime/packages/tallyman.xml" "$tmp/mime/packages/"
    update-mime-database "$tmp/mime" >/dev/null 2>&1 || fail "file types not valid"
    for g in cr2 crz pp2 ppz pz3 pzz cm2 cmz fc2 fcz hr2 hrz hd2 hdz lt2 ltz pz2 p2z mt5 mz5 mc6 mcz; do
        grep -q "application/x-poser-[a-z]*:\*\.$g\$" "$tmp/mime/globs2" || fail "no file type for .$g"
    done
    # The content decides where an extension is shared: a Poser .cr2 and a camera's raw
    # photo, a compressed Poser .ppz and a slide show. Asked as a desktop asks (xdg-mime
    # through GLib's shared-mime-info lookup), with the system's types beside ours. The
    # text rule is strong (it outranks a glob), so a plain .cr2 is a Poser file, the kind
    # the desktop entry opens; an extension no one else claims keeps its own kind.
    cp /usr/share/mime/packages/freedesktop.org.xml "$tmp/mime/packages/"
    update-mime-database "$tmp/mime" >/dev/null 2>&1 || fail "file types not valid beside the system's"
    printf '{\r\nversion\r\n\t{\r\n\tnumber 4.01\r\n\t}\r\nactor BODY:1\r\n\t{\r\n\t}\r\n}\r\n' > "$tmp/figure.cr2"
    printf 'II*\000\020\000\000\000CR\002\000\000\000\000\000' > "$tmp/photo.cr2"
    gzip -c "$tmp/figure.cr2" > "$tmp/prop.ppz"
    cp "$tmp/figure.cr2" "$tmp/scene.pz3"
    printf '\320\317\021\340\241\261\032\341\000\000\000\000\000\000\000\000' > "$tmp/slides.ppz"
    for pair in figure.cr2=application/x-poser scene.pz3=application/x-poser-scene photo.cr2=image/x-canon-cr2 \
                prop.ppz=application/x-poser-prop slides.ppz=application/vnd.ms-powerpoint; do
        got=$(XDG_CURRENT_DESKTOP=GNOME XDG_DATA_HOME="$tmp" XDG_DATA_DIRS="$tmp" \
              xdg-mime query filetype "$tmp/${pair%%=*}" 2>/dev/null)
        [ "$got" = "${pair#*=}" ] || fail "${pair%%=*} is taken as '$got', not ${pair#*=}"
    done
    # xdg-mime's generic lookup (no known desktop: File::MimeInfo) asks the strong magic
    # before the globs: a Poser .cr2 is a Poser file there too, and the rule takes nothing
    # else: the photo, a JSON file with a "version", a gzip archive keep their types.
    printf '{\n  "name": "x",\n  "version": "1.0"\n}\n' > "$tmp/package.json"
    gzip -c "$tmp/package.json" > "$tmp/archive.gz"
    for pair in figure.cr2=application/x-poser photo.cr2=image/x-canon-cr2 \
                package.json=application/json archive.gz=application/gzip; do
        got=$(env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID \
              XDG_DATA_HOME="$tmp" XDG_DATA_DIRS="$tmp" xdg-mime query filetype "$tmp/${pair%%=*}" 2>/dev/null)
        [ "$got" = "${pair#*=}" ] || fail "${pair%%=*} is taken as '$got' by the generic lookup, not ${pair#*=}"
    done
    grep -q "MimeType=application/x-poser;" "$tmp/root/usr/share/applications/tallyman.desktop" ||
        fail "the desktop entry does not open application/x-poser (the generic lookup's answer)"
    # Debian's own checks: no error (warnings are said, not fatal).
    lintian --fail-on error "$file" >/dev/null 2>&1 ||
        fail "lintian found errors: $(lintian "$file" 2>/dev/null | grep '^E:' | tr '\n' ' ')"
    echo "$file: installs the programs, help, manual pages, desktop entry, icons and file types (sniffed by content); lintian without errors; tallyman-cli $version"
elif [ "$kind" = zip ]; then
    want="tallyman-$version/LICENSE.txt tallyman-$version/README.txt tallyman-$version/tallyman-cli.exe tallyman-$version/tallyman.exe tallyman-$version/tallyman_readme.txt"
    got=$(python3 -c 'import sys, zipfile; print(" ".join(sorted(n for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith("/"))))' "$file")
    [ "$got" = "$want" ] || fail "holds '$got', not '$want'"
    # Text for Notepad (CR LF line ends); each program with its manifest and the
    # version resource's company and copyright.
    python3 - "$file" "tallyman-$version" <<'PY' || fail "text files or program resources"
import sys, zipfile
z, top = zipfile.ZipFile(sys.argv[1]), sys.argv[2]
ok = True
for name in ("README.txt", "tallyman_readme.txt", "LICENSE.txt"):
    b = z.read(top + "/" + name)
    if b.count(b"\n") != b.count(b"\r\n") or not b.count(b"\n"):
        print(name, "has line ends other than CR LF"); ok = False
    # Texts for Windows: no pictures the zip lacks, no Linux or macOS folders.
    for w in (b"](", b"docs/") + (b"~/", b".local/", b".config/", b"XDG_"):
        if w in b:
            print(name, "holds", w.decode(), "which means nothing on Windows"); ok = False
for exe, wants in (("tallyman.exe", [b"longPathAware", b"PerMonitorV2", b"Common-Controls"]),
                   ("tallyman-cli.exe", [b"longPathAware"])):
    b = z.read(top + "/" + exe)
    for w in wants:
        if w not in b:
            print(exe, "has no", w.decode(), "in its manifest"); ok = False
    for w in ("CompanyName", "LegalCopyright"):
        if w.encode("utf-16-le") not in b:
            print(exe, "has no", w, "in its version resource"); ok = False
sys.exit(0 if ok else 1)
PY
    echo "$file: holds the two programs (manifests, version resources), the help text, the README and the licence, as CR LF text"
else
    echo "usage: scripts/checkpackages.sh deb FILE.deb | zip FILE.zip"
    exit 2
fi
