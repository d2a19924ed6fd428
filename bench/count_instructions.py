#!/usr/bin/python3
"""Instructions per output sample of every case of bench/instruction_counts.cpp
on every x86-64 kernel set: counted by the processor's counters where the
machine exposes them (the program counts itself), else under valgrind's
callgrind, which counts the instructions run inside measured_calls() (one
call of the case, after one call outside it that fills the tables). Callgrind
has no AVX-512, so that set is reported as skipped there.

  bench/count_instructions.py [BUILD_DIR]   (default: build)
"""

import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

SETS = ["portable", "avx2", "avx512"]


def callgrind(program, case, kernel_set):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "callgrind.out")
        env = dict(os.environ, LUMORA_KERNEL_SET=kernel_set)
        subprocess.run(["valgrind", "--tool=callgrind", "--collect-atstart=no",
                        "--toggle-collect=measured_calls", "--callgrind-out-file=" + out,
                        program, "--case", case, "--calls", "1"],
                       check=True, capture_output=True, env=env)
        with open(out) as f:
            totals = re.search(r"^totals: (\d+)", f.read(), re.M)
        return int(totals.group(1))


def supported(program, kernel_set):
    """Whether the set runs under callgrind: the library falls back to
    another set when the (emulated) processor lacks it."""
    probe = subprocess.run(["valgrind", "-q", program, "--set-name"],
                           capture_output=True, text=True,
                           env=dict(os.environ, LUMORA_KERNEL_SET=kernel_set))
    return probe.stdout.strip() == kernel_set


def main():
    build_dir = sys.argv[1] if len(sys.argv) > 1 else "build"
    program = os.path.join(build_dir, "bench", "instruction_counts")
    native = subprocess.run([program], capture_output=True, text=True)
    if native.returncode != 2:
        for s in SETS:
            print(subprocess.run([program], capture_output=True, text=True, check=True,
                                 env=dict(os.environ, LUMORA_KERNEL_SET=s)).stdout)
        return
    cases = [line.split() for line in subprocess.run(
        [program, "--list"], capture_output=True, text=True, check=True).stdout.splitlines()]
    sets = [s for s in SETS if supported(program, s)]
    print("counted under valgrind --tool=callgrind (no hardware counters here); "
          "skipped, not run by callgrind: " + (", ".join(s for s in SETS if s not in sets) or "none"))
    with concurrent.futures.ThreadPoolExecutor(max_workers=int(os.environ.get("JOBS", "4"))) as pool:
        jobs = {(c, s): pool.submit(callgrind, program, c, s) for c, _ in cases for s in sets}
    print("%-36s %10s" % ("case", "outputs") + "".join(" %14s" % (s + " /out") for s in sets))
    for c, outputs in cases:
        print("%-36s %10s" % (c, outputs) +
              "".join(" %14.3f" % (jobs[c, s].result() / int(outputs)) for s in sets))


if __name__ == "__main__":
    main()
