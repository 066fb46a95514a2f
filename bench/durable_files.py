#!/usr/bin/python3
"""What syncing the output files costs: this build against the one before, side by side.

Each output file is synced before its rename, and its folder after it. Nearly all of the
bytes a run writes are the kernel file's (12 n^2 bytes: about 4.7 GB at 20,000 genes), so the
run that shows the cost is `-D -G` (kernel, importance and seed files, nothing else). For
each kernel memory (TAVENOR_KERNEL_MEMORY=matrix, the kernel held; =stream, written block by
block as it is computed) the two builds run alternately, --repeat times each, on the same
generated PPI-like network (generate_inputs.py, E = 5n). Before each run the system's dirty
pages are written out (`sync`, not timed), and each run's files are deleted as soon as they
are compared, so no run pays for the writeback of another's. Prints the median wall time of
each build, the ratio this / baseline (good: at most 1.05) and whether the files are
byte-identical, with the machine's load. Usage:

    bench/durable_files.py --baseline /tmp/before/tavenor [--binary build/tavenor] \\
        [--genes 20000] [--repeat 3] [--work DIR]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from against_baseline import clean, load, same_files  # noqa: E402
from end_to_end import generate, run_stamped  # noqa: E402

GIB = 1024.0 ** 3


def timed_run(command, directory, memory):
    subprocess.run(["sync"], check=True)
    env = dict(os.environ, TAVENOR_KERNEL_MEMORY=memory)
    _, _, total, _, _ = run_stamped(command, directory, env)
    return total


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=os.path.join(HERE, "..", "build", "tavenor"))
    parser.add_argument("--baseline", required=True, help="tavenor built from the commit before the syncs")
    parser.add_argument("--genes", type=int, default=20000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--work", help="folder for inputs and outputs (default: a temporary one)")
    args = parser.parse_args()
    binaries = {"this": os.path.abspath(args.binary), "baseline": os.path.abspath(args.baseline)}

    work = args.work or tempfile.mkdtemp(prefix="tavenor_durable_")
    os.makedirs(work, exist_ok=True)
    n = args.genes
    if shutil.disk_usage(work).free < 2.5 * 12 * n * n:
        sys.exit(f"{work}: too little free space for two {n}-gene kernel files")
    network, genes = generate(n, work, n)

    print(f"{'configuration':<32} {'this':>10} {'baseline':>10} {'ratio':>8}")
    identical = True
    for memory in ("matrix", "stream"):
        times = {name: [] for name in binaries}
        for r in range(args.repeat):
            jobs = []
            # Alternate which build goes first, so neither always follows the other.
            order = list(binaries.items()) if r % 2 == 0 else list(reversed(binaries.items()))
            for name, binary in order:
                job = f"{name}{r}"
                command = [binary, "-D", "-G", "--network", network, "--gene_list", genes, "-j", job]
                times[name].append(timed_run(command, work, memory))
                jobs.append(job)
            identical &= same_files(work, jobs)
            clean(work, jobs)
        this, before = statistics.median(times["this"]), statistics.median(times["baseline"])
        runs = "  ".join(f"{a:.1f}/{b:.1f}" for a, b in zip(times["this"], times["baseline"]))
        print(f"{n} genes, -D -G, {memory:<14} {this:8.1f} s {before:8.1f} s {this / before:6.3f} x  "
              f"{'identical' if identical else 'FILES DIFFER'}  (load {load()}; runs this/baseline {runs})",
              flush=True)
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)
    if not identical:
        sys.exit("some files differ between the builds")


if __name__ == "__main__":
    main()
