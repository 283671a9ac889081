#!/usr/bin/env python3
"""keepalive_pyserial: the keep-alive loop a user would write with pyserial, for the benchmark.

Usage: keepalive_pyserial.py NODE... Opens every node at 9600 8N1, then once a second sends each
a probe (0x80) and reads its 3-byte reply, each read bounded by a 0.1 s timeout. The rounds
follow a fixed 1 s grid, as the daemon's do. Prints nothing; runs until it is killed.
"""
import sys
import time

import serial

PROBE = b"\x80"

ports = [serial.Serial(node, 9600, timeout=0.1) for node in sys.argv[1:]]
next_round = time.monotonic()
while True:
    for port in ports:
        port.write(PROBE)
    for port in ports:
        port.read(3)
    next_round += 1
    time.sleep(max(0.0, next_round - time.monotonic()))
