#!/usr/bin/python3
"""Where the slowest answers' time went, by the scheduler's own trace.

    sudo bench/sched_hops.py BUILD [--rounds N] [--port P] [--host-build DIR] -- ANSWERER [ARGS...]

Hosts a private bus with BUILD/bench-bus-host (or another build's, which has no stamps), starts the
answering program (bench-city serve 5, bench-bare-echo PORT, marvale-cities 5, ...), records the
scheduler's switches and wake-ups with `perf record -k mono` (the clock the programs stamp with) while
BUILD/bench-ping runs, and prints for the slowest 1 % of each run's rounds how long the King's side,
the server's thread and the answerer's main thread each ran, waited runnable for a CPU, or slept. With
our host it also splits the rounds into hops by its stamps, and the answerer's hop into the same three
states. Runs the programs at niceness -10, as bench-run does. Needs perf and the right to trace.
"""
import argparse
import bisect
import json
import os
import re
import subprocess
import sys
import time

PERF_DATA = "/tmp/sched_hops.perf.data"
MODES = ("strict", "paced_1000", "paced_9000")


def wait_line(process, prefix):
    while True:
        line = process.stdout.readline()
        if not line:
            sys.exit(f"a program ended before it said {prefix!r}")
        if line.startswith(prefix):
            return line[len(prefix):].strip()


def switches(tids):
    """Per thread name: (ns, state entered) with states run, wait (runnable) and sleep."""
    script = subprocess.run(["perf", "script", "-i", PERF_DATA, "--ns", "-F", "time,event,trace"],
                            capture_output=True, text=True, check=True).stdout
    name_of = {tid: name for name, tid in tids.items()}
    events = {name: [] for name in tids}
    for line in script.splitlines():
        m = re.match(r"\s*(\d+)\.(\d+):\s+(\S+):\s+(.*)", line)
        if not m:
            continue
        ns = int(m.group(1)) * 1_000_000_000 + int(m.group(2).ljust(9, "0")[:9])
        event, rest = m.group(3), m.group(4)
        if event == "sched:sched_switch":
            prev = re.search(r"prev_pid=(\d+) .*prev_state=(\S+)", rest)
            following = re.search(r"next_pid=(\d+)", rest)
            if prev and int(prev.group(1)) in name_of:
                state = "wait" if prev.group(2).startswith("R") else "sleep"
                events[name_of[int(prev.group(1))]].append((ns, state))
            if following and int(following.group(1)) in name_of:
                events[name_of[int(following.group(1))]].append((ns, "run"))
        elif event == "sched:sched_wakeup":
            woken = re.search(r"pid=(\d+)", rest)
            if woken and int(woken.group(1)) in name_of:
                events[name_of[int(woken.group(1))]].append((ns, "wait"))
    return {name: sorted(e) for name, e in events.items()}


def states(events, start, end):
    """Nanoseconds in each state between start and end."""
    times = [e[0] for e in events]
    spent = {"run": 0, "wait": 0, "sleep": 0}
    i = bisect.bisect_right(times, start) - 1
    state = events[i][1] if i >= 0 else "sleep"
    at = start
    for ns, entered in events[i + 1:]:
        if ns >= end:
            break
        spent[state] += ns - at
        at, state = ns, entered
    spent[state] += end - at
    return spent


def median_us(values):
    values = sorted(values)
    return values[(len(values) - 1) // 2] / 1000 if values else 0


def first_from(stamps, ns):
    i = bisect.bisect_left(stamps, ns)
    return stamps[i] if i < len(stamps) else None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("answerer", nargs="+")
    parser.add_argument("--rounds", default="5000")
    parser.add_argument("--port", type=int, default=36977)
    parser.add_argument("--host-build")
    args = parser.parse_args()
    env = dict(os.environ, VEX_VIRTUAL_SERVER=f"tcp://127.0.0.1:{args.port}", QT_QPA_PLATFORM="offscreen",
               QT_LOGGING_RULES="qt.canbus.plugins.virtualcan.info=false")
    os.setpriority(os.PRIO_PROCESS, 0, -10)
    stamping = args.host_build is None

    host = subprocess.Popen([f"{args.host_build or args.build}/bench-bus-host", str(args.port)],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
    wait_line(host, "ready")
    answerer = subprocess.Popen(args.answerer, stdout=subprocess.PIPE, text=True, env=env)
    wait_line(answerer, "marvale-cities: 1 City on" if "marvale-cities" in args.answerer[0] else "ready")
    perf = subprocess.Popen(["perf", "record", "-q", "-k", "mono", "-a", "-e", "sched:sched_switch", "-e",
                             "sched:sched_wakeup", "-o", PERF_DATA],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    if stamping:
        host.stdin.write("trace start\n")
        host.stdin.flush()
        wait_line(host, "tracing")
    ping = subprocess.Popen([f"{args.build}/bench-ping", str(args.port), "5", args.rounds],
                            stdout=subprocess.PIPE, text=True, env=env)
    result = json.loads(wait_line(ping, "result"))
    # The server runs on the host's second thread; another build's host serves on its main thread.
    tids = {"King": ping.pid, "server": host.pid, "answerer": answerer.pid}
    if stamping:
        tids["server"] = max(int(t) for t in os.listdir(f"/proc/{host.pid}/task"))
        host.stdin.write("trace\n")
        host.stdin.flush()
        stamps = json.loads(wait_line(host, "stamps"))
    perf.send_signal(2)
    perf.wait()
    for process in (ping, answerer, host):
        process.terminate()
    events = switches(tids)

    king = result["trace"]
    writes, reads = king["writes_ns"], king["reads_ns"]
    if stamping:
        port = str(king["port"])
        other = max((p for p in stamps if p != port), key=lambda p: len(stamps[p]["taken"]))
        from_king, from_answerer = stamps[port]["taken"], stamps[other]["taken"]
        to_answerer = stamps[other]["sent"]
    for mode in MODES:
        run = result[mode]
        rounds = []
        for write, read in zip(run["round_writes"], run["round_reads"]):
            if read < 0:
                continue
            rounds.append((reads[read] - writes[write], write, read))
        rounds.sort(reverse=True)
        slowest = rounds[:max(1, len(rounds) // 100)]
        print(f"{mode}: median {run['median_us']:.0f} us, p99 {run['p99_us']:.0f} us; "
              f"slowest {len(slowest)} rounds, median {median_us([r[0] for r in slowest]):.0f} us")
        for name in tids:
            spent = [states(events[name], writes[w], reads[r]) for _, w, r in slowest]
            print(f"  {name:8s} ran {median_us([s['run'] for s in spent]):6.0f}  waited for a CPU "
                  f"{median_us([s['wait'] for s in spent]):6.0f}  slept {median_us([s['sleep'] for s in spent]):6.0f} us")
        if not stamping:
            continue
        hops = []
        for _, w, r in slowest:
            if w >= len(from_king) or r >= len(from_answerer):
                continue
            page_taken, answer_taken = from_king[w], from_answerer[r]
            page_sent = first_from(to_answerer, page_taken)
            if page_sent is None or answer_taken < page_sent:
                continue
            hops.append((page_taken - writes[w], page_sent - page_taken, answer_taken - page_sent,
                         reads[r] - answer_taken, states(events["answerer"], page_sent, answer_taken)))
        print(f"  hops: to server {median_us([h[0] for h in hops]):.0f}, server {median_us([h[1] for h in hops]):.0f}, "
              f"answerer {median_us([h[2] for h in hops]):.0f} (ran {median_us([h[4]['run'] for h in hops]):.0f}, "
              f"waited for a CPU {median_us([h[4]['wait'] for h in hops]):.0f}, slept "
              f"{median_us([h[4]['sleep'] for h in hops]):.0f}), to King {median_us([h[3] for h in hops]):.0f} us")


if __name__ == "__main__":
    main()
