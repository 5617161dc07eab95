#!/usr/bin/env python3
"""tools/performance-page.py against a small results file shaped as bench-run writes it
(bench-results-sample.json): the steps it knows become their tables, what it does not know still
reaches the page, and bad input leaves the page as it was."""
import copy
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "..", "performance-page.py")
with open(os.path.join(HERE, "bench-results-sample.json"), encoding="utf-8") as f:
    SAMPLE = json.load(f)


class PerformancePage(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.page = os.path.join(self.folder.name, "performance.md")

    def tearDown(self):
        self.folder.cleanup()

    def run_generator(self, results_text):
        source = os.path.join(self.folder.name, "bench-results.json")
        with open(source, "w", encoding="utf-8") as f:
            f.write(results_text)
        return subprocess.run([sys.executable, GENERATOR, source, self.page], capture_output=True, text=True)

    def write(self, results, sort_keys=False):
        done = self.run_generator(json.dumps(results, sort_keys=sort_keys))
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.page, encoding="utf-8") as f:
            return f.read()

    def test_the_known_steps_become_their_tables(self):
        page = self.write(SAMPLE)
        for piece in [
            "# Performance",
            "| measurement | how | baseline | target |",  # the method, kept in the generator
            "(2 cores, load average 0.00 before the run and 1.37 after it, niceness -10)",
            "| King's page that changes nothing | 54.7 | 0.00 |",
            "| letter to a show document | 60.0 | 0.00 |",
            "100,000 pages, median of 3 runs.",
            "| window City | 320,669 | 1.08x | 0 | 0 | yes |",
            "The machine woke a thread that slept 1 ms 32/75/296/2,497 us late",
            "| window City | paced 1,000/s | 44/216/895/6,865 us | 886 us | 0.72x | 0 of 35,000 |",
            "| one City of marvale-cities | paced 9,000/s | 31/207/1,069/9,420 us | 1,065 us | 0.93x | 0 of 35,000 |",
            "| window City, driver's send-at-once off | strict | 57/232/1,327/4,373 us |",
            "| window City | paced 1,000/s | 46 / 1,122 / 72 us (server 60 us); window City longest in 301 of 350 |",
            "| resident memory after start / after the run / peak | 12.8 / 12.9 / 12.9 MB |",
            "| page 1 to all, last answer min/median/p99/max (300 rounds) | 1,014/1,540/2,604/3,425 us |",
            "| pages to all per second with every answer arriving | 4,000 pages/s (1,020,000 answers/s) |",
            "| answers that came, per rate | 20/s: every answer; 6,000/s: 2,440,605 of 3,060,000 |",
            "## Reading the figures",
        ]:
            with self.subTest(piece=piece):
                self.assertIn(piece, page)

    def test_the_page_keeps_the_order_of_a_run_whatever_the_order_of_the_file(self):
        # bench-run writes every object's names in alphabetical order.
        page = self.write(dict(SAMPLE, zeta={"figure": 1}), sort_keys=True)

        def in_order(pieces):
            places = [page.index(piece) for piece in pieces]
            self.assertEqual(places, sorted(places), pieces)

        in_order(["## Core", "## Drain", "## Answers", "## 255 Cities", "## Zeta", "## Reading the figures"])
        in_order(["| King's page that changes nothing |", "| letter to a show document |",
                  "| letter that matches nothing |"])
        in_order(["| bare reader |", "| window City | 320,669"])
        in_order(["| bare echo | strict", "| bare echo | paced 1,000/s", "| bare echo | paced 9,000/s",
                  "| driver's echo | strict", "| window City | strict", "| window City, driver's send-at-once off",
                  "| one City of marvale-cities | strict"])

    def test_targets_say_pass_and_miss(self):
        page = self.write(SAMPLE)
        self.assertIn("| drain rate | 320,669 | 297,372 | >= 0.5 x bare and >= 9000 pages/s | pass |", page)
        self.assertIn("| paced_1000 p99 | 1,895 | 1,160 | < 1000 us | MISS |", page)
        self.assertIn("Some targets missed (MISS above).", page)

    def test_what_the_generator_does_not_know_still_reaches_the_page(self):
        results = copy.deepcopy(SAMPLE)
        # A new step, a new row of a known step, a new answering program, a new figure and a new target.
        results["wire"] = {"frames_per_second": 7123.0,
                           "lateness": {"min_us": 1, "median_us": 2, "p99_us": 30, "max_us": 400, "frames": 9000}}
        results["core"]["LetterToNewDocument"] = {"ns_per_letter": 70.25, "allocs_per_letter": 0.0}
        results["answers"]["door_echo"] = {"strict": {"min_us": 5, "median_us": 6, "p99_us": 7, "max_us": 8}}
        results["drain"]["pages_dropped_by_server"] = 3
        results["targets"].append({"name": "wire lateness", "value": 30, "baseline": 0, "target": "< 50 us",
                                   "pass": True})
        page = self.write(results)
        for piece in [
            "## Wire",
            "| frames per second | 7,123 |",
            "| lateness: min/median/p99/max | 1/2/30/400 us |",
            "| lateness, frames | 9,000 |",
            "| LetterToNewDocument | 70.2 | 0.00 |",
            "| door echo | strict | 5/6/7/8 us |",
            "| pages dropped by server | 3 |",
            "| wire lateness | 30 | 0 | < 50 us | pass |",
        ]:
            with self.subTest(piece=piece):
                self.assertIn(piece, page)
        self.assertLess(page.index("## Wire"), page.index("## Reading the figures"))

    def test_raw_samples_and_single_runs_stay_off_the_page(self):
        page = self.write(SAMPLE)
        # The send-at-once-off run keeps its every latency, and each program its runs: medians only here.
        for piece in ["57, 100, 232", "111,111", "77,777"]:
            with self.subTest(piece=piece):
                self.assertNotIn(piece, page)

    def test_a_step_whose_figures_changed_shape_is_printed_as_it_stands(self):
        results = copy.deepcopy(SAMPLE)
        results["cities"] = {"king": 5, "start_ms": 8.0}
        results["core"] = 12
        page = self.write(results)
        self.assertIn("## 255 Cities in one process", page)
        self.assertIn("| king | 5 |", page)
        self.assertIn("## Core\n", page)
        self.assertIn("|  | 12 |", page)

    def test_a_partial_run_shows_only_its_steps(self):
        page = self.write({"core": SAMPLE["core"], "quick": True, "cores": 2, "load_average_before": 2.5,
                           "targets": [], "all_targets_met": True})
        self.assertIn("## Core: routing a letter", page)
        self.assertIn("It was a quick run", page)
        self.assertIn("Other work was running on the machine", page)
        self.assertIn("All targets met.", page)
        for step in ["## Drain", "## Answers", "## 255 Cities"]:
            with self.subTest(step=step):
                self.assertNotIn(step, page)

    def test_bad_input_is_refused_and_the_page_is_left_as_it_was(self):
        for name, text in [("not JSON", "{\"core\": "), ("not an object", "[1, 2]"), ("empty", "")]:
            with self.subTest(name=name):
                with open(self.page, "w", encoding="utf-8") as f:
                    f.write("the page before\n")
                done = self.run_generator(text)
                self.assertEqual(done.returncode, 2)
                self.assertIn("is left as it was", done.stderr)
                with open(self.page, encoding="utf-8") as f:
                    self.assertEqual(f.read(), "the page before\n")

    def test_a_missing_results_file_is_named(self):
        done = subprocess.run([sys.executable, GENERATOR, os.path.join(self.folder.name, "none.json"), self.page],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 2)
        self.assertIn("none.json", done.stderr)
        self.assertFalse(os.path.exists(self.page))


if __name__ == "__main__":
    unittest.main()
