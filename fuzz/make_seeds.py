#!/usr/bin/env python3
"""Writes the fuzz target's seed corpus: real King's pages and the letters around them, in the input
form that CityFuzzer.cpp describes. Run it from anywhere after changing the seeds; the files it writes
are kept in the repository."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus")

KING, FOLDER, RAW = 0, 2, 3
DIRECTION, REMOTE, NEST = 4, 8, 16


def letter(envelope=0, data=(0,) * 8, kind=RAW, direction=0, remote=False, nest=False, length=8, flags=0):
    control = kind | (DIRECTION if direction else 0) | (REMOTE if remote else 0) | (NEST if nest else 0)
    data = bytes(data) + bytes(8 - len(data))
    return bytes([control]) + struct.pack("<i", envelope) + data + bytes([length | flags << 4])


def page(address, number, *rest, nest=False):
    return letter(kind=KING, data=(address, number) + rest, nest=nest)


def env29(value):
    return tuple(struct.pack("<I", value))


def header(address=5, slider1=17, slider2=200):
    return bytes([address, slider1, slider2])


RUN_COMMUNICATE = page(0, 0, 1, 3)

SEEDS = {
    "run-communicate": [RUN_COMMUNICATE],
    "reset": [RUN_COMMUNICATE, page(5, 3, 9), page(5, 1, 0, 0, *env29(100)), page(0, 0, 3, 3)],
    "base-number": [RUN_COMMUNICATE, page(5, 1, 0, 0, *env29(100)), page(5, 1, 1, 0, 0, 0, 0, 0),
                    page(5, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0x1F), page(5, 1, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF),
                    page(5, 1, 0, 0, 0xFE, 0xFF, 0xFF, 0x1F)],
    "sensor": [RUN_COMMUNICATE,
               page(5, 16, 2, 0, 0x71, 0, 1),                    # SensorDoc1 into folder 2
               page(5, 2, *env29(0x123), 2, 3),                  # envelope 0x123, enabled
               letter(0x123, direction=1),                       # the slider moved
               letter(0x123, length=1),                          # an ordinary letter sets it off
               letter(0x123, remote=True, length=0),             # a remote request does not, rtr 0
               page(5, 16, 2, 0x40, 0, 0, 1),                    # rtr only
               letter(0x123, remote=True, length=0),
               page(5, 2, *env29(0x123), 0, 4),                  # expel
               letter(0x123, direction=1)],
    "show": [RUN_COMMUNICATE,
             page(5, 16, 3, 0, 0x70, 0, 1),                      # ShowDoc1 into folder 3
             page(5, 2, *env29(0x200), 3, 3),
             letter(0x200, (42,), length=1),
             letter(0x200, (255, 1, 2, 3), length=4, remote=True),
             page(5, 2, *env29(0x201), 3, 7),                    # transfer 0x200 -> folder 3 again
             page(5, 16, 3, 0, 0x20, 0, 1)],                     # empty and disable the folder
    "groups": [page(5, 3, 5, 0, 7), page(5, 3, 9, 10, 11, 12, 13, 14), page(5, 3, 15),
               page(5, 4, 7, 7), page(9, 0, 1, 2), page(6, 0, 4, 3), page(13, 4, 13, 5)],
    "errors": [page(5, 5, nest=True), RUN_COMMUNICATE, page(5, 17, nest=True), page(5, 0, 2, 2),
               page(5, 2, 0, 0, 0, 0, 0, 8, nest=True), page(5, 2, *env29(77), 0, 1, nest=True),
               page(5, 2, *env29(77), 9, 2, nest=True), page(5, 2, *env29(77), 9, 4, nest=True),
               page(5, 2, *env29(77), 2, 6, nest=True), page(5, 16, 2, 0, 0x71, 0, 3, nest=True),
               page(5, 16, 2, 0, 0x71, 1, 0, nest=True), page(5, 16, 6, 0, 0x71, 0, 0, nest=True),
               page(5, 16, 1, 0, 0x50, 0, 1, nest=True), page(5, 4, 99, nest=True), page(5, 0, 1, 7)],
    "deaf-king": [page(0, 2, 0, 0, 0, 0, 0, 0), RUN_COMMUNICATE, page(5, 0, 3, 3)],
    "kings-folder-emptied": [page(0, 16, 0, 0, 0x20, 0, 0), RUN_COMMUNICATE],
    "kings-document-in-folder-1": [page(5, 16, 1, 0, 0x30, 0, 0), page(5, 1, 1, 0, *env29(300)),
                                   page(5, 1, 3, 0, 0, 0, 0, 0)],
    "other-envelopes": [letter(2048), letter(-1), letter(0x7FFFFFFF), RUN_COMMUNICATE, letter(2048, direction=1),
                        letter(-2147483648, remote=True), letter(0x1FFFFFFF, length=15, flags=15),
                        letter(kind=FOLDER, envelope=1), letter(kind=FOLDER, envelope=7)],
    "nested-boxes": [page(5, 5, nest=True), page(5, 17, nest=True), page(5, 4, 1, nest=True),
                     page(5, 4, 2, nest=True), page(5, 0, 1, 3), page(5, 16, 0, 0, 0x70, 0, 1)],
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, letters in SEEDS.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(header() + b"".join(letters))


if __name__ == "__main__":
    main()
