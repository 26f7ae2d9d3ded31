#!/usr/bin/env python3
"""Whole-program speed ratios of the meter and the viewer at the sizes a busy
hub reaches. Each row builds its host directories once in a temporary
directory, then runs the case and its reference alternately (page cache
warm, the same bytes) and prints the median and range of their ratio, with
the peak resident memory of the measured run.

    python3 bench/run_ratios.py [--tarvelin PATH] [--viewer PATH]
                                [--rounds N] [ROW ...]

ROW is one of the names below (all rows when none is given). The programs
default to build/tarvelin and build/tarvelin-stats.

  off256    run over a 256 MiB packet file, logging off      / cat of it
  off1g     the same at 1 GiB                                 / cat of it
  on256     256 MiB, logging on (1,000 systems, 100 subs)     / cat of it
  files10k  10,000 packet files of 256 MiB in all             / one file of 256 MiB
  later93k  later run of the day, today's table of 93k sub-types / the day's first run
  later65k  the same with 65k systems                         / the day's first run
  roll10k   roll-up of 31 daily tables of 20k records         / of 10k records; and 10k / cat
  rollnew   roll-up of 31 days of new keys, 31 x 2k           / 31 x 1k
  html      tarvelin-stats html, 12 months + 31 days of 10k   / cat of its input files
  index10   html --all over 10 networks of a year each        / cat of its input files
            (12 months + 31 days of 2k each)
  hosted    10,000 hosted sub-boards, logging on              / 100 hosted sub-boards
"""
import argparse
import datetime
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIB = 1 << 20


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("latin-1"))


def run(argv, cwd):
    """Runs argv to its end: (seconds, argv)."""
    start = time.perf_counter()
    subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start, (argv, cwd)


def peak_kib(argv, cwd):
    """The peak resident memory of one more run, as GNU time reports it (the
    child's own: a process forked from this one would count its parent's)."""
    p = subprocess.run(["/usr/bin/time", "-f", "%M", *argv], cwd=cwd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True)
    return int(p.stderr.strip().splitlines()[-1])


def cat(paths):
    return run(["cat", *paths], "/")


class Host:
    """A host directory: CONFIG.DAT, one network BENCHNET (own system 1) in
    NET/, a stub NETWRK1.EXE and KOVA.INI."""

    def __init__(self, base, name, logging, systems=0, hosted=0):
        self.root = os.path.join(base, name) + "/"
        self.net = self.root + "NET/"
        os.makedirs(self.root + "DATA")
        os.makedirs(self.net)
        config = bytearray(5660)
        config[204:209] = b"DATA/"
        write(self.root + "CONFIG.DAT", bytes(config))
        net = bytearray(100)
        net[1:9] = b"BENCHNET"
        net[17:21] = b"NET/"
        net[86] = 1
        write(self.root + "DATA/NETWORKS.DAT", bytes(net))
        write(self.root + "NETWRK1.EXE", "#!/bin/sh\nexit 0\n")
        os.chmod(self.root + "NETWRK1.EXE", 0o755)
        write(self.root + "KOVA.INI", "[Tarvelin]\r\nTRAFFIC_LOG=%s\r\n" % ("Yes" if logging else "No"))
        write(self.root + "DATA/SUBS.DAT", bytes(63 * hosted))
        if hosted:
            # Hosted here (host 0) under sub-types H0, H1, ...: none of them
            # is a sub-type the posts carry, so every post to this system
            # looks through all of them.
            lines = []
            for i in range(hosted):
                lines.append("!%d\r\n$BENCHNET H%d 0 0\r\n" % (i, i))
            write(self.root + "DATA/SUBS.XTR", "".join(lines))
        if systems:
            directory = bytearray()
            for s in range(1, systems + 1):
                r = bytearray(68)
                neighbour = s % 10 == 0
                struct.pack_into("<H", r, 0, s)
                struct.pack_into("<H", r, 60, s if neighbour else 10 + s % 7)
                struct.pack_into("<H", r, 62, 1 if neighbour else 2)
                directory += r
            write(self.net + "BBSDATA.NET", bytes(directory))
            write(self.net + "CALLOUT.NET", "@10 @11 @12 @13 @14 @15 @16\r\n")

    def run(self, tarvelin):
        return run([tarvelin, ".0"], self.root)


def packets(total, rng, systems=1000, subtypes=100):
    """About `total` bytes of packets: posts of types 26 (named sub-types),
    3 and 5, some type-20, some other; 0 to 12 destinations; a third of the
    posts without a list go to this system."""
    names = [b"SUB%d" % i for i in range(subtypes)]
    out = bytearray()
    type20 = False
    filler = b"m" * 1500
    while True:
        k = rng.randrange(100)
        main = 26 if k < 40 else 3 if k < 70 else 5 if k < 80 else 20 if k < 85 else 2
        minor = (1 if type20 else 0) if main == 20 else rng.randrange(subtypes)
        if main == 20:
            type20 = True
        count = rng.randrange(13)
        length = rng.randrange(50, 1501)
        span = 24 + 2 * count + length
        if len(out) + span > total:
            break
        to = 0 if count else (1 if rng.randrange(3) == 0 else rng.randrange(1, systems + 1))
        out += struct.pack("<HHHHHHHIIH", to, 0, rng.randrange(1, systems + 1), 0, main, minor,
                           count, 0, length, 0)
        for _ in range(count):
            out += struct.pack("<H", rng.randrange(1, systems + 1))
        if main == 26:
            name = names[minor]
            out += name + b"\0" + filler[: length - len(name) - 1]
        else:
            out += filler[:length]
    return bytes(out)


def sub_table(names, rng):
    """A sub-type table as the meter writes it: sorted by name."""
    names = sorted(names)
    return b"".join(n.ljust(8, b"\0") + struct.pack("<BH", 1 + rng.randrange(2), rng.randrange(1, 500))
                    for n in names)


def sys_table(systems, rng):
    """A system table as the meter writes it: sorted by system."""
    systems = sorted(set(systems))
    return b"".join(struct.pack("<HIIII", s, rng.randrange(100), rng.randrange(10**6),
                                rng.randrange(100), rng.randrange(10**6)) for s in systems)


def name_of(i):
    digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    s = ""
    while True:
        s = digits[i % 36] + s
        i //= 36
        if i == 0:
            return ("N" + s).encode()


def measure(label, case, reference, rounds, target, note=""):
    """Alternates case() and reference() `rounds` times; prints the median
    and range of the ratios and the case's peak memory."""
    case()
    reference()  # warm both
    ratios, times = [], []
    for _ in range(rounds):
        t, how = case()
        r, _ = reference()
        ratios.append(t / r)
        times.append(t)
    case()  # the same state for the memory's run
    peak = peak_kib(*how) if how[0][0] != "cat" else 0
    print("%-9s ratio %6.2fx (range %.2f-%.2f)  case %.3fs  peak %.1f MiB  target %s%s" %
          (label, statistics.median(ratios), min(ratios), max(ratios), statistics.median(times),
           peak / 1024, target, note), flush=True)
    return statistics.median(ratios)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tarvelin", default=os.path.join(ROOT, "build", "tarvelin"))
    ap.add_argument("--viewer", default=os.path.join(ROOT, "build", "tarvelin-stats"))
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("rows", nargs="*")
    args = ap.parse_args()
    tarvelin = os.path.abspath(args.tarvelin)
    viewer = os.path.abspath(args.viewer)
    rows = args.rows or ["off256", "off1g", "on256", "files10k", "later93k", "later65k", "roll10k",
                         "rollnew", "html", "index10", "hosted"]
    base = tempfile.mkdtemp(prefix="tarvelin-ratios-")
    today = datetime.date.today()
    rng = random.Random(20261222)
    try:
        for row in rows:
            work = os.path.join(base, row)
            os.makedirs(work)
            ROWS[row](work, tarvelin, viewer, args.rounds, today, rng)
            shutil.rmtree(work, ignore_errors=True)
    finally:
        shutil.rmtree(base, ignore_errors=True)


def big_file_row(size, logging, label, target):
    def row(work, tarvelin, viewer, rounds, today, rng):
        h = Host(work, "h", logging, systems=1000 if logging else 0, hosted=100 if logging else 0)
        data = packets(size, rng)
        write(h.net + "P1.NET", data)
        os.sync()

        def case():
            # Today's tables start afresh each time.
            for f in os.listdir(h.net):
                if f.startswith(("SUBD", "COND")):
                    os.remove(h.net + f)
            return h.run(tarvelin)

        measure(label, case, lambda: cat([h.net + "P1.NET"]), rounds, target)
    return row


def files10k(work, tarvelin, viewer, rounds, today, rng):
    data = packets(256 * MIB, rng)
    one = Host(work, "one", False)
    write(one.net + "P1.NET", data)
    many = Host(work, "many", False)
    # Cut at packet boundaries into 10,000 files of about the same size.
    offsets, at = [], 0
    while at < len(data):
        offsets.append(at)
        count, = struct.unpack_from("<H", data, at + 12)
        length, = struct.unpack_from("<I", data, at + 18)
        at += 24 + 2 * count + length
    per = len(offsets) / 10000
    for i in range(10000):
        lo = offsets[int(i * per)]
        hi = offsets[int((i + 1) * per)] if int((i + 1) * per) < len(offsets) else len(data)
        write(many.net + "P%d.NET" % i, data[lo:hi])
    os.sync()
    measure("files10k", lambda: many.run(tarvelin), lambda: one.run(tarvelin), rounds, "<= 1.5x")


def later_row(kind):
    def row(work, tarvelin, viewer, rounds, today, rng):
        first = Host(work, "first", True, systems=1000)
        later = Host(work, "later", True, systems=1000)
        small = packets(1 * MIB, rng)
        write(first.net + "P1.NET", small)
        write(later.net + "P1.NET", small)
        stamp = "%02d%02d" % (today.month, today.day)
        if kind == "sub":
            table = sub_table([name_of(i) for i in range(93000)], rng)
            name = "SUBD%s.DAT" % stamp
        else:
            table = sys_table(range(1, 65001), rng)
            name = "COND%s.DAT" % stamp

        def clear(h):
            for f in os.listdir(h.net):
                if f.startswith(("SUBD", "COND")):
                    os.remove(h.net + f)

        def case():
            clear(later)
            write(later.net + name, table)
            return later.run(tarvelin)

        def reference():
            clear(first)
            return first.run(tarvelin)

        label = "later93k" if kind == "sub" else "later65k"
        measure(label, case, reference, rounds, "<= 1.3x")
    return row


def rollup_host(work, name, per_day, new_keys, today, rng):
    """A host with 31 earlier days of tables of `per_day` keys each and no
    packet file; with `new_keys` each day has keys of its own."""
    h = Host(work, name, True)
    paths = []
    for back in range(1, 32):
        day = today - datetime.timedelta(days=back)
        stamp = "%02d%02d" % (day.month, day.day)
        first = back * per_day if new_keys else 0
        keys = range(first, first + per_day)
        sub = h.net + "SUBD%s.DAT" % stamp
        con = h.net + "COND%s.DAT" % stamp
        write(sub, sub_table([name_of(i) for i in keys], rng))
        write(con, sys_table([1 + i % 65535 for i in keys], rng))
        paths += [sub, con]
    template = h.root[:-1] + ".template"
    shutil.copytree(h.root, template)
    return h, template, paths


def rerun(h, template, tarvelin):
    shutil.rmtree(h.root)
    shutil.copytree(template, h.root)
    return h.run(tarvelin)


def roll10k(work, tarvelin, viewer, rounds, today, rng):
    small, st, paths = rollup_host(work, "r10k", 10000, False, today, rng)
    large, lt, _ = rollup_host(work, "r20k", 20000, False, today, rng)
    measure("roll20/10", lambda: rerun(large, lt, tarvelin), lambda: rerun(small, st, tarvelin), rounds,
            "<= 2.2x")
    measure("roll10k", lambda: rerun(small, st, tarvelin), lambda: cat(paths), rounds, "< 30x",
            "  (against cat of the tables)")


def rollnew(work, tarvelin, viewer, rounds, today, rng):
    small, st, _ = rollup_host(work, "n1k", 1000, True, today, rng)
    large, lt, _ = rollup_host(work, "n2k", 2000, True, today, rng)
    measure("rollnew", lambda: rerun(large, lt, tarvelin), lambda: rerun(small, st, tarvelin), rounds,
            "<= 2.2x")


def html(work, tarvelin, viewer, rounds, today, rng):
    net = os.path.join(work, "NET") + "/"
    os.makedirs(net)
    paths = []
    keys = [name_of(i) for i in range(10000)]
    systems = list(range(1, 10001))
    for back in range(1, 13):
        month = (today.month - 1 - back) % 12 + 1
        year = today.year - (1 if month >= today.month else 0)
        stamp = "%02d%02d" % (month, year % 100)
        for prefix, data in (("SUBM", sub_table(keys, rng)), ("CONM", sys_table(systems, rng))):
            paths.append(net + "%s%s.DAT" % (prefix, stamp))
            write(paths[-1], data)
    for back in range(1, 32):
        day = today - datetime.timedelta(days=back)
        stamp = "%02d%02d" % (day.month, day.day)
        for prefix, data in (("SUBD", sub_table(keys, rng)), ("COND", sys_table(systems, rng))):
            paths.append(net + "%s%s.DAT" % (prefix, stamp))
            write(paths[-1], data)
    out = os.path.join(work, "out.html")
    measure("html", lambda: run([viewer, "html", net, "-o", out], work), lambda: cat(paths), rounds, "< 10x")


def index10(work, tarvelin, viewer, rounds, today, rng):
    """A host of ten networks, each with a year of tables as the html row
    has them (12 months and 31 days, 2,000 keys each): html --all writes the
    ten pages and the index."""
    root = os.path.join(work, "host") + "/"
    config = bytearray(5660)
    config[204:209] = b"DATA/"
    write(root + "CONFIG.DAT", bytes(config))
    records, paths = bytearray(), []
    keys = [name_of(i) for i in range(2000)]
    systems = list(range(1, 2001))
    for n in range(10):
        record = bytearray(100)
        name, directory = b"NET%d" % n, b"N%d/" % n
        record[1:1 + len(name)] = name
        record[17:17 + len(directory)] = directory
        record[86] = 1
        records += record
        net = root + directory.decode()
        for back in range(1, 13):
            month = (today.month - 1 - back) % 12 + 1
            year = today.year - (1 if month >= today.month else 0)
            stamp = "%02d%02d" % (month, year % 100)
            for prefix, data in (("SUBM", sub_table(keys, rng)), ("CONM", sys_table(systems, rng))):
                paths.append(net + "%s%s.DAT" % (prefix, stamp))
                write(paths[-1], data)
        for back in range(1, 32):
            day = today - datetime.timedelta(days=back)
            stamp = "%02d%02d" % (day.month, day.day)
            for prefix, data in (("SUBD", sub_table(keys, rng)), ("COND", sys_table(systems, rng))):
                paths.append(net + "%s%s.DAT" % (prefix, stamp))
                write(paths[-1], data)
    write(root + "DATA/NETWORKS.DAT", bytes(records))
    missing = [p for p in paths if not os.path.isfile(p)]
    assert not missing, missing[:3]
    size = sum(os.path.getsize(p) for p in paths)
    out = os.path.join(work, "pages")
    os.makedirs(out)
    measure("index10", lambda: run([viewer, "html", "--all", root, "-o", out], work), lambda: cat(paths), rounds,
            "< 10x", "  (cat of %d files, %d bytes)" % (len(paths), size))
    pages = sorted(os.listdir(out))
    assert len(pages) == 11 and "index.html" in pages, pages


def hosted(work, tarvelin, viewer, rounds, today, rng):
    data = packets(64 * MIB, rng)
    many = Host(work, "many", True, systems=1000, hosted=10000)
    few = Host(work, "few", True, systems=1000, hosted=100)
    write(many.net + "P1.NET", data)
    write(few.net + "P1.NET", data)

    def runner(h):
        def go():
            for f in os.listdir(h.net):
                if f.startswith(("SUBD", "COND")):
                    os.remove(h.net + f)
            return h.run(tarvelin)
        return go

    measure("hosted", runner(many), runner(few), rounds, "<= 1.3x")


ROWS = {
    "off256": big_file_row(256 * MIB, False, "off256", "<= 1.4x"),
    "off1g": big_file_row(1024 * MIB, False, "off1g", "<= 1.4x, peak <= 8 MiB"),
    "on256": big_file_row(256 * MIB, True, "on256", "<= 2.0x"),
    "files10k": files10k,
    "later93k": later_row("sub"),
    "later65k": later_row("sys"),
    "roll10k": roll10k,
    "rollnew": rollnew,
    "html": html,
    "index10": index10,
    "hosted": hosted,
}

if __name__ == "__main__":
    sys.exit(main())
