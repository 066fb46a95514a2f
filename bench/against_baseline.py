#!/usr/bin/python3
"""This build against an earlier one, side by side: the guard of a change that must not make
any run slower (a restructuring of the code, say).

For each configuration, the two builds run alternately, --repeat times each, on the same
generated PPI-like network (generate_inputs.py, E = 5n), and the script prints the median wall
time and peak resident set of each, the ratio this / baseline (good: at most 1.05), and whether
every output file is byte-identical between them. The configurations:

- whole `-D -G -P 4 -C -s 50` at each size of --sizes, with the kernel held
  (TAVENOR_KERNEL_MEMORY=matrix), streamed (=stream) and as the build chooses (auto);
- `-D -G -C -s 50 --permutations P` at --permutations-size (the permutation test; P is
  --permutations);
- with --mpi-binary and --mpi-baseline, `-D -G -P 2 -C -s 50 --permutations 200` under
  `mpirun -np 2` at --permutations-size.

Every run writes its kernel file (12 n^2 bytes) in the working folder; each run's files are
deleted once compared. Usage:

    bench/against_baseline.py --baseline /tmp/before/tavenor [--binary build/tavenor] \\
        [--sizes 8000 20000] [--permutations 1000] [--permutations-size 20000] [--repeat 2] \\
        [--mpi-binary build/tavenor-mpi --mpi-baseline /tmp/before/tavenor-mpi]
"""
import argparse
import filecmp
import glob
import os
import shutil
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from end_to_end import generate, run_stamped  # noqa: E402

GIB = 1024.0 ** 3


def load():
    return open("/proc/loadavg").read().split()[0]


def run(command, directory, memory):
    env = dict(os.environ)
    if memory != "auto":
        env["TAVENOR_KERNEL_MEMORY"] = memory
    _, _, total, peak_kb, _ = run_stamped(command, directory, env)
    return total, peak_kb * 1024.0


def same_files(directory, jobs):
    """Whether every job wrote the same set of files with the same bytes as the first."""
    first = sorted(os.path.basename(p)[len(jobs[0]):] for p in glob.glob(os.path.join(directory, jobs[0] + "_*")))
    for job in jobs[1:]:
        names = sorted(os.path.basename(p)[len(job):] for p in glob.glob(os.path.join(directory, job + "_*")))
        if names != first:
            return False
        for name in first:
            if not filecmp.cmp(os.path.join(directory, jobs[0] + name), os.path.join(directory, job + name),
                               shallow=False):
                return False
    return True


def clean(directory, jobs):
    for job in jobs:
        for path in glob.glob(os.path.join(directory, job + "_*")):
            os.remove(path)


def side_by_side(label, commands, directory, memory, repeat):
    """commands: {"this": argv without -j, "baseline": ...}. Alternates them; prints one line."""
    times = {name: [] for name in commands}
    peaks = {name: [] for name in commands}
    identical = True
    for r in range(repeat):
        jobs = []
        for name, command in commands.items():
            job = f"{name}{r}"
            total, peak = run(command + ["-j", job], directory, memory)
            times[name].append(total)
            peaks[name].append(peak)
            jobs.append(job)
        identical = identical and same_files(directory, jobs)
        clean(directory, jobs)
    this, before = statistics.median(times["this"]), statistics.median(times["baseline"])
    print(f"{label:<44} {this:8.1f} s {before:8.1f} s {this / before:6.3f} x "
          f"{max(peaks['this']) / GIB:6.2f} {max(peaks['baseline']) / GIB:6.2f} GiB  "
          f"{'identical' if identical else 'FILES DIFFER'}  (load {load()})", flush=True)
    return identical


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=os.path.join(HERE, "..", "build", "tavenor"))
    parser.add_argument("--baseline", required=True, help="tavenor built from the earlier commit")
    parser.add_argument("--sizes", type=int, nargs="*", default=[8000, 20000])
    parser.add_argument("--permutations", type=int, default=1000)
    parser.add_argument("--permutations-size", type=int, default=20000)
    parser.add_argument("--mpi-binary")
    parser.add_argument("--mpi-baseline")
    parser.add_argument("--mpirun", default="mpirun --oversubscribe --allow-run-as-root")
    parser.add_argument("--repeat", type=int, default=2)
    parser.add_argument("--memories", nargs="*", default=["matrix", "stream", "auto"],
                        help="the TAVENOR_KERNEL_MEMORY values of the whole runs (default: all three)")
    parser.add_argument("--work", help="folder for inputs and outputs (default: a temporary one)")
    args = parser.parse_args()
    # The runs start in the working folder.
    for name in ("binary", "baseline", "mpi_binary", "mpi_baseline"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))

    work = args.work or tempfile.mkdtemp(prefix="tavenor_against_")
    os.makedirs(work, exist_ok=True)
    largest = max(args.sizes + [args.permutations_size])
    free = shutil.disk_usage(work).free
    if free < 2.5 * 12 * largest * largest:
        sys.exit(f"{work}: {free / GIB:.0f} GiB free, too little for two {largest}-gene kernel files")

    print(f"{'configuration':<44} {'this':>10} {'baseline':>10} {'ratio':>8} {'peak this, before':>17}")
    identical = True
    inputs = {}
    for n in sorted(set(args.sizes + [args.permutations_size])):
        inputs[n] = generate(n, work, n)
    for n in args.sizes:
        network, genes = inputs[n]
        steps = ["-D", "-G", "-P", "4", "-C", "-s", "50", "--network", network, "--gene_list", genes]
        for memory in args.memories:
            commands = {"this": [args.binary] + steps, "baseline": [args.baseline] + steps}
            identical &= side_by_side(f"{n} genes, -D -G -P 4 -C -s 50, {memory}", commands, work, memory,
                                      args.repeat)
    if args.permutations:
        n = args.permutations_size
        network, genes = inputs[n]
        steps = ["-D", "-G", "-C", "-s", "50", "--permutations", str(args.permutations), "--network", network,
                 "--gene_list", genes]
        commands = {"this": [args.binary] + steps, "baseline": [args.baseline] + steps}
        identical &= side_by_side(f"{n} genes, --permutations {args.permutations}, auto", commands, work, "auto",
                                  args.repeat)
    if args.mpi_binary and args.mpi_baseline:
        n = args.permutations_size
        network, genes = inputs[n]
        steps = ["-D", "-G", "-P", "2", "-C", "-s", "50", "--permutations", "200", "--network", network,
                 "--gene_list", genes]
        launcher = args.mpirun.split() + ["-np", "2"]
        commands = {"this": launcher + [args.mpi_binary] + steps, "baseline": launcher + [args.mpi_baseline] + steps}
        identical &= side_by_side(f"{n} genes, 2 ranks, -P 2 --permutations 200", commands, work, "auto",
                                  args.repeat)
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)
    if not identical:
        sys.exit("some files differ between the builds")


if __name__ == "__main__":
    main()
