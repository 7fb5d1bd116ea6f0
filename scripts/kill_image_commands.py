#!/usr/bin/env python3
"""Kill campaign over the image commands: each round runs one command of image_command
(encrypt in place, encrypt into another file, decrypt in place, decrypt into another
file, re-key) on a fresh image filled with marker records, kills it with SIGKILL at a
random moment of its run, runs what the next command does first ("finish"), and checks:

- nothing is lost: every image is either its old self, whole, or the complete new one;
- no encrypted source is left without its info trailer;
- no plain data is left: no file but the plain image itself (where one is expected) holds
  a marker, and no temporary is left beside the images.

The moments are drawn from a seeded random source, so a failing round can be repeated:

    scripts/kill_image_commands.py --program build-test/tests/image_command --kills 60 --seed 1

Exit code 0 when every round passed and at least --kills runs were really killed.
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

MARKER = b"SWMARK"
RECORD = 64
COMMANDS = ["encrypt-in-place", "encrypt-other", "decrypt-in-place", "decrypt-other", "rekey"]


def marked_image(size):
    out = bytearray(b" " * size)
    for i in range(size // RECORD):
        r = MARKER + str(1000000 + i).encode()
        out[i * RECORD:i * RECORD + len(r)] = r
    return bytes(out)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


class Campaign:
    def __init__(self, program, size, work):
        self.program = program
        self.work = work
        self.plain = marked_image(size)
        # Reference results of complete runs (the sectors are the same in every run; the
        # trailer holds random bytes, so it is checked with the library instead).
        ref = os.path.join(work, "ref")
        os.makedirs(ref)
        write(os.path.join(ref, "p.img"), self.plain)
        self.call("encrypt", os.path.join(ref, "p.img"), os.path.join(ref, "e.img"), "old")
        self.encrypted = read(os.path.join(ref, "e.img"))
        shutil.copy(os.path.join(ref, "e.img"), os.path.join(ref, "r.img"))
        self.call("rekey", os.path.join(ref, "r.img"), "old", "new")
        self.rekeyed = read(os.path.join(ref, "r.img"))
        assert len(self.encrypted) == len(self.rekeyed) == len(self.plain) + 16
        assert self.check(os.path.join(ref, "e.img"), "old") == 2
        assert self.check(os.path.join(ref, "r.img"), "new") == 2
        self.durations = {}

    def call(self, *args):
        subprocess.run([self.program, *args], check=True, stdout=subprocess.DEVNULL)

    def check(self, path, password):
        out = subprocess.run([self.program, "check", path, password], check=True, capture_output=True, text=True)
        return int(out.stdout.strip())

    def setup(self, command, folder):
        """Files of a round: (argument list, source, target)."""
        os.makedirs(folder)
        src = os.path.join(folder, "a.img")
        write(src, self.plain if command.startswith("encrypt") else self.encrypted)
        dst = src if command.endswith("in-place") or command == "rekey" else os.path.join(folder, "b.img")
        if command.startswith("encrypt"):
            args = ["encrypt", src, dst, "old"]
        elif command.startswith("decrypt"):
            args = ["decrypt", src, dst, "old"]
        else:
            args = ["rekey", src, "old", "new"]
        return args, src, dst

    def duration(self, command):
        """How long a whole run of the command takes here (median of three)."""
        if command not in self.durations:
            times = []
            for i in range(3):
                folder = os.path.join(self.work, f"time-{command}-{i}")
                args, _, _ = self.setup(command, folder)
                t = time.monotonic()
                self.call(*args)
                times.append(time.monotonic() - t)
                shutil.rmtree(folder)
            self.durations[command] = sorted(times)[1]
        return self.durations[command]

    def is_encrypted(self, path, body, password):
        data = read(path)
        return len(data) == len(body) and data[:-16] == body[:-16] and self.check(path, password) == 2

    def round(self, number, command, rng):
        folder = os.path.join(self.work, f"round-{number:03d}")
        args, src, dst = self.setup(command, folder)
        delay = rng.uniform(0.0, self.duration(command))
        proc = subprocess.Popen([self.program, *args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(delay)
        killed = proc.poll() is None
        if killed:
            proc.send_signal(signal.SIGKILL)
        proc.wait()
        # The next start: what every command first does for its files.
        self.call("finish", src)
        if dst != src:
            self.call("finish", dst)

        problems = []
        names = sorted(os.listdir(folder))
        a = read(src)
        plain_files = []
        if command == "encrypt-in-place":
            if a == self.plain:
                plain_files.append(src)
            elif not self.is_encrypted(src, self.encrypted, "old"):
                problems.append("the image is neither the old one nor the complete new one")
        elif command == "encrypt-other":
            plain_files.append(src)
            if a != self.plain:
                problems.append("the source was changed")
            if os.path.exists(dst) and not self.is_encrypted(dst, self.encrypted, "old"):
                problems.append("an incomplete target")
        elif command == "decrypt-in-place":
            if a == self.plain:
                plain_files.append(src)
            elif a[:-16] != self.encrypted[:-16] or len(a) != len(self.encrypted):
                problems.append("the image is neither the old one nor the complete new one")
            elif self.check(src, "old") != 2:
                problems.append("the encrypted source lost its trailer")
        elif command == "decrypt-other":
            if not self.is_encrypted(src, self.encrypted, "old"):
                problems.append("the source is not its old self with its trailer")
            if os.path.exists(dst):
                plain_files.append(dst)
                if read(dst) != self.plain:
                    problems.append("an incomplete target")
        else:
            if not (self.is_encrypted(src, self.encrypted, "old") or self.is_encrypted(src, self.rekeyed, "new")):
                problems.append("the image is neither the old one nor the complete new one")
        expected = sorted({os.path.basename(src)} | ({os.path.basename(dst)} if os.path.exists(dst) else set()))
        if names != expected:
            problems.append(f"files left: {names}")
        for name in names:
            path = os.path.join(folder, name)
            if path not in plain_files and MARKER in read(path):
                problems.append(f"plain data in {name}")
        if not problems:
            shutil.rmtree(folder)
        return killed, delay, problems


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--program", required=True, help="the image_command program of a build")
    ap.add_argument("--kills", type=int, default=60, help="runs that must really be killed")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--size-mib", type=int, default=8, help="size of each image")
    ap.add_argument("--keep", action="store_true", help="keep the work folder")
    opts = ap.parse_args()

    rng = random.Random(opts.seed)
    work = tempfile.mkdtemp(prefix="kill-image-")
    failed = 0
    try:
        campaign = Campaign(os.path.abspath(opts.program), opts.size_mib << 20, work)
        kills, rounds = 0, 0
        per_command = {c: 0 for c in COMMANDS}
        # Rounds that finish before the kill do not count; give up after three times as many.
        while kills < opts.kills and rounds < 3 * opts.kills + 10:
            command = COMMANDS[rounds % len(COMMANDS)]
            killed, delay, problems = campaign.round(rounds, command, rng)
            rounds += 1
            kills += killed
            per_command[command] += killed
            if problems:
                failed += 1
                print(f"round {rounds - 1} ({command}, killed after {delay * 1000:.0f} ms): " + "; ".join(problems))
        print(f"seed {opts.seed}: {rounds} rounds, {kills} killed "
              + ", ".join(f"{c} {n}" for c, n in per_command.items())
              + f"; {failed} failed")
        if kills < opts.kills:
            print("too few runs were killed before they ended")
            return 1
        return 1 if failed else 0
    finally:
        if opts.keep or failed:
            print(f"work folder: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
