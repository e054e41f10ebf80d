#!/usr/bin/python3
"""Drives orvex the way a user or a second program would, for the tests of
signals, terminals and concurrent writers. Waiting is on events (a file
appearing, a prompt printed, a pipe drained), never on time.

  drive_process.py signal SIGNAME PATTERN PROGRAM ARGS...
      Starts PROGRAM, waits until a file matching the glob PATTERN exists,
      sends SIGNAME, and reports the program's end.
  drive_process.py feed-signal SIGNAME FIFO SOURCE PATTERN PROGRAM ARGS...
      Makes the FIFO, starts PROGRAM (which reads the FIFO), writes the first
      half of the file SOURCE into it, waits for PATTERN, sends SIGNAME, writes
      the rest, and reports the program's end. The program is blocked on the
      FIFO when the signal comes, so the moment is the same on every run.
  drive_process.py meanwhile PATTERN PROGRAM ARGS... --then PROGRAM2 ARGS...
      Starts PROGRAM, waits for PATTERN, runs PROGRAM2 to its end, then waits
      for PROGRAM; reports PROGRAM2's end, then PROGRAM's.
  drive_process.py prompt-interrupt PROGRAM ARGS...
      Runs PROGRAM on a pseudo-terminal, waits for its password prompt and for
      echo to go off, types Ctrl+C, and reports whether echo is on again once
      the program has ended.

A report is one line "exit CODE LENGTH" ("ended-early ..." when the program
ended before the event), followed by LENGTH bytes of its standard error (of
the terminal for prompt-interrupt).
"""
import glob
import os
import pty
import signal
import subprocess
import sys
import termios
import time

STOP_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def default_signals():
    # A test run may have been started with some of them ignored; the
    # program under test must see them as a user's shell would deliver them.
    for s in STOP_SIGNALS:
        signal.signal(s, signal.SIG_DFL)


def wait_for(pattern, proc):
    while not glob.glob(pattern, include_hidden=True):
        if proc.poll() is not None:
            return False
        time.sleep(0.001)
    return True


def put(word, code, text):
    data = text.encode("utf-8", "replace") if isinstance(text, str) else text
    sys.stdout.buffer.write(b"%s %d %d\n" % (word.encode(), code, len(data)) + data)
    sys.stdout.buffer.flush()


def report(proc, early=False):
    _, err = proc.communicate()
    put("ended-early" if early else "exit", proc.returncode, err)


def start(argv):
    return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            preexec_fn=default_signals)


def do_signal(args):
    signame, pattern, argv = args[0], args[1], args[2:]
    proc = start(argv)
    if not wait_for(pattern, proc):
        report(proc, True)
        return
    proc.send_signal(getattr(signal, signame))
    report(proc)


def do_feed_signal(args):
    signame, fifo, source, pattern, argv = args[0], args[1], args[2], args[3], args[4:]
    os.mkfifo(fifo)
    with open(source, "rb") as f:
        data = f.read()
    proc = start(argv)
    early = False
    try:
        with open(fifo, "wb", buffering=0) as pipe:
            pipe.write(data[:len(data) // 2])
            if wait_for(pattern, proc):
                proc.send_signal(getattr(signal, signame))
            else:
                early = True
            pipe.write(data[len(data) // 2:])
    except BrokenPipeError:
        pass
    report(proc, early)


def do_meanwhile(args):
    pattern = args[0]
    split = args.index("--then")
    first, second = args[1:split], args[split + 1:]
    proc = start(first)
    if not wait_for(pattern, proc):
        report(proc, True)
        return
    report(start(second))
    report(proc)


def echo_on(fd):
    return bool(termios.tcgetattr(fd)[3] & termios.ECHO)


def read_some(fd):
    try:
        return os.read(fd, 4096)
    except OSError:
        return b""


def do_prompt_interrupt(argv):
    pid, fd = pty.fork()
    if pid == 0:
        default_signals()
        os.execv(argv[0], argv)
    seen = b""
    while b"password: " not in seen:
        chunk = read_some(fd)
        if not chunk:
            break
        seen += chunk
    if b"password: " in seen:
        while echo_on(fd):  # the prompt is printed just before echo goes off
            time.sleep(0.001)
        os.write(fd, b"\x03")
    while True:
        chunk = read_some(fd)
        if not chunk:
            break
        seen += chunk
    _, status = os.waitpid(pid, 0)
    try:
        after = "on" if echo_on(fd) else "off"
    except termios.error:
        after = "unknown"
    put("exit", os.waitstatus_to_exitcode(status), ("echo after: %s\n" % after).encode() + seen)


def main():
    modes = {"signal": do_signal, "feed-signal": do_feed_signal, "meanwhile": do_meanwhile,
             "prompt-interrupt": do_prompt_interrupt}
    modes[sys.argv[1]](sys.argv[2:])


main()
