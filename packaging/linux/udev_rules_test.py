#!/usr/bin/env python3
# Syntax check of the udev rules template: a parser of udev's rules format (udev(7)).
# Usage: udev_rules_test.py RULES_FILE. The udevadm of systemd 252 (Debian 12) has no
# "verify", and "udevadm test" needs a real device, so the file is parsed here; where
# "udevadm verify" exists it is run as well.
import re
import shutil
import subprocess
import sys

# Keys, whether they take an {attribute}, and whether they match, assign, or both.
MATCH, ASSIGN, BOTH = "match", "assign", "both"
KEYS = {
    "ACTION": (False, MATCH), "DEVPATH": (False, MATCH), "KERNEL": (False, MATCH),
    "KERNELS": (False, MATCH), "SUBSYSTEM": (False, MATCH), "SUBSYSTEMS": (False, MATCH),
    "DRIVER": (False, MATCH), "DRIVERS": (False, MATCH), "ATTRS": (True, MATCH),
    "TAGS": (False, MATCH), "TEST": (None, MATCH), "PROGRAM": (False, MATCH),
    "RESULT": (False, MATCH), "CONST": (True, MATCH),
    "NAME": (False, BOTH), "SYMLINK": (False, BOTH), "ATTR": (True, BOTH),
    "SYSCTL": (True, BOTH), "ENV": (True, BOTH), "TAG": (False, BOTH),
    "OWNER": (False, ASSIGN), "GROUP": (False, ASSIGN), "MODE": (False, ASSIGN),
    "SECLABEL": (True, ASSIGN), "RUN": (None, ASSIGN), "LABEL": (False, ASSIGN),
    "GOTO": (False, ASSIGN), "IMPORT": (True, ASSIGN), "OPTIONS": (False, ASSIGN),
}
# key, optional {attribute}, operator, "value" (backslash escapes allowed), then "," or the end.
TOKEN = re.compile(r'\s*([A-Z_]+)(?:\{([^}]*)\})?\s*(==|!=|\+=|-=|:=|=)\s*"((?:[^"\\]|\\.)*)"\s*(,|$)')


def parse_rule(text):
    """The rule's (key, attribute, operator, value) tuples; raises ValueError on a fault."""
    pairs, pos = [], 0
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            raise ValueError("cannot parse from: %r" % text[pos:pos + 40])
        key, attr, op, value, sep = m.groups()
        if key not in KEYS:
            raise ValueError("unknown key %s" % key)
        takes_attr, kind = KEYS[key]
        if takes_attr is True and not attr:
            raise ValueError("%s needs {attribute}" % key)
        if takes_attr is False and attr is not None:
            raise ValueError("%s takes no {attribute}" % key)
        if op in ("==", "!=") and kind == ASSIGN:
            raise ValueError("%s cannot be matched (%s)" % (key, op))
        if op not in ("==", "!=") and kind == MATCH:
            raise ValueError("%s cannot be assigned (%s)" % (key, op))
        if op in ("+=", "-=") and key not in ("SYMLINK", "TAG", "RUN", "OWNER", "GROUP",
                                              "MODE", "ENV", "OPTIONS"):
            raise ValueError("%s does not take %s" % (key, op))
        pairs.append((key, attr, op, value))
        pos = m.end()
        if sep == "" and pos < len(text):
            raise ValueError("missing comma before: %r" % text[pos:pos + 40])
    if text.rstrip().endswith(","):
        raise ValueError("trailing comma")
    if not any(op in ("==", "!=") for _, _, op, _ in pairs):
        raise ValueError("a rule without a match")
    if not any(op not in ("==", "!=") for _, _, op, _ in pairs):
        raise ValueError("a rule without an assignment")
    return pairs


def rules_of(path):
    """(line number, text) of each rule: comments and blank lines skipped, "\\" joins lines."""
    rules, pending, start = [], "", 0
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not pending and (not line.strip() or line.lstrip().startswith("#")):
                continue
            if not pending:
                start = number
            if line.endswith("\\"):
                pending += line[:-1]
                continue
            rules.append((start, pending + line))
            pending = ""
    if pending:
        rules.append((start, pending))
    return rules


def main():
    path = sys.argv[1]
    failures = []
    parsed = []
    for number, text in rules_of(path):
        try:
            parsed.append(parse_rule(text))
        except ValueError as e:
            failures.append("line %d: %s" % (number, e))

    # What the template is for: a stable name, ModemManager kept away, the FTDI latency timer.
    def has(rule, key, attr, op, value):
        return (key, attr, op, value) in rule
    names = [r for r in parsed if has(r, "SYMLINK", None, "+=", "uart-watchdog0")]
    if not names:
        failures.append('no rule gives SYMLINK+="uart-watchdog0"')
    for r in names:
        if not has(r, "ENV", "ID_MM_DEVICE_IGNORE", "=", "1"):
            failures.append("a naming rule without ENV{ID_MM_DEVICE_IGNORE}=\"1\"")
        if not has(r, "SUBSYSTEM", None, "==", "tty"):
            failures.append('a naming rule without SUBSYSTEM=="tty"')
        if not any(k == "ATTRS" and a == "idVendor" for k, a, _, _ in r) or \
           not any(k == "ATTRS" and a == "idProduct" for k, a, _, _ in r):
            failures.append("a naming rule without ATTRS{idVendor} and ATTRS{idProduct}")
    if not any(has(r, "DRIVER", None, "==", "ftdi_sio") and
               has(r, "ATTR", "latency_timer", "=", "1") for r in parsed):
        failures.append('no rule sets ATTR{latency_timer}="1" for DRIVER=="ftdi_sio"')
    text = open(path, encoding="utf-8").read()
    for word in ("udevadm info", "brltty", "-devices '/dev/uart-watchdog*'"):
        if word not in text:
            failures.append("the comments do not mention %s" % word)

    udevadm = shutil.which("udevadm")
    if udevadm and subprocess.run([udevadm, "verify", "--help"], capture_output=True).returncode == 0:
        run = subprocess.run([udevadm, "verify", path], capture_output=True, text=True)
        if run.returncode != 0:
            failures.append("udevadm verify: " + run.stdout + run.stderr)
        else:
            print("udevadm verify: clean")
    else:
        print("no udevadm verify here: the file's syntax is checked by this parser alone")

    print("%d rules parsed" % len(parsed))
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
