#!/usr/bin/env bash
# scripts/deb-src-entries on sample apt configurations in a temporary folder:
# the one-line and the deb822 form, several suites, options, comments,
# disabled and CD-ROM entries, and configurations that have deb-src already.
#
#   tests/scripts/deb_src_entries_test.sh PATH_TO_deb-src-entries
set -uo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# check NAME: runs the script on $work/NAME and compares what it prints with
# the expected text on stdin.
check() {
  local name=$1 expected actual
  expected=$(cat)
  if ! actual=$("$script" "$work/$name"); then
    echo "FAIL $name: the script failed"
    failures=$((failures + 1))
  elif [[ "$actual" != "$expected" ]]; then
    echo "FAIL $name"
    diff <(echo "$expected") <(echo "$actual")
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}
# sample NAME FILE: writes stdin into $work/NAME/FILE.
sample() {
  mkdir -p "$(dirname "$work/$1/$2")"
  cat >"$work/$1/$2"
}

# A container's configuration: deb822 stanzas with comments, several suites.
sample deb822 sources.list.d/debian.sources <<'END'
Types: deb
# http://snapshot.debian.org/archive/debian/20250520T000000Z
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main contrib
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
END
check deb822 <<'END'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main contrib
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
END

# An installed machine's sources.list: one line per suite, options in
# brackets, a CD-ROM, a commented-out deb-src, a line given twice, and a
# list file beside it.
sample one-line sources.list <<'END'
# deb cdrom:[Debian GNU/Linux 12.0.0 _Bookworm_ - Official amd64 DVD Binary-1]/ bookworm main
deb cdrom:[Debian GNU/Linux 12.0.0 _Bookworm_ - Official amd64 DVD Binary-1]/ bookworm contrib main

deb http://ftp.example.org/debian/ bookworm main non-free-firmware
#deb-src http://ftp.example.org/debian/ bookworm main non-free-firmware
deb [arch=amd64 signed-by=/etc/apt/keyrings/example.gpg] http://ftp.example.org/debian/ bookworm-updates main   # updates
deb http://ftp.example.org/debian/ bookworm main non-free-firmware
END
sample one-line sources.list.d/local.list <<'END'
deb [ signed-by=/etc/apt/keyrings/local.gpg ] https://repo.example.net/apt stable/
END
check one-line <<'END'
Types: deb-src
URIs: http://ftp.example.org/debian/
Suites: bookworm
Components: main non-free-firmware

Types: deb-src
URIs: http://ftp.example.org/debian/
Suites: bookworm-updates
Components: main
Signed-By: /etc/apt/keyrings/example.gpg

Types: deb-src
URIs: https://repo.example.net/apt
Suites: stable/
Signed-By: /etc/apt/keyrings/local.gpg
END

# A key written into the stanza is copied line for line; a disabled stanza
# gives nothing, also not when it is a deb-src one.
sample inline-key sources.list.d/vendor.sources <<'END'
Types: deb
URIs: https://vendor.example.com/apt
Suites: bookworm
Components: main
Architectures: amd64
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZnVlbhYJKwYBBAHaRw8BAQdA
 -----END PGP PUBLIC KEY BLOCK-----

Types: deb deb-src
URIs: https://old.example.com/apt
Suites: buster
Components: main
Enabled: no
END
check inline-key <<'END'
Types: deb-src
URIs: https://vendor.example.com/apt
Suites: bookworm
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZnVlbhYJKwYBBAHaRw8BAQdA
 -----END PGP PUBLIC KEY BLOCK-----
END

# Sources of source packages already: nothing to add, whichever form they
# are written in.
sample has-src-one-line sources.list <<'END'
deb http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian bookworm main
END
check has-src-one-line </dev/null
cp -r "$work/deb822" "$work/has-src-deb822"
sample has-src-deb822 sources.list.d/src.sources <<'END'
Types: deb deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
END
check has-src-deb822 </dev/null

# No configuration at all.
mkdir -p "$work/empty"
check empty </dev/null

exit $((failures > 0))
