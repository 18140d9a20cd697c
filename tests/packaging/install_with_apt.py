#!/usr/bin/env python3
"""The package as a user gets it: the .deb that `tools/dev package` built installed with
apt, Recommends included; the game started from its desktop entry and one stage played
(play_installed.py); then `apt-get remove kelmora`, after which no file of the package may
be left and dpkg must know it no more.

usage: install_with_apt.py SOURCE_DIR
It installs into this machine, as root or through sudo without a password prompt (tools/dev
test asks for one at its start), and refuses to run where kelmora is installed already, so
that it never replaces or removes a developer's own copy. Two test runs on one machine take
turns: each holds LOCK from before its check to after its removal."""
import fcntl
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "e2e")]
from check_package import architecture, built_packages, control_field, package_version  # noqa: E402
from e2e_support.outcome import fail  # noqa: E402
from e2e_support.processes import output, run  # noqa: E402
from e2e_support.waiting import TimedOut, wait_for  # noqa: E402

APT = ["env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=300"]
APT_TIMEOUT = 900.0  # seconds for an install or removal, the 300 s wait for dpkg's lock included
PLAY_TIMEOUT = 600.0  # seconds for play_installed.py, whose own waits end it sooner
LOCK = "/run/lock/kelmora-package-check"  # /run/lock is writable by every user
LOCK_TIMEOUT = 600.0  # seconds to wait for another run, whose check takes about a minute


def as_root(args):
    return list(args) if os.geteuid() == 0 else ["sudo", "-n", *args]


def status(package):
    result = run(["dpkg-query", "-W", "-f=${db:Status-Abbrev}", package])
    return result.stdout.strip() if result.returncode == 0 else "not known"


def packaged_files():
    """The files (not folders) that dpkg lists for the installed package."""
    return [path for path in output(["dpkg", "-L", "kelmora"]).splitlines()
            if os.path.lexists(path) and not os.path.isdir(path)]


def take_turn():
    """Waits until no other run of this check holds LOCK, and holds it until this process ends."""
    lock = open(LOCK, "a")

    def taken():
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return True
        except BlockingIOError:
            return False
    try:
        wait_for("another run's package check to end", taken, timeout=LOCK_TIMEOUT, interval=1.0)
    except TimedOut:
        fail("another run of this check held %s for %d s" % (LOCK, LOCK_TIMEOUT))
    return lock


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    source = sys.argv[1]
    turn = take_turn()  # noqa: F841 (held to the end)
    if os.geteuid() != 0 and run(["sudo", "-n", "true"]).returncode != 0:
        fail("installing the package needs root, or sudo without a password prompt")
    if status("kelmora") not in ("not known", "un"):
        fail("kelmora is installed on this machine (%s): this check installs and removes the built package, "
             "so remove yours first (sudo apt remove kelmora)" % status("kelmora"))
    changes = built_packages(source)
    version = package_version(source)
    deb = os.path.join(os.path.dirname(changes), "kelmora_%s_%s.deb" % (version, architecture()))
    # apt takes a local package by a path that names a folder: ./ or absolute.
    output(as_root(APT + ["install", os.path.abspath(deb)]), timeout=APT_TIMEOUT)
    try:
        if status("kelmora") != "ii" or control_field(deb, "Version") != version:
            fail("apt did not install kelmora %s: %s" % (version, status("kelmora")))
        recommended = [name.strip().split()[0] for name in control_field(deb, "Recommends").split(",")
                       if name.strip()]
        missing = [name for name in recommended if status(name) != "ii"]
        if missing:
            fail("apt installed kelmora without its Recommends: %s" % " ".join(missing))
        files = packaged_files()
        played = run([sys.executable, os.path.join(HERE, "play_installed.py")], timeout=PLAY_TIMEOUT)
        print(played.stdout + played.stderr, end="")
        if played.returncode != 0:
            fail("the installed game, started from its desktop entry, failed (exit code %d)" % played.returncode)
    finally:
        output(as_root(APT + ["remove", "kelmora"]), timeout=APT_TIMEOUT)
    left = [path for path in files if os.path.lexists(path)]
    if left or status("kelmora") not in ("not known", "un"):
        fail("apt-get remove kelmora left %s (dpkg: %s)" % (left or "no file", status("kelmora")))
    print("ok: apt installed kelmora %s with %s, the game played a stage from its desktop entry, and "
          "apt-get remove left none of its %d files" % (version, ", ".join(recommended), len(files)))


if __name__ == "__main__":
    main()
