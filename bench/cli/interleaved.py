#!/usr/bin/python3
"""Wall time of short commands run in turn, one of each per round, so that a change of load on a
shared machine falls on every command alike (runs of one command after another would each see
a different machine). No shell: each command is spawned directly, standard input from a file.

    interleaved.py RUNS NAME STDIN COMMAND [ARG...] -- NAME STDIN COMMAND ... -- ...

STDIN is a file or "-" for /dev/null. Prints one JSON object: per name, the median, lower
quartile and least wall time in milliseconds, from spawning to reaping.
"""
import json
import os
import statistics
import sys
import time


def parse(argv):
    runs = int(argv[0])
    commands, current = [], []
    for word in argv[1:] + ["--"]:
        if word == "--":
            if current:
                commands.append((current[0], current[1], current[2:]))
            current = []
        else:
            current.append(word)
    return runs, commands


def run_once(stdin, argv):
    source = os.open(stdin if stdin != "-" else os.devnull, os.O_RDONLY)
    sink = os.open(os.devnull, os.O_WRONLY)
    try:
        start = time.perf_counter()
        pid = os.posix_spawnp(argv[0], argv, os.environ,
                              file_actions=[(os.POSIX_SPAWN_DUP2, source, 0),
                                            (os.POSIX_SPAWN_DUP2, sink, 1),
                                            (os.POSIX_SPAWN_DUP2, sink, 2)])
        os.waitpid(pid, 0)
        return (time.perf_counter() - start) * 1000
    finally:
        os.close(source)
        os.close(sink)


def main():
    runs, commands = parse(sys.argv[1:])
    times = {name: [] for name, _, _ in commands}
    warmup = 10
    for round_ in range(warmup + runs):
        # The order turns each round, so no command always follows the same one.
        shift = round_ % len(commands)
        for name, stdin, argv in commands[shift:] + commands[:shift]:
            elapsed = run_once(stdin, argv)
            if round_ >= warmup:
                times[name].append(elapsed)
    result = {}
    for name, values in times.items():
        values.sort()
        result[name] = {"median": round(statistics.median(values), 2),
                        "p25": round(values[len(values) // 4], 2),
                        "min": round(values[0], 2)}
    print(json.dumps(result))


if __name__ == "__main__":
    main()
