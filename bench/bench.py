"""Device-host benchmark driver (run it through bench/run).

Starts the native libmodbus server on 127.0.0.1, a virtual display and a
wineserver of its own, runs every client program in turn several times,
reads processor time and peak memory of the client processes from /proc,
and prints one Markdown table. Every process it starts is bounded in time
and stopped by its pid, also on an error, Ctrl-C and SIGTERM; the ones it
starts directly end with it even when it is killed outright. It pins only
its own processes; other processes stay as they are unless
--move-other-tasks is given.
"""
import argparse
import contextlib
import ctypes
import dataclasses
import datetime
import os
import platform
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
# Upper bound of transactions per timed loop; the loops end on time first.
MAX_TRANSACTIONS = 10_000_000
# Connections and devices of the idle and memory process.
HOLD_CONNECTIONS = 10
HOLD_DEVICES = 10
START_LIMIT_S = 120  # a first wine start in a fresh prefix takes ~10 s
EXIT_LIMIT_S = 30
# Simulated devices of the load rounds (addresses 1..10) and of the scan.
LOAD_DEVICES = 10
SCAN_DEVICES = ["21", "100", "250"]
LOAD_LIMIT_S = 180
SCAN_LIMIT_S = 360
# The event-log cache round: 10 simulated minutes on clocks this many times
# as fast as the machine's.
LOG_CACHE_SPEEDUP = 10
LOG_CACHE_LIMIT_S = 360
# The virtual serial line of the idle round: the device host's end, the
# simulator's end.
SERIAL_COM = "COM20"
SIMULATOR_COM = "COM21"


class BenchError(Exception):
    pass


class Stopped(Exception):
    """Ctrl-C or SIGTERM: the benchmark ends, stopping what it started."""


def stop_on_signal(number, _frame):
    raise Stopped(signal.Signals(number).name)


PR_SET_PDEATHSIG = 1
LIBC = ctypes.CDLL(None, use_errno=True)


def end_with_benchmark():
    """In a child before it runs its program: it gets SIGTERM when the
    benchmark ends, however it ends (a kill -9 too)."""
    LIBC.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def child_setup(processors=None):
    """The start-up of every process the benchmark starts; processors: the
    processors it, and every thread and process it starts, may run on."""
    def setup():
        end_with_benchmark()
        if processors:
            os.sched_setaffinity(0, processors)
    return setup


@dataclasses.dataclass
class RateClient:
    key: str
    argv: list
    wine: bool = False
    # Only for the bare Winsock loop: how it waits ("select" or "event").
    mode: str = ""
    # Only for the device host: give it a traffic-log folder.
    traffic_log: bool = False


def cpu_seconds(pid):
    """User plus system time of the whole process (all threads), from /proc."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # After the command name: state is field 3, utime 14 and stime 15.
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def peak_memory_mb(pid):
    """VmHWM, the peak resident set of the process, in MB."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    raise BenchError(f"no VmHWM for pid {pid}")


class LineReader:
    """Lines of a child's stdout, read with a time limit. stderr, when given,
    is the file that holds the child's standard error."""

    def __init__(self, process, stderr=None):
        self.process = process
        self.stderr = stderr
        self.pending = b""

    def read_line(self, limit_s):
        deadline = time.monotonic() + limit_s
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0:
                raise BenchError(f"no answer from {self.process.args[0]} within {limit_s} s")
            ready, _, _ = select.select([self.process.stdout], [], [], left)
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 4096)
                if not chunk:
                    raise BenchError(f"{self.process.args} ended early ({self.exit_text()}): {self.pending!r}")
                self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode(errors="replace").strip()

    def exit_text(self):
        """How the child ended, once its output has ended: its exit code (a
        crash under wine shows as one, for example 0xC0000005) and the end
        of what it wrote to standard error (wine's crash report, say)."""
        try:
            code = self.process.wait(EXIT_LIMIT_S)
        except subprocess.TimeoutExpired:
            return "still running"
        text = f"exit code {code} (0x{code & 0xFFFFFFFF:08X})" if code >= 0 else f"signal {-code}"
        if self.stderr is not None:
            self.stderr.seek(0)
            said = " ".join(self.stderr.read().decode(errors="replace").split())
            if said:
                text += f", said on stderr: ...{said[-400:]}"
        return text


class ClientRun:
    """One client program speaking the line protocol (see BenchLine.h)."""

    def __init__(self, argv, env, wineserver_pid, processors=None):
        """processors: the processors the program, and every thread and
        process it starts, may run on; any by default."""
        self.wineserver_pid = wineserver_pid
        self.stderr = tempfile.TemporaryFile()
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.stderr,
                                        env=env, preexec_fn=child_setup(processors))
        self.reader = LineReader(self.process, self.stderr)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def expect(self, word, limit_s):
        line = self.reader.read_line(limit_s)
        if not line.startswith(word):
            raise BenchError(f"{self.process.args}: expected '{word}', got '{line}'")
        return line.split()[1:]

    def cpu(self):
        """(client CPU s, wineserver CPU s) now."""
        server = cpu_seconds(self.wineserver_pid) if self.wineserver_pid else 0.0
        return cpu_seconds(self.process.pid), server

    def go(self):
        self.process.stdin.write(b"go\n")
        self.process.stdin.flush()

    def stop(self):
        # A client still waiting for go ends when its stdin closes.
        with contextlib.suppress(OSError):
            self.process.stdin.close()
        if self.process.poll() is None:
            try:
                self.process.wait(EXIT_LIMIT_S)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.stderr.close()


def measure_slice(run, seconds):
    """Runs one timed loop of a started client; its transactions, seconds
    and the CPU seconds of the client and of the wineserver meanwhile."""
    cpu_before = run.cpu()
    run.go()
    count, wall = run.expect("done", seconds + START_LIMIT_S)
    cpu_after = run.cpu()
    return int(count), float(wall), cpu_after[0] - cpu_before[0], cpu_after[1] - cpu_before[1]


def rate_of(slices):
    """transactions/s, and client and wineserver CPU per transaction in
    microseconds, over the slices of one round."""
    count = sum(s[0] for s in slices)
    wall = sum(s[1] for s in slices)
    if count == 0 or wall <= 0:
        raise BenchError("no transactions")
    client = sum(s[2] for s in slices) * 1e6 / count
    server = sum(s[3] for s in slices) * 1e6 / count
    return {"rate": count / wall, "cpu": client + server, "wineserver": server}


def measure_hold(argv, env, wineserver_pid, windows, window_s):
    """CPU per second (client plus wineserver) of a process holding its
    connections idle, median over consecutive windows; and its peak memory."""
    with ClientRun(argv, env, wineserver_pid) as run:
        run.expect("ready", START_LIMIT_S + 60)
        per_window = []
        for _ in range(windows):
            before = sum(run.cpu())
            time.sleep(window_s)
            per_window.append((sum(run.cpu()) - before) / window_s)
        memory = peak_memory_mb(run.process.pid)
        run.go()
        run.expect("done", EXIT_LIMIT_S)
    return statistics.median(per_window), memory


def wait_listening(wineserver, limit_s):
    """Waits until the wineserver has made its socket: it works inside its
    server folder, which holds the socket once it accepts programs."""
    deadline = time.monotonic() + limit_s
    while time.monotonic() < deadline:
        if wineserver.poll() is not None:
            raise BenchError("the benchmark's wineserver ended at start")
        try:
            folder = os.readlink(f"/proc/{wineserver.pid}/cwd")
        except OSError:
            folder = ""
        if os.path.basename(folder).startswith("server-") and os.path.exists(os.path.join(folder, "socket")):
            return
        time.sleep(0.05)
    raise BenchError(f"the wineserver did not listen within {limit_s} s")


def move_tasks_off(processor, keep):
    """Takes the processor out of the allowed set of every task (thread) on
    the machine but those of the processes in keep (pids as text) and those
    bound to it alone (per-processor kernel threads). Tasks they start
    meanwhile inherit the narrower set. Returns the moved tasks with their
    sets before, and how many tasks could not be moved (other users' tasks,
    when the benchmark is not root)."""
    moved = []
    unmovable = 0
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or pid in keep:
            continue
        with contextlib.suppress(OSError):
            for tid in os.listdir(f"/proc/{pid}/task"):
                try:
                    before = os.sched_getaffinity(int(tid))
                    if processor not in before or len(before) == 1:
                        continue
                    os.sched_setaffinity(int(tid), before - {processor})
                    moved.append((int(tid), before))
                except PermissionError:
                    unmovable += 1
                except OSError:
                    # Gone meanwhile, or a kernel thread the kernel keeps
                    # where it is.
                    pass
    return moved, unmovable


def restore_tasks(moved):
    """Gives the moved tasks their sets back (those still running)."""
    for tid, before in moved:
        with contextlib.suppress(OSError):
            os.sched_setaffinity(tid, before)


def end_process(process):
    """Ends a process the benchmark started: SIGTERM, and SIGKILL when that
    has not ended it in time."""
    if process.poll() is None:
        process.terminate()
    try:
        process.wait(EXIT_LIMIT_S)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def wine_path(path):
    return "Z:" + path.replace("/", "\\")


class Bench:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build)
        self.native = os.path.abspath(args.native)
        self.root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        self.wine_run = os.path.join(self.root, "tools", "wine-run")
        self.prefix = os.path.join(self.build, "bench-wineprefix")
        self.scratch = tempfile.mkdtemp(prefix="bench-", dir=self.build)
        # The rest of the wine environment comes from tools/wine-env, which
        # bench/run sets.
        self.env = dict(os.environ, WINEPREFIX=self.prefix)
        self.server = None
        self.display = None
        self.wineserver = None
        self.ports = []
        # With --move-other-tasks: the tasks that could not be kept off the
        # transaction rounds' processor.
        self.unmovable = None

    # --- peers ---

    def start(self):
        lifetime = 3600
        self.server = subprocess.Popen(
            [os.path.join(self.native, "bench_server"), str(lifetime), str(HOLD_CONNECTIONS)],
            stdout=subprocess.PIPE, preexec_fn=child_setup())
        words = LineReader(self.server).read_line(10).split()
        if not words or words[0] != "ports":
            raise BenchError(f"bench_server: {words}")
        self.ports = words[1:]
        # The prefix is the benchmark's own: a wineserver left over from an
        # earlier run in it is ended first.
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=EXIT_LIMIT_S,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=EXIT_LIMIT_S)
        if not os.path.isdir(self.prefix):
            print("creating the benchmark's wine prefix ...", file=sys.stderr)
            subprocess.run(["wineboot", "-i"], env=self.env, timeout=START_LIMIT_S,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run(["wineserver", "-w"], env=self.env, timeout=START_LIMIT_S)
        # One persistent wineserver for the whole run: its pid is known, so
        # its processor time can be read, and programs start fast.
        self.wineserver = subprocess.Popen(["wineserver", "-f", "-p"], env=self.env, preexec_fn=child_setup())
        wait_listening(self.wineserver, 30)

    def start_display(self):
        """A virtual display of the benchmark's own, for the emulator program
        and every wine process (started before the prefix, whose desktop
        keeps the display it found first)."""
        read_end, write_end = os.pipe()
        self.display = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
                                         "-screen", "0", "1280x1024x24"], pass_fds=[write_end],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        preexec_fn=child_setup())
        os.close(write_end)
        with os.fdopen(read_end, "rb") as numbers:
            ready, _, _ = select.select([numbers], [], [], START_LIMIT_S)
            number = numbers.readline().decode().strip() if ready else ""
        if not number.isdigit():
            raise BenchError("the virtual display (Xvfb) did not start")
        self.env["DISPLAY"] = f":{number}"
        self.env.pop("XAUTHORITY", None)

    def stop(self):
        """Ends what start started, each in turn even when one fails."""
        if self.wineserver is not None:
            with contextlib.suppress(OSError, subprocess.SubprocessError):
                subprocess.run(["wineserver", "-k"], env=self.env, timeout=EXIT_LIMIT_S)
            end_process(self.wineserver)
        for process in (self.server, self.display):
            if process is not None:
                end_process(process)
        shutil.rmtree(self.scratch, ignore_errors=True)

    # --- clients ---

    def exe(self, name):
        return os.path.join(self.build, "bench", name)

    def rate_clients(self):
        """The clients of the transaction rounds, in the order they take
        turns; each argv lacks the length of a timed loop, which comes next."""
        port = self.ports[0]
        loop = [port, str(MAX_TRANSACTIONS)]
        winsock = [self.wine_run, self.exe("bench_winsock.exe")] + loop
        zelhost = [self.wine_run, self.exe("bench_zelhost.exe"), "rate"] + loop
        pymodbus = ["/usr/bin/python3", os.path.join(self.root, "bench", "pymodbus_client.py")] + loop
        return [
            RateClient("a", [os.path.join(self.native, "bench_client")] + loop),
            RateClient("b", pymodbus),
            RateClient("c", winsock, wine=True),
            RateClient("d", zelhost, wine=True, traffic_log=True),
            RateClient("cs", winsock, wine=True, mode="select"),
            RateClient("d0", zelhost, wine=True),
            RateClient("ce", winsock, wine=True, mode="event"),
        ]

    def run_rates(self):
        """Every client is started once and warmed up; then, in each round,
        the clients take turns in short slices of the round's time, so that
        each one and its reference run within moments of each other. They,
        the server and the wineserver share one processor meanwhile, where
        a request and its reply follow each other the same way whatever the
        rest of the machine runs."""
        clients = self.rate_clients()
        slice_s = self.args.seconds / self.args.slices
        results = {client.key: [] for client in clients}
        turns = {client.key: [] for client in clients}
        with contextlib.ExitStack() as stack:
            processors = stack.enter_context(self.one_processor())
            runs = {}
            for client in clients:
                argv = client.argv + [f"{slice_s:g}"] + ([client.mode] if client.mode else [])
                if client.traffic_log:
                    argv.append(wine_path(tempfile.mkdtemp(prefix="trafficlog-", dir=self.scratch)))
                wineserver = self.wineserver.pid if client.wine else None
                runs[client.key] = stack.enter_context(ClientRun(argv, self.env, wineserver, processors))
            for run in runs.values():
                run.expect("ready", START_LIMIT_S)
            for round_index in range(self.args.runs):
                print(f"transactions: round {round_index + 1}/{self.args.runs}", file=sys.stderr)
                slices = {client.key: [] for client in clients}
                for turn in range(self.args.slices):
                    # Every other turn in the opposite order: on average a
                    # client and its reference run equally early.
                    for client in clients if turn % 2 == 0 else reversed(clients):
                        slices[client.key].append(measure_slice(runs[client.key], slice_s))
                for client in clients:
                    results[client.key].append(rate_of(slices[client.key]))
                    turns[client.key] += slices[client.key]
        return clients, results, turns

    @contextlib.contextmanager
    def one_processor(self):
        """The benchmark server and the wineserver run on the last processor
        meanwhile; the clients started with the set it gives join them.
        Other processes stay where they are. With --move-other-tasks, every
        other task that may be moved is kept off that processor meanwhile
        and gets its set back at the end, on an error, Ctrl-C or SIGTERM:
        other work sharing it slows the socket calls that wait in the
        wineserver many times more than the others (the loop with select
        fell from a third of the blocking loop's rate to a fiftieth), and no
        pairing of turns cancels that."""
        processor = max(os.sched_getaffinity(0))
        pids = [self.server.pid, self.wineserver.pid]
        allowed = [os.sched_getaffinity(pid) for pid in pids]
        moved = []
        try:
            if self.args.move_other_tasks:
                print(f"moving every other task this user may move off processor {processor} until the "
                      "transaction rounds end", file=sys.stderr)
                self.unmovable = 0
                moved, self.unmovable = move_tasks_off(processor, keep={str(pid) for pid in pids})
            for pid in pids:
                os.sched_setaffinity(pid, {processor})
            yield {processor}
        finally:
            for pid, before in zip(pids, allowed):
                with contextlib.suppress(OSError):
                    os.sched_setaffinity(pid, before)
            restore_tasks(moved)

    def simulator(self, addresses):
        """The simulator in a wine process of its own; the port it serves."""
        server = os.path.join(self.build, "tools", "ZelSimServer.exe")
        run = ClientRun([self.wine_run, server] + addresses, self.env, None)
        try:
            words = run.expect("port", START_LIMIT_S)
        except BenchError:
            run.stop()
            raise
        return run, words[0]

    def one_shot(self, argv, limit_s):
        """Starts a device-host round, says go, and returns the figures of
        its "done" line."""
        with ClientRun(argv, self.env, self.wineserver.pid) as run:
            run.expect("ready", START_LIMIT_S)
            run.go()
            return [float(w) for w in run.expect("done", limit_s)]

    def run_loads(self):
        rows = {}
        server, port = self.simulator([str(a) for a in range(1, LOAD_DEVICES + 1)])
        with server:
            for devices in (1, LOAD_DEVICES):
                runs = []
                for round_index in range(self.args.load_runs):
                    print(f"full load of {devices}: {round_index + 1}/{self.args.load_runs}", file=sys.stderr)
                    cache = tempfile.mkdtemp(prefix="cache-", dir=self.scratch)
                    argv = [self.wine_run, self.exe("bench_zelhost.exe"), "load", port, str(devices), wine_path(cache)]
                    runs.append(self.one_shot(argv, LOAD_LIMIT_S))
                rows[devices] = runs
        return rows

    def run_log_cache(self):
        print("event-log cache: 1/1", file=sys.stderr)
        cache = tempfile.mkdtemp(prefix="cache-", dir=self.scratch)
        argv = [self.wine_run, self.exe("bench_zelhost.exe"), "logcache", str(LOG_CACHE_SPEEDUP), wine_path(cache)]
        return self.one_shot(argv, LOG_CACHE_LIMIT_S)

    def run_scans(self):
        server, port = self.simulator(SCAN_DEVICES)
        runs = []
        with server:
            for round_index in range(self.args.scan_runs):
                print(f"scan: {round_index + 1}/{self.args.scan_runs}", file=sys.stderr)
                runs.append(self.one_shot([self.wine_run, self.exe("bench_zelhost.exe"), "scan", port], SCAN_LIMIT_S))
        return runs

    def stripped_zelhost(self):
        """A copy of bench_zelhost.exe without its debug sections. Wine reads
        the whole image of a program whose sections are not page-aligned in
        the file (as mingw links them) into memory, so the debug information
        of the build would count as resident memory; Windows maps it without
        reading it."""
        copy = os.path.join(self.scratch, "bench_zelhost.exe")
        subprocess.run(["x86_64-w64-mingw32-strip", "-o", copy, self.exe("bench_zelhost.exe")],
                       check=True, timeout=EXIT_LIMIT_S)
        return copy

    def run_hold(self):
        print("idle and memory ...", file=sys.stderr)
        hold = [self.wine_run, self.stripped_zelhost(), "hold", str(HOLD_DEVICES)]
        wine = self.wineserver.pid
        windows, window_s = self.args.idle_windows, self.args.idle_seconds
        empty_cpu, empty_memory = measure_hold(hold, self.env, wine, windows, window_s)
        full_cpu, full_memory = measure_hold(hold + self.ports[:HOLD_CONNECTIONS], self.env, wine, windows, window_s)
        print("idle, serial ...", file=sys.stderr)
        with self.serial_line():
            server, _ = self.simulator(["--com", SIMULATOR_COM] + [str(a) for a in range(1, HOLD_DEVICES + 1)])
            with server:
                serial_cpu, _ = measure_hold(hold + [SERIAL_COM], self.env, wine, windows, window_s)
        print("idle, emulator ...", file=sys.stderr)
        with self.emulator():
            emulator_cpu, _ = measure_hold(hold + ["EMULATOR"], self.env, wine, windows, window_s)
        return {
            "idle_ms": (full_cpu - empty_cpu) * 1000 / HOLD_CONNECTIONS,
            "serial_idle_ms": (serial_cpu - empty_cpu) * 1000,
            "emulator_idle_ms": (emulator_cpu - empty_cpu) * 1000,
            "empty_idle_ms": empty_cpu * 1000,
            "memory": full_memory,
            "empty_memory": empty_memory,
        }

    @contextlib.contextmanager
    def serial_line(self):
        """A socat pty pair in the benchmark's prefix: SERIAL_COM for the
        device host, SIMULATOR_COM for the simulator; stopped by its process
        group."""
        ready = os.path.join(self.scratch, "serial.ready")
        line = subprocess.Popen([os.path.join(self.root, "tools", "peers", "serial_pair"), SERIAL_COM, "--com",
                                 SIMULATOR_COM, ready], env=self.env, start_new_session=True,
                                preexec_fn=child_setup())
        try:
            deadline = time.monotonic() + 10
            while not os.path.exists(ready):
                if line.poll() is not None or time.monotonic() > deadline:
                    raise BenchError("serial_pair did not come up")
                time.sleep(0.05)
            yield
        finally:
            os.killpg(line.pid, signal.SIGTERM)
            line.wait(EXIT_LIMIT_S)

    @contextlib.contextmanager
    def emulator(self):
        """The emulator program with its one device, on the benchmark's
        display; the device host finds its window by class."""
        program = subprocess.Popen([self.wine_run, os.path.join(self.build, "tools", "ZelEmulator.exe")], env=self.env,
                                   preexec_fn=child_setup())
        try:
            yield
        finally:
            program.terminate()
            try:
                program.wait(EXIT_LIMIT_S)
            except subprocess.TimeoutExpired:
                program.kill()
                program.wait()


def median_of(runs, field):
    return statistics.median(run[field] for run in runs)


def ratio(results, top, bottom, field):
    """Median over the rounds of the ratio taken inside each round."""
    return statistics.median(a[field] / b[field] for a, b in zip(results[top], results[bottom]))


def turn_rate_ratio(turns, top, bottom):
    """Median over the turns of the ratio of the two clients' rates, each
    turn's taken moments apart."""
    return statistics.median((a[0] / a[1]) / (b[0] / b[1]) for a, b in zip(turns[top], turns[bottom]))


def ratio_text(value):
    """Three significant digits, trailing zeros kept."""
    return f"{value:#.3g}".rstrip(".")


# The ratio rows of the transaction rounds: (top, bottom, name, target).
RATE_PAIRS = [
    ("b", "a", "b/a: pymodbus client against libmodbus, both native", ""),
    ("c", "a", "c/a: bare Winsock loop under wine against libmodbus", ""),
    ("cs", "c", "c with select / c: the loop waiting in select() before each recv", ""),
    ("ce", "c", "c with an event wait / c: the loop waiting for a socket event", ""),
    ("d", "c", "d/c, traffic log on", "≥ 0.9 (rate)"),
    ("d", "cs", "d/c with select, traffic log on", ""),
    ("d", "a", "d/a, traffic log on", ""),
    ("d0", "c", "d/c, no traffic log", "≥ 0.9 (rate)"),
    ("d0", "cs", "d/c with select, no traffic log", ""),
    ("d0", "a", "d/a, no traffic log", ""),
    ("d", "d0", "d with / without traffic log", ""),
]


def rate_rows(clients, results, turns):
    """The reference client's own figures, then each client against its
    reference: ratios taken inside each round, their median."""
    wine = {client.key for client in clients if client.wine}
    a = results["a"]
    rows = [("(a) libmodbus client, native: the reference (its figures move with the machine's load)",
             f"{median_of(a, 'rate'):,.0f} transactions/s".replace(",", " "),
             f"{median_of(a, 'cpu'):.0f} µs/transaction", "")]
    for top, bottom, name, target in RATE_PAIRS:
        cpu = f"{ratio_text(ratio(results, top, bottom, 'cpu'))}× CPU"
        if top in wine:
            share = statistics.median(run["wineserver"] / run["cpu"] for run in results[top])
            cpu += f" ({share:.0%} of it in the wineserver)"
        rows.append((name, f"{ratio_text(turn_rate_ratio(turns, top, bottom))}× rate", cpu, target))
    return rows


def load_rows(loads):
    rows = []
    for devices, runs in loads.items():
        # done: transactions, seconds, then used/needed of blocks, strings, log.
        seconds = statistics.median(r[1] for r in runs)
        first = runs[0]
        used, needed = int(first[0]), int(first[3] + first[5] + first[7])
        same = all(r[0] == first[0] for r in runs)
        label = "full load, 1 simulated device" if devices == 1 else f"full load, {devices} devices on one connection"
        rows.append((label,
                     f"{used / needed:.2f}× the transactions needed: {used}{'' if same else ' (varied)'} for "
                     f"{needed}, in {seconds:.1f} s",
                     f"blocks {int(first[2])}/{int(first[3])}, strings {int(first[4])}/{int(first[5])}, "
                     f"log pages {int(first[6])}/{int(first[7])} (used/needed)",
                     "no more transactions than blocks, strings and log pages" if devices == 1 else ""))
    return rows


def log_cache_rows(run):
    # done: 0, seconds, records, then ms: since held (max), since logged (max,
    # median), the collector's save delay.
    records, held_max, logged_max, logged_median = int(run[2]), run[3] / 1000, run[4] / 1000, run[5] / 1000
    delay = run[6] / 1000
    return [("event-log cache, 1 device logging every 20 s for 10 min",
             f"{held_max / delay:.3f}× the save delay: each record in the file at most {held_max:.1f} s after the "
             f"collector took it, the save delay being {delay:.0f} s ({records} records)",
             f"after the device logged it: at most {logged_max:.1f} s, median {logged_median:.1f} s "
             f"(simulated time, clocks × {LOG_CACHE_SPEEDUP})",
             "the save delay, and a look of the connection's thread")]


def scan_rows(scans):
    # done: transactions, seconds, devices found, floor in ms.
    seconds = statistics.median(r[1] for r in scans)
    first = scans[0]
    floor = first[3] / 1000
    silent = 250 - int(first[2])
    return [(f"scan of 250 addresses, {int(first[2])} devices found",
             f"{seconds / floor:.3f}× the time-out floor: {seconds:.1f} s, {int(first[0])} transactions",
             f"floor {floor:.1f} s ({silent} silent × {first[3] / silent:.0f} ms)",
             "within 5% of the time-out floor")]


def hold_rows(hold):
    # A serial or emulator connection's thread polls and never sleeps: it
    # takes what processor time the machine leaves it, a whole processor on a
    # quiet machine.
    spare = "processor time the machine left it (a thread that polls and never sleeps)"
    return [
        ("idle, TCP", f"{hold['idle_ms']:.2f} ms CPU per connection per second",
         f"(process without connections: {hold['empty_idle_ms']:.2f} ms/s)", ""),
        (f"idle, serial (RTU), 1 connection × {HOLD_DEVICES} devices",
         f"{hold['serial_idle_ms']:.0f} ms CPU per connection per second: the {spare}",
         "(simulator on a socat pty pair; simulator's own process not counted)", ""),
        ("idle, emulator window, 1 connection × 1 device",
         f"{hold['emulator_idle_ms']:.0f} ms CPU per connection per second: the {spare}",
         "(emulator program's own process not counted)", ""),
        (f"peak memory, {HOLD_CONNECTIONS} TCP connections × {HOLD_DEVICES} devices",
         f"{hold['memory']:.1f} MB", f"(process without connections: {hold['empty_memory']:.1f} MB)", "< 50 MB"),
    ]


def priority_text():
    nice = os.getpriority(os.PRIO_PROCESS, 0)
    if nice < 0:
        return f"the benchmark's processes at nice {nice}, ahead of other work on the machine"
    return (f"the benchmark's processes at nice {nice}, beside other work on the machine (its load shows in "
            "the figures; bench/run raises the priority as root or with sudo without a password)")


def processor_text(unmovable):
    if unmovable is None:
        return ", other work on the machine left where it was (it shares that processor)"
    if unmovable == 0:
        return ", every other task kept off that processor meanwhile (--move-other-tasks)"
    return (f", other work kept off that processor meanwhile (--move-other-tasks) but for {unmovable} tasks "
            "that could not be moved (other users'; as root every one is)")


def print_table(args, load_at_start, unmovable, rows):
    load = os.getloadavg()
    print(f"Device-host benchmark, {datetime.datetime.now():%Y-%m-%d %H:%M}, {platform.node()}: "
          f"{os.cpu_count()} processors, load average {load_at_start:.1f} at the start and {load[0]:.1f} at the "
          f"end; {priority_text()}.")
    print(f"Transactions: read 125 holding registers over Modbus TCP on 127.0.0.1; {args.runs} rounds, each "
          f"giving every client {args.seconds:g} s in {args.slices} turns, clients, server and wineserver on one "
          f"processor{processor_text(unmovable)}; each client against its reference in the same turns, the "
          f"median of the ratios (CPU: over the rounds). Idle: median of "
          f"{args.idle_windows} windows of {args.idle_seconds:g} s. Full load: median of {args.load_runs}, scan: "
          f"median of {args.scan_runs}, against the simulator in a wine process of its own. See bench/README.md.")
    print()
    header = ("measurement", "result", "details", "target")
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join("---" for _ in header) + "|")
    for row in rows:
        print("| " + " | ".join(row) + " |")


# The rounds in the order they run, each with its place in the table. A
# round that fails gives one row that says why; the rounds after it still
# run, and the table shows every row there is.
ROUNDS = [
    (0, "transactions", lambda bench: rate_rows(*bench.run_rates())),
    (4, "idle", lambda bench: hold_rows(bench.run_hold())),
    (1, "load", lambda bench: load_rows(bench.run_loads())),
    (2, "logcache", lambda bench: log_cache_rows(bench.run_log_cache())),
    (3, "scan", lambda bench: scan_rows(bench.run_scans())),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True, help="cross build folder (holds bench/*.exe)")
    parser.add_argument("--native", required=True, help="folder of the native bench_server and bench_client")
    parser.add_argument("--runs", type=int, default=5, help="rounds of the transaction loops")
    parser.add_argument("--seconds", type=float, default=2.0, help="time of each client in one round")
    parser.add_argument("--slices", type=int, default=20, help="turns of each client in one round")
    parser.add_argument("--idle-windows", type=int, default=3, help="idle measurement windows")
    parser.add_argument("--idle-seconds", type=float, default=10.0, help="length of one idle window")
    parser.add_argument("--load-runs", type=int, default=3, help="full loads of 1 and of 10 devices")
    parser.add_argument("--scan-runs", type=int, default=1, help="scans (about 90 s each)")
    parser.add_argument("--only", action="append", choices=[name for _, name, _ in ROUNDS],
                        help="run only this round (may be given more than once); every round by default")
    parser.add_argument("--move-other-tasks", action="store_true",
                        help="while the transaction rounds run, take their processor away from every other task "
                             "this user may move (as root: every task on the machine) and give each its set back "
                             "at the end, on an error, Ctrl-C or SIGTERM (a kill -9 leaves them moved)")
    args = parser.parse_args()
    if (args.runs < 1 or args.slices < 1 or args.idle_windows < 1 or args.load_runs < 1 or args.scan_runs < 1
            or args.seconds <= 0 or args.idle_seconds <= 0):
        parser.error("runs, slices, windows and lengths must be positive")

    load_at_start = os.getloadavg()[0]
    signal.signal(signal.SIGTERM, stop_on_signal)
    signal.signal(signal.SIGINT, stop_on_signal)
    bench = Bench(args)
    rows = {}
    failed = False
    try:
        bench.start_display()
        bench.start()
        for place, name, run in ROUNDS:
            if args.only and name not in args.only:
                continue
            try:
                rows[place] = run(bench)
            except (BenchError, OSError, subprocess.SubprocessError) as error:
                print(f"bench: {name}: {error}", file=sys.stderr)
                rows[place] = [(f"{name}: round failed", str(error).replace("|", "/"), "", "")]
                failed = True
    except (BenchError, OSError, subprocess.SubprocessError) as error:
        print(f"bench: {error}", file=sys.stderr)
        return 1
    except Stopped as stop:
        print(f"bench: stopped by {stop}; what the benchmark started is ended", file=sys.stderr)
        return 128 + signal.Signals[str(stop)].value
    finally:
        # A second signal does not cut the clean-up short.
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        bench.stop()
    print_table(args, load_at_start, bench.unmovable, [row for place in sorted(rows) for row in rows[place]])
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
