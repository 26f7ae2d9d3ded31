#!/usr/bin/env python3
"""Whole-program speed ratios of the meter and the viewer at the sizes a busy
hub reaches. Each row lays its hosts out once in a temporary directory and
syncs them, then runs its case and its reference alternately, page cache
warm, and prints the median and range of their ratio. bench/README.md says
how to read the rows.

    python3 bench/run_ratios.py [--tarvelin PATH] [--viewer PATH]
                                [--sum-records PATH] [--rounds N] [--pin CPUS] [ROW ...]

ROW is one of the names below (all rows when none is given). The programs
default to build/tarvelin and build/tarvelin-stats. --pin CPUS pins this
script, and so every command it starts, to CPUS (a list as taskset -c takes
it: 2-5 or 2,3,6); taskset's own start stays out of the timed region.

  off256    run over a 256 MiB packet file, logging off      / cat of it
  off1g     the same at 1 GiB                                 / cat of it
  on256     256 MiB, logging on (1,000 systems, 100 subs)     / cat of it
  onoff256  256 MiB, logging on                               / logging off, the same file
  onfloor   256 MiB, logging on                               / a C loop counting the same file
            (bench/count_floor.c); that loop's counting / its walk, and / cat;
            logging on / off over 64 KiB (what logging adds besides the posts)
  files10k  10,000 packet files of 256 MiB in all             / one file of 256 MiB
  later93k  later run of the day, today's table of 93k sub-types / the day's first run
  later65k  the same with 65k systems                         / the day's first run
  roll10k   roll-up of 31 daily tables of 20k records         / of 10k records; and 10k / cat
  rollnew   roll-up of 31 days of new keys, 31 x 2k           / 31 x 1k; and 2k / cat
  rollone   day's first run merging one day into its month    / the same run with no day
  html      tarvelin-stats html, 12 months + 31 days of 10k   / cat of its input files
  htmlc     the same page                                     / the C loop summing its tables
                                                                (bench/sum_records.c)
  exportc   tarvelin-stats export of the same directory       / the C loop summing its tables;
                                                                and / the loop writing each record;
                                                                and / the loop writing export's lines
  index10   html --all over 10 networks of a year each        / cat of its input files
            (12 months + 31 days of 2k each)
  hosted    10,000 hosted sub-boards, logging on              / 100 hosted sub-boards

Before every timed run, the side to be run puts its host back into the state
it starts from (a fresh copy, today's tables removed), the machine is synced,
and the files the side reads are checked: a missing one ends the script. The
bytes of those files stand beside each ratio.
"""
import argparse
import datetime
import os
import random
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIB = 1 << 20
FAKETIME_LIB = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"


def write(path, data, stamp=None):
    """Writes a file; `stamp` (a datetime) becomes its last-write time."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("latin-1"))
    if stamp is not None:
        t = stamp.timestamp()
        os.utime(path, (t, t))


class Fail(Exception):
    """A row that cannot be measured as laid out: the script stops."""


class Side:
    """One side of a row: a command, the files it reads, and `reset`, which
    puts the side's host back into the state the command starts from. Every
    run of the side resets it and syncs the machine outside the timed region,
    so the run neither sees the state an earlier run left nor flushes the
    reset's writes."""

    def __init__(self, argv, cwd, reads, reset=None, env=None, tool=False):
        self.argv, self.cwd, self.reads, self.reset, self.env = argv, cwd, list(reads), reset, env
        self.tool = tool  # cat: no peak memory of its own to report

    def ready(self):
        """Resets and syncs; the bytes of the files the side reads, all of
        which must exist."""
        if self.reset:
            self.reset()
        os.sync()
        missing = [p for p in self.reads if not os.path.isfile(p)]
        if missing or not self.reads:
            raise Fail("%s: %d of %d paths missing (first: %s)" %
                       (" ".join(self.argv[:2]), len(missing), len(self.reads),
                        missing[0] if missing else "no paths given"))
        return sum(os.path.getsize(p) for p in self.reads)

    def run(self):
        """One timed run: (seconds, bytes read)."""
        size = self.ready()
        start = time.perf_counter()
        p = subprocess.run(self.argv, cwd=self.cwd, env=self.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        seconds = time.perf_counter() - start
        if p.returncode != 0:
            raise Fail("%s in %s exited with %d" % (" ".join(self.argv), self.cwd, p.returncode))
        return seconds, size

    def peak_kib(self):
        """The peak resident memory of one more run from the same state, as
        GNU time reports it (the child's own: a process forked from this one
        would count its parent's)."""
        self.ready()
        p = subprocess.run(["/usr/bin/time", "-f", "%M", *self.argv], cwd=self.cwd, env=self.env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        return int(p.stderr.strip().splitlines()[-1])


def cat(paths):
    return Side(["cat", *paths], "/", paths, tool=True)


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
        self.routes = {}  # system: (hop, neighbour), as the directory says
        if systems:
            directory = bytearray()
            for s in range(1, systems + 1):
                r = bytearray(68)
                neighbour = s % 10 == 0
                self.routes[s] = (s if neighbour else 10 + s % 7, neighbour)
                struct.pack_into("<H", r, 0, s)
                struct.pack_into("<H", r, 60, s if neighbour else 10 + s % 7)
                struct.pack_into("<H", r, 62, 1 if neighbour else 2)
                directory += r
            write(self.net + "BBSDATA.NET", bytes(directory))
            write(self.net + "CALLOUT.NET", "@10 @11 @12 @13 @14 @15 @16\r\n")

    def clear_today(self):
        """Removes the tables a logging run leaves, so each run starts afresh."""
        for f in os.listdir(self.net):
            if f.startswith(("SUBD", "COND")):
                os.remove(self.net + f)

    def side(self, tarvelin, reads, reset="clear", env=None):
        """The meter run over this host. reset "clear": today's tables go
        first; "copy": the host is a fresh copy of its template."""
        if reset == "clear":
            reset = self.clear_today
        elif reset == "copy":
            reset = self.restore
        return Side([tarvelin, ".0"], self.root, reads, reset, env)

    def copy(self, base, name):
        """A copy of this host as it stands, as a host of its own."""
        other = Host.__new__(Host)
        other.root = os.path.join(base, name) + "/"
        other.net = other.root + "NET/"
        shutil.copytree(self.root, other.root)
        return other

    def save_template(self):
        self.template = self.root[:-1] + ".template"
        shutil.copytree(self.root, self.template)

    def restore(self):
        shutil.rmtree(self.root)
        shutil.copytree(self.template, self.root)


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



_row_day = None  # the date a date-bound row was laid out for


def measure(label, case, reference, rounds, target, note=None):
    """Alternates case and reference `rounds` times (after one warm run of
    each); prints the median and range of the ratios, both medians, the
    bytes each side reads and the case's peak memory. `note` (a text, or a
    function of the two medians that gives one) ends the line."""
    case.run()
    reference.run()
    ratios, times, refs = [], [], []
    for _ in range(rounds):
        t, case_bytes = case.run()
        r, ref_bytes = reference.run()
        ratios.append(t / r)
        times.append(t)
        refs.append(r)
    peak = 0 if case.tool else case.peak_kib()
    if _row_day is not None and datetime.date.today() != _row_day:
        raise Fail("%s: the date changed while the row ran; run it again" % label)
    tm, rm = statistics.median(times), statistics.median(refs)
    print("%-10s %7.2fx %15s %9.4f %9.4f %12d %12d %9d  %s%s" %
          (label, statistics.median(ratios), "%.2f-%.2f" % (min(ratios), max(ratios)), tm, rm, case_bytes, ref_bytes,
           peak, target, ("  " + (note(tm, rm) if callable(note) else note)) if note else ""), flush=True)
    return statistics.median(ratios)


HEADER = "%-10s %8s %15s %9s %9s %12s %12s %9s  %s" % (
    "row", "ratio", "range", "case s", "ref s", "case bytes", "ref bytes", "peak KiB", "target")


def cpu_list(text):
    """The CPUs of a list as taskset -c takes it: 2-5,7."""
    cpus = set()
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        cpus.update(range(int(lo), int(hi or lo) + 1))
    return cpus


def main():
    global _row_day, _sum_records
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tarvelin", default=os.path.join(ROOT, "build", "tarvelin"))
    ap.add_argument("--viewer", default=os.path.join(ROOT, "build", "tarvelin-stats"))
    ap.add_argument("--sum-records", metavar="PATH",
                    help="the C loop of the htmlc and exportc rows (default: bench/sum_records beside the viewer)")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--pin", metavar="CPUS", help="run every command on these CPUs (taskset -c form)")
    ap.add_argument("rows", nargs="*")
    args = ap.parse_args()
    tarvelin = os.path.abspath(args.tarvelin)
    viewer = os.path.abspath(args.viewer)
    _sum_records = os.path.abspath(args.sum_records) if args.sum_records else None
    rows = args.rows or list(ROWS)
    unknown = [r for r in rows if r not in ROWS]
    if unknown:
        ap.error("unknown row %s (rows: %s)" % (", ".join(unknown), " ".join(ROWS)))
    if args.pin:
        os.sched_setaffinity(0, cpu_list(args.pin))
    print("# %s  rounds %d  pinned to %s  load %.2f %.2f %.2f" %
          ((datetime.datetime.now().strftime("%Y-%m-%d %H:%M"), args.rounds, args.pin or "no CPUs")
           + os.getloadavg()))
    print(HEADER, flush=True)
    base = tempfile.mkdtemp(prefix="tarvelin-ratios-")
    try:
        for row in rows:
            work = os.path.join(base, row)
            os.makedirs(work)
            today = datetime.date.today()
            _row_day = today if row in DATED else None
            # Each row's bytes from a seed of its own: the same whichever
            # rows run before it.
            rng = random.Random("20261222 " + row)
            ROWS[row](work, tarvelin, viewer, args.rounds, today, rng)
            shutil.rmtree(work, ignore_errors=True)
    except Fail as e:
        print("run_ratios: %s" % e, file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(base, ignore_errors=True)
    print("# load %.2f %.2f %.2f" % os.getloadavg())
    return 0


def moment(day, hour):
    """The datetime of `hour` o'clock on `day`."""
    return datetime.datetime.combine(day, datetime.time(hour))


def big_file_row(size, logging, label, target):
    def row(work, tarvelin, viewer, rounds, today, rng):
        h = Host(work, "h", logging, systems=1000 if logging else 0, hosted=100 if logging else 0)
        write(h.net + "P1.NET", packets(size, rng))
        os.sync()
        measure(label, h.side(tarvelin, [h.net + "P1.NET"]), cat([h.net + "P1.NET"]), rounds, target)
    return row


def onoff256(work, tarvelin, viewer, rounds, today, rng):
    # Two hosts that differ in KOVA.INI alone, over one file (a hard link):
    # the same inode, the same cached pages. Logging off is the walk; the
    # difference is what logging adds: classification, counting and the
    # tally, with the loads of the host's tables and the save of the day's.
    on = Host(work, "on", True, systems=1000, hosted=100)
    off = Host(work, "off", False, systems=1000, hosted=100)
    write(on.net + "P1.NET", packets(256 * MIB, rng))
    os.link(on.net + "P1.NET", off.net + "P1.NET")
    os.sync()
    measure("onoff256", on.side(tarvelin, [on.net + "P1.NET"]), off.side(tarvelin, [off.net + "P1.NET"]),
            rounds, "<= 1.4x",
            lambda t, r: "(walk %.1f ms, logging adds %.1f ms)" % (1000 * r, 1000 * (t - r)))


def bench_program(viewer, name):
    """A C program of bench/ (bench/CMakeLists.txt), built beside the viewer
    in the build's bench/."""
    program = os.path.join(os.path.dirname(viewer), "bench", name)
    if not os.access(program, os.X_OK):
        raise Fail("%s: not built (bench/CMakeLists.txt builds it)" % program)
    return program


def check_floor_counts(h, count):
    """The C loop's totals must be those of the day's tables the meter's last
    run left in `h`: otherwise the loop does less (or other) work than the
    meter, and its time is no floor."""
    out = subprocess.run(count.argv, stdout=subprocess.PIPE, text=True, check=True).stdout
    fields = re.search(r"systems (\d+) local posts (\d+) through bytes (\d+) sub-type posts (\d+)", out)
    if not fields:
        raise Fail("count_floor printed %r" % out)
    got = dict(zip(("systems", "local", "through", "subposts"), map(int, fields.groups())))
    tables = {f[:4]: f for f in os.listdir(h.net) if f.startswith(("SUBD", "COND")) and f.endswith(".DAT")}
    with open(h.net + tables["COND"], "rb") as f:
        systems = f.read()
    with open(h.net + tables["SUBD"], "rb") as f:
        subs = f.read()
    rows = [struct.unpack_from("<HIIII", systems, 18 * i) for i in range(len(systems) // 18)]
    meter = dict(systems=len(rows), local=sum(r[1] for r in rows), through=sum(r[4] for r in rows),
                 subposts=sum(struct.unpack_from("<H", subs, 11 * i + 9)[0] for i in range(len(subs) // 11)))
    for key, value in meter.items():
        if got[key] != value:
            raise Fail("count_floor counts %s %d, the meter's tables %d" % (key, got[key], value))


def onfloor(work, tarvelin, viewer, rounds, today, rng):
    # What logging on cannot leave out, in a plain C loop over the same file
    # (bench/count_floor.c): its walk alone, with the counted-files digest,
    # and with the digest and the counts. The first row sets the meter
    # against the loop's counting; the second is the loop's own ratio of
    # counting to walking, the least onoff256 could come to on this machine
    # before the meter's loads of the host's tables and its save of the
    # day's; the third is what logging on adds to a run over a small file
    # (those loads and saves, the syncs among them).
    h = Host(work, "h", True, systems=1000, hosted=100)
    packet_file = h.net + "P1.NET"
    write(packet_file, packets(256 * MIB, rng))
    routes = os.path.join(work, "routes")
    words = bytearray(4 * 65536)
    for system, (hop, neighbour) in h.routes.items():
        struct.pack_into("<I", words, 4 * system, 1 << 16 | (1 << 17 if neighbour else 0) | hop)
    write(routes, bytes(words))
    small_on = Host(work, "small_on", True, systems=1000, hosted=100)
    small_off = Host(work, "small_off", False, systems=1000, hosted=100)
    small = packets(64 * 1024, rng)
    write(small_on.net + "P1.NET", small)
    write(small_off.net + "P1.NET", small)
    os.sync()
    floor = bench_program(viewer, "count_floor")
    walk = Side([floor, "walk", packet_file], "/", [packet_file], tool=True)
    digest = Side([floor, "digest", packet_file], "/", [packet_file], tool=True)
    count = Side([floor, "count", packet_file, routes, "1", "7"], "/", [packet_file, routes], tool=True)
    measure("onfloor", h.side(tarvelin, [packet_file]), count, rounds, "",
            "(the meter, logging on / the C loop counting)")
    check_floor_counts(h, count)
    digest_s = statistics.median(digest.run()[0] for _ in range(rounds))
    measure("floor", count, walk, rounds, "",
            lambda t, r: "(the C loop: counting / walking; walk %.1f ms, the digest adds %.1f ms)" %
            (1000 * r, 1000 * (digest_s - r)))
    measure("floorcat", count, cat([packet_file]), rounds, "", "(the C loop counting / cat of the file: on256's floor)")
    measure("onoff64k", small_on.side(tarvelin, [small_on.net + "P1.NET"]),
            small_off.side(tarvelin, [small_off.net + "P1.NET"]), rounds, "",
            lambda t, r: "(logging on adds %.1f ms to a run over 64 KiB)" % (1000 * (t - r)))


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
    paths = []
    for i in range(10000):
        lo = offsets[int(i * per)]
        hi = offsets[int((i + 1) * per)] if int((i + 1) * per) < len(offsets) else len(data)
        paths.append(many.net + "P%d.NET" % i)
        write(paths[-1], data[lo:hi])
    del data
    os.sync()
    measure("files10k", many.side(tarvelin, paths), one.side(tarvelin, [one.net + "P1.NET"]), rounds,
            "<= 1.5x")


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
        os.sync()

        def with_table():
            later.clear_today()
            write(later.net + name, table)

        case = later.side(tarvelin, [later.net + "P1.NET", later.net + name], reset=with_table)
        reference = first.side(tarvelin, [first.net + "P1.NET"])
        measure("later93k" if kind == "sub" else "later65k", case, reference, rounds,
                "<= 1.25x" if kind == "sub" else "<= 1.3x")
    return row


def day_tables(h, day, keys, rng):
    """Writes one day's two tables of the given keys, dated late on that
    day, as the day's last run leaves them; their paths."""
    stamp = "%02d%02d" % (day.month, day.day)
    sub = h.net + "SUBD%s.DAT" % stamp
    con = h.net + "COND%s.DAT" % stamp
    write(sub, sub_table([name_of(i) for i in keys], rng), moment(day, 23))
    write(con, sys_table([1 + i % 65535 for i in keys], rng), moment(day, 23))
    return [sub, con]


def rollup_host(work, name, per_day, new_keys, today, rng, tarvelin):
    """A host with 31 earlier days of tables of `per_day` keys each and no
    packet file; with `new_keys` each day has keys of its own. Its template
    is the state each run starts from; (the meter run over a fresh copy, the
    template's tables)."""
    h = Host(work, name, True)
    tables = []
    for back in range(1, 32):
        first = back * per_day if new_keys else 0
        tables += day_tables(h, today - datetime.timedelta(days=back), range(first, first + per_day), rng)
    h.save_template()
    kept = [t.replace(h.root[:-1], h.template, 1) for t in tables]
    return h.side(tarvelin, tables, reset="copy"), kept


def roll10k(work, tarvelin, viewer, rounds, today, rng):
    small, small_tables = rollup_host(work, "r10k", 10000, False, today, rng, tarvelin)
    large, _ = rollup_host(work, "r20k", 20000, False, today, rng, tarvelin)
    os.sync()
    measure("roll20/10", large, small, rounds, "<= 2.2x")
    measure("roll10k", small, cat(small_tables), rounds, "<= 12x", "(against cat of the tables)")


def rollnew(work, tarvelin, viewer, rounds, today, rng):
    small, _ = rollup_host(work, "n1k", 1000, True, today, rng, tarvelin)
    large, large_tables = rollup_host(work, "n2k", 2000, True, today, rng, tarvelin)
    os.sync()
    measure("rollnew", large, small, rounds, "<= 2.2x")
    measure("rollnew2k", large, cat(large_tables), rounds, "<= 25x", "(against cat of the tables)")


def rollone(work, tarvelin, viewer, rounds, today, rng):
    # The day's first run of a busy hub in the middle of a month: yesterday's
    # tables of 10k sub-types and 10k systems go into a month that holds the
    # same keys, then 1 MiB of posts are counted. The reference is the same
    # run with yesterday already merged. The meter runs on the 15th of this
    # month by libfaketime (both sides alike), so that the day lies in the
    # current month whatever today's date.
    if not os.access(FAKETIME_LIB, os.R_OK):
        raise Fail("rollone needs libfaketime (%s)" % FAKETIME_LIB)
    now = datetime.date(today.year, today.month, 15)
    yesterday, before = now - datetime.timedelta(days=1), now - datetime.timedelta(days=2)

    def clock(day):
        return dict(os.environ, LD_PRELOAD=FAKETIME_LIB, FAKETIME="@" + moment(day, 12).strftime("%Y-%m-%d %H:%M:%S"),
                    FAKETIME_DONT_FAKE_MONOTONIC="1", NO_FAKE_STAT="1")

    keys = range(10000)
    one = Host(work, "one", True, systems=1000)
    # The month as the meter leaves it: its tables and reports, from the day
    # before yesterday rolled up by the day before's first run.
    day_tables(one, before, keys, rng)
    p = subprocess.run([tarvelin, ".0"], cwd=one.root, env=clock(yesterday), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    for f in os.listdir(one.net):
        if f.startswith(("SUBD", "COND")) and f.endswith(".DAT"):
            raise Fail("rollone: the month's setup left %s" % f)
        t = moment(yesterday, 12).timestamp()
        os.utime(one.net + f, (t, t))
    stamp = "%02d%02d.DAT" % (now.month, now.year % 100)
    month = [one.net + "SUBM" + stamp, one.net + "CONM" + stamp]
    if p.returncode != 0 or not all(os.path.isfile(m) for m in month):
        raise Fail("rollone: the month's setup did not leave %s" % " ".join(month))
    write(one.net + "P1.NET", packets(1 * MIB, rng))
    none = one.copy(work, "none")
    tables = day_tables(one, yesterday, keys, rng)
    one.save_template()
    none.save_template()
    os.sync()
    case = one.side(tarvelin, [one.net + "P1.NET", *tables, *month], reset="copy", env=clock(now))
    reference = none.side(tarvelin, [none.net + "P1.NET", *[none.net + os.path.basename(m) for m in month]],
                          reset="copy", env=clock(now))
    measure("rollone", case, reference, rounds, "<= 1.5x",
            lambda t, r: "(the merge adds %.1f ms)" % (1000 * (t - r)))


def html_host(work, today, rng):
    """The network directory of a busy hub's year: 12 month tables and 31
    day tables of each kind, 10,000 keys each; (the directory, its files)."""
    net = os.path.join(work, "NET") + "/"
    os.makedirs(net)
    paths = year_of_tables(net, 10000, today, rng, stamp_days=True)
    os.sync()
    return net, paths


def year_of_tables(net, count, today, rng, stamp_days):
    """A year of a network's tables in `net`: the 12 months before this one
    and the 31 days before today, each kind with `count` keys; the days dated
    23:00 of their day when `stamp_days`. The paths written."""
    paths = []
    keys = [name_of(i) for i in range(count)]
    systems = list(range(1, count + 1))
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
            write(paths[-1], data, moment(day, 23) if stamp_days else None)
    return paths


def html(work, tarvelin, viewer, rounds, today, rng):
    net, paths = html_host(work, today, rng)
    out = os.path.join(work, "out.html")
    measure("html", Side([viewer, "html", net, "-o", out], work, paths), cat(paths), rounds, "< 10x")


_sum_records = None  # --sum-records


def sum_records(viewer, paths, printed=False, csv=None):
    """The C loop of bench/sum_records.c over `paths`: every record read and
    added up by its key (printed: also written as a line of figures; csv, a
    network's name and a date: written as export's lines). It is
    --sum-records, else the one built beside the viewer, in the build's
    bench/."""
    program = _sum_records or os.path.join(os.path.dirname(viewer), "bench", "sum_records")
    if not os.access(program, os.X_OK):
        raise Fail("%s: not built (bench/CMakeLists.txt builds it)" % program)
    mode = ["--print"] if printed else ["--csv", *csv] if csv else []
    return Side([program, *mode, *paths], "/", paths, tool=True)


def output_bytes(side):
    """The bytes a side writes on standard output, in one run outside the
    timed ones."""
    side.ready()
    p = subprocess.run(side.argv, cwd=side.cwd, env=side.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return len(p.stdout)


def htmlc(work, tarvelin, viewer, rounds, today, rng):
    net, paths = html_host(work, today, rng)
    out = os.path.join(work, "out.html")
    measure("htmlc", Side([viewer, "html", net, "-o", out], work, paths), sum_records(viewer, paths), rounds,
            "<= 2x", "(against the C loop summing the tables)")


def exportc(work, tarvelin, viewer, rounds, today, rng):
    net, paths = html_host(work, today, rng)
    export = Side([viewer, "export", net], work, paths)
    measure("exportc", export, sum_records(viewer, paths), rounds, "<= 2x",
            "(against the C loop summing the tables)")
    measure("exportp", export, sum_records(viewer, paths, printed=True), rounds, "",
            "(against the C loop writing each record as a line)")
    # The floor of export's own bytes: the loop writing export's lines for
    # the same tables in export's order, days oldest first and then months
    # (html_host lays out months and then days, newest first, a table of
    # each kind at a time). Where the viewer sums the days into their month
    # the loop writes the month's own table: the same lines, other digits.
    pairs = [paths[i:i + 2] for i in range(0, len(paths), 2)]
    order = [p for pair in pairs[12:][::-1] + pairs[:12][::-1] for p in pair]
    floor = sum_records(viewer, order, csv=[os.path.basename(net[:-1]), today.isoformat()])
    sizes = (output_bytes(export), output_bytes(floor))
    measure("exportf", export, floor, rounds, "",
            "(against the C loop writing export's lines: %d bytes, the loop %d)" % sizes)


def index10(work, tarvelin, viewer, rounds, today, rng):
    """A host of ten networks, each with a year of tables as the html row
    has them (12 months and 31 days, 2,000 keys each): html --all writes the
    ten pages and the index."""
    root = os.path.join(work, "host") + "/"
    config = bytearray(5660)
    config[204:209] = b"DATA/"
    write(root + "CONFIG.DAT", bytes(config))
    records, paths = bytearray(), []
    for n in range(10):
        record = bytearray(100)
        name, directory = b"NET%d" % n, b"N%d/" % n
        record[1:1 + len(name)] = name
        record[17:17 + len(directory)] = directory
        record[86] = 1
        records += record
        paths += year_of_tables(root + directory.decode(), 2000, today, rng, stamp_days=False)
    write(root + "DATA/NETWORKS.DAT", bytes(records))
    os.sync()
    out = os.path.join(work, "pages")
    os.makedirs(out)
    measure("index10", Side([viewer, "html", "--all", root, "-o", out], work, paths), cat(paths), rounds, "< 10x",
            "(cat of %d files)" % len(paths))
    pages = sorted(os.listdir(out))
    assert len(pages) == 11 and "index.html" in pages, pages


def hosted(work, tarvelin, viewer, rounds, today, rng):
    data = packets(64 * MIB, rng)
    many = Host(work, "many", True, systems=1000, hosted=10000)
    few = Host(work, "few", True, systems=1000, hosted=100)
    write(many.net + "P1.NET", data)
    write(few.net + "P1.NET", data)
    del data
    os.sync()
    measure("hosted", many.side(tarvelin, [many.net + "P1.NET"]), few.side(tarvelin, [few.net + "P1.NET"]),
            rounds, "<= 1.3x")


ROWS = {
    "off256": big_file_row(256 * MIB, False, "off256", "<= 1.4x"),
    "off1g": big_file_row(1024 * MIB, False, "off1g", "<= 1.4x, peak <= 8 MiB"),
    "on256": big_file_row(256 * MIB, True, "on256", "<= 1.4x"),
    "onoff256": onoff256,
    "onfloor": onfloor,
    "files10k": files10k,
    "later93k": later_row("sub"),
    "later65k": later_row("sys"),
    "roll10k": roll10k,
    "rollnew": rollnew,
    "rollone": rollone,
    "html": html,
    "htmlc": htmlc,
    "exportc": exportc,
    "index10": index10,
    "hosted": hosted,
}
# Rows whose hosts are laid out for today's date: a row that runs over
# midnight is not measured.
DATED = {"later93k", "later65k", "roll10k", "rollnew", "html", "htmlc", "exportc"}

if __name__ == "__main__":
    sys.exit(main())
