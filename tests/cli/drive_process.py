#!/usr/bin/python3
"""Drives orvex the way a user or a second program would, for the tests of
signals, terminals and concurrent writers. Waiting is on events (a file
appearing, a prompt printed), never on time.

  drive_process.py signal SIGNAME PATTERN PROGRAM ARGS...
      Starts PROGRAM, waits until a file matching the glob PATTERN exists,
      sends SIGNAME, and reports the program's end.
  drive_process.py meanwhile PATTERN PROGRAM ARGS... --then PROGRAM2 ARGS...
      Starts PROGRAM, waits for PATTERN, runs PROGRAM2 to its end, then waits
      for PROGRAM; reports PROGRAM2's end, then PROGRAM's.
  drive_process.py prompt-interrupt PROGRAM ARGS...
      Runs PROGRAM on a pseudo-terminal, waits for its password prompt, notes
      whether echo is off, types Ctrl+C, and notes whether echo is on again
      once the program has ended.

A report is "exit N" (or "ended-early N" when the program ended before the
event), then the program's standard error after a line "--stderr--".
"""
import glob
import os
import pty
import signal
import subprocess
import sys
import termios
import time


def wait_for(pattern, proc):
    while not glob.glob(pattern, include_hidden=True):
        if proc.poll() is not None:
            return False
        time.sleep(0.001)
    return True


def report(proc, early):
    _, err = proc.communicate()
    word = "ended-early" if early else "exit"
    sys.stdout.write("%s %d\n--stderr--\n%s" % (word, proc.returncode, err.decode("utf-8", "replace")))


def start(argv):
    return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def do_signal(args):
    signame, pattern, argv = args[0], args[1], args[2:]
    proc = start(argv)
    if not wait_for(pattern, proc):
        report(proc, True)
        return
    proc.send_signal(getattr(signal, signame))
    report(proc, False)


def do_meanwhile(args):
    pattern = args[0]
    split = args.index("--then")
    first, second = args[1:split], args[split + 1:]
    proc = start(first)
    if not wait_for(pattern, proc):
        report(proc, True)
        return
    other = start(second)
    report(other, False)
    report(proc, False)


def echo_on(fd):
    return bool(termios.tcgetattr(fd)[3] & termios.ECHO)


def do_prompt_interrupt(argv):
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(argv[0], argv)
    seen = b""
    echo_during = None
    while b"password: " not in seen:
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    if b"password: " in seen:
        # The prompt is printed before echo goes off; wait for the switch.
        while echo_on(fd):
            time.sleep(0.001)
        echo_during = False
        os.write(fd, b"\x03")
    while True:
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    _, status = os.waitpid(pid, 0)
    try:
        echo_after = echo_on(fd)
    except termios.error:
        echo_after = None
    sys.stdout.write("echo during prompt: %s\necho after: %s\nexit %d\n--terminal--\n%s" %
                     (echo_during, echo_after, os.waitstatus_to_exitcode(status), seen.decode("utf-8", "replace")))


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    {"signal": do_signal, "meanwhile": do_meanwhile, "prompt-interrupt": do_prompt_interrupt}[mode](args)


main()
