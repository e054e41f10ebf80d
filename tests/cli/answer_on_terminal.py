#!/usr/bin/python3
"""Runs a program on a pseudo-terminal and answers its overwrite questions.

Usage: answer_on_terminal.py ANSWERS PROGRAM ARGS...
ANSWERS is a comma-separated list of lines typed, one per question. Prints the
number of questions asked on the first line, then everything the program wrote
to the terminal, and exits with the program's exit code.
"""
import os
import pty
import sys

PROMPT = b"[S]kip all: "


def main():
    answers = sys.argv[1].split(",") if sys.argv[1] else []
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(sys.argv[2], sys.argv[2:])
    seen = b""
    asked = 0
    while True:
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
        while seen.count(PROMPT) > asked:
            answer = answers[asked] if asked < len(answers) else ""
            asked += 1
            os.write(fd, answer.encode() + b"\n")
    _, status = os.waitpid(pid, 0)
    sys.stdout.write("%d\n" % asked)
    sys.stdout.write(seen.decode("utf-8", "replace"))
    sys.exit(os.waitstatus_to_exitcode(status))


main()
