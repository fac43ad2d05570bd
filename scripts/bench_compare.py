#!/usr/bin/env python3
"""Runs the benchmarks of two built commits interleaved and prints medians and ratios.

Called by scripts/bench-compare.sh, which builds each commit in a folder of its own:
    bench_compare.py LABEL_A BUILD_A LABEL_B BUILD_B [--rounds N] [--only LIST] [--calls N]
                     [--integrity-mib N] [--payload-mib N]
Each round runs every benchmark once for A and once for B (the order flips every round), so
a change of the machine's load touches both sides alike. Figures are medians over the rounds;
a "shell / floor" ratio is the median of the ratios of the runs, each shell run being paired
with the floor run beside it.
"""
import argparse
import hashlib
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

BENCHES = ["startup", "startup-cold", "startup-cpu", "roundtrip", "handover", "integrity", "payload", "uistall"]


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def run_text(args, timeout=600):
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                          timeout=timeout)
    return done.stdout


def numbers(line):
    return [float(x) for x in re.findall(r"-?\d+(?:\.\d+)?", line)]


class Side:
    def __init__(self, label, build):
        self.label = label
        self.build = build
        self.figures = {}  # name -> list of samples
        cache = open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8").read()
        self.triple = re.search(r"^ZALTOR_TARGET_TRIPLE:\w+=(.*)$", cache, re.M).group(1)

    def exe(self, name):
        return os.path.join(self.build, "bench", name)

    def add(self, name, value):
        self.figures.setdefault(name, []).append(value)


def startup(side, _args, _scratch, cold=False):
    # One shell run and one floor run beside it (cold: each after the page cache is dropped).
    out = run_text([side.exe("startup_bench"), "1"] + (["--cold"] if cold else []))
    prefix = "startup-cold" if cold else "startup"
    if cold and not out.startswith("cold:"):
        print(f"  {side.label}: startup_bench has no cold start (or cannot drop the page cache)",
              file=sys.stderr)
        return
    rows = {}
    for line in out.splitlines():
        parts = line.split()
        if parts and parts[0] in ("shell", "floor", "page") and len(parts) >= 5:
            rows[parts[0]] = [float(x) for x in parts[2:5]]
    if "shell" not in rows or "floor" not in rows:
        print(f"  {side.label}: startup_bench gave no figures", file=sys.stderr)
        return
    s, f = rows["shell"], rows["floor"]
    for i, what in enumerate(["load ms", "tree RSS MiB", "tree PSS MiB"]):
        side.add(f"{prefix} shell {what}", s[i])
        side.add(f"{prefix} floor {what}", f[i])
        side.add(f"{prefix} {what} shell/floor", s[i] / f[i] if f[i] else None)
    # The floor window given the shell's splash page (commits that have it).
    if "page" in rows:
        p = rows["page"]
        for i, what in enumerate(["load ms", "tree RSS MiB", "tree PSS MiB"]):
            side.add(f"{prefix} page {what}", p[i])
            side.add(f"{prefix} {what} shell/page", s[i] / p[i] if p[i] else None)


def tree_cpu_run(args, timeout=600):
    """Runs `args` to its end; its standard output and the CPU seconds (user + system) of its
    whole process tree (the program and the WebKit processes under it), read from /proc while
    it runs, every 20 ms: CPU time is far less disturbed by other work on the machine than
    the wall clock is."""
    tick = os.sysconf("SC_CLK_TCK")
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    seen = {}  # pid -> last CPU seconds read

    def sample():
        parents = {}
        for name in os.listdir("/proc"):
            if not name.isdigit():
                continue
            try:
                with open(f"/proc/{name}/stat", encoding="utf-8", errors="replace") as f:
                    text = f.read()
            except OSError:
                continue
            fields = text[text.rfind(")") + 2:].split()
            parents[int(name)] = (int(fields[1]), (int(fields[11]) + int(fields[12])) / tick)
        for pid, (ppid, cpu) in parents.items():
            p = pid
            while p > 1 and p in parents:
                if p == proc.pid:
                    seen[pid] = max(seen.get(pid, 0.0), cpu)
                    break
                p = parents[p][0]

    out = []
    reader = threading.Thread(target=lambda: out.append(proc.stdout.read()))
    reader.start()
    deadline = time.monotonic() + timeout
    while proc.poll() is None and time.monotonic() < deadline:
        sample()
        time.sleep(0.02)
    if proc.poll() is None:
        proc.kill()
    proc.wait()
    reader.join()
    return (out[0] if out else ""), sum(seen.values())


def result_json(text):
    for line in text.splitlines():
        if line.startswith("RESULT "):
            try:
                return json.loads(line[7:])
            except ValueError:
                return None
    return None


def tree_of(root):
    """CPU seconds (user + system) and RSS (KiB) of `root` and every process under it."""
    tick = os.sysconf("SC_CLK_TCK")
    table = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat", encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            continue
        fields = text[text.rfind(")") + 2:].split()
        table[int(name)] = (int(fields[1]), (int(fields[11]) + int(fields[12])) / tick,
                            int(fields[21]) * os.sysconf("SC_PAGE_SIZE") // 1024)
    cpu = rss = 0
    for pid in table:
        p = pid
        while p > 1 and p in table:
            if p == root:
                cpu += table[pid][1]
                rss += table[pid][2]
                break
            p = table[p][0]
    return cpu, rss


def main_threads_ms(root):
    """The CPU time (ms, from the scheduler's nanosecond count, not the 10 ms ticks) of the main
    thread of `root` and of the page process under it: where the start-up's own work runs."""
    def thread_ms(pid):
        try:
            with open(f"/proc/{pid}/schedstat", encoding="utf-8") as f:
                return int(f.read().split()[0]) / 1e6
        except (OSError, ValueError, IndexError):
            return None

    page = None
    for pid in tree_pids(root):
        try:
            with open(f"/proc/{pid}/comm", encoding="utf-8") as f:
                if f.read().strip() == "WebKitWebProces":
                    page = thread_ms(pid)
        except OSError:
            pass
    return thread_ms(root), page


def startup_cpu(side, _args, scratch):
    """The CPU time the shell's and the floor's process trees spent from exec to the splash's
    (the floor's) load-finished: the start-up's work, nearly untouched by the machine's load.
    Run as startup_bench runs them (no backend beside the shell, scratch user folders)."""
    shell = os.path.join(side.build, "zaltor_essential")
    floor = side.exe("bench_floor_webview")
    env = dict(os.environ, ZALTOR_BENCH_LOAD_MARKER="1")
    home = os.path.join(scratch, "startup-home")
    os.makedirs(home, exist_ok=True)
    for name in ("LOCALAPPDATA", "APPDATA", "XDG_DATA_HOME", "XDG_CONFIG_HOME"):
        env[name] = home
    for name, exe, marker in (("shell", shell, "load-finished splashscreen"),
                              ("floor", floor, "load-finished floor")):
        start = time.monotonic()
        proc = subprocess.Popen([exe], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                env=env, start_new_session=True)
        cpu = None
        threads = (None, None)
        try:
            for raw in proc.stderr:
                if marker.encode() in raw:
                    cpu, _ = tree_of(proc.pid)
                    threads = main_threads_ms(proc.pid)
                    break
        finally:
            for pid in tree_pids(proc.pid):
                try:
                    os.kill(pid, 9)
                except OSError:
                    pass
            try:
                os.killpg(proc.pid, 9)
            except OSError:
                pass
            proc.wait()
            proc.stderr.close()
        if cpu is None:
            print(f"  {side.label}: {name} gave no load-finished line", file=sys.stderr)
            return
        side.add(f"startup {name} tree CPU ms to load-finished", cpu * 1000)
        side.figures.setdefault(f"_startup {name} cpu", []).append(cpu)
        side.add(f"startup {name} UI thread CPU ms", threads[0])
        side.add(f"startup {name} page process thread CPU ms", threads[1])
        side.figures.setdefault(f"_startup {name} threads", []).append(threads)
    a = side.figures[f"_startup shell cpu"][-1]
    b = side.figures[f"_startup floor cpu"][-1]
    side.add("startup tree CPU shell/floor", a / b if b else None)
    ta = side.figures["_startup shell threads"][-1]
    tb = side.figures["_startup floor threads"][-1]
    for i, what in enumerate(["UI thread", "page process thread"]):
        side.add(f"startup {what} CPU shell/floor", ta[i] / tb[i] if ta[i] and tb[i] else None)


def tree_pids(root):
    table = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open(f"/proc/{name}/stat", encoding="utf-8", errors="replace") as f:
                    text = f.read()
            except OSError:
                continue
            table[int(name)] = int(text[text.rfind(")") + 2:].split()[1])
    found = []
    for pid in table:
        p = pid
        while p > 1 and p in table:
            if p == root:
                found.append(pid)
                break
            p = table[p]
    return found


def roundtrip(side, args, _scratch):
    # Each side's program run directly, so that the CPU time of each tree is its own.
    shell_out, shell_cpu = tree_cpu_run(
        [side.exe("command_roundtrip_bench"), "--shell", str(args.calls)])
    floor_out, floor_cpu = tree_cpu_run([side.exe("bench_floor_echo"), str(args.calls)])
    shell, floor = result_json(shell_out), result_json(floor_out)
    if not shell or not floor or not floor.get("median_us"):
        print(f"  {side.label}: the round trip gave no figures", file=sys.stderr)
        return
    side.add("round trip shell median µs", shell["median_us"])
    side.add("round trip floor median µs", floor["median_us"])
    side.add("round trip median shell/floor", shell["median_us"] / floor["median_us"])
    side.add("round trip shell mean µs", shell.get("mean_us"))
    if shell.get("mean_us") and floor.get("mean_us"):
        side.add("round trip mean shell/floor", shell["mean_us"] / floor["mean_us"])
    # CPU of the whole run (start-up included), all processes.
    side.add("round trip shell tree CPU s", shell_cpu)
    side.add("round trip floor tree CPU s", floor_cpu)
    side.add("round trip tree CPU shell/floor", shell_cpu / floor_cpu if floor_cpu else None)


def handover(side, _args, _scratch):
    out = run_text([side.exe("handover_bench"), "1"])
    m = re.search(r"run 1: ready -> main window shown\s+(-?\d+)", out)
    if not m or float(m.group(1)) < 0:
        print(f"  {side.label}: handover_bench gave no figures", file=sys.stderr)
        return
    side.add("hand-over ready -> shown ms", float(m.group(1)))


def measured(args, scratch):
    """Wall seconds, peak RSS (MiB) and standard output of a process run to its end."""
    out_path = os.path.join(scratch, "measured.out")
    with open(out_path, "wb") as out:
        start = time.monotonic()
        proc = subprocess.Popen(args, stdout=out, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        seconds = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise RuntimeError(f"{args[0]} failed ({proc.returncode})")
    with open(out_path, encoding="utf-8", errors="replace") as out:
        return seconds, usage.ru_maxrss / 1024.0, out.read()


def integrity_folder(scratch, mib, triple):
    """An installation folder holding a backend of `mib` MiB named for `triple`, with its
    manifest; the file is written once and linked into the folders of other triples."""
    base = os.path.join(scratch, f"integrity-{mib}")
    data = os.path.join(scratch, f"integrity-{mib}.bin")
    if not os.path.exists(data):
        digest = hashlib.sha256()
        block = bytearray(os.urandom(1 << 20))
        with open(data, "wb") as out:
            for i in range(mib):
                block[0] = i & 0xFF
                out.write(block)
                digest.update(block)
        with open(data + ".sha256", "w") as out:
            out.write(digest.hexdigest())
    folder = os.path.join(base, triple)
    if not os.path.isdir(folder):
        os.makedirs(folder)
        os.link(data, os.path.join(folder, f"zaltor_backend-{triple}"))
        with open(os.path.join(folder, "backend.manifest.json"), "w") as out:
            out.write('{"sha256": "%s"}' % open(data + ".sha256").read())
    return folder, data


def openssl_speed():
    out = run_text(["openssl", "speed", "-mr", "-seconds", "2", "-evp", "sha256", "-bytes",
                    "65536"])
    for line in out.splitlines():
        if line.startswith("+F:"):
            return float(line.rsplit(":", 1)[1]) / (1 << 20)
    return None


def integrity(side, args, scratch):
    for mib in (args.integrity_mib // 8, args.integrity_mib):
        folder, _ = integrity_folder(scratch, mib, side.triple)
        seconds, peak, out = measured([side.exe("integrity_bench"), "--verify", folder], scratch)
        side.add(f"integrity {mib} MiB process MiB/s", mib / seconds)
        side.add(f"integrity {mib} MiB process peak RSS MiB", peak)
        # Benchmarks that report it: the verification alone, without the process's start.
        m = re.search(r"verification-seconds ([0-9.]+)", out)
        if m and float(m.group(1)) > 0:
            side.add(f"integrity {mib} MiB verification MiB/s", mib / float(m.group(1)))


def integrity_reference(shared, args, scratch):
    """The references both sides are compared with: openssl dgst on the same files and the
    bare digest speed."""
    for mib in (args.integrity_mib // 8, args.integrity_mib):
        _, data = integrity_folder(scratch, mib, "reference")
        seconds, _, _ = measured(["openssl", "dgst", "-sha256", data], scratch)
        shared.add(f"integrity {mib} MiB openssl dgst MiB/s", mib / seconds)
    shared.add("openssl speed sha256 MiB/s", openssl_speed())


def payload(side, args, _scratch):
    if not os.path.exists(side.exe("payload_bench")):
        return
    out = run_text([side.exe("payload_bench"), "1", str(args.payload_mib)])
    for line in out.splitlines():
        m = re.match(r"(\d+ MiB [\w -]+?)\s{2,}(.*)$", line)
        if not m or "no result" in line:
            continue
        v = numbers(m.group(2))  # shell ms, floor ms, ratio, shell peak, floor peak, per size,
        # above rest, above rest per size; a refused file: shell ms, shell peak, above rest
        if m.group(1).endswith("refused") and len(v) >= 3:
            side.add(f"payload {m.group(1)} shell ms", v[0])
            side.add(f"payload {m.group(1)} shell peak above rest MiB", v[2])
            continue
        if len(v) < 6:
            continue
        side.add(f"payload {m.group(1)} shell/floor time", v[2])
        side.add(f"payload {m.group(1)} shell peak / size", v[5])
        if len(v) >= 8:
            side.add(f"payload {m.group(1)} shell peak above rest / size", v[7])


def startup_cold(side, args, scratch):
    startup(side, args, scratch, cold=True)


def uistall(side, args, _scratch):
    if not os.path.exists(side.exe("ui_stall_bench")):
        return
    out = run_text([side.exe("ui_stall_bench"), "2000", str(args.payload_mib)])
    for line in out.splitlines():
        m = re.match(r"(at rest|backend answers after \d+ ms|read_text_file \d+ MiB)\b.*?\s{2,}(.*)$", line)
        if not m:
            continue
        v = numbers(m.group(2))  # call ms, longest ms, median ms, probes
        if len(v) >= 2:
            side.add(f"ui stall {m.group(1)} longest ms", v[1])


RUNNERS = {"startup": startup, "startup-cold": startup_cold, "startup-cpu": startup_cpu, "roundtrip": roundtrip, "handover": handover,
           "integrity": integrity, "payload": payload, "uistall": uistall}


def fmt(v):
    if v is None:
        return "—"
    if abs(v) >= 100:
        return f"{v:.0f}"
    if abs(v) >= 10:
        return f"{v:.1f}"
    return f"{v:.3f}" if abs(v) < 2 else f"{v:.2f}"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("label_a")
    p.add_argument("build_a")
    p.add_argument("label_b")
    p.add_argument("build_b")
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--only", default=",".join(BENCHES))
    p.add_argument("--calls", type=int, default=10000)
    p.add_argument("--integrity-mib", type=int, default=1024)
    p.add_argument("--payload-mib", type=int, default=10)
    args = p.parse_args()
    chosen = [b for b in args.only.split(",") if b]
    for b in chosen:
        if b not in RUNNERS:
            sys.exit(f"bench_compare: unknown benchmark '{b}' (known: {', '.join(BENCHES)})")

    a, b = Side(args.label_a, args.build_a), Side(args.label_b, args.build_b)
    shared = Side.__new__(Side)
    shared.figures = {}
    scratch = tempfile.mkdtemp(prefix="zaltor-bench-compare-")
    began = time.monotonic()
    try:
        for r in range(args.rounds):
            order = (a, b) if r % 2 == 0 else (b, a)
            for name in chosen:
                for side in order:
                    RUNNERS[name](side, args, scratch)
                if name == "integrity":
                    integrity_reference(shared, args, scratch)
            print(f"round {r + 1}/{args.rounds} done ({time.monotonic() - began:.0f} s)",
                  file=sys.stderr, flush=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if args.rounds == 0:
        return

    # Ratios against the shared references, per side.
    for side in (a, b):
        speed = shared.figures.get("openssl speed sha256 MiB/s")
        for mib in (args.integrity_mib // 8, args.integrity_mib):
            dgst = shared.figures.get(f"integrity {mib} MiB openssl dgst MiB/s")
            for what in ("process", "verification"):
                rates = side.figures.get(f"integrity {mib} MiB {what} MiB/s")
                if rates and speed:
                    side.figures[f"integrity {mib} MiB {what} / openssl speed"] = [
                        median(rates) / median(speed)]
                if rates and dgst:
                    side.figures[f"integrity {mib} MiB {what} / openssl dgst"] = [
                        median(rates) / median(dgst)]

    load = os.getloadavg()
    cpu = "unknown CPU"
    try:
        for line in open("/proc/cpuinfo", encoding="utf-8"):
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    print(f"\nbench-compare: A = {a.label}, B = {b.label}; {args.rounds} interleaved rounds, "
          f"medians; {os.cpu_count()} × {cpu}, {platform.system()} {platform.release()}; "
          f"load average {load[0]:.1f} {load[1]:.1f} {load[2]:.1f}\n")
    names = []
    for side in (a, b, shared):
        for n in side.figures:
            if n not in names and not n.startswith("_"):
                names.append(n)
    width = max(len(n) for n in names) if names else 10
    print(f"| {'figure':<{width}} | {a.label:>12} | {b.label:>12} | {'B / A':>7} |")
    print(f"|{'-' * (width + 2)}|{'-' * 14}:|{'-' * 14}:|{'-' * 8}:|")
    for n in names:
        if n in shared.figures:
            va = vb = median(shared.figures[n])
            ratio = None
        else:
            va, vb = median(a.figures.get(n, [])), median(b.figures.get(n, []))
            ratio = vb / va if va and vb is not None else None
        print(f"| {n:<{width}} | {fmt(va):>12} | {fmt(vb):>12} | {fmt(ratio):>7} |")


if __name__ == "__main__":
    main()
