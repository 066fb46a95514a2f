#!/usr/bin/python3
"""The kernel held whole against the kernel streamed in blocks of rows, on whole runs
`tavenor -D -G -P 4 -C -s 50` (or the options of --steps) over PPI-like synthetic networks
(generate_inputs.py, E = 5n).

For each size in --side-by-side the run is made with TAVENOR_KERNEL_MEMORY=matrix and =stream
(alternately, --repeat times), and the script prints the wall time, the time of each step and
the peak resident set of both, the ratios stream / matrix, and whether every output file is
byte-identical. With --baseline (a tavenor built from an earlier commit) the matrix path of
that build runs beside them ("before"), with the ratio matrix / before and the same check of
the files: with --steps "... --permutations 100" it measures what a change to the matrix path
did. Sizes in --stream-only are run streamed alone (the matrix would not fit).
Every run writes its kernel file (about 12 n^2 bytes) in the working folder; the script
checks the free disk first and deletes each run's files when it is measured. Usage:

    bench/kernel_stream.py [--binary build/tavenor] [--side-by-side 20000] \\
        [--stream-only 5000 10000 40000] [--repeat 1] [--work DIR] [--steps "-D -G -C -s 50"] \\
        [--baseline /tmp/before/build/tavenor]
"""
import argparse
import filecmp
import glob
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from end_to_end import generate, genes_in, run_stamped, step_times  # noqa: E402

GIB = 1024.0 ** 3


def load():
    return open("/proc/loadavg").read().split()[0]


def run(binary, network, genes, directory, job, memory, steps):
    env = dict(os.environ, TAVENOR_KERNEL_MEMORY=memory)
    command = [binary] + steps.split() + ["-j", job, "--network", network, "--gene_list", genes]
    before = load()
    text, stamps, total, peak_kb, err = run_stamped(command, directory, env)
    steps = step_times(text, stamps, total)
    return {"total": total, "peak": peak_kb * 1024.0, "steps": steps, "load": before + " / " + load(),
            "err": err}


def outputs(directory, job):
    return sorted(os.path.basename(p)[len(job):] for p in glob.glob(os.path.join(directory, job + "_*")))


def neighborhood_blocks(path):
    """The neighborhood file's header and its blocks in sorted order: with several threads the
    blocks come in the order the runs finish."""
    with open(path) as f:
        header = f.readline()
        blocks, block = [], []
        for line in f:
            if line.split("\t")[1] == "2" and block:
                blocks.append("".join(block))
                block = []
            block.append(line)
        if block:
            blocks.append("".join(block))
    return header, sorted(blocks)


def same_file(a, b):
    if a.endswith("_neighborhood.txt"):
        return neighborhood_blocks(a) == neighborhood_blocks(b)
    return filecmp.cmp(a, b, shallow=False)


def remove_outputs(directory, job):
    for path in glob.glob(os.path.join(directory, job + "_*")):
        os.remove(path)


def describe(name, n, result):
    s = result["steps"]
    peak = result["peak"]
    return (f"| {name} | {n} | {s.get('-D', 0):.1f} s | {s.get('write kernel', 0):.1f} s | {s.get('-P', 0):.1f} s"
            f" | {s.get('-C', 0):.1f} s | {result['total']:.1f} s | {peak / GIB:.2f} GiB = {peak / (8.0 * n * n):.3f}"
            f" x 8n^2 | {result['load']} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=os.path.join(HERE, "..", "build", "tavenor"))
    parser.add_argument("--side-by-side", type=int, nargs="*", default=[20000])
    parser.add_argument("--stream-only", type=int, nargs="*", default=[])
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--work", help="folder for inputs and outputs (default: a temporary one)")
    parser.add_argument("--steps", default="-D -G -P 4 -C -s 50",
                        help="the options of each run besides -j, --network and --gene_list")
    parser.add_argument("--baseline", help="a tavenor of an earlier commit, run on the matrix path beside")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    work = args.work or tempfile.mkdtemp(prefix="tavenor_stream_")
    os.makedirs(work, exist_ok=True)

    header = ("| run | n | -D (with the kernel file when streamed) | write kernel | -P | -C | whole run | peak memory"
              " | load before / after |")
    print(f"steps: {args.steps}")
    print(header)
    print("|" + "---|" * 9, flush=True)
    for n in args.side_by_side + args.stream_only:
        network, genes = generate(n, work, n)
        genes_n = genes_in(network)
        need = 13.0 * genes_n * genes_n * ((3 if args.baseline else 2) if n in args.side_by_side else 1)
        free = shutil.disk_usage(work).free
        if free < need * 1.1:
            print(f"| n = {n}: {need / 1e9:.0f} GB of kernel files needed, {free / 1e9:.0f} GB free: skipped |")
            continue
        for r in range(args.repeat):
            if n in args.side_by_side:
                results = {}
                runs = [("matrix", binary, "matrix"), ("stream", binary, "stream")]
                if args.baseline:
                    runs.append(("before", os.path.abspath(args.baseline), "matrix"))
                for job, program, memory in runs:
                    results[job] = run(program, network, genes, work, job, memory, args.steps)
                    print(describe(job, genes_n, results[job]), flush=True)
                names = outputs(work, "matrix")
                m = results["matrix"]
                for job, over, under in (("stream", "stream", "matrix"), ("before", "matrix", "before")):
                    if job not in results:
                        continue
                    differ = [x for x in names if not os.path.exists(os.path.join(work, job + x)) or
                              not same_file(os.path.join(work, "matrix" + x), os.path.join(work, job + x))]
                    same = names == outputs(work, job) and not differ
                    a, b = results[over], results[under]
                    print(f"| {over} / {under} | {genes_n} |"
                          f" {a['steps'].get('-D', 0) / max(b['steps'].get('-D', 0), 1e-9):.2f} | |"
                          f" {a['steps'].get('-P', 0) / max(b['steps'].get('-P', 0), 1e-9):.2f} |"
                          f" {a['steps'].get('-C', 0) / max(b['steps'].get('-C', 0), 1e-9):.2f} |"
                          f" {a['total'] / b['total']:.2f} | {a['peak'] / b['peak']:.3f} |"
                          f" files {'byte-identical' if same else 'DIFFER: ' + ' '.join(differ)} ({len(names)};"
                          f" neighborhood blocks sorted) |", flush=True)
                for job in results:
                    remove_outputs(work, job)
            else:
                result = run(binary, network, genes, work, "stream", "stream", args.steps)
                print(describe("stream", genes_n, result), flush=True)
                remove_outputs(work, "stream")
        os.remove(network)
        os.remove(genes)
    if not args.work:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
