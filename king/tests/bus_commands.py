#!/usr/bin/python3
"""The King's bus commands as a user runs them, each on a private virtual bus.

Interop: a log that `marvale-king listen --log` writes must be read by python-can's log reader and by
can-utils' log2long and log2asc with the very frames that were sent; a log python-can writes must be
read by `marvale-king decode`. Play keeps a log's gaps and loops; listen, monitor and play end with exit
0 on SIGINT and SIGTERM and as soon as their output is closed; monitor --stats reports once a second.
Run by CTest with Debian's /usr/bin/python3 (python3-can) and can-utils.

Usage: bus_commands.py MARVALE_KING
"""

import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import can

KING = None

# Every kind of letter: standard and extended envelopes, 0 to 8 bytes, remote requests with and without
# a length, the King's envelope, the largest envelopes.
LETTERS = [
    "000#0510020071000100",
    "185#07",
    "7FF#",
    "105#000040BFFAAAAA00",
    "12345678#0102",
    "1FFFFFFF#FFEEDDCCBBAA9988",
    "00000005#AA",
    "185#R",
    "285#R2",
    "123#0102030405060708",
]


def parse_letter(text):
    """(envelope, extended, remote, length, data) from the letter notation."""
    envelope, data = text.split("#", 1)
    extended = len(envelope) == 8
    if data.startswith("R"):
        return (int(envelope, 16), extended, True, int(data[1:] or "0"), b"")
    return (int(envelope, 16), extended, False, len(data) // 2, bytes.fromhex(data))


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def king(*args, env, timeout=20, **kwargs):
    return subprocess.run([KING, *args], env=env, timeout=timeout, capture_output=True, text=True, **kwargs)


def wait_for_line(stream, pattern, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        line = stream.readline()
        if not line:
            break
        if re.search(pattern, line):
            return line
    raise AssertionError("no line matching %r" % pattern)


class Interop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.env = dict(os.environ, VEX_VIRTUAL_SERVER="tcp://127.0.0.1:%d" % free_port())
        cls.log = os.path.join(cls.dir.name, "recorded.log")
        listener = subprocess.Popen([KING, "--timeout", "30000", "listen", "--log", cls.log, "--count",
                                     str(len(LETTERS))], env=cls.env, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=True)
        try:
            wait_for_line(listener.stderr, "listening on", 10)
            for letter in LETTERS:
                sent = king("send", letter, env=cls.env)
                assert sent.returncode == 0, sent.stderr
            listener.wait(timeout=30)
        finally:
            if listener.poll() is None:
                listener.kill()
                listener.wait()
        error = listener.stderr.read()
        listener.stdout.close()
        listener.stderr.close()
        assert listener.returncode == 0, error
        with open(cls.log) as log:
            cls.lines = log.read().splitlines()

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_lines_are_candump_log_lines(self):
        self.assertEqual(len(self.lines), len(LETTERS))
        for line, letter in zip(self.lines, LETTERS):
            self.assertRegex(line, r"^\(\d{10}\.\d{6}\) can0 " + re.escape(letter) + "$")

    def test_python_can_reads_the_same_frames(self):
        with can.CanutilsLogReader(self.log) as reader:
            read = list(reader)
        self.assertEqual(len(read), len(LETTERS))
        previous = 0.0
        for message, letter in zip(read, LETTERS):
            envelope, extended, remote, length, data = parse_letter(letter)
            with self.subTest(letter=letter):
                self.assertEqual(message.arbitration_id, envelope)
                self.assertEqual(message.is_extended_id, extended)
                self.assertEqual(message.is_remote_frame, remote)
                self.assertEqual(message.dlc, length)
                if not remote:
                    self.assertEqual(bytes(message.data), data)
                self.assertEqual(message.channel, "can0")
                self.assertGreaterEqual(message.timestamp, previous)
                self.assertLess(abs(message.timestamp - time.time()), 3600)
                previous = message.timestamp

    def test_log2long_reads_the_same_frames(self):
        with open(self.log) as log:
            out = subprocess.run(["log2long"], stdin=log, capture_output=True, text=True, check=True)
        rows = out.stdout.splitlines()
        self.assertEqual(len(rows), len(LETTERS))
        pattern = re.compile(r"^\((\d+\.\d{6})\)\s+(\S+)\s+([0-9A-F]+)\s+\[(\d)\]\s+(.*?)\s*(?:'.*')?$")
        for row, line, letter in zip(rows, self.lines, LETTERS):
            envelope, extended, remote, length, data = parse_letter(letter)
            with self.subTest(letter=letter):
                match = pattern.match(row)
                self.assertIsNotNone(match, row)
                self.assertEqual(match.group(1), line[1:line.index(")")])
                self.assertEqual(match.group(2), "can0")
                self.assertEqual(int(match.group(3), 16), envelope)
                self.assertEqual(len(match.group(3)) == 8, extended)
                self.assertEqual(int(match.group(4)), length)
                if remote:
                    self.assertEqual(match.group(5), "remote request")
                else:
                    self.assertEqual(bytes.fromhex(match.group(5)), data)

    def test_log2asc_reads_the_same_frames(self):
        out = subprocess.run(["log2asc", "-I", self.log, "can0"], capture_output=True, text=True, check=True)
        rows = [row for row in out.stdout.splitlines() if re.match(r"^\s*\d+\.\d+ ", row)]
        self.assertEqual(len(rows), len(LETTERS))
        for row, letter in zip(rows, LETTERS):
            envelope, extended, remote, length, data = parse_letter(letter)
            with self.subTest(letter=letter):
                words = row.split()
                self.assertEqual(words[1], "1", "channel can0 maps to 1")
                self.assertEqual(words[2].endswith("x"), extended)
                self.assertEqual(int(words[2].rstrip("x"), 16), envelope)
                self.assertEqual(words[4], "r" if remote else "d")
                self.assertEqual(int(words[5]), length)
                if not remote:
                    self.assertEqual(bytes.fromhex("".join(words[6:6 + length])), data)
        first = float(rows[0].split()[0])
        self.assertEqual(first, 0.0, "log2asc counts from the first letter")

    def test_decode_reads_a_log_python_can_wrote(self):
        path = os.path.join(self.dir.name, "python-can.log")
        messages = [
            can.Message(timestamp=1700000000.0, arbitration_id=0, is_extended_id=False,
                        data=bytes.fromhex("0500020300000000"), channel="vcan0"),
            can.Message(timestamp=1700000000.125, arbitration_id=0, is_extended_id=False,
                        data=bytes.fromhex("0501000000010000"), channel="vcan0"),
            can.Message(timestamp=1700000000.25, arbitration_id=0x105, is_extended_id=False,
                        data=bytes.fromhex("000040BFFAAAAA00"), channel="vcan0"),
            can.Message(timestamp=1700000000.5, arbitration_id=0x12345678, is_extended_id=True,
                        data=b"\x01\x02", channel="vcan0"),
            can.Message(timestamp=1700000000.75, arbitration_id=0x185, is_extended_id=False,
                        is_remote_frame=True, dlc=1, channel="vcan0"),
            can.Message(timestamp=1700000001.0, is_error_frame=True, channel="vcan0"),
        ]
        with can.CanutilsLogWriter(path) as writer:
            for message in messages:
                writer.on_message_received(message)
        decoded = king("decode", path, env=self.env)
        self.assertEqual(decoded.returncode, 0, decoded.stderr)
        rows = decoded.stdout.splitlines()
        self.assertEqual(rows, [
            "(1700000000.000000) vcan0 000#0500020300000000  page 0 -> City 5 (never answered): Freeze, Communicate",
            "(1700000000.125000) vcan0 000#0501000000010000  page 1 -> City 5 (never answered): base number 256 "
            "(0x100), answer 0  => City 5: MayorDoc set off, will write 105#000040BFFAAAAA00",
            "(1700000000.250000) vcan0 105#000040BFFAAAAA00  City 5 Mayor: answer 0 to page 1",
            "(1700000000.500000) vcan0 12345678#0102  unknown",
            "(1700000000.750000) vcan0 185#R  remote request: unknown",
        ])
        self.assertIn("5 letters decoded, 1 line passed over", decoded.stderr)

    def test_decode_reads_standard_input_and_says_what_it_cannot_read(self):
        decoded = king("decode", "-", env=self.env, input="(1.0) can0 000#0000010300000000\nnot a letter\n\n")
        self.assertEqual(decoded.returncode, 0, decoded.stderr)
        self.assertEqual(decoded.stdout, "(1.000000) can0 000#0000010300000000  page 0 -> all Cities: Run, Communicate\n")
        self.assertIn("1 letter decoded, 1 line passed over", decoded.stderr)
        missing = king("decode", os.path.join(self.dir.name, "no-such.log"), env=self.env)
        self.assertEqual(missing.returncode, 2)
        self.assertIn("cannot read the log", missing.stderr)
        folder = king("decode", self.dir.name, env=self.env)
        self.assertEqual(folder.returncode, 2)
        self.assertIn("Is a directory", folder.stderr)


def private_bus():
    return dict(os.environ, VEX_VIRTUAL_SERVER="tcp://127.0.0.1:%d" % free_port())


class Listener:
    """`marvale-king listen --candump` in the background, its lines collected."""

    def __init__(self, env, count):
        self.process = subprocess.Popen([KING, "--timeout", "60000", "listen", "--candump", "--count", str(count)],
                                        env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        wait_for_line(self.process.stderr, "listening on", 10)

    def lines(self):
        out, err = self.process.communicate(timeout=60)
        assert self.process.returncode == 0, err
        return out.splitlines()


def times(lines):
    return [float(line[1:line.index(")")]) for line in lines]


class Play(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.env = private_bus()
        self.log = os.path.join(self.dir.name, "play.log")
        with open(self.log, "w") as log:
            log.write("(1700000000.000000) can0 000#0500020300000000\n"
                      "# a comment\n"
                      "(1700000000.400000) can0 185#01\n"
                      "(1700000000.800000) vcan0 12345678#02 R\n"
                      "(1700000000.800000) can0 185#R\n")

    def tearDown(self):
        self.dir.cleanup()

    def test_keeps_the_gaps(self):
        listener = Listener(self.env, 4)
        played = king("play", self.log, env=self.env)
        self.assertEqual(played.returncode, 0, played.stderr)
        self.assertEqual(played.stdout, "played 4 letters, 1 line passed over\n")
        lines = listener.lines()
        self.assertEqual([line.split()[2] for line in lines],
                         ["000#0500020300000000", "185#01", "12345678#02", "185#R"])
        heard = times(lines)
        # Never early; how late depends on the machine.
        self.assertGreaterEqual(heard[1] - heard[0], 0.35)
        self.assertGreaterEqual(heard[2] - heard[1], 0.35)

    def test_speed_divides_the_gaps_and_loops_repeat_the_log(self):
        listener = Listener(self.env, 8)
        played = king("play", self.log, "--speed", "2", "--loop", "2", env=self.env)
        self.assertEqual(played.returncode, 0, played.stderr)
        self.assertEqual(played.stdout, "played 8 letters in 2 loops, 1 line passed over\n")
        lines = listener.lines()
        self.assertEqual([line.split()[2] for line in lines], 2 * ["000#0500020300000000", "185#01", "12345678#02",
                                                                   "185#R"])
        heard = times(lines)
        self.assertGreaterEqual(heard[1] - heard[0], 0.17)
        self.assertGreaterEqual(heard[6] - heard[4], 0.35)

    def test_speed_zero_plays_at_once_in_order(self):
        many = os.path.join(self.dir.name, "many.log")
        with open(many, "w") as log:
            for i in range(2000):
                log.write("(%d.000000) can0 123#%04X\n" % (1700000000 + i, i))
        listener = Listener(self.env, 2000)
        played = king("play", many, "--speed", "0", env=self.env)
        self.assertEqual(played.returncode, 0, played.stderr)
        self.assertEqual([line.split()[2] for line in listener.lines()], ["123#%04X" % i for i in range(2000)])

    def test_nothing_to_play_and_no_file(self):
        empty = os.path.join(self.dir.name, "empty.log")
        with open(empty, "w") as log:
            log.write("nothing here\n")
        played = king("play", empty, env=self.env)
        self.assertEqual(played.returncode, 0, played.stderr)
        self.assertIn("nothing to play", played.stdout)
        missing = king("play", os.path.join(self.dir.name, "missing.log"), env=self.env)
        self.assertEqual(missing.returncode, 2)
        self.assertIn("cannot read the log", missing.stderr)
        folder = king("play", self.dir.name, env=self.env)
        self.assertEqual(folder.returncode, 2)
        self.assertIn("Is a directory", folder.stderr)


class Ending(unittest.TestCase):
    """listen, monitor and play end with exit 0 on SIGINT and SIGTERM, and once their output is closed."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.env = private_bus()
        self.slow = os.path.join(self.dir.name, "slow.log")
        with open(self.slow, "w") as log:
            log.write("(1700000000.000000) can0 123#01\n(1700000100.000000) can0 123#02\n")

    def tearDown(self):
        self.dir.cleanup()

    def start(self, *args):
        process = subprocess.Popen([KING, *args], env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True)
        self.addCleanup(lambda: (process.poll() is None and process.kill(), process.communicate()))
        return process

    def test_signals_end_with_exit_zero(self):
        for command in (["listen"], ["monitor"], ["play", self.slow]):
            for sig in (signal.SIGINT, signal.SIGTERM):
                with self.subTest(command=command[0], signal=sig.name):
                    process = self.start(*command)
                    if command[0] == "play":
                        time.sleep(1.0)  # on the bus, the first letter written
                    else:
                        wait_for_line(process.stderr, "listening|monitoring", 10)
                    process.send_signal(sig)
                    process.wait(timeout=10)
                    self.assertEqual(process.returncode, 0)

    def test_closed_output_ends_at_once(self):
        for command in (["listen"], ["listen", "--candump"], ["monitor"]):
            with self.subTest(command=" ".join(command)):
                process = self.start(*command)
                wait_for_line(process.stderr, "listening|monitoring", 10)
                self.assertEqual(king("send", "185#07", env=self.env).returncode, 0)
                self.assertIn("185#07", process.stdout.readline())
                process.stdout.close()  # as `| head -1` does
                process.wait(timeout=10)
                self.assertEqual(process.returncode, 0)

    def test_log_that_cannot_be_written_is_a_failure(self):
        for command in ("listen", "monitor"):
            with self.subTest(command=command):
                ran = king(command, "--log", os.path.join(self.dir.name, "no-such-folder", "bus.log"), env=self.env)
                self.assertEqual(ran.returncode, 1)
                self.assertIn("cannot write the log", ran.stderr)
                self.assertIn("No such file or directory", ran.stderr)

    def test_shell_pipe_into_head_returns(self):
        done = subprocess.Popen("'%s' listen | head -1" % KING, shell=True, env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        wait_for_line(done.stderr, "listening", 10)
        self.assertEqual(king("send", "185#07", env=self.env).returncode, 0)
        out, _ = done.communicate(timeout=10)
        self.assertIn("185#07", out)


class Stats(unittest.TestCase):
    def test_monitor_reports_letters_and_load_every_second(self):
        env = private_bus()
        process = subprocess.Popen([KING, "--channel", "0", "monitor", "--stats", "--bitrate", "500000"], env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            wait_for_line(process.stderr, "monitoring", 10)
            for letter in ("000#0000010300000000", "185#07", "12345678#0102030405060708"):
                self.assertEqual(king("send", letter, env=env).returncode, 0)
            line = wait_for_line(process.stdout, r"^stats: [1-9]", 10)
            self.assertRegex(line, r"^stats: \d+ letters/s, load \d+ % to \d+ % \(\d+ to \d+ bit/s of 500000\)$")
            line = wait_for_line(process.stdout, r"^stats: ", 5)
        finally:
            process.send_signal(signal.SIGINT)
            process.communicate(timeout=10)
        self.assertEqual(process.returncode, 0)


if __name__ == "__main__":
    KING = sys.argv.pop(1)
    unittest.main(verbosity=2)
