#!/usr/bin/python3
"""Guest instructions per call of every operation on every kernel set of a
cross build, counted under qemu-user: a stand-in for speed where there is no
hardware of that processor (emulated timings mean nothing).

qemu logs each translated block's instructions (-d in_asm) and each block it
runs (-d exec, with chaining off so that every run is logged); the sum over
the runs is the instruction count of the process. Each operation runs once
and twice in fresh processes; the difference is one call, start-up and
set-up excluded.

  bench/guest_counts/count.py [BUILD_DIR [EMULATOR...]]
  (defaults: build-aarch64, qemu-aarch64 -L /usr/aarch64-linux-gnu; the
  build must carry the static library, e.g. ./dev test-aarch64)
"""

import concurrent.futures
import glob
import os
import re
import subprocess
import sys
import tempfile

OPERATIONS = ["unity", "zoom_bilinear", "zoom_x2", "zoom_cubic", "shrink", "shrink_2to1",
              "preshrink", "flip_h", "flip_v", "transpose", "rotate_90", "rotate_180",
              "white_balance", "gamma", "rgb_pack", "yuv_nv12", "tensor_f32", "tensor_f16",
              "tensor_i8"]
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TRACE = re.compile(r"^Trace \d+: \S+ \[[0-9a-f]+/([0-9a-f]+)/[^\]]*\] ?(.*)$")
INSN = re.compile(r"^0x([0-9a-f]+):")


def guest_instructions(log_path):
    """Instructions run, from a log of translations and block runs: all of
    them, and those in the kernel sets' functions (namespaces kv_<set>)."""
    block_size = {}
    total = 0
    in_kernels = 0
    start = None
    with open(log_path, errors="replace") as log:
        for line in log:
            if line.startswith("IN:"):
                start, count = None, 0
                continue
            m = INSN.match(line)
            if m:
                if start is None:
                    start = int(m.group(1), 16)
                count += 1
                block_size[start] = count
                continue
            m = TRACE.match(line)
            if m:
                n = block_size.get(int(m.group(1), 16), 0)
                total += n
                if "kv_" in m.group(2):
                    in_kernels += n
    return total, in_kernels


def run(emulator, program, op, kernel_set, repeats):
    with tempfile.NamedTemporaryFile(suffix=".log", delete=False) as f:
        log = f.name
    try:
        out = subprocess.run(emulator + ["-d", "in_asm,exec,nochain", "-D", log, program, op,
                                         kernel_set, str(repeats)],
                             check=True, capture_output=True, text=True).stdout
        return int(out), guest_instructions(log)
    finally:
        os.unlink(log)


def main():
    build_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build-aarch64")
    emulator = sys.argv[2:] or ["qemu-aarch64", "-L", "/usr/aarch64-linux-gnu"]
    # The compiler the build used (a toolchain file's is not in the cache).
    info = glob.glob(os.path.join(build_dir, "CMakeFiles", "*", "CMakeCXXCompiler.cmake"))[0]
    compiler = re.search(r'set\(CMAKE_CXX_COMPILER "([^"]+)"', open(info).read()).group(1)
    program = os.path.join(build_dir, "kernel_calls")
    subprocess.run([compiler, "-std=c++20", "-O2", "-static", "-I" + os.path.join(ROOT, "src"),
                    "-I" + os.path.join(ROOT, "inc"), "-I" + os.path.join(build_dir, "include"),
                    os.path.join(HERE, "kernel_calls.cpp"),
                    os.path.join(build_dir, "liblumora_postproc.a"), "-lpthread", "-o", program],
                   check=True)
    # The kernel sets the build compiled, portable first.
    sets = sorted((re.search(r"lumora_kernels_(\w+)\.dir$", d).group(1)
                   for d in glob.glob(os.path.join(build_dir, "CMakeFiles", "lumora_kernels_*.dir"))),
                  key=lambda name: (name != "portable", name))
    jobs = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
        for op in OPERATIONS:
            for s in sets:
                for repeats in (1, 2):
                    jobs[op, s, repeats] = pool.submit(run, emulator, program, op, s, repeats)
    # Per call: all instructions (planning and program building included),
    # and those in the kernels, each also per output byte.
    print("%-14s %8s" % ("operation", "bytes") +
          "".join(" %12s %7s %12s %7s" % (s + " all", "/byte", s + " kernels", "/byte")
                  for s in sets))
    for op in OPERATIONS:
        row = "%-14s" % op
        for s in sets:
            bytes_out, once = jobs[op, s, 1].result()
            _, twice = jobs[op, s, 2].result()
            if s == sets[0]:
                row += " %8d" % bytes_out
            for k in range(2):
                per_call = twice[k] - once[k]
                row += " %12d %7.2f" % (per_call, per_call / bytes_out)
        print(row)


if __name__ == "__main__":
    main()
