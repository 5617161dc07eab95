#!/usr/bin/env python3
"""Writes docs/performance.md from the figures of one `make bench` run.

    tools/performance-page.py build-bench/bench-results.json docs/performance.md

`make bench` runs it after bench-run. The page is the method, which is fixed and kept here, and the
figures, which come from the results file only. The steps this script knows (core, drain, answers,
cities) get tables of their own; everything else in the results file, a step or a figure added later,
is printed as it is named there, so that a new benchmark appears on the page without touching this
script. Python's standard library only. Bad input gives a message and exit status 2, and leaves the
page as it was.
"""
import json
import os
import sys
import tempfile

METHOD = """\
# Performance

This page is written by `make bench` from `build-bench/bench-results.json`
(`tools/performance-page.py`); edit the method there, and run `make bench` for new figures.

```sh
make bench   # release build in build-bench/, runs every measurement, prints the table, writes build-bench/bench-results.json and this page
```

`make bench` measures and asserts nothing; `make test` does not run it. Every figure stands beside a
baseline measured in the same run, and the targets say whether they are met. The programs are in
`bench/`; each bus program is a process of its own, all at niceness -10, on a private virtual bus
(ports 36900 to 36999) that `bench-bus-host` hosts with the driver's own server (`virtualbus/`), so
that no measured program pays for forwarding. The bare baselines are Qt SerialBus's `virtualcan` clients
on that server; `bench-vex-echo` is the same echo on our own driver, opened and notified as the
PostMaster does. While `bench-ping` runs, the bus host stamps each frame it takes and each write, and
`bench-ping` stamps each frame it writes and reads, all on the machine's monotonic clock; `bench-run`
splits the slowest 1 % of rounds into their hops.
`build-bench/bench-run --only answers --city OTHER/bench-city` measures another build's City against the
same baselines and stamps.

| measurement | how | baseline | target |
|---|---|---|---|
| core | Google Benchmark: nanoseconds per letter through the Mayor's `Distribute` of a fully wired City whose window and PostMaster do nothing but count: a page 0 asking for the modes the City already has, a letter routed to a show document in Run, a letter on an envelope no folder carries. Heap allocations are counted by the benchmark's own global `operator new`. | | 0 allocations per letter |
| drain | `bench-flood` writes 100,000 King's pages 1 to the City as fast as the bus takes them, base numbers 1 to 100,000, so the base number and folder 1's "Env" cell change with every page and every page is redrawn. The City's window (headless, on our driver) counts the pages from its redraws and checks their order and, at the end, what the display shows. Pages per second from the first page to the last; three runs, median. | a bare Qt SerialBus reader on the same bus, in turn with the City | at least half the bare rate and 9,000 pages/s; none lost |
| answers | `bench-ping` sends King's page 1 (base number kept, answer 0 and 1 in turn) and times each page from just before it is written to the moment the Mayor's answer is read: 5,000 rounds strict (next page when the answer is in), paced at 1,000 and at 9,000 pages/s. Seven runs each in turn with the baseline; medians over the runs. | a bare Qt SerialBus program that writes each frame straight back; beside it the same echo on our driver (`bench-vex-echo`) | strict median at most 1.5 times the bare one; p99 of the paced runs under 1 ms |
| answers, marvale-cities | the same `bench-ping` runs against one City of `marvale-cities 5`, in turn with the window's City | the bare echo, and the window's City beside it | |
| answers' tail | the paced p99 of the window's City and of one City of `marvale-cities` over all the rounds of the run (7 x 5,000, each program's runs in turn with the others'), divided by the bare echo's p99 over its rounds of the same run, at 1,000 and 9,000 pages/s; beside it the ratio to our driver's echo and the median of the seven runs' own ratios, which moves with the machine from run to run | the bare echo of the same run | at most 1.25x the bare echo's |
| where slow answers' time went | for the slowest 1 % of each run's rounds: page written to taken by the server, page taken to answer taken (the server forwarding it, the answering program, the server reading the answer), answer taken to read, and the server's own part; medians over the runs' slowest rounds | the same for both echoes | (shown only) |
| 255 Cities | `marvale-cities 1-255` in one process: time from its start until every City is on the bus, and its resident memory (`/proc`, after start, after the run, peak). `bench-all-cities` then sends 300 King's pages 1 to address 0 (base number kept), one after another, and times each from the page to the last of the 255 answers; then pages at rising rates (20 to 6,000 a second, 2 s each, until answers are lost) and counts the answers that came | what a real 1 Mbit/s bus could carry: 255 answers of 111 bits take 28.3 ms, so about 35 such pages a second | at most 64 MB; the last answer's median and p99 under 28.3 ms; no answer lost |
"""

READING = """\
## Reading the figures

- Routing a letter through the core allocates nothing; the core's rows are its cost per letter.
- The drain redraws after every page, and still keeps pace with the bare reader, which runs at the pace
  of the bus server's forwarding. The grid keeps its items and the texts they show and writes only the
  cells that changed, a label skips a caption it already shows, and the dialog's Latin text is laid out
  without shaping (`window/Controls.cpp`, `window/TCity.cpp`): about 20,000 instructions a page
  (callgrind). The display is still exactly what the City's state says after every page. The driver's
  own client reads lines straight from the socket, with no frame object, hex string or clock call per
  letter.
- The answer is written before anything is drawn: the PostMaster hands each letter to the Mayor, whose
  answer goes to the socket at once, and the redraw and the paint come after; a page that changes
  nothing is not painted.
- The paced p99 ratios move with the machine from run to run: they ranged from 0.5 to 1.45 across
  `make bench` runs on one 2-core machine. That is why the tail's target reads the p99 of all the run's
  rounds, each program's runs taken in turn with the others', with the median of the runs' own ratios
  beside it.
- When an answer is late, the answering program is rarely the cause. The bus host's stamps put the
  slowest 1 % of paced rounds in the hop through the answerer for the bare echo, the driver's echo and
  both Cities alike: the time to wake a program that sleeps between pages. The scheduler's trace
  (`sudo bench/sched_hops.py build-bench -- build-bench/bench-city serve 5`, which needs `perf`) showed
  one of the round trip's three threads runnable but waiting 2 to 4 ms for a CPU in the slowest rounds,
  while the answerer itself ran 50 to 220 us of such a round and the server 10 to 100 us. So a paced p99
  under 1 ms holds only where the machine wakes a sleeping thread well within a millisecond (the
  machine's row). The driver sets `TCP_NODELAY` on every socket of the virtual bus; the City with the
  driver's send-at-once off shows what that is worth.
- 255 Cities start in a few milliseconds because they share one driver channel: the first City's
  PostMaster opens it exactly as the window's Setup does and the others join it; one channel per City
  would cost a connection and a registration each, and would have the bus server forward every answer
  to 254 sockets of the same process. The Cities of the process hand each other's letters over
  directly. How many pages a second they answer in full depends on what else the machine does: with
  other builds running, every answer came up to 700 to 1,500 pages a second.
"""

# Names of the results file as the page says them; a name not here is printed with its underscores as
# spaces.
WORDS = {
    "KingsPageNoChange": "King's page that changes nothing",
    "LetterToShowDocument": "letter to a show document",
    "LetterMatchingNothing": "letter that matches nothing",
    "bare_reader": "bare reader",
    "city": "window City",
    "bare_echo": "bare echo",
    "driver_echo": "driver's echo",
    "city_keeping_nagle": "window City, driver's send-at-once off",
    "cities_one_city": "one City of marvale-cities",
    "strict": "strict",
    "paced_1000": "paced 1,000/s",
    "paced_9000": "paced 9,000/s",
    "machine_wake_up_delay": "machine: lateness of a 1 ms sleep",
    "pages_per_second": "pages per second",
    "ns_per_letter": "ns per letter",
    "allocs_per_letter": "heap allocations per letter",
}

# Measurements over many rounds: shown as one cell, "min/median/p99/max us".
LATENCY_KEYS = ("min_us", "median_us", "p99_us", "max_us")


# bench-run's results file lists names alphabetically; the page keeps the order of a run, and puts what
# it does not know after what it knows.
STEPS = ["core", "drain", "answers", "cities"]
CORE_CASES = ["KingsPageNoChange", "LetterToShowDocument", "LetterMatchingNothing"]
READERS = ["bare_reader", "city"]
ANSWERERS = ["bare_echo", "driver_echo", "city", "city_keeping_nagle", "cities_one_city"]
MODES = ["strict", "paced_1000", "paced_9000"]


class BadResults(Exception):
    pass


def in_order(mapping, known=()):
    """The items of a JSON object, the known names first and in their order, then the others."""
    rank = {name: i for i, name in enumerate(known)}
    return sorted(mapping.items(), key=lambda item: rank.get(item[0], len(known)))


def words(name):
    return WORDS.get(name, name.replace("_", " "))


def number(value, decimals=0):
    """12,345 or 54.7, as bench-run prints its table."""
    if isinstance(value, bool):
        return "yes" if value else "no"
    if not isinstance(value, (int, float)):
        return str(value)
    return f"{value:,.{decimals}f}"


def plain(value):
    """A value whose meaning is not known here, printed as it stands."""
    if isinstance(value, bool):
        return "yes" if value else "no"
    if isinstance(value, float):
        return number(value, 0 if value == int(value) or abs(value) >= 100 else 2)
    if isinstance(value, int):
        return number(value)
    return str(value)


def latencies(o):
    return "/".join(number(o.get(k, 0)) for k in LATENCY_KEYS) + " us"


def is_latencies(o):
    return isinstance(o, dict) and all(isinstance(o.get(k), (int, float)) for k in LATENCY_KEYS)


def table(headers, rows):
    lines = ["| " + " | ".join(headers) + " |", "|" + "---|" * len(headers)]
    lines += ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows]
    return "\n".join(lines) + "\n"


def generic_rows(value, label):
    """(figure, value) rows for anything this script has no table for. Per-run details ("runs") and
    long lists of raw samples are left out: the medians above them are what the page is for."""
    if is_latencies(value):
        yield f"{label}: min/median/p99/max", latencies(value)
        rest = {k: v for k, v in value.items() if k not in LATENCY_KEYS}
        yield from generic_rows(rest, label)
    elif isinstance(value, dict):
        for key, item in in_order(value, MODES):
            if key == "runs":
                continue
            yield from generic_rows(item, f"{label}, {words(key)}" if label else words(key))
    elif isinstance(value, list):
        if all(isinstance(item, dict) for item in value) and 0 < len(value) <= 20:
            for i, item in enumerate(value, 1):
                yield from generic_rows(item, f"{label} {i}")
        elif len(value) <= 20 and all(not isinstance(item, (dict, list)) for item in value):
            yield label, ", ".join(plain(item) for item in value)
    else:
        yield label, plain(value)


def generic_table(value, label=""):
    rows = list(generic_rows(value, label))
    return table(["figure", "value"], rows) if rows else ""


def leftovers(section, known):
    """What a known step reports beyond the figures its table shows."""
    rest = {k: v for k, v in section.items() if k not in known and k != "runs"}
    return ("\nMore figures of this step:\n\n" + generic_table(rest)) if rest else ""


def core_section(core):
    rows = []
    for name, case in in_order(core, CORE_CASES):
        if isinstance(case, dict) and "ns_per_letter" in case:
            rows.append([words(name), number(case["ns_per_letter"], 1), number(case.get("allocs_per_letter", 0), 2)])
    known = {name for name, case in core.items() if isinstance(case, dict) and "ns_per_letter" in case}
    text = "## Core: routing a letter\n\n"
    text += table(["letter", "ns per letter", "heap allocations per letter"], rows)
    return text + leftovers(core, known)


def drain_section(drain):
    readers = {k: v for k, v in drain.items() if isinstance(v, dict) and "pages_per_second" in v}
    bare = readers.get("bare_reader", {}).get("pages_per_second", 0)
    rows = []
    for name, r in in_order(readers, READERS):
        rate = r["pages_per_second"]
        ratio = number(rate / bare, 2) + "x" if bare and name != "bare_reader" else ""
        rows.append([words(name), number(rate), ratio, number(r.get("lost", 0)), number(r.get("out_of_order", 0)),
                     plain(r["display_ok"]) if "display_ok" in r else ""])
    text = "## Drain: King's pages as fast as the bus takes them\n\n"
    if "pages" in drain:
        text += f"{number(drain['pages'])} pages, median of {number(drain.get('runs', 1))} runs.\n\n"
    text += table(["reader", "pages per second", "ratio to the bare reader", "lost (worst run)",
                   "out of order (worst run)", "display matches the last page"], rows)
    return text + leftovers(drain, set(readers) | {"pages", "runs"})


def answerer_modes(answerer):
    return [(k, v) for k, v in in_order(answerer, MODES) if is_latencies(v)]


def hops(late, who):
    if not isinstance(late, dict) or not late.get("rounds"):
        return ""
    return (f"{number(late.get('to_server_us', 0))} / {number(late.get('through_answerer_us', 0))} / "
            f"{number(late.get('to_king_us', 0))} us (server {number(late.get('in_server_us', 0))} us); "
            f"{who} longest in {number(late.get('answerer_longest', 0))} of {number(late['rounds'])}")


def answers_section(answers):
    text = "## Answers: King's page 1 and the Mayor's answer\n\n"
    if "rounds" in answers:
        text += f"{number(answers['rounds'])} rounds a run in each mode.\n"
    wake = answers.get("machine_wake_up_delay")
    if is_latencies(wake):
        text += f"The machine woke a thread that slept 1 ms {latencies(wake)} late (min/median/p99/max).\n"
    text += "\n"
    programs = {k: v for k, v in answers.items() if isinstance(v, dict) and answerer_modes(v)}
    bare = programs.get("bare_echo", {})
    rows = []
    for name, program in in_order(programs, ANSWERERS):
        for mode, m in answerer_modes(program):
            pooled = m.get("pooled_p99_us")
            bare_pooled = bare.get(mode, {}).get("pooled_p99_us")
            ratio = number(pooled / bare_pooled, 2) + "x" if pooled and bare_pooled and name != "bare_echo" else ""
            lost = f"{number(m.get('lost', 0))} of {number(m['rounds'])}" if "rounds" in m else number(m.get("lost", 0))
            rows.append([words(name), words(mode), latencies(m), number(pooled) + " us" if pooled is not None else "",
                         ratio, lost])
    text += table(["answering program", "mode", "min/median/p99/max (median of the runs)", "p99 of all rounds",
                   "p99 of all rounds / the bare echo's", "answers lost"], rows)
    hop_rows = []
    for name, program in in_order(programs, ANSWERERS):
        for mode, m in answerer_modes(program):
            cell = hops(m.get("late_hops"), words(name))
            if cell:
                hop_rows.append([words(name), words(mode), cell])
    if hop_rows:
        text += "\nThe slowest 1 % of rounds, to the server / through the answering program / to the King:\n\n"
        text += table(["answering program", "mode", "hops"], hop_rows)
    return text + leftovers(answers, set(programs) | {"rounds", "machine_wake_up_delay"})


def cities_section(cities):
    text = "## 255 Cities in one process\n\n"
    rows = []
    known = set()
    if "start_ms" in cities:
        rows.append(["start until all are on the bus (process / Cities)",
                     f"{number(cities['start_ms'])} ms / {number(cities.get('on_bus_ms', 0))} ms"])
        known |= {"start_ms", "on_bus_ms"}
    memory = [k for k in ("rss_after_start_mb", "rss_after_run_mb", "rss_peak_mb") if k in cities]
    if memory:
        rows.append(["resident memory after start / after the run / peak",
                     " / ".join(number(cities[k], 1) for k in memory) + " MB"])
        known |= set(memory)
    king = cities.get("king")
    if isinstance(king, dict):
        known.add("king")
        king_known = {"rates", "sustained_pages_per_second", "cities", "rounds", "answers_lost"} | set(LATENCY_KEYS)
        if is_latencies(king):
            rows.append([f"page 1 to all, last answer min/median/p99/max ({number(king.get('rounds', 0))} rounds)",
                         latencies(king)])
        if "answers_lost" in king:
            rows.append(["answers lost", number(king["answers_lost"])])
        if "sustained_pages_per_second" in king:
            rate = king["sustained_pages_per_second"]
            rows.append(["pages to all per second with every answer arriving",
                         f"{number(rate)} pages/s ({number(rate * king.get('cities', 255))} answers/s)"])
        came, full = [], []
        for r in king.get("rates", []):
            rate = r.get("pages_per_second", 0)
            if r.get("answers_came", 0) >= r.get("answers_asked", 0):
                full.append(rate)
            else:
                came.append(f"{number(rate)}/s: {number(r.get('answers_came', 0))} of {number(r.get('answers_asked', 0))}")
        if full:
            span = number(full[0]) if len(full) == 1 else f"{number(full[0])} to {number(full[-1])}"
            came.insert(0, f"{span}/s: every answer")
        if came:
            rows.append(["answers that came, per rate", "; ".join(came)])
        rows += generic_rows({k: v for k, v in king.items() if k not in king_known}, "")
    text += table(["figure", "value"], rows)
    text += ("\nA real 1 Mbit/s bus carries 255 answers of 111 bits in 28.3 ms, so about 35 such pages a "
             "second.\n")
    return text + leftovers(cities, known)


SECTIONS = {"core": core_section, "drain": drain_section, "answers": answers_section, "cities": cities_section}
RUN_KEYS = {"targets", "all_targets_met", "quick", "cores", "load_average_before", "load_average_after", "niceness"}


def the_run(results):
    facts = []
    if "cores" in results:
        facts.append(f"{results['cores']} cores")
    if "load_average_before" in results:
        load = f"load average {number(results['load_average_before'], 2)} before the run"
        if "load_average_after" in results:
            load += f" and {number(results['load_average_after'], 2)} after it"
        facts.append(load)
    if "niceness" in results:
        facts.append(f"niceness {results['niceness']}")
    text = "## The latest run\n\n"
    text += ("The figures below are from one `make bench`" + (f" ({', '.join(facts)})" if facts else "") + ".")
    if results.get("quick"):
        text += " It was a quick run (`bench-run --quick`): fewer pages and rounds, to check that everything works."
    load = results.get("load_average_before")
    if isinstance(load, (int, float)) and load > 0.5:
        text += " Other work was running on the machine: the bus figures may be noisy."
    text += "\n\n"
    targets = results.get("targets", [])
    if targets:
        rows = [[t.get("name", ""), plain(t.get("value", "")), plain(t.get("baseline", "")), t.get("target", ""),
                 "pass" if t.get("pass") else "MISS"] for t in targets]
        text += table(["target", "figure", "baseline", "goal", "result"], rows) + "\n"
    if "all_targets_met" in results:
        text += ("All targets met." if results["all_targets_met"] else "Some targets missed (MISS above).") + "\n"
    return text


def section_text(name, section):
    render = SECTIONS.get(name)
    if render:
        try:
            return render(section)
        except (KeyError, TypeError, AttributeError, ValueError, ZeroDivisionError):
            pass  # its figures changed their shape: printed as they stand, below
    title = words(name)
    return f"## {title[:1].upper()}{title[1:]}\n\n" + generic_table(section)


def page(results):
    if not isinstance(results, dict):
        raise BadResults("the results are not a JSON object")
    parts = [METHOD, the_run(results)]
    for name, section in in_order(results, STEPS):
        if name in RUN_KEYS:
            continue
        parts.append(section_text(name, section))
    parts.append(READING)
    return "\n".join(parts)


def main(argv):
    if len(argv) != 3:
        print("usage: performance-page.py RESULTS.json PAGE.md", file=sys.stderr)
        return 2
    source, target = argv[1], argv[2]
    try:
        with open(source, encoding="utf-8") as f:
            text = page(json.load(f))
    except (OSError, ValueError, BadResults) as e:
        print(f"performance-page: {source}: {e}; {target} is left as it was", file=sys.stderr)
        return 2
    # Written beside the page and renamed over it, so that a failed write leaves the old page whole.
    folder = os.path.dirname(os.path.abspath(target))
    with tempfile.NamedTemporaryFile("w", encoding="utf-8", dir=folder, delete=False, suffix=".tmp") as f:
        f.write(text)
    os.replace(f.name, target)
    print(f"performance-page: wrote {target}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
