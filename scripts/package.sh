#!/usr/bin/env bash
# Makes the release packages in dist/ (or $QSX_DIST):
#   qsx-VERSION-win32.zip            qsxdnd.exe, qsx.exe, README.txt, LICENSE.txt
#                                    (the texts with CRLF line ends), no folder
#   qsx-VERSION-win64.zip            the same for 64-bit Windows
#   qsx-VERSION-win32.msi            installers of the same four files, made by wixl
#   qsx-VERSION-win64.msi            from packaging/qsx.wxs (Program Files\QSX, a Start
#                                    menu and a Send To shortcut to qsxdnd.exe)
#   qsx-VERSION-linux-x86_64.tar.gz  qsx-VERSION-linux-x86_64/ with qsx, qsx.1,
#                                    qsx.bash and qsx.fish (the completions),
#                                    README.txt, README.md (the one the man page
#                                    names), LICENSE.txt
#   qsx_VERSION-1_amd64.deb          the Debian package: /usr/bin/qsx, its man page,
#                                    its completions, /usr/share/doc/qsx/
#                                    (copyright, changelog, README.md.gz)
#   qsx-VERSION.tgz                  the npm package qsx (scripts/web.sh)
#   qsx-VERSION-web.zip              the converter page's files (scripts/web.sh)
# VERSION is the CMake project version. The Windows programs are those of the
# win32 and win64 presets' builds (built here if they are not up to date); the
# Linux qsx is built by the "dist" preset, optimised, with the C++ runtime linked
# in, so it needs nothing beyond the C library of Debian 12 or later.
#
# Two runs give byte-identical archives: every file gets the time of the last
# commit (or $SOURCE_DATE_EPOCH), fixed modes, owner 0, a fixed order, and gzip and
# zip store no time or owner of their own. An MSI gets fixed codes (the product code
# from the version and the build, the package code from those and the files' bytes)
# and the same time in its summary information (scripts/msi-settle.py).
#
# Environment: QSX_JOBS  parallel compile jobs (default: nproc)
#              QSX_DIST  where the archives go (default: dist/)
set -euo pipefail

repo=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.." && pwd)
cd "$repo"
jobs=${QSX_JOBS:-$(nproc)}
dist=${QSX_DIST:-$repo/dist}

say() { printf 'package: %s\n' "$*" >&2; }

version=$(sed -n 's/^project(qsx VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { say "no project version in CMakeLists.txt"; exit 1; }
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$repo" log -1 --format=%ct 2>/dev/null || echo 1767225600)}

# build PRESET TARGET...: configure and build quietly, the log shown on failure.
build() {
  local preset=$1; shift
  local log=$repo/build/package-$preset.log
  mkdir -p "$repo/build"
  say "building $* ($preset preset)"
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -j "$jobs" --target "$@"; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    say "FAILED: the $preset build (log in $log)"
    exit 1
  fi
}
build win32 qsx qsxdnd
build win64 qsx qsxdnd
build dist qsx qsx_man qsx_completion

stage=$(mktemp -d "${TMPDIR:-/tmp}/qsx-package.XXXXXX")
trap 'rm -rf "$stage"' EXIT
crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }
# Fixed modes and times for everything below $1.
settle() {
  find "$1" -type d -exec chmod 0755 {} +
  find "$1" -type f -exec chmod 0644 {} +
  find "$1" -exec touch -h -d "@$epoch" {} +
}

# --- Windows zips ---------------------------------------------------------------
# windows_files PRESET: the four files of the Windows packages in $stage/PRESET.
windows_files() {
  local win=$stage/$1
  mkdir -p "$win"
  cp "build/$1/bin/qsxdnd.exe" "build/$1/bin/qsx.exe" "$win/"
  crlf packaging/README.txt "$win/README.txt"
  crlf LICENSE "$win/LICENSE.txt"
  settle "$win"
}
# windows_zip PRESET
windows_zip() {
  # -X: no owner or extra time fields; -D: no folder entries; TZ fixes the DOS times.
  (cd "$stage/$1" && TZ=UTC zip -X -D -q "$stage/qsx-$version-$1.zip" qsxdnd.exe qsx.exe README.txt LICENSE.txt)
}
for preset in win32 win64; do
  windows_files $preset
  windows_zip $preset
done

# --- Windows installers ------------------------------------------------------------
# A GUID named by its text (UUID version 5 in a namespace of this project's own):
# the same text gives the same GUID on every machine.
guid_of() {
  python3 -c 'import sys, uuid; print("{%s}" % str(uuid.uuid5(uuid.UUID("6c1f0e7a-3b52-4d8e-a9f4-2e7d5b1c9a60"), sys.argv[1])).upper())' "$1"
}
# windows_msi PRESET WIXL_ARCH: qsx-VERSION-PRESET.msi from the files of windows_files.
windows_msi() {
  local preset=$1 arch=$2 files=$stage/$1 msi=$stage/qsx-$version-$1.msi
  local next=${version%.*}.$((${version##*.} + 1))
  local sums
  sums=$(cd "$files" && sha256sum qsxdnd.exe qsx.exe README.txt LICENSE.txt)
  local package_code
  package_code=$(guid_of "package $preset $version $sums")
  # Component codes stay the same from version to version: each names the same
  # resources in every release of one build.
  # wixl takes the files' paths relative to the folder it runs in.
  if ! (cd "$files" && wixl -a "$arch" -D Arch="$arch" -D Version="$version" -D NextVersion="$next" \
      -D ProductCode="$(guid_of "product $preset $version")" -D PackageCode="$package_code" \
      -D ProgramsGuid="$(guid_of "component $preset programs")" \
      -D StartMenuGuid="$(guid_of "component $preset start menu shortcut")" \
      -D SendToGuid="$(guid_of "component $preset send to shortcut")" \
      -D SourceDir=. -o "$msi" "$repo/packaging/qsx.wxs") >"$stage/wixl-$preset.log" 2>&1; then
    cat "$stage/wixl-$preset.log" >&2
    say "FAILED: wixl for $preset"
    exit 1
  fi
  /usr/bin/python3 scripts/msi-settle.py "$msi" "$package_code" "$epoch"
}
windows_msi win32 x86
windows_msi win64 x64

# --- Linux tarball --------------------------------------------------------------
top=qsx-$version-linux-x86_64
lin=$stage/$top
mkdir -p "$lin"
cp build/dist/bin/qsx build/dist/man/qsx.1 "$lin/"
cp build/dist/completion/qsx "$lin/qsx.bash"
cp build/dist/completion/qsx.fish "$lin/qsx.fish"
cp packaging/README-linux.txt "$lin/README.txt"
# The man page's SEE ALSO and --shard send the reader to the README.
cp README.md "$lin/README.md"
cp LICENSE "$lin/LICENSE.txt"
settle "$lin"
chmod 0755 "$lin/qsx"
tar_name=$top.tar.gz
tar --sort=name --format=ustar --owner=0 --group=0 --numeric-owner --mtime="@$epoch" \
  -C "$stage" -cf - "$top" | gzip -n -9 >"$stage/$tar_name"

# --- Debian package -------------------------------------------------------------
# The control file is packaging/debian/control with Depends from dpkg-shlibdeps and
# Installed-Size from dpkg-gencontrol; the changelog has one entry for this version,
# dated like the files; copyright is the machine-readable form of LICENSE. The
# program is the tarball's, stripped as dh_strip would.
make_deb() {
  local src=$stage/deb-src pkg=$stage/deb-root arch
  arch=$(dpkg --print-architecture)
  deb_name=qsx_$version-1_$arch.deb
  mkdir -p "$src/debian" "$pkg/DEBIAN" "$pkg/usr/bin" "$pkg/usr/share/man/man1" "$pkg/usr/share/doc/qsx" \
    "$pkg/usr/share/bash-completion/completions" "$pkg/usr/share/fish/vendor_completions.d"
  cp packaging/debian/control "$src/debian/control"
  local maintainer
  maintainer=$(sed -n 's/^Maintainer: //p' packaging/debian/control)
  {
    printf 'qsx (%s-1) unstable; urgency=medium\n\n' "$version"
    printf '  * qsx %s for Debian and Ubuntu.\n\n' "$version"
    printf ' -- %s  %s\n' "$maintainer" "$(LC_ALL=C date -u -R -d "@$epoch")"
  } >"$src/debian/changelog"
  {
    printf 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n'
    printf 'Upstream-Name: qsx\n'
    printf 'Upstream-Contact: %s\n' "$maintainer"
    # LICENSE is QSX's own licence, then the notices of the third-party code
    # compiled in, which go to the header's Comment.
    printf 'Comment:'
    sed -n '/^Third-party code compiled into the programs$/,$p' LICENSE | sed 's/^$/./; s/^/ /'
    printf '\nFiles: *\nCopyright: %s\nLicense: Expat\n' \
      "$(sed -n '1,/^Third-party code/s/^Copyright (c) //p' LICENSE)"
    # The licence text after its copyright line, in the field's folded form.
    sed -n '/^Permission is hereby granted/,/^Third-party code/p' LICENSE | sed '$d' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' |
      sed 's/^$/./; s/^/ /'
  } >"$pkg/usr/share/doc/qsx/copyright"

  strip --remove-section=.comment --remove-section=.note -o "$pkg/usr/bin/qsx" build/dist/bin/qsx
  gzip -n -9 -c build/dist/man/qsx.1 >"$pkg/usr/share/man/man1/qsx.1.gz"
  cp build/dist/completion/qsx "$pkg/usr/share/bash-completion/completions/qsx"
  cp build/dist/completion/qsx.fish "$pkg/usr/share/fish/vendor_completions.d/qsx.fish"
  gzip -n -9 -c "$src/debian/changelog" >"$pkg/usr/share/doc/qsx/changelog.Debian.gz"
  gzip -n -9 -c README.md >"$pkg/usr/share/doc/qsx/README.md.gz"
  settle "$pkg"
  chmod 0755 "$pkg/usr/bin/qsx"

  (cd "$src" &&
    dpkg-shlibdeps -Tdebian/substvars -e"$pkg/usr/bin/qsx" &&
    dpkg-gencontrol -pqsx -P"$pkg" -Tdebian/substvars -fdebian/files) >/dev/null
  (cd "$pkg" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum >DEBIAN/md5sums)
  settle "$pkg"
  chmod 0755 "$pkg/usr/bin/qsx"
  # dpkg-deb sorts the members itself; SOURCE_DATE_EPOCH sets the ar times and
  # clamps the file times, and one xz thread keeps the compressed bytes fixed.
  SOURCE_DATE_EPOCH=$epoch dpkg-deb --root-owner-group -Zxz --threads-max=1 \
    --build "$pkg" "$stage/$deb_name" >/dev/null
}
make_deb

# Into place only when all are whole.
mkdir -p "$dist"
for f in qsx-$version-win32.zip qsx-$version-win64.zip qsx-$version-win32.msi qsx-$version-win64.msi "$tar_name" "$deb_name"; do
  cp "$stage/$f" "$dist/.$f.tmp"
  mv -f "$dist/.$f.tmp" "$dist/$f"
  say "$dist/$f ($(stat -c %s "$dist/$f") bytes)"
done

# The npm package and the page, from the WebAssembly builds.
QSX_DIST=$dist QSX_JOBS=$jobs bash scripts/web.sh
