#!/usr/bin/env python3
"""Kill campaign over the in-place ".sxx" encryption with "delete original" on an NTFS
volume mounted through ntfs-3g (the driver of the program's own NTFS drives, which refuses
renameat2's flags). Each round writes a plain file of random 4 KiB blocks to the volume,
encrypts it in place with one of the two programs (marked or under its own name) and kills
the program with SIGKILL at a random moment of its run:

- main: the main program's run (common's run core, as its encryption window calls it),
  through sxx_command encrypt;
- flingseal: the real Flingseal program started with the file's path, as the desktop's
  drop does, with a profile that deletes originals.

Then the next run's clean-up of the folder runs (sxx_command clean), and the round checks:

- nothing is lost: the plain file is whole under its name, or the encrypted file (checked
  with Crypto++) is whole under its final name; no other file is left in the folder;
- where the plain file is still there, the user runs the command again, uninterrupted;
- no 4 KiB block of the plain file is left anywhere in the raw image of the volume once it
  is unmounted.

The moments are drawn from a seeded random source, so a failing round can be repeated:

    scripts/kill_sxx_in_place.py --command build-test/tests/sxx_command \\
        --flingseal build-test/bin/Flingseal --kills 30 --seed 1

Exit code 0 when every round passed and at least --kills runs of each program were really
killed; 77 when no NTFS volume can be mounted here (no root, no /dev/fuse, no ntfs-3g).
"""
import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BLOCK = 4096
OPTIONS = "no_def_opts,silent,umask=077,windows_names,big_writes"
MODES = [("main", False), ("main", True), ("flingseal", False), ("flingseal", True)]


def which(program):
    path = os.environ.get("PATH", "/usr/bin:/bin") + ":/usr/sbin:/sbin"
    return any(os.access(os.path.join(d, program), os.X_OK) for d in path.split(":") if d)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def visible_names(folder):
    """The folder's names, without the hidden names that ntfs-3g gives a file removed while
    open; those go when the last descriptor is closed, a moment after a killed process."""
    deadline = time.monotonic() + 5
    while True:
        names = sorted(os.listdir(folder))
        hidden = [n for n in names if n.startswith(".fuse_hidden")]
        if not hidden or time.monotonic() > deadline:
            return [n for n in names if not n.startswith(".fuse_hidden")]
        time.sleep(0.05)


class Volume:
    def __init__(self, work, size):
        self.image = os.path.join(work, "ntfs.img")
        self.at = os.path.join(work, "volume")
        self.parent = work
        os.makedirs(self.at)
        with open(self.image, "wb") as f:
            f.truncate(size)
        subprocess.run(["mkntfs", "-F", "-f", "-q", self.image], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.driver = None

    def mounted(self):
        return os.stat(self.at).st_dev != os.stat(self.parent).st_dev

    def mount(self):
        self.driver = subprocess.Popen(["ntfs-3g", "-o", OPTIONS + ",no_detach", self.image, self.at],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while not self.mounted():
            if self.driver.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("ntfs-3g did not mount the volume")
            time.sleep(0.02)

    def unmount(self):
        subprocess.run(["fusermount3", "-u", self.at], check=True)
        # The driver writes what it holds and ends: the raw image is complete then.
        if self.driver.wait(timeout=120) != 0:
            raise RuntimeError("ntfs-3g ended with an error")
        self.driver = None


class Campaign:
    def __init__(self, command, flingseal, work, size, volume):
        self.command = command
        self.work = work
        self.size = size
        self.volume = volume
        self.program = os.path.join(work, "Suite Folder")
        self.home = os.path.join(work, "home")
        self.flingseal = flingseal
        self.env = dict(os.environ, QT_QPA_PLATFORM="offscreen", SABLEWARDEN_HOME=self.home)
        self.durations = {}
        self.profile_mark = None

    def tool(self, *args, capture=False):
        out = subprocess.run([self.command, *args], check=not capture, capture_output=True, text=True)
        return out.stdout.strip() if capture else None

    def start(self, mode, path):
        """The program of this mode started on path (not waited for)."""
        program, mark = mode
        if program == "main":
            return subprocess.Popen([self.command, "encrypt", self.program, path, "1" if mark else "0"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if self.profile_mark != mark:
            self.tool("setup", self.program, self.home, self.flingseal, "1" if mark else "0")
            self.profile_mark = mark
        return subprocess.Popen([os.path.join(self.program, "Flingseal"), path], env=self.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def whole_run(self, mode, path):
        proc = self.start(mode, path)
        try:
            return proc.wait(timeout=120) == 0
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            return False

    def duration(self, mode):
        """How long a whole run takes here (median of three)."""
        if mode not in self.durations:
            times = []
            for i in range(3):
                folder = os.path.join(self.volume.at, f"time-{mode[0]}-{int(mode[1])}-{i}")
                os.makedirs(folder)
                path = os.path.join(folder, "a.txt")
                with open(path, "wb") as f:
                    f.write(os.urandom(self.size))
                t = time.monotonic()
                if not self.whole_run(mode, path):
                    raise RuntimeError(f"an uninterrupted run of {mode} failed")
                times.append(time.monotonic() - t)
                shutil.rmtree(folder)
            self.durations[mode] = sorted(times)[1]
        return self.durations[mode]

    def round(self, number, mode, rng):
        program, mark = mode
        folder = os.path.join(self.volume.at, f"round-{number:03d}")
        os.makedirs(folder)
        plain = os.urandom(self.size)
        plain_copy = os.path.join(self.work, "plain")
        with open(plain_copy, "wb") as f:
            f.write(plain)
        source = os.path.join(folder, "a.txt")
        with open(source, "wb") as f:
            f.write(plain)
            os.fsync(f.fileno())
        final = os.path.join(folder, "a_txt.sxx" if mark else "a.txt")

        delay = rng.uniform(0.0, 1.2 * self.duration(mode))
        proc = self.start(mode, source)
        time.sleep(delay)
        killed = proc.poll() is None
        if killed:
            proc.send_signal(signal.SIGKILL)
        proc.wait()

        left = visible_names(folder)
        # The next run in the folder: what it does first.
        self.tool("clean", folder)

        problems = []
        names = visible_names(folder)
        plain_state = self.tool("check", self.program, source, plain_copy, capture=True)
        final_state = self.tool("check", self.program, final, plain_copy, capture=True)
        if final_state == "encrypted" and (not mark or plain_state == "missing"):
            state = "encrypted"
            expected = [os.path.basename(final)]
        elif plain_state == "plain":
            state = "plain kept"
            expected = sorted({"a.txt"} | ({"a_txt.sxx"} if mark and final_state == "encrypted" else set()))
        else:
            state = "lost"
            expected = []
            problems.append(f"the file is lost (a.txt: {plain_state}, {os.path.basename(final)}: {final_state})")
        if state != "lost" and names != expected:
            problems.append(f"files left: {names}")
        if state == "plain kept":
            # The user runs the command again.
            if mark and os.path.exists(final):
                os.remove(final)
            if not self.whole_run(mode, source):
                problems.append("the run again failed")
            elif self.tool("check", self.program, final, plain_copy, capture=True) != "encrypted":
                problems.append("the run again left no whole encrypted file")

        self.volume.unmount()
        blocks = {plain[i:i + BLOCK] for i in range(0, len(plain) - BLOCK + 1, BLOCK)}
        found = 0
        with open(self.volume.image, "rb") as f:
            while True:
                chunk = f.read(BLOCK * 256)
                if not chunk:
                    break
                for i in range(0, len(chunk) - BLOCK + 1, BLOCK):
                    found += chunk[i:i + BLOCK] in blocks
        self.volume.mount()
        if found:
            problems.append(f"{found} plain blocks readable in the raw image")
        shutil.rmtree(folder, ignore_errors=True)
        # Where the kill found the run, from what it left.
        temps = [n for n in left if n.startswith(".")]
        if not killed:
            phase = "not killed"
        elif left == ["a.txt"] and state == "plain kept":
            phase = "killed before coding"
        elif state == "plain kept":
            phase = "killed while coding or naming"
        elif temps:
            phase = "killed while the plain contents had a hidden name"
        else:
            phase = "killed after the encrypted file had the name"
        return killed, delay, phase, left, found, state == "lost", problems


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--command", required=True, help="the sxx_command program of a build")
    ap.add_argument("--flingseal", required=True, help="the Flingseal program of a build")
    ap.add_argument("--kills", type=int, default=30, help="runs of each program that must really be killed")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--size-mib", type=int, default=16, help="size of each plain file")
    ap.add_argument("--marking", choices=["both", "marked", "same-name"], default="both",
                    help="which in-place roads: marked (a_txt.sxx), under the file's own name, or both")
    ap.add_argument("--keep", action="store_true", help="keep the work folder")
    opts = ap.parse_args()

    if os.geteuid() != 0 or not os.access("/dev/fuse", os.R_OK | os.W_OK):
        print("skipped: an NTFS volume cannot be mounted here (needs root and /dev/fuse)")
        return 77
    for program in ("ntfs-3g", "mkntfs", "fusermount3"):
        if not which(program):
            print(f"skipped: {program} is not installed")
            return 77

    modes = [m for m in MODES if opts.marking == "both" or m[1] == (opts.marking == "marked")]
    rng = random.Random(opts.seed)
    size = opts.size_mib << 20
    work = tempfile.mkdtemp(prefix="kill-sxx-")
    failed = 0
    volume = Volume(work, 3 * size + (48 << 20))
    volume.mount()
    try:
        campaign = Campaign(os.path.abspath(opts.command), os.path.abspath(opts.flingseal), work, size, volume)
        kills = {"main": 0, "flingseal": 0}
        rounds = {"main": 0, "flingseal": 0}
        states = {}
        found_total = 0
        lost = 0
        number = 0
        # Rounds that finish before the kill do not count; give up after three times as many.
        while min(kills.values()) < opts.kills and number < 6 * opts.kills + 20:
            mode = modes[number % len(modes)]
            if kills[mode[0]] >= opts.kills:
                number += 1
                continue
            killed, delay, phase, left, found, was_lost, problems = campaign.round(number, mode, rng)
            number += 1
            rounds[mode[0]] += 1
            kills[mode[0]] += killed
            key = f"{mode[0]}{', marked' if mode[1] else ''}: {phase}"
            states[key] = states.get(key, 0) + 1
            found_total += found
            lost += was_lost
            if problems:
                failed += 1
                print(f"round {number - 1} ({mode[0]}{', marked' if mode[1] else ''}, "
                      f"killed={killed} after {delay * 1000:.0f} ms, left {left}): " + "; ".join(problems))
        for program in ("main", "flingseal"):
            print(f"{program}: {rounds[program]} rounds, {kills[program]} killed")
        for key in sorted(states):
            print(f"  {key}: {states[key]}")
        print(f"seed {opts.seed}: plain blocks found {found_total}, files lost {lost}, {failed} rounds failed")
    except RuntimeError as e:
        print(f"campaign stopped: {e}")
        failed += 1
        return 1
        if min(kills.values()) < opts.kills:
            print("too few runs were killed before they ended")
            return 1
        return 1 if failed else 0
    finally:
        if volume.driver is not None:
            try:
                volume.unmount()
            except Exception:  # noqa: BLE001 - leave the work folder for a look
                opts.keep = True
        if opts.keep or failed:
            print(f"work folder: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
